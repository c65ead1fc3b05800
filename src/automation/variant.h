// Owns a VARIANT, and reads the ones that hosts pass.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "automation/bstr.h"

namespace kiv {

// Whatever allocates throws std::bad_alloc when it can't.
class Variant {
public:
    Variant() = default;
    Variant(Variant&& other) noexcept : m_value(other.Detach()) {}
    Variant& operator=(Variant&& other) noexcept {
        Variant previous;
        previous.m_value = std::exchange(m_value, other.Detach());
        return *this;
    }
    ~Variant() { VariantClear(&m_value); }

    // VT_ARRAY | VT_UI1, indexed from 0.
    static Variant FromBytes(std::span<const uint8_t> bytes);
    static Variant FromString(Bstr text);
    static Variant FromString(std::wstring_view text) { return FromString(Bstr(text)); }
    static Variant FromInt32(int32_t number);
    static Variant FromObject(IDispatch* object);
    // What stands for an optional argument that was left out.
    static Variant Missing();

    [[nodiscard]] const VARIANT& Get() const { return m_value; }
    [[nodiscard]] VARTYPE Type() const { return m_value.vt; }

    // For an [in, out] parameter.
    [[nodiscard]] VARIANT* Address() { return &m_value; }

    // The caller owns the result.
    [[nodiscard]] VARIANT Detach() { return std::exchange(m_value, VARIANT{}); }

private:
    VARIANT m_value{};
};

constexpr VARIANT_BOOL ToVariantBool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Scripts pass a variable as VT_VARIANT | VT_BYREF. Gives the value itself; a null reference gives VT_EMPTY.
const VARIANT& Dereference(const VARIANT& argument);

// The string in a VT_BSTR, by value or by reference; nothing for any other type. The argument keeps owning it.
std::optional<BSTR> StringOf(const VARIANT& argument);

// The elements of a one-dimensional array of VT_UI1 or VT_I1, by value or by reference; nothing for any other type.
// An array that was never dimensioned has no elements. The argument keeps owning them.
std::optional<std::span<const uint8_t>> BytesOf(const VARIANT& argument);
std::optional<std::span<const uint8_t>> BytesOf(const SAFEARRAY* array);

}  // namespace kiv
