#include "primitives/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "primitives/com_bstr2.h"

namespace kiv::test {
namespace {

using namespace std::literals;

TEST(Text, ConvertsPastANulInBothCodePages) {
    const auto wide = L"\u00e9\0\u20ac"sv;
    const auto ansi = "\xe9\0\x80"sv;
    const auto utf8 = "\xc3\xa9\0\xe2\x82\xac"sv;
    EXPECT_EQ(ToAnsi(wide), ansi);
    EXPECT_EQ(ToUtf8(wide), utf8);
    EXPECT_EQ(FromAnsi(ansi), wide);
    EXPECT_EQ(FromUtf8(utf8), wide);

    CComBSTR2 text;
    text.FromUtf8(utf8);
    EXPECT_EQ(text.View(), wide);
    EXPECT_EQ(text.ToAnsiLen(), ansi);
    EXPECT_EQ(text.ToUtf8Len(), utf8);
    EXPECT_STREQ(CComBSTR2("\xe9").ToUtf8(), "\xc3\xa9");
}

TEST(Text, WhatCannotBeConvertedIsReplaced) {
    EXPECT_EQ(FromUtf8("a\xffz"), L"a\ufffdz");
    EXPECT_EQ(ToAnsi(L"a\u4e2dz"), "a?z");
}

TEST(RemoteNames, EveryNameComesBackAsTheSameBytes) {
    struct Case {
        std::string_view bytes;
        std::wstring_view text;
    };
    // What is valid UTF-8 reads as it does everywhere; each other byte is a character of its own.
    const Case cases[] = {
        {"", L""},
        {"plain\0nul"sv, L"plain\0nul"sv},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\xf4\x8f\xbf\xbf", L"\u00e9\u20ac\U0001F642\U0010FFFF"},
        {"bad\xff", L"bad\xdcff"},
        {"caf\xe9", L"caf\xdce9"},
        {"\xef\xbf\xbd", L"\ufffd"},
        {"\x80\xbf", L"\xdc80\xdcbf"},                                // continuations without a lead
        {"\xc3", L"\xdcc3"},                                          // cut short
        {"\xe2\x82", L"\xdce2\xdc82"},                                // cut short, and what follows begins anew
        {"\xc3(", L"\xdcc3("},                                        // a lead before a byte that continues nothing
        {"\xc0\xaf\xe0\x80\xaf", L"\xdcc0\xdcaf\xdce0\xdc80\xdcaf"},  // overlong forms of '/'
        {"\xed\xa0\x80\xed\xb3\xbf", L"\xdced\xdca0\xdc80\xdced\xdcb3\xdcbf"},  // encoded surrogates
        {"\xf4\x90\x80\x80\xf8\x88\x80\x80\x80", L"\xdcf4\xdc90\xdc80\xdc80\xdcf8\xdc88\xdc80\xdc80\xdc80"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        EXPECT_EQ(FromRemoteName(bytes), text);
        EXPECT_EQ(ToRemoteName(text), bytes);
    }

    std::mt19937 dice(7);
    for (int round = 0; round < 20'000; ++round) {
        std::string bytes(dice() % 12, '\0');
        // Mostly bytes from 0x80 up, where the forms of UTF-8 and their faults lie.
        for (char& byte : bytes) byte = static_cast<char>(dice() % 4 == 0 ? dice() % 0x80 : 0x80 + dice() % 0x80);
        const std::wstring text = FromRemoteName(bytes);
        ASSERT_EQ(ToRemoteName(text), bytes);
        const bool escaped = std::ranges::any_of(text, [](wchar_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; });
        if (!escaped) {
            ASSERT_EQ(text, FromUtf8(bytes));
        }
    }
}

TEST(RemoteNames, AHostsOwnTextGoesOutAsUtf8) {
    EXPECT_EQ(ToRemoteName(L"\u00e9\U0001F642"), ToUtf8(L"\u00e9\U0001F642"));
    // A lone surrogate that no listing gives is replaced, as the platform's conversion does.
    EXPECT_EQ(ToRemoteName(L"a\xd800z\xdc00\xdc7f\xdfff"), "a\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Text, TooMuchOfItIsAnErrorAndNotAnEmptyText) {
    // It is refused by its length, so the bytes need not be there.
    EXPECT_THROW(FromAnsi(std::string_view("a", size_t{INT32_MAX} + 1)), std::bad_alloc);
}

TEST(ComString, NullAndEmptyStayDistinctButReadAlike) {
    CComBSTR2 decoded;
    decoded.FromUtf8("");
    for (const CComBSTR2& null : {CComBSTR2(), CComBSTR2(0), CComBSTR2(LPCSTR{}), CComBSTR2(LPCOLESTR{})}) {
        EXPECT_EQ(null.Get(), nullptr);
        EXPECT_STREQ(null.ToAnsi(), "");
    }
    for (const CComBSTR2& empty : {CComBSTR2(""), CComBSTR2(L""), decoded}) {
        EXPECT_NE(empty.Get(), nullptr);
        EXPECT_STREQ(empty.ToUtf8(), "");
    }
}

TEST(ComString, CopiesShareNothingAndKeepEveryByte) {
    const CComBSTR2 original(Bstr::Adopt(SysAllocStringByteLen("a\0b", 3)));
    const char* narrow = original.ToAnsi();
    {
        CComBSTR2 assigned(L"old");
        assigned = original;
        const CComBSTR2 copy(assigned);
        EXPECT_EQ(SysStringByteLen(copy.Get()), 3U);
        EXPECT_NE(copy.ToAnsi(), narrow);
    }
    EXPECT_STREQ(narrow, "a");
}

TEST(ComString, MayBeAssignedFromItself) {
    CComBSTR2 text(L"secret");
    const CComBSTR2& same = text;
    text = same;
    text = text.View().substr(1);
    text.FromUtf8(text.ToUtf8Len());
    EXPECT_EQ(text.View(), L"ecret");
}

}  // namespace
}  // namespace kiv::test
