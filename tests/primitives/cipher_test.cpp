#include "primitives/cipher.h"

#include "primitives/crypto_test.h"
#include "primitives/ntlm_crypto.h"
#include "support/peers.h"

namespace kiv::test {
namespace {

KIV_TEST_UNDER_BOTH_LIBRARIES(Cipher);

std::unique_ptr<cryptoSSH2> Keyed(const CryptoBinding& binding, std::string_view name, ByteView key, ByteView vector) {
    auto cipher = MakeCipher(binding, name);
    cipher->SetIV(vector);
    cipher->SetKey(key);
    return cipher;
}

TEST_P(Cipher, AesMatchesNistSp80038a) {
    const Bytes plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const char* key128 = "2b7e151628aed2a6abf7158809cf4f3c";
    const char* key192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
    const char* key256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
    const char* vector = "000102030405060708090a0b0c0d0e0f";
    const char* counter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    const std::array<const char*, 4> answers[] = {
        {"aes128-cbc", key128, vector, "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        {"aes192-cbc", key192, vector, "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"},
        {"aes256-cbc", key256, vector, "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
        {"aes128-ctr", key128, counter, "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"},
        {"aes192-ctr", key192, counter, "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"},
        {"aes256-ctr", key256, counter, "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"},
    };
    for (const auto& [name, key, start, answer] : answers) {
        Bytes result(plain.size());
        EXPECT_TRUE(Keyed(m_binding, name, FromHex(key), FromHex(start))->Encrypt(result.data(), plain));
        EXPECT_EQ(Hex(result), answer) << name;
    }
}

TEST_P(Cipher, EveryCipherAgreesWithOpensslAcrossPackets) {
    const std::map<std::string_view, std::string> theirNames = {
        {"aes128-cbc", "aes-128-cbc"},
        {"aes192-cbc", "aes-192-cbc"},
        {"aes256-cbc", "aes-256-cbc"},
        {"aes128-ctr", "aes-128-ctr"},
        {"aes192-ctr", "aes-192-ctr"},
        {"aes256-ctr", "aes-256-ctr"},
        {"rijndael128-cbc", "aes-128-cbc"},
        {"rijndael192-cbc", "aes-192-cbc"},
        {"rijndael256-cbc", "aes-256-cbc"},
        {"rijndael-cbc@lysator.liu.se", "aes-256-cbc"},
        {"3des-cbc", "des-ede3-cbc"},
        {"blowfish-cbc", "bf-cbc"},
        {"des-cbc", "des-cbc"},
        {kVendorName, "des-cbc"},
        {"cast128-cbc", "cast5-cbc"},
        {"none", "none"},
    };
    const std::string key = RandomBytes(40);
    // As a counter, this wraps round to zero in the middle of a packet.
    const Bytes vector = FromHex("fffffffffffffffffffffffffffffef0");
    const std::string plain = RandomBytes(20000, 2);
    const Path input = Local("plain").Write(plain);
    const Path output = Local("encrypted");

    for (const CipherInfo& info : CipherTable()) {
        SCOPED_TRACE(info.name);
        // The command cuts the key and the vector to the lengths that it knows.
        Shell("openssl enc -provider default -provider legacy -nopad -" + theirNames.at(info.name) + " -K " +
              Hex(AsBytes(key)) + " -iv " + Hex(vector) + " -in " + input.Quoted() + " -out " + output.Quoted());
        const auto sender = Keyed(m_binding, info.name, AsBytes(key), vector);
        const auto receiver = Keyed(m_binding, info.name, AsBytes(key), vector);
        EXPECT_EQ(sender->Name(), info.name == kVendorName ? "des-cbc" : info.name);

        Bytes data(plain.begin(), plain.end());
        const std::span<uint8_t> all(data);
        for (const auto packet : {all.first(9008), all.subspan(9008)}) {
            EXPECT_TRUE(sender->Encrypt(packet.data(), packet));
        }
        EXPECT_TRUE(Holds(output, AsText(data)));
        for (const auto piece : {all.first(info.blockSize), all.first(0), all.subspan(info.blockSize)}) {
            EXPECT_TRUE(receiver->Decrypt(piece.data(), piece));
        }
        EXPECT_TRUE(SameBytes(AsText(data), plain));
    }
}

TEST_P(Cipher, CounterModeDropsTheRestOfAPartialBlock) {
    const Bytes key(16, 1);
    Bytes whole(32);
    ASSERT_TRUE(Keyed(m_binding, "aes128-ctr", key, {})->Encrypt(whole.data(), whole));
    const auto cipher = Keyed(m_binding, "aes128-ctr", key, Bytes(16));
    for (const size_t start : {0U, 16U}) {
        Bytes part(9);
        ASSERT_TRUE(cipher->Encrypt(part.data(), part));
        EXPECT_EQ(Hex(part), Hex(ByteView(whole).subspan(start, 9)));
    }
}

TEST_P(Cipher, AFailureLetsNoPlainTextThroughNowOrLater) {
    using Table = shape::EntryPoints;
    const Bytes key(24, 1);
    const auto noInit = With(&Table::EVP_EncryptInit, [](auto...) { return 0; });
    const auto noUpdate = With(&Table::EVP_EncryptUpdate, [](auto...) { return 0; });
    const auto noOutput = With(&Table::EVP_EncryptUpdate, [](auto...) { return 1; });
    const struct {
        const char* fault;
        std::unique_ptr<cryptoSSH2> cipher;
        size_t length = 32;
    } cases[] = {
        {"no context", Keyed(noInit, "aes128-cbc", key, key)},
        {"CBC fails", Keyed(noUpdate, "aes128-cbc", key, key)},
        {"no keystream", Keyed(noUpdate, "aes128-ctr", key, key)},
        {"nothing written", Keyed(noOutput, "aes128-ctr", key, key)},
        {"no key", MakeCipher(m_binding, "blowfish-cbc")},
        {"short key", Keyed(m_binding, "aes256-ctr", key, key)},
        {"short vector", Keyed(m_binding, "aes128-ctr", key, Bytes(8))},
        {"partial AES block", Keyed(m_binding, "aes128-cbc", key, key), 24},
        {"partial DES block", Keyed(m_binding, "3des-cbc", key, key), 12},
    };
    for (const auto& [fault, cipher, firstLength] : cases) {
        for (const size_t length : {firstLength, size_t{16}}) {
            Bytes data(length, 'x');
            EXPECT_FALSE(cipher->Encrypt(data.data(), data)) << fault;
            EXPECT_EQ(data, Bytes(length)) << fault;
        }
    }
}

// The second half of the LM hash of every short password (MS-NLMP 3.3.1).
TEST_P(Cipher, SingleDesTakesAWeakKey) {
    std::array<uint8_t, 8> result{};
    DesEncryptBlock(m_binding, std::array<uint8_t, 8>{}, AsBytes("KGS!@#$%").first<8>(), result);
    EXPECT_EQ(Hex(result), "aad3b435b51404ee");
}

}  // namespace
}  // namespace kiv::test
