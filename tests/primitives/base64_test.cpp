#include "primitives/base64.h"

#include <gtest/gtest.h>

#include <array>

namespace kiv::test {
namespace {

Bytes BytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, MatchesTheExamplesOfRfc4648) {
    const std::pair<std::string_view, std::string_view> examples[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\x14\xfb\x9c\x03\xd9\x7e", "FPucA9l+"},
        {"\xff\xff\xff", "////"},
    };
    for (const auto& [plain, encoded] : examples) {
        EXPECT_EQ(AsText(Base64Encode(AsBytes(plain)).View()), encoded);
        EXPECT_EQ(Base64Decode(encoded), BytesOf(plain));
    }
}

TEST(Base64, EncodingNeedsRoomForTheTextAndItsNul) {
    std::array<char, 5> room{'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(Base64EncodeImpl({}, {}), std::nullopt);
    EXPECT_EQ(Base64EncodeImpl(AsBytes("foo"), std::span(room).first(4)), std::nullopt);
    EXPECT_EQ(Base64EncodeImpl(AsBytes("foo"), room), 4U);
    EXPECT_STREQ(room.data(), "Zm9v");
    EXPECT_TRUE(Base64Encode(Bytes(Buffer::kMaxReservation)).Refused());
}

TEST(Base64, DecodingSkipsWhiteSpaceAndRefusesAllElse) {
    EXPECT_EQ(Base64Decode(" Zm 9v\r\nYm\tFy"), BytesOf("foobar"));
    EXPECT_EQ(Base64Decode("Zg= =  "), BytesOf("f"));
    for (const char* text : {"Z", "Zg", "Zg=", "Zg===", "Zg==a", "Zg=a=", "Zh==", "Zm9=", "Zm8==", "A===", "=",
                             "====", "Zm9v=", "Zm9-", "Zm9\xf6"}) {
        EXPECT_EQ(Base64Decode(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace kiv::test
