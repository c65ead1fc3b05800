#include "primitives/rsa_key.h"

#include <algorithm>
#include <array>
#include <utility>

#include "primitives/big_number.h"
#include "primitives/digest.h"

namespace kiv {
namespace {

// RFC 3447 section 9.2: 00 01, a run of FF, then these bytes and the digest.
constexpr std::array<uint8_t, 2> kBlockStart = {0x00, 0x01};
constexpr uint8_t kBlockFiller = 0xFF;
constexpr std::array<uint8_t, 16> kBeforeDigest = {0x00, 0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B,
                                                   0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr size_t kMinModulusBytes = kBlockStart.size() + kBeforeDigest.size() + kSha1Size;

// The library's own limit for RSA. A server could otherwise send numbers that keep the host's thread busy for days.
constexpr size_t kMaxModulusBits = 16384;

Bytes EncodedBlock(ByteView digest, size_t modulusBytes) {
    Bytes block(modulusBytes, kBlockFiller);
    std::ranges::copy(kBlockStart, block.begin());
    std::ranges::copy_backward(kBeforeDigest, std::ranges::copy_backward(digest, block.end()).out);
    return block;
}

std::optional<BigNumber> Power(const BigNumber& base, const BigNumber& exponent, const BigNumber& modulus) {
    const CryptoBinding& binding = base.Binding();
    const auto context = OwnNew(binding->BN_CTX_new(), binding->BN_CTX_free);
    BigNumber result(binding);
    if (binding->BN_mod_exp(result.Get(), base.Get(), exponent.Get(), modulus.Get(), context.get()) != 1) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

cryptoRSA::cryptoRSA(const CryptoBinding& binding)
    : cryptoRSA(binding, OwnNew(binding->RSA_new(), binding->RSA_free)) {}

cryptoRSA::cryptoRSA(const CryptoBinding& binding, LibraryPtr<shape::Rsa> key)
    : cryptoKEX(binding, kRsaKeyType), m_key(std::move(key)) {}

Verdict cryptoRSA::Verify(ByteView signature, ByteView data, uint32_t /*compatibility*/) const {
    const auto bytes = UnframeSignature(signature);
    if (!bytes) return Verdict::Malformed;

    const BigNumber s(Binding(), *bytes);
    const BigNumber e = BigNumber::CopyOf(Binding(), m_key->e);
    const BigNumber n = BigNumber::CopyOf(Binding(), m_key->n);
    if (n.ByteCount() < kMinModulusBytes || n.BitCount() > kMaxModulusBits) return Verdict::Invalid;
    if (!(e < n) || !(s < n)) return Verdict::Invalid;

    const auto digest = Digest(Binding(), DigestKind::Sha1, {data});
    const auto recovered = Power(s, e, n);
    if (!digest || !recovered) return Verdict::Malformed;

    // The whole block is compared. Accepting a shorter one would let a signature be forged for a small exponent.
    const BigNumber expected(Binding(), EncodedBlock(*digest, n.ByteCount()));
    return *recovered == expected ? Verdict::Valid : Verdict::Invalid;
}

std::optional<Bytes> cryptoRSA::Sign(ByteView data, uint32_t /*compatibility*/) const {
    if (!NoneIsZero(AllNumbers())) return std::nullopt;

    const CryptoBinding& binding = Binding();
    const auto context = StartDigest(binding, DigestKind::Sha1, {data});
    const auto holder = OwnNew(binding->EVP_PKEY_new(), binding->EVP_PKEY_free);
    if (!context || binding->EVP_PKEY_set1_RSA(holder.get(), m_key.get()) != 1) return std::nullopt;

    SecretBytes signature(static_cast<size_t>(binding->RSA_size(m_key.get())));
    unsigned length = 0;
    if (binding->EVP_SignFinal(context.get(), signature.data(), &length, holder.get()) != 1) return std::nullopt;
    if (length > signature.size()) return std::nullopt;
    // Servers expect the length of the modulus, so the zeros that were left unused go in front.
    std::rotate(signature.begin(), signature.begin() + static_cast<ptrdiff_t>(length), signature.end());
    return FrameSignature(signature);
}

cryptoKEX::Numbers cryptoRSA::PublicNumbers() const {
    return {&m_key->e, &m_key->n};
}

cryptoKEX::Numbers cryptoRSA::AllNumbers() const {
    return {&m_key->n, &m_key->e, &m_key->d, &m_key->p, &m_key->q, &m_key->dmp1, &m_key->dmq1, &m_key->iqmp};
}

}  // namespace kiv
