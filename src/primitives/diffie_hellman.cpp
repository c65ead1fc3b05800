/*
 * Holds a library group object and does the client's key exchange arithmetic on it. The
 * constructor builds the group from hexadecimal texts through DhGroupFromHex. DhMakeKeyPair then
 * draws a private value with DhPseudoRand and has the library compute the public one; until that
 * has happened, PublicValue and SharedSecret give nothing. DhMakeKeyPair runs DhCheckPublicValue
 * on our own value, but SharedSecret doesn't run it on the peer's.
 */
#include "primitives/diffie_hellman.h"

#include <chrono>
#include <utility>

#include "primitives/random.h"

namespace kiv {
namespace {

constexpr const char* kGenerator = "2";

// RFC 2409 section 6.2.
constexpr const char* kGroup1Prime =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";

// RFC 3526 section 3.
constexpr const char* kGroup14Prime =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AACAA68FFFFFFFFFFFFFFFF";

constexpr int kMaxKeyPairAttempts = 12;
constexpr size_t kBitsPerByte = 8;

// Bit 0 is the lowest bit of the last byte, as the number is stored highest byte first. Bit 9 of a
// 2-byte number gives index 2 - 1 - 1 = 0 and mask 1 << 1 = 2. A bit beyond the number would make
// the index wrap.
void SetBit(std::span<uint8_t> number, size_t bit) {
    number[number.size() - 1 - bit / kBitsPerByte] |= static_cast<uint8_t>(1U << bit % kBitsPerByte);
}

void StirInTheTime(const CryptoBinding& binding) {
    const int64_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // The entropy estimate of 0.0 keeps the library from counting the time towards its seeding.
    binding->RAND_add(&now, sizeof(now), 0.0);
}

}  // namespace

// Reads m_binding, not the parameter, which has been moved from by then. This needs m_binding to
// be declared before m_group, an order that also frees the group before the binding goes.
cryptoDH::cryptoDH(CryptoBinding binding, const char* generatorHex, const char* primeHex)
    : m_binding(std::move(binding)), m_group(DhGroupFromHex(m_binding, generatorHex, primeHex)) {}

std::optional<BigNumber> cryptoDH::PublicValue() const {
    if (!m_group || !m_group->publicValue) return std::nullopt;
    return BigNumber::CopyOf(m_binding, m_group->publicValue);
}

std::optional<BigNumber> cryptoDH::SharedSecret(const BigNumber& peerValue) const {
    if (!m_group || !m_group->publicValue) return std::nullopt;
    SecretBytes secret(static_cast<size_t>(m_binding->DH_size(Get())));
    // The library leaves out leading zero bytes, so one secret in 256 is shorter than the prime.
    const int length = m_binding->DH_compute_key(secret.data(), peerValue.Get(), Get());
    if (length <= 0) return std::nullopt;
    return BigNumber(m_binding, ByteView(secret).first(static_cast<size_t>(length)));
}

cryptoDHGroup1::cryptoDHGroup1(CryptoBinding binding) : cryptoDH(std::move(binding), kGenerator, kGroup1Prime) {}

cryptoDHGroup14::cryptoDHGroup14(CryptoBinding binding) : cryptoDH(std::move(binding), kGenerator, kGroup14Prime) {}

LibraryPtr<shape::Dh> DhGroupFromHex(const CryptoBinding& binding, const char* generatorHex, const char* primeHex) {
    BigNumber prime(binding);
    BigNumber generator(binding);
    const bool converted = prime.SetHex(primeHex) && generator.SetHex(generatorHex);
    LibraryPtr<shape::Dh> group(converted ? binding->DH_new() : nullptr, binding->DH_free);
    if (!group) return group;
    std::move(prime).MoveInto(group->p);
    std::move(generator).MoveInto(group->g);
    return group;
}

bool DhPseudoRand(BigNumber& result, size_t bits, TopBits top, BottomBit bottom) {
    if (bits == 0) return result.SetMagnitude({});

    SecretBytes number((bits + kBitsPerByte - 1) / kBitsPerByte);
    StirInTheTime(result.Binding());
    if (!FillRandom(result.Binding(), number)) return false;

    // Clears the spare high bits left by rounding up to whole bytes. For 10 bits there are 2
    // bytes, and 255 >> (16 - 10) = 3 keeps two bits of the first.
    number.front() &= static_cast<uint8_t>(UINT8_MAX >> (number.size() * kBitsPerByte - bits));
    if (top != TopBits::Any) SetBit(number, bits - 1);
    if (top == TopBits::TwoSet && bits > 1) SetBit(number, bits - 2);
    if (bottom == BottomBit::Set) SetBit(number, 0);
    return result.SetMagnitude(number);
}

bool DhMakeKeyPair(cryptoDH& group, size_t need) {
    const CryptoBinding& binding = group.Binding();
    shape::Dh* dh = group.Get();
    const size_t bits = 2 * need;
    // The null test must come first, because dh->p is read next. A need of 20 asks for 320 bits,
    // which fits the 1024-bit prime of group 1.
    if (!dh || bits >= BigNumber::CopyOf(binding, dh->p).BitCount()) return false;

    for (int attempt = 0; attempt < kMaxKeyPairAttempts; ++attempt) {
        BigNumber privateValue(binding);
        if (!DhPseudoRand(privateValue, bits, TopBits::OneSet, BottomBit::Any)) return false;
        // Has to precede DH_generate_key, which keeps a private value that it finds and computes
        // just the public one.
        std::move(privateValue).MoveInto(dh->privateValue);
        if (binding->DH_generate_key(dh) != 1) return false;
        if (DhCheckPublicValue(group, BigNumber::CopyOf(binding, dh->publicValue))) break;
    }
    return true;
}

bool DhCheckPublicValue(const cryptoDH& group, const BigNumber& value) {
    if (!group.Get() || value.IsNegative()) return false;
    if (!(value < BigNumber::CopyOf(group.Binding(), group.Get()->p))) return false;

    // With the generator 2, a single bit gives the private value away. Look for a second one below the highest.
    const size_t bitCount = value.BitCount();
    // Stops short of the highest bit, so zero and the powers of two fail: 8 has four bits, and
    // bits 0 to 2 are clear.
    for (size_t bit = 0; bit + 1 < bitCount; ++bit) {
        if (value.IsBitSet(bit)) return true;
    }
    return false;
}

}  // namespace kiv
