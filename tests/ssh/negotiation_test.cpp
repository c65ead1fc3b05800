#include "ssh/negotiation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ssh/identification.h"

namespace kiv::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

TEST(Identification, TheServersLineIsJudgedByItsVersion) {
    const struct {
        std::string received;
        Error error;
        std::string line;
    } cases[] = {
        {"SSH-2.0-x\r\n", Error::None, "SSH-2.0-x"},
        {"Hello\r\nSSH-2.9-x y\n", Error::None, "SSH-2.9-x y"},
        {"SSH-1.99-x\r\n", Error::None, "SSH-1.99-x"},
        {"Hello\nSSH-2.0-x\r", Error::None, ""},
        {"SSX-2.0\r\n", Error::None, ""},
        {"SSH-1.5-x\r\n", Error::VersionMismatch, ""},
        {"SSH-x.0\r\n", Error::NotAnSshServer, ""},
        {"SSH-2\r\n", Error::NotAnSshServer, ""},
    };
    for (const auto& [received, error, line] : cases) {
        Buffer input(AsBytes(received));
        ServerIdentification server;
        EXPECT_EQ(ReadIdentification(input, server), error) << received;
        EXPECT_EQ(server.line, line);
    }
}

TEST(Identification, APacketBehindTheLineStaysInTheInput) {
    Buffer input(AsBytes("SSH-2.0-x\r\n\0\0\0\n\r"s));
    ServerIdentification server;
    ASSERT_EQ(ReadIdentification(input, server), Error::None);
    EXPECT_EQ(AsText(input.View()), "\0\0\0\n\r"s);
}

TEST(Identification, QuirksGoByTheStartOfTheSoftwareVersion) {
    const std::tuple<std::string, uint32_t, uint32_t> cases[] = {
        {"2.1.0 more", 7, 0}, {"2.0.13", 4, 0},          {"2.3.0", 4, 0},
        {"SRT_1", 8, 0},      {"Serv-U_7.0.0.1", 8, 32}, {"OpenSSH_2.1.0", 0, 0},
    };
    for (const auto& [software, flags, readDepth] : cases) {
        Buffer input(AsBytes("SSH-2.0-" + software + "\r\n"));
        ServerIdentification server;
        ASSERT_EQ(ReadIdentification(input, server), Error::None);
        EXPECT_EQ(server.compatFlags, flags) << software;
        EXPECT_EQ(server.readDepth, readDepth) << software;
    }
}

class Negotiation : public testing::Test {
protected:
    enum List { Kex, HostKeys, CiphersOut, CiphersIn, MacsOut, MacsIn, CompressionOut, CompressionIn };

    Agreement Agree() {
        Buffer message(Bytes(16));
        for (const std::string& list : m_server) message.WriteText(list);
        return ParseServerKexInit(message, CurrentCryptoBinding(), m_settings, 0);
    }

    std::vector<std::string> Offer() {
        Buffer message;
        EXPECT_TRUE(WriteClientKexInit(message, CurrentCryptoBinding(), m_settings, Agree()));
        message.Skip(16);
        std::vector<std::string> lists(10);
        for (std::string& list : lists) list = message.ReadString();
        EXPECT_THAT(message.View(), ElementsAre(0, 0, 0, 0, 0));
        return lists;
    }

    ConnectionSettings m_settings;
    std::vector<std::string> m_server{"diffie-hellman-group14-sha1,diffie-hellman-group1-sha1",
                                      "ssh-dss,ssh-rsa",
                                      "aes128-cbc,3des-cbc",
                                      "aes256-ctr,aes128-ctr",
                                      "none,hmac-md5,hmac-sha1",
                                      "hmac-sha1-96,none,hmac-md5",
                                      "none,zlib@openssh.com,zlib",
                                      "none,zlib@openssh.com"};
};

