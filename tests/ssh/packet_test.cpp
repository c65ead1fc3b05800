#include "ssh/packet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace kiv::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

constexpr int kLevel = 6;

Protection Protect(CompressionMethod compression, std::string_view cipher, bool withMac) {
    const Bytes material(40, 0x5A);
    Protection protection{MakeCipher(CurrentCryptoBinding(), cipher)};
    if (withMac) protection.mac = cryptoMAC::InitHmacSha1(CurrentCryptoBinding());
    protection.cipher->SetKey(material);
    protection.cipher->SetIV(material);
    protection.mac->SetKey(material);
    protection.compression = compression;
    return protection;
}

// Two layers, of which the one reads what the other has written.
class Packets : public testing::Test {
protected:
    static void Activate(Packet& layer, CompressionMethod compression, std::string_view cipher = "aes128-cbc",
                         bool withMac = true) {
        layer.ActivatePending(Protect(compression, cipher, withMac), Protect(compression, cipher, withMac), kLevel);
    }

    void ActivateBoth(CompressionMethod compression = CompressionMethod::None) {
        Activate(m_sender, compression);
        Activate(m_receiver, compression);
    }

    // Gives the number of bytes that the message adds to the wire.
    size_t Send(SshMessage type, std::string_view body = {}) {
        const size_t before = m_wire.Available();
        m_sender.BeginMessage(type).AppendText(body);
        m_sender.SendMessage();
        return m_wire.Available() - before;
    }

    // Each message as its number and its body.
    std::vector<std::string> Deliver(size_t pieceSize = Packet::kMaxLength) {
        std::vector<std::string> messages;
        while (!m_wire.Empty()) {
            m_receiver.Input().Append(m_wire.ReadBytes(std::min(pieceSize, m_wire.Available())));
            for (SshMessage type{}; (type = m_receiver.ReadMessage()) != SshMessage::None;) {
                if (type == SshMessage::Broken) return {"broken"};
                messages.push_back(std::to_string(int(type)) + std::string(AsText(m_receiver.Message().View())));
            }
        }
        return messages;
    }

    Buffer m_wire;
    Buffer m_unused;
    Packet m_sender{CurrentCryptoBinding(), m_wire};
    Packet m_receiver{CurrentCryptoBinding(), m_unused};
};

TEST_F(Packets, PaddingIsZerosBeforeTheKeysExceptInNewKeys) {
    Send(SshMessage::KexDhInit, "12345678");
    EXPECT_EQ(AsText(m_wire.View()), "\0\0\0\x14\x0A\x1E"s + "12345678" + std::string(10, '\0'));

    m_wire.Clear();
    ASSERT_EQ(Send(SshMessage::NewKeys), 16U);
    EXPECT_NE(AsText(m_wire.View().last(10)), std::string(10, '\0'));
}

TEST_F(Packets, ArriveWholeHoweverTheyAreCut) {
    ActivateBoth(CompressionMethod::Zlib);
    const std::string large(100000, 'x');
    for (const size_t pieceSize : {1, 7, 16, 1000}) {
        Send(SshMessage::ChannelData, "first");
        Send(SshMessage::Ignore);
        Send(SshMessage::Debug, "dropped");
        Send(SshMessage::ChannelData, large);
        EXPECT_THAT(Deliver(pieceSize), ElementsAre("94first", "94" + large));
    }
}

TEST_F(Packets, AnEmptyPayloadDoesNotHoldUpTheNext) {
    m_wire.AppendText("\0\0\0\x0C\x0B"s + std::string(11, '\0'));
    Send(SshMessage::KexDhReply, "next");
    EXPECT_THAT(Deliver(), ElementsAre("31next"));
}

TEST_F(Packets, ImpossibleLengthsAreBroken) {
    const auto firstMessage = [&](uint32_t length, uint8_t padding) {
        Packet receiver(CurrentCryptoBinding(), m_unused);
        receiver.Input().WriteUint32(length);
        receiver.Input().WriteByte(padding);
        receiver.Input().Append(Bytes(Packet::kMaxLength, uint8_t(SshMessage::KexInit)));
        return receiver.ReadMessage();
    };
    EXPECT_EQ(firstMessage(Packet::kMaxLength, 4), SshMessage::KexInit);
    EXPECT_EQ(firstMessage(Packet::kMaxLength + 1, 4), SshMessage::Broken);
    EXPECT_EQ(firstMessage(0, 4), SshMessage::Broken);
    EXPECT_EQ(firstMessage(4, 4), SshMessage::Broken);
    EXPECT_EQ(firstMessage(12, 3), SshMessage::Broken);
    EXPECT_EQ(firstMessage(12, 12), SshMessage::Broken);
}

