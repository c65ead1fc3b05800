#include "com/arguments.h"

#include "primitives/text.h"

namespace kiv {
namespace {

// An array can be made to contain itself.
constexpr int kMaxNesting = 32;

VARTYPE TypeOf(const VARIANT& value) {
    return static_cast<VARTYPE>(value.vt & ~VT_BYREF);
}

// Null for a reference to nothing.
template <typename T>
const T* ValueOf(const VARIANT& value) {
    return static_cast<const T*>((value.vt & VT_BYREF) != 0 ? value.byref : &value.llVal);
}

template <typename T>
std::optional<T> Scalar(const VARIANT& value, VARTYPE type) {
    if (TypeOf(value) != type || !ValueOf<T>(value)) return std::nullopt;
    return *ValueOf<T>(value);
}

// The memory of every element, in all dimensions. Nothing unless the value is an array of `type`.
std::optional<ByteView> ArrayMemory(const VARIANT& value, VARTYPE type) {
    const auto found = Scalar<SAFEARRAY*>(value, VT_ARRAY | type);
    if (!found) return std::nullopt;
    const SAFEARRAY* array = *found;
    if (!array || !array->pvData) return ByteView();
    size_t size = array->cbElements;
    for (const SAFEARRAYBOUND& bound : std::span(&array->rgsabound[0], array->cDims)) size *= bound.cElements;
    return ByteView(static_cast<const uint8_t*>(array->pvData), size);
}

std::optional<ByteView> NumberArrayMemory(const VARIANT& value) {
    for (const VARTYPE type : {VT_I2, VT_I4, VT_BOOL, VT_UI1}) {
        if (const auto memory = ArrayMemory(value, type)) return memory;
    }
    return std::nullopt;
}

std::optional<ByteView> NumberMemory(const VARIANT& value) {
    switch (value.vt) {
        case VT_I4: return ByteView(&value.bVal, sizeof(int32_t));
        case VT_I2: return ByteView(&value.bVal, sizeof(int16_t));
        case VT_BOOL:
        case VT_UI1: return ByteView(&value.bVal, 1);
        default: return NumberArrayMemory(value);
    }
}

std::optional<int32_t> WireNumber(const VARIANT& value) {
    if (const auto flag = Scalar<VARIANT_BOOL>(value, VT_BOOL)) return *flag;
    if (const auto byte = Scalar<uint8_t>(value, VT_UI1)) return *byte;
    return IntegerArgument(value);
}

bool Serialise(const VARIANT& argument, Buffer& out, int nesting) {
    const VARIANT& value = Dereference(argument);
    if (const auto number = WireNumber(value)) {
        out.WriteUint32(static_cast<uint32_t>(*number));
    } else if (const auto text = StringOf(value)) {
        out.WriteText(ToAnsi(ViewOf(*text)));
    } else if (const auto memory = NumberArrayMemory(value)) {
        out.Append(*memory);
    } else {
        const auto elements = ArrayMemory(value, VT_VARIANT);
        if (!elements || nesting == kMaxNesting) return false;
        const auto* first = reinterpret_cast<const VARIANT*>(elements->data());
        for (const VARIANT& element : std::span(first, elements->size() / sizeof(VARIANT))) {
            if (!Serialise(element, out, nesting + 1)) return false;
        }
    }
    return true;
}

}  // namespace

std::wstring PathOf(BSTR text) {
    const std::wstring_view whole = ViewOf(text);
    return std::wstring(whole.substr(0, whole.find(L'\0')));
}

std::optional<std::wstring> PathArgument(const VARIANT& argument) {
    const auto text = StringOf(argument);
    if (!text) return std::nullopt;
    return PathOf(*text);
}

std::optional<int32_t> NumberArgument(const VARIANT& argument) {
    const VARIANT& value = Dereference(argument);
    if (value.vt == VT_ERROR || ((value.vt & VT_BYREF) != 0 && !value.byref)) return std::nullopt;
    VARIANT source = value;  // MinGW declares the source as writable
    Variant number;
    if (FAILED(VariantChangeType(number.Address(), &source, 0, VT_I4))) return std::nullopt;
    return number.Get().lVal;
}

std::optional<int32_t> IntegerArgument(const VARIANT& argument) {
    const VARIANT& value = Dereference(argument);
    if (const auto number = Scalar<int16_t>(value, VT_I2)) return *number;
    return Scalar<LONG>(value, VT_I4);
}

std::optional<DATE> DateArgument(const VARIANT& argument) {
    const auto date = Scalar<DATE>(Dereference(argument), VT_DATE);
    return date == 0.0 ? std::nullopt : date;
}

std::optional<Bytes> VariantToBytes(const VARIANT& argument) {
    const VARIANT& value = Dereference(argument);
    if (const auto memory = NumberMemory(value)) return Bytes(memory->begin(), memory->end());
    const auto text = StringOf(value);
    if (!text) return std::nullopt;
    const std::string narrow = ToAnsi(ViewOf(*text));
    return Bytes(narrow.begin(), narrow.end());
}

bool VariantToBuffer(const VARIANT& argument, Buffer& out) {
    return Serialise(argument, out, 0);
}

}  // namespace kiv
