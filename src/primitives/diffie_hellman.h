// The client's side of a Diffie-Hellman key exchange (RFC 4253 section 8).
#pragma once

#include <optional>
#include <string_view>

#include "primitives/big_number.h"

namespace kiv {

// One group with, after DhMakeKeyPair, one key pair.
class cryptoDH {
public:
    cryptoDH(CryptoBinding binding, const char* generatorHex, const char* primeHex);
    virtual ~cryptoDH() = default;

    // Nothing until a key pair has been made.
    [[nodiscard]] std::optional<BigNumber> PublicValue() const;
    // Nothing without a key pair, or when the library refuses. Check the peer's value first.
    [[nodiscard]] std::optional<BigNumber> SharedSecret(const BigNumber& peerValue) const;

    [[nodiscard]] const CryptoBinding& Binding() const { return m_binding; }
    // Null when the group could not be made.
    [[nodiscard]] shape::Dh* Get() const { return m_group.get(); }

private:
    CryptoBinding m_binding;
    LibraryPtr<shape::Dh> m_group;
};

class cryptoDHGroup1 final : public cryptoDH {
public:
    static constexpr std::string_view kName = "diffie-hellman-group1-sha1";
    explicit cryptoDHGroup1(CryptoBinding binding);
};

class cryptoDHGroup14 final : public cryptoDH {
public:
    static constexpr std::string_view kName = "diffie-hellman-group14-sha1";
    explicit cryptoDHGroup14(CryptoBinding binding);
};

// Null when a text is not a number.
LibraryPtr<shape::Dh> DhGroupFromHex(const CryptoBinding& binding, const char* generatorHex, const char* primeHex);

enum class TopBits { Any, OneSet, TwoSet };
enum class BottomBit { Any, Set };
[[nodiscard]] bool DhPseudoRand(BigNumber& result, size_t bits, TopBits top, BottomBit bottom);

// Makes a private value of 2 * need bits, which must be fewer than the prime has, and its public value.
[[nodiscard]] bool DhMakeKeyPair(cryptoDH& group, size_t need);
[[nodiscard]] bool DhCheckPublicValue(const cryptoDH& group, const BigNumber& value);

}  // namespace kiv
