#include "automation/variant.h"

#include <algorithm>
#include <limits>
#include <new>

namespace kiv {

Variant Variant::FromBytes(std::span<const uint8_t> bytes) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<LONG>::max())) throw std::bad_alloc();
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) throw std::bad_alloc();
    std::ranges::copy(bytes, static_cast<uint8_t*>(array->pvData));
    Variant made;
    made.m_value.vt = VT_ARRAY | VT_UI1;
    made.m_value.parray = array;
    return made;
}

Variant Variant::FromString(Bstr text) {
    Variant made;
    made.m_value.vt = VT_BSTR;
    made.m_value.bstrVal = text.Detach();
    return made;
}

Variant Variant::FromInt32(int32_t number) {
    Variant made;
    made.m_value.vt = VT_I4;
    made.m_value.lVal = number;
    return made;
}

Variant Variant::FromObject(IDispatch* object) {
    if (object) object->AddRef();
    Variant made;
    made.m_value.vt = VT_DISPATCH;
    made.m_value.pdispVal = object;
    return made;
}

Variant Variant::Missing() {
    Variant made;
    made.m_value.vt = VT_ERROR;
    made.m_value.scode = DISP_E_PARAMNOTFOUND;
    return made;
}

const VARIANT& Dereference(const VARIANT& argument) {
    static const VARIANT kEmpty{};
    // Automation allows one level, but a script host that forwards its own argument can add more. A loop must end.
    constexpr int kMaxDepth = 8;
    const VARIANT* value = &argument;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if ((value->vt & VT_BYREF) != 0 && !value->byref) return kEmpty;
        if (value->vt != (VT_VARIANT | VT_BYREF)) return *value;
        value = value->pvarVal;
    }
    return kEmpty;
}

std::optional<BSTR> StringOf(const VARIANT& argument) {
    const VARIANT& value = Dereference(argument);
    if (value.vt == VT_BSTR) return value.bstrVal;
    if (value.vt == (VT_BSTR | VT_BYREF)) return *value.pbstrVal;
    return std::nullopt;
}

std::optional<std::span<const uint8_t>> BytesOf(const VARIANT& argument) {
    const VARIANT& value = Dereference(argument);
    const int type = value.vt & ~VT_BYREF;
    if (type != (VT_ARRAY | VT_UI1) && type != (VT_ARRAY | VT_I1)) return std::nullopt;
    return BytesOf((value.vt & VT_BYREF) != 0 ? *value.pparray : value.parray);
}

std::optional<std::span<const uint8_t>> BytesOf(const SAFEARRAY* array) {
    if (!array) return std::span<const uint8_t>();
    if (array->cDims != 1 || array->cbElements != 1) return std::nullopt;
    if (!array->pvData) return std::span<const uint8_t>();
    return std::span(static_cast<const uint8_t*>(array->pvData), array->rgsabound[0].cElements);
}

}  // namespace kiv
