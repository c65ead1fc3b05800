#include "primitives/buffer.h"

#include <gtest/gtest.h>

#include <random>

#include "primitives/big_number.h"
#include "primitives/crypto_test.h"
#include "support/files.h"

namespace kiv::test {
namespace {

TEST(Buffer, WritesAndReadsTheTypesOfRfc4251) {
    Buffer buffer;
    buffer.WriteByte(0xfe);
    buffer.WriteUint32(699921578);
    buffer.WriteUint64(0x8102030485060708);
    buffer.WriteText("testing");
    EXPECT_EQ(Hex(buffer.View()), "fe29b7f4aa81020304850607080000000774657374696e67");
    EXPECT_EQ(buffer.Data()[buffer.Available()], 0);

    EXPECT_EQ(buffer.ReadByte(), 0xfe);
    EXPECT_EQ(buffer.PeekUint32(), 699921578U);
    EXPECT_EQ(buffer.ReadUint32(), 699921578U);
    EXPECT_EQ(buffer.ReadUint64(), 0x8102030485060708U);
    EXPECT_EQ(buffer.ReadString(), "testing");
    EXPECT_TRUE(buffer.Empty());
    EXPECT_FALSE(buffer.Overrun() || buffer.Refused());
}

TEST(Buffer, AShortReadTakesNothingAndIsRemembered) {
    void (*const reads[])(Buffer&) = {
        [](Buffer& buffer) { EXPECT_EQ(buffer.ReadUint32(), 0U); },
        [](Buffer& buffer) { EXPECT_EQ(buffer.ReadUint64(), 0U); },
        [](Buffer& buffer) { EXPECT_EQ(buffer.ReadString(), ""); },
        [](Buffer& buffer) { EXPECT_TRUE(buffer.ReadBytes(SIZE_MAX).empty()); },
        [](Buffer& buffer) { buffer.Skip(4); },
        [](Buffer& buffer) { buffer.TrimEnd(4); },
    };
    for (const auto read : reads) {
        Buffer buffer(AsBytes("abc"));
        read(buffer);
        EXPECT_EQ(AsText(buffer.ReadBytes(3)), "abc");
        EXPECT_TRUE(buffer.Overrun());
        buffer.Clear();
        EXPECT_FALSE(buffer.Overrun());
    }
}

TEST(Buffer, AStringMustBeWholeAndWithinTheLimit) {
    Buffer buffer;
    buffer.WriteString(Bytes(Buffer::kMaxString));
    buffer.WriteString(Bytes(Buffer::kMaxString + 1));
    EXPECT_EQ(buffer.ReadString().size(), Buffer::kMaxString);
    EXPECT_FALSE(buffer.Overrun());
    EXPECT_EQ(buffer.ReadString(), "");
    EXPECT_TRUE(buffer.Overrun());

    Buffer cut(FromHex("00000003abcd"));
    EXPECT_EQ(cut.ReadString(), "");
    EXPECT_TRUE(cut.Overrun());
}

TEST(Buffer, LinesEndAtLfAndLoseOneCr) {
    Buffer buffer(AsBytes("abc\r\n\n\r\na\rb\r\r\nrest"));
    for (const char* line : {"abc", "", "", "a\rb\r"}) EXPECT_EQ(buffer.ReadLine(), line);
    EXPECT_EQ(buffer.ReadLine(), std::nullopt);
    EXPECT_EQ(AsText(buffer.View()), "rest");
    EXPECT_FALSE(buffer.Overrun());
}

TEST(Buffer, ARefusedWriteAddsNothingAndIsRemembered) {
    const Bytes tooLong(Buffer::kMaxReservation);
    Buffer buffer;
    buffer.Append(tooLong);
    buffer.WriteString(tooLong);
    EXPECT_EQ(buffer.Extend(Buffer::kMaxReservation + 1), nullptr);
    EXPECT_TRUE(buffer.Empty());
    EXPECT_TRUE(buffer.Refused());

    buffer.Clear();
    buffer.Append(ByteView(tooLong).subspan(1));
    while (buffer.Available() < Buffer::kMaxCapacity - 1) ASSERT_NE(buffer.Extend(Buffer::kMaxReservation), nullptr);
    EXPECT_FALSE(buffer.Refused());
    buffer.WriteByte(1);
    EXPECT_TRUE(buffer.Refused());
    EXPECT_EQ(buffer.Available(), Buffer::kMaxCapacity - 1);
}

TEST(Buffer, CarriesAStreamFarLongerThanItsCapacity) {
    const std::string stream = RandomBytes(Buffer::kMaxCapacity + Buffer::kMaxReservation);
    std::mt19937 random(1);
    Buffer buffer;
    std::string received;
    for (size_t sent = 0; received.size() < stream.size();) {
        const auto piece = std::string_view(stream).substr(sent, random() % 40000);
        buffer.AppendText(piece);
        ASSERT_FALSE(buffer.Refused());
        sent += piece.size();
        received += AsText(buffer.ReadBytes(random() % (buffer.Available() + 1)));
    }
    EXPECT_TRUE(SameBytes(received, stream));
}

KIV_TEST_UNDER_BOTH_LIBRARIES(Mpint);

TEST_P(Mpint, MatchesTheExamplesOfRfc4251) {
    const std::pair<const char*, std::string> examples[] = {
        {"0", "00000000"},         {"9a378f9b2e332a7", "0000000809a378f9b2e332a7"},
        {"80", "000000020080"},    {"7f", "000000017f"},
        {"-1234", "00000002edcc"}, {"-deadbeef", "00000005ff21524111"},
        {"-8000", "000000028000"},
    };
    for (const auto& [digits, wire] : examples) {
        BigNumber number(m_binding);
        ASSERT_TRUE(number.SetHex(digits));
        Buffer buffer;
        buffer.WriteMpint(number);
        EXPECT_EQ(Hex(buffer.View()), wire);

        // No sign is read: some servers leave out the zero byte before a set top bit.
        BigNumber read(m_binding, FromHex("55"));
        const Bytes magnitude = FromHex(wire.substr(8));
        EXPECT_EQ(buffer.ReadMpint(read), magnitude.size());
        EXPECT_TRUE(read == BigNumber(m_binding, magnitude)) << digits;
        EXPECT_FALSE(buffer.Overrun());
    }
}

TEST_P(Mpint, ThatIsCutShortLeavesTheNumberAlone) {
    Buffer buffer(FromHex("0000000201"));
    BigNumber number(m_binding, FromHex("55"));
    EXPECT_EQ(buffer.ReadMpint(number), 0U);
    EXPECT_TRUE(buffer.Overrun());
    EXPECT_TRUE(number == BigNumber(m_binding, FromHex("55")));
}

}  // namespace
}  // namespace kiv::test
