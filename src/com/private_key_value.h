// Turns the value of the PrivateKey property into key bytes, and back.
#pragma once

#include <optional>

#include "automation/variant.h"
#include "primitives/bytes.h"

namespace kiv {

struct PrivateKeyValue {
    SecretBytes bytes;
    bool isText = true;
};

// Takes text, a byte array or an IExternalKey object. No bytes for a value that clears the key; nothing for a value
// that can't be used.
std::optional<PrivateKeyValue> PrivateKeyFromVariant(const VARIANT& argument);

Variant PrivateKeyToVariant(ByteView bytes, bool isText);

}  // namespace kiv
