#include "primitives/text.h"

#include <gtest/gtest.h>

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
