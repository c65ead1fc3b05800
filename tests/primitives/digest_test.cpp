#include "primitives/digest.h"

#include "primitives/buffer.h"
#include "primitives/crypto_test.h"
#include "primitives/mac.h"
#include "primitives/ntlm_crypto.h"

namespace kiv::test {
namespace {

using Table = shape::EntryPoints;

KIV_TEST_UNDER_BOTH_LIBRARIES(Digests);
KIV_TEST_UNDER_BOTH_LIBRARIES(Mac);

TEST_P(Digests, MatchTheExamplesOfTheirRfcs) {
    const auto pieces = {AsBytes("a"), ByteView(), AsBytes("bc")};
    EXPECT_EQ(Hex(Digest(m_binding, DigestKind::Sha1, pieces).value()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(Digest(m_binding, DigestKind::Md5, pieces).value()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(Md4(m_binding, AsBytes("abc")).value()), "a448017aaf21d8525fc10ae87aa6729d");
}

TEST_P(Digests, ThatTheLibraryRefusesGiveNothing) {
    const auto refuse = [](auto...) { return 0; };
    for (const auto& binding : {With(&Table::EVP_DigestInit, refuse), With(&Table::EVP_DigestUpdate, refuse),
                                With(&Table::EVP_DigestFinal, refuse)}) {
        EXPECT_FALSE(Digest(binding, DigestKind::Md5, {AsBytes("abc")}));
    }
    EXPECT_FALSE(Md4(With(&Table::MD4_Init, refuse), AsBytes("abc")));
}

TEST_P(Mac, MatchesRfc2202PacketAfterPacket) {
    const struct {
        std::unique_ptr<cryptoMAC> mac;
        std::string material;
        std::string data;
        const char* answer;
    } cases[] = {
        {cryptoMAC::InitHmacMd5(m_binding), std::string(40, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {cryptoMAC::InitHmacSha1(m_binding), std::string(40, '\x0b'), "Hi There",
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {cryptoMAC::InitHmacSha1(m_binding, 4), "Jefe and more", "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    };
    for (const auto& [mac, material, data, answer] : cases) {
        mac->SetKey(AsBytes(material));
        // The first four bytes of the example serve as the sequence number.
        Buffer packet(AsBytes(data));
        const uint32_t sequenceNumber = packet.ReadUint32();
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(Hex(mac->Compute(sequenceNumber, packet.View()).value()), answer);
        }
    }
}

TEST_P(Mac, GivesNothingWithoutAWholeKeyOrAfterAFailure) {
    const Bytes key(kSha1Size);
    cryptoMAC none;
    none.SetKey(key);
    EXPECT_FALSE(none.Compute(0, key));

    const auto shortOfKey = cryptoMAC::InitHmacSha1(m_binding);
    shortOfKey->SetKey(ByteView(key).subspan(1));
    EXPECT_FALSE(shortOfKey->Compute(0, key));

    const auto neverStarted = cryptoMAC::InitHmacSha1(With(&Table::HMAC_Init, [](auto...) {}));
    neverStarted->SetKey(key);
    EXPECT_FALSE(neverStarted->Compute(0, key));
}

TEST(ConstantTimeComparison, SeesEveryByteAndTheLength) {
    EXPECT_TRUE(EqualInConstantTime(AsBytes("abc"), AsBytes("abc")));
    for (const char* other : {"xbc", "abx", "bac", "ab", "abcd"}) {
        EXPECT_FALSE(EqualInConstantTime(AsBytes("abc"), AsBytes(other))) << other;
    }
}

}  // namespace
}  // namespace kiv::test
