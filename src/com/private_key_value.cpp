/*
 * Converts between a host's VARIANT and key bytes, with a flag that tells text from binary. On the
 * way in, text is tried first, then a byte array, then an object that is asked to export its key.
 * On the way out, the flag picks a string or an array.
 */
#include "com/private_key_value.h"

#include "automation/com_ptr.h"
#include "automation/handle.h"
#include "com/external_key.h"
#include "primitives/com_bstr2.h"
#include "primitives/text.h"

namespace kiv {
namespace {

PrivateKeyValue KeyOf(ByteView bytes, bool isText) {
    return {SecretBytes(bytes.begin(), bytes.end()), isText};
}

std::optional<PrivateKeyValue> ExportFrom(IDispatch* object) {
    // A null object clears the key, as an empty variant does.
    if (!object) return PrivateKeyValue();
    const auto key = ComPtr<IExternalKey>::Query(object, IExternalKey::kId);
    if (!key) return std::nullopt;
    // The first type that exports decides. The second is asked only if the first call fails.
    for (const LONG keyType : {0, 1}) {
        SAFEARRAY* exported = nullptr;
        if (FAILED(key->ExportPrivateKey(keyType, &exported))) continue;
        const UniqueHandle<SAFEARRAY*, SafeArrayDestroy> array(exported);
        const auto bytes = BytesOf(exported);
        if (!bytes) return std::nullopt;
        PrivateKeyValue value = KeyOf(*bytes, false);
        // The array is one more copy of the key, so it is wiped before its handle frees it.
        if (exported) Wipe(exported->pvData, bytes->size());
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PrivateKeyValue> PrivateKeyFromVariant(const VARIANT& argument) {
    const VARIANT& value = Dereference(argument);
    if (const auto text = StringOf(value)) return KeyOf(AsBytes(CComBSTR2(ViewOf(*text)).ToAnsiLen()), true);
    if (const auto bytes = BytesOf(value)) return KeyOf(*bytes, false);
    switch (value.vt) {
        case VT_EMPTY:
        case VT_ERROR:
        case VT_UNKNOWN: return PrivateKeyValue();
        case VT_DISPATCH: return ExportFrom(value.pdispVal);
        case VT_DISPATCH | VT_BYREF: return ExportFrom(value.ppdispVal ? *value.ppdispVal : nullptr);
        default: return std::nullopt;
    }
}

Variant PrivateKeyToVariant(ByteView bytes, bool isText) {
    if (bytes.empty()) return Variant::Missing();
    if (!isText) return Variant::FromBytes(bytes);
    std::wstring text = FromAnsi(AsText(bytes));
    Variant value = Variant::FromString(text);
    Wipe(text.data(), text.size() * sizeof(wchar_t));
    return value;
}

}  // namespace kiv
