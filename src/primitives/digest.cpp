/*
 * Hashes a list of pieces as if they were one text, and compares byte strings without revealing
 * where they differ. StartDigest leaves its context open for more input or for the final call,
 * which Digest makes.
 */
#include "primitives/digest.h"

namespace kiv {

LibraryPtr<shape::DigestContext> StartDigest(const CryptoBinding& binding, DigestKind kind,
                                             std::initializer_list<ByteView> pieces) {
    auto context = OwnNew(binding->EVP_MD_CTX_create(), binding->EVP_MD_CTX_destroy);
    const shape::Digest* algorithm = kind == DigestKind::Md5 ? binding->EVP_md5() : binding->EVP_sha1();
    bool sound = binding->EVP_DigestInit(context.get(), algorithm) == 1;
    // After the first failure the remaining pieces are skipped, and the context is dropped below.
    for (const ByteView piece : pieces) {
        sound = sound && binding->EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1;
    }
    if (!sound) context.reset();
    return context;
}

std::optional<SecretBytes> Digest(const CryptoBinding& binding, DigestKind kind,
                                  std::initializer_list<ByteView> pieces) {
    const auto context = StartDigest(binding, kind, pieces);
    SecretBytes digest(kMaxDigestSize);
    unsigned length = 0;
    if (!context || binding->EVP_DigestFinal(context.get(), digest.data(), &length) != 1) return std::nullopt;
    // The library reports how much of the 64 bytes it filled: 16 for MD5, 20 for SHA-1.
    digest.resize(length);
    return digest;
}

bool EqualInConstantTime(ByteView left, ByteView right) {
    // Different lengths return at once, so only the contents are compared in constant time.
    if (left.size() != right.size()) return false;
    // Volatile, so that the optimiser cannot stop at the first difference.
    volatile unsigned difference = 0;
    for (size_t i = 0; i < left.size(); ++i) difference = difference | (left[i] ^ right[i]);
    return difference == 0;
}

}  // namespace kiv