TEST_F(Negotiation, OurOrderDecidesInEachDirection) {
    m_settings.m_compression = 6;
    const Agreement agreement = Agree();
    ASSERT_TRUE(agreement.complete);
    EXPECT_NE(dynamic_cast<cryptoDHGroup1*>(agreement.group.get()), nullptr);
    EXPECT_EQ(agreement.hostKey->TypeName(), "ssh-rsa");
    EXPECT_EQ(agreement.outgoing.cipher->Name(), "3des-cbc");
    EXPECT_EQ(agreement.incoming.cipher->Name(), "aes128-ctr");
    EXPECT_EQ(agreement.outgoing.mac->Name(), "hmac-sha1");
    EXPECT_EQ(agreement.incoming.mac->Name(), "hmac-md5");
    EXPECT_EQ(agreement.outgoing.compression, CompressionMethod::Zlib);
    EXPECT_EQ(agreement.incoming.compression, CompressionMethod::ZlibAfterLogin);
    EXPECT_EQ(Offer()[CompressionIn], "zlib,zlib@openssh.com,none");
}

TEST_F(Negotiation, TheDefaultOfferIsExact) {
    const std::string ciphers =
        "aes192-cbc,aes192-ctr,3des-cbc,blowfish-cbc,aes128-cbc,aes128-ctr,aes256-cbc,aes256-ctr,rijndael128-cbc,"
        "rijndael192-cbc,rijndael256-cbc,rijndael-cbc@lysator.liu.se,des-cbc,user@example.com";
    EXPECT_THAT(Offer(),
                ElementsAre("diffie-hellman-group1-sha1,diffie-hellman-group14-sha1", "ssh-rsa", ciphers, ciphers,
                            "hmac-sha1,hmac-md5,none", "hmac-sha1,hmac-md5,none", "none,none", "none,none", "", ""));

    m_settings.m_encryption = static_cast<Encryption>(99);
    m_server[HostKeys] = "ssh-ed25519";
    EXPECT_EQ(Offer()[CiphersOut], ciphers);
    EXPECT_EQ(Offer()[HostKeys], "ssh-rsa,ssh-dss");
}

TEST_F(Negotiation, EncryptionNarrowsTheOffer) {
    const std::pair<Encryption, std::string> cases[] = {
        {Encryption::Des, "des-cbc,user@example.com"},
        {Encryption::TripleDes, "3des-cbc"},
        {Encryption::Aes,
         "aes192-cbc,aes192-ctr,aes128-cbc,aes128-ctr,aes256-cbc,aes256-ctr,rijndael128-cbc,rijndael192-cbc,"
         "rijndael256-cbc,rijndael-cbc@lysator.liu.se"},
        {Encryption::Blowfish, "blowfish-cbc"},
        {Encryption::Aes128, "aes128-cbc,aes128-ctr,rijndael128-cbc"},
        {Encryption::Aes192, "aes192-cbc,aes192-ctr,rijndael192-cbc"},
        {Encryption::Aes256, "aes256-cbc,aes256-ctr,rijndael256-cbc,rijndael-cbc@lysator.liu.se"},
        {Encryption::Cast128, "cast128-cbc"},
    };
    for (const auto& [encryption, offer] : cases) {
        m_settings.m_encryption = encryption;
        EXPECT_EQ(Offer()[CiphersIn], offer);
    }
}

TEST_F(Negotiation, ACipherThatWeDoNotOfferIsNeverChosen) {
    m_server[CiphersIn] = "none,cast128-cbc";
    EXPECT_FALSE(Agree().complete);

    m_settings.m_encryption = Encryption::Aes256;
    m_server[CiphersOut] = m_server[CiphersIn] = "aes128-cbc,none";
    EXPECT_FALSE(Agree().complete);
}

TEST_F(Negotiation, CompressionIsGivenUpUnlessBothDirectionsHaveIt) {
    m_settings.m_compression = 6;
    m_server[CompressionIn] = "none";
    EXPECT_EQ(Agree().outgoing.compression, CompressionMethod::None);
    EXPECT_EQ(m_settings.m_compression, 0);
    EXPECT_EQ(Offer()[CompressionOut], "none,none");
}

}  // namespace
}  // namespace kiv::test
