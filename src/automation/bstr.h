// Owns a BSTR.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <limits>
#include <new>
#include <string_view>
#include <utility>

namespace kiv {

// A null BSTR is an empty string. NUL characters inside the string are kept.
inline std::wstring_view ViewOf(BSTR text) {
    return text ? std::wstring_view(text, SysStringLen(text)) : std::wstring_view(L"");
}

// Whatever allocates throws std::bad_alloc when it can't.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::wstring_view text) : m_text(Allocate(text.data(), text.size() * sizeof(wchar_t))) {}
    Bstr(const Bstr& other) : m_text(other.Copy()) {}
    Bstr(Bstr&& other) noexcept : m_text(other.Detach()) {}
    Bstr& operator=(Bstr other) noexcept {
        std::swap(m_text, other.m_text);
        return *this;
    }
    ~Bstr() { SysFreeString(m_text); }

    // Byte for byte, so that null stays null and an odd length survives.
    static Bstr CopyOf(BSTR text) { return Adopt(text ? Allocate(text, SysStringByteLen(text)) : nullptr); }

    static Bstr Adopt(BSTR text) {
        Bstr owner;
        owner.m_text = text;
        return owner;
    }

    [[nodiscard]] BSTR Get() const { return m_text; }
    [[nodiscard]] std::wstring_view View() const { return ViewOf(m_text); }
    [[nodiscard]] bool Empty() const { return SysStringLen(m_text) == 0; }

    // For an [in, out] parameter: the callee may free the string and leave another.
    [[nodiscard]] BSTR* Address() { return &m_text; }

    // The caller owns the result of these two.
    [[nodiscard]] BSTR Detach() { return std::exchange(m_text, nullptr); }
    [[nodiscard]] BSTR Copy() const { return CopyOf(m_text).Detach(); }

private:
    static BSTR Allocate(const void* bytes, size_t size) {
        if (size > static_cast<size_t>(std::numeric_limits<int>::max())) throw std::bad_alloc();
        BSTR text = SysAllocStringByteLen(static_cast<const char*>(bytes), static_cast<UINT>(size));
        if (!text) throw std::bad_alloc();
        return text;
    }

    BSTR m_text = nullptr;
};

}  // namespace kiv
