#include "primitives/diffie_hellman.h"

#include <algorithm>

#include "primitives/crypto_test.h"
#include "primitives/random.h"
#include "support/peers.h"

namespace kiv::test {
namespace {

using Table = shape::EntryPoints;

constexpr size_t kNeed = 448;

KIV_TEST_UNDER_BOTH_LIBRARIES(DiffieHellman);

std::string HexOf(const CryptoBinding& binding, const shape::Number* field) {
    const BigNumber number = BigNumber::CopyOf(binding, field);
    Bytes magnitude(number.ByteCount());
    EXPECT_TRUE(number.WriteMagnitude(magnitude));
    return Hex(magnitude);
}

template <uint8_t Value>
int ConstantGenerator(uint8_t* bytes, int count) {
    std::fill_n(bytes, count, Value);
    return 1;
}

template <typename Group>
void ExpectAgreement(const CryptoBinding& binding, size_t primeBits) {
    Group ours(binding);
    EXPECT_FALSE(ours.PublicValue());
    EXPECT_FALSE(DhMakeKeyPair(ours, primeBits / 2));
    ASSERT_TRUE(DhMakeKeyPair(ours, primeBits / 2 - 1));
    ASSERT_TRUE(DhMakeKeyPair(ours, kNeed));
    EXPECT_EQ(BigNumber::CopyOf(binding, ours.Get()->privateValue).BitCount(), 2 * kNeed);

    const Bytes theirs = FromHex("0123456789abcdef0123");
    const BigNumber secret = ours.SharedSecret(BigNumber(binding, theirs)).value();
    const std::string tail =
        ", 0x" + HexOf(binding, ours.Get()->privateValue) + ", 0x" + HexOf(binding, ours.Get()->p) + ") == 0x";
    Shell("/usr/bin/python3 -c 'assert pow(2" + tail + HexOf(binding, ours.PublicValue()->Get()) + "'");
    Shell("/usr/bin/python3 -c 'assert pow(0x" + Hex(theirs) + tail + HexOf(binding, secret.Get()) + "'");
}

TEST_P(DiffieHellman, BothGroupsAgreeWithPlainArithmetic) {
    ExpectAgreement<cryptoDHGroup1>(m_binding, 1024);
    ExpectAgreement<cryptoDHGroup14>(m_binding, 2048);
}

TEST_P(DiffieHellman, ASecretShorterThanThePrimeKeepsItsValue) {
    cryptoDHGroup1 group(m_binding);
    ASSERT_TRUE(DhMakeKeyPair(group, kNeed));
    BigNumber(m_binding, FromHex("05")).MoveInto(group.Get()->privateValue);
    EXPECT_EQ(HexOf(m_binding, group.SharedSecret(BigNumber(m_binding, FromHex("03"))).value().Get()), "f3");
}

TEST_P(DiffieHellman, APublicValueHasTwoBitsSetAndIsBelowThePrime) {
    const cryptoDHGroup1 group(m_binding);
    const std::string prime = HexOf(m_binding, group.Get()->p);
    const std::pair<std::string, bool> cases[] = {
        {"0", false},
        {"1", false},
        {"2", false},
        {"3", true},
        {"-3", false},
        {prime, false},
        {"1" + prime, false},
        {"8" + std::string(255, '0'), false},
        {prime.substr(0, prime.size() - 1) + "e", true},
    };
    for (const auto& [digits, acceptable] : cases) {
        BigNumber value(m_binding);
        ASSERT_TRUE(value.SetHex(digits.c_str()));
        EXPECT_EQ(DhCheckPublicValue(group, value), acceptable) << digits;
    }
}

TEST_P(DiffieHellman, RandomNumbersHaveTheBitsThatWereAskedFor) {
    const auto zeros = With(&Table::RAND_bytes, ConstantGenerator<0>);
    const auto ones = With(&Table::RAND_bytes, ConstantGenerator<0xff>);
    const std::tuple<CryptoBinding, size_t, TopBits, BottomBit, const char*> cases[] = {
        {ones, 0, TopBits::OneSet, BottomBit::Set, ""},       {ones, 9, TopBits::Any, BottomBit::Any, "01ff"},
        {ones, 16, TopBits::Any, BottomBit::Any, "ffff"},     {zeros, 1, TopBits::TwoSet, BottomBit::Any, "01"},
        {zeros, 9, TopBits::OneSet, BottomBit::Any, "0100"},  {zeros, 9, TopBits::TwoSet, BottomBit::Any, "0180"},
        {zeros, 12, TopBits::TwoSet, BottomBit::Set, "0c01"},
    };
    for (const auto& [binding, bits, top, bottom, digits] : cases) {
        BigNumber number(binding, FromHex("55"));
        ASSERT_TRUE(DhPseudoRand(number, bits, top, bottom));
        EXPECT_EQ(HexOf(binding, number.Get()), digits);
    }
}

TEST_P(DiffieHellman, NothingStandsInForAFailedGenerator) {
    EXPECT_NE(PseudoRandom(m_binding).value(), PseudoRandom(m_binding).value());
    for (const auto& binding :
         {With(&Table::RAND_bytes, [](auto...) { return 0; }), With(&Table::RAND_bytes, [](auto...) { return -1; })}) {
        cryptoDHGroup1 group(binding);
        EXPECT_FALSE(PseudoRandom(binding));
        EXPECT_FALSE(DhMakeKeyPair(group, kNeed));
        EXPECT_FALSE(group.PublicValue());
        EXPECT_FALSE(group.SharedSecret(BigNumber(binding, FromHex("03"))));
    }
}

TEST_P(DiffieHellman, AGroupThatIsNotHexadecimalDoesNothing) {
    cryptoDH group(m_binding, "2", "12xy");
    EXPECT_FALSE(DhMakeKeyPair(group, 1));
    EXPECT_FALSE(DhCheckPublicValue(group, BigNumber(m_binding, FromHex("03"))));
}

}  // namespace
}  // namespace kiv::test