TEST_F(Packets, APacketShorterThanACipherBlockIsBroken) {
    Activate(m_receiver, CompressionMethod::None, "aes128-ctr");
    Bytes block{0, 0, 0, 8, 4, 94};
    block.resize(16);
    ASSERT_TRUE(Protect(CompressionMethod::None, "aes128-ctr", false).cipher->Encrypt(block.data(), block));
    m_wire.Append(block);
    EXPECT_THAT(Deliver(), ElementsAre("broken"));
}

TEST_F(Packets, APayloadThatDoesNotInflateIsBroken) {
    Activate(m_sender, CompressionMethod::Zlib, "none", false);
    Activate(m_receiver, CompressionMethod::Zlib, "none", false);
    // Whatever inflates before the fault must not be taken for the message.
    const std::string storedBlock = "\x78\x9C\0\x03\0\xFC\xFF\x5Eok"s;
    m_wire.AppendText("\0\0\0\x14\x08"s + storedBlock + "\xFF" + std::string(8, '\0'));
    EXPECT_THAT(Deliver(), ElementsAre("broken"));
}

TEST_F(Packets, APayloadThatInflatesWithoutBoundIsBroken) {
    Activate(m_receiver, CompressionMethod::Zlib, "none", false);
    Deflater deflater(kLevel);
    Buffer payload;
    for (int piece = 0; piece < 8; ++piece) ASSERT_TRUE(deflater.Compress(Bytes(500000, 94), payload));
    const size_t padding = 8 + (8 - (payload.Available() + 5) % 8);
    m_wire.WriteUint32(uint32_t(1 + payload.Available() + padding));
    m_wire.WriteByte(uint8_t(padding));
    m_wire.Append(payload.View());
    m_wire.Append(Bytes(padding));
    EXPECT_THAT(Deliver(), ElementsAre("broken"));
}

TEST_F(Packets, OtherMessagesWaitForTheNewKeysAndKeepTheirOrder) {
    ActivateBoth();
    Send(SshMessage::KexInit);
    Send(SshMessage::ChannelData, "a");
    Send(SshMessage::KexDhInit);
    Send(SshMessage::NewKeys);
    Send(SshMessage::ChannelWindowAdjust, "b");
    EXPECT_THAT(Deliver(), ElementsAre("20", "30", "21"));

    ActivateBoth();
    Send(SshMessage::ChannelData, "c");
    EXPECT_THAT(Deliver(), ElementsAre("94a", "93b", "94c"));
}

TEST_F(Packets, DelayedCompressionStartsAtTheLoginAndOutlivesNewKeys) {
    const std::string text(1000, 'x');
    ActivateBoth(CompressionMethod::ZlibAfterLogin);
    EXPECT_GT(Send(SshMessage::UserAuthRequest, text), text.size());
    EXPECT_THAT(Deliver(), ElementsAre("50" + text));

    m_sender.StartDelayedCompression();
    m_receiver.StartDelayedCompression();
    for (int exchange = 0; exchange < 2; ++exchange) {
        EXPECT_LT(Send(SshMessage::ChannelData, text), 100U);
        EXPECT_THAT(Deliver(), ElementsAre("94" + text));
        ActivateBoth(CompressionMethod::ZlibAfterLogin);
    }
}

TEST_F(Packets, NothingFollowsAMessageThatFoundNoRoom) {
    const std::string block(200000, 'x');
    for (size_t total = 0; total <= Buffer::kMaxCapacity; total += block.size()) Send(SshMessage::ChannelData, block);
    EXPECT_TRUE(m_sender.SendFailed());
    m_wire.Clear();
    EXPECT_EQ(Send(SshMessage::ChannelData, "after the gap"), 0U);
}

}  // namespace
}  // namespace kiv::test
