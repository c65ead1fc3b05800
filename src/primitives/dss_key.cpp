/*
 * Checks and makes DSA signatures over the SHA-1 digest of the data. A signature is handled as 40
 * bytes, r and then s; the base class puts the type name and length around it or takes them off.
 * The base class also reads and writes the key's numbers through the field addresses that
 * PublicNumbers and AllNumbers return.
 */
#include "primitives/dss_key.h"

#include <utility>

#include "primitives/big_number.h"
#include "primitives/digest.h"

namespace kiv {
namespace {

constexpr size_t kNumberSize = 20;
constexpr size_t kSignatureSize = 2 * kNumberSize;

}  // namespace

cryptoDSS::cryptoDSS(const CryptoBinding& binding)
    : cryptoDSS(binding, OwnNew(binding->DSA_new(), binding->DSA_free)) {}

// Takes over the key, which must come from the same binding, since both are used together in every
// library call.
cryptoDSS::cryptoDSS(const CryptoBinding& binding, LibraryPtr<shape::Dsa> key)
    : cryptoKEX(binding, kDssKeyType), m_key(std::move(key)) {}

Verdict cryptoDSS::Verify(ByteView signature, ByteView data, uint32_t compatibility) const {
    const auto bytes = compatibility != 0 ? Bytes(signature.begin(), signature.end()) : UnframeSignature(signature);
    if (!bytes || bytes->size() != kSignatureSize) return Verdict::Malformed;
    // A key loaded from a short blob has zeros for the missing numbers and is turned away here,
    // before the library calculates with it.
    if (!NoneIsZero(PublicNumbers())) return Verdict::Invalid;

    const CryptoBinding& binding = Binding();
    const auto numbers = OwnNew(binding->DSA_SIG_new(), binding->DSA_SIG_free);
    BigNumber(binding, ByteView(*bytes).first(kNumberSize)).MoveInto(numbers->r);
    BigNumber(binding, ByteView(*bytes).last(kNumberSize)).MoveInto(numbers->s);

    const auto digest = Digest(binding, DigestKind::Sha1, {data});
    if (!digest) return Verdict::Malformed;
    // The library answers 1 for a match, 0 for a mismatch and -1 for an error, which becomes
    // Malformed.
    const int result = binding->DSA_do_verify(digest->data(), kSha1Size, numbers.get(), m_key.get());
    if (result == 1) return Verdict::Valid;
    return result == 0 ? Verdict::Invalid : Verdict::Malformed;
}

std::optional<Bytes> cryptoDSS::Sign(ByteView data, uint32_t compatibility) const {
    const CryptoBinding& binding = Binding();
    const auto digest = Digest(binding, DigestKind::Sha1, {data});
    if (!digest || !NoneIsZero(AllNumbers())) return std::nullopt;

    const LibraryPtr<shape::DsaSignature> numbers(binding->DSA_do_sign(digest->data(), kSha1Size, m_key.get()),
                                                  binding->DSA_SIG_free);
    Bytes signature(kSignatureSize);
    // Each number fills its own fixed half, as the 40 bytes carry no lengths to show where r ends.
    if (!numbers || !BigNumber::CopyOf(binding, numbers->r).WriteMagnitude(std::span(signature).first(kNumberSize)) ||
        !BigNumber::CopyOf(binding, numbers->s).WriteMagnitude(std::span(signature).last(kNumberSize))) {
        return std::nullopt;
    }
    return (compatibility & kSignRawDss) != 0 ? signature : FrameSignature(signature);
}

// Addresses of the fields, not their values, so that loading can replace the numbers in place.
cryptoKEX::Numbers cryptoDSS::PublicNumbers() const {
    return {&m_key->p, &m_key->q, &m_key->g, &m_key->publicValue};
}

cryptoKEX::Numbers cryptoDSS::AllNumbers() const {
    return {&m_key->p, &m_key->q, &m_key->g, &m_key->publicValue, &m_key->privateValue};
}

}  // namespace kiv
