// The message digests of the key exchange, of signatures and of fingerprints.
#pragma once

#include <initializer_list>
#include <optional>

#include "primitives/bytes.h"
#include "primitives/crypto_binding.h"
#include "primitives/library_ptr.h"

namespace kiv {

enum class DigestKind { Md5, Sha1 };

inline constexpr size_t kMd5Size = 16;
inline constexpr size_t kSha1Size = 20;
// The room that the library expects wherever it writes a digest.
inline constexpr size_t kMaxDigestSize = 64;

// A context that has taken in the pieces one after another; null when the library fails.
LibraryPtr<shape::DigestContext> StartDigest(const CryptoBinding& binding, DigestKind kind,
                                             std::initializer_list<ByteView> pieces);

// The digest of the pieces; nothing when the library fails.
std::optional<SecretBytes> Digest(const CryptoBinding& binding, DigestKind kind,
                                  std::initializer_list<ByteView> pieces);

// Takes the same time wherever the first difference lies.
bool EqualInConstantTime(ByteView left, ByteView right);

}  // namespace kiv
