// The two old algorithms that NTLM version 1 is made of.
#pragma once

#include <optional>
#include <span>

#include "primitives/bytes.h"
#include "primitives/crypto_binding.h"

namespace kiv {

using DesBlockView = std::span<const uint8_t, shape::kDesBlockSize>;

// Encrypts one block. The lowest bit of each key byte is parity and plays no part.
void DesEncryptBlock(const CryptoBinding& binding, DesBlockView key, DesBlockView block,
                     std::span<uint8_t, shape::kDesBlockSize> result);

// Sixteen bytes; nothing when the library refuses, as one in FIPS mode may.
std::optional<SecretBytes> Md4(const CryptoBinding& binding, ByteView data);

}  // namespace kiv
