#include "automation/variant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

namespace kiv::test {
namespace {

using namespace std::string_view_literals;
using ::testing::ElementsAre;

VARIANT ReferenceTo(VARTYPE type, void* variable) {
    VARIANT reference{};
    reference.vt = static_cast<VARTYPE>(type | VT_BYREF);
    reference.byref = variable;
    return reference;
}

TEST(Bstr, CopiesKeepEveryByteAndTellNullFromEmpty) {
    EXPECT_EQ(Bstr(Bstr(L"a\0b"sv)).View(), L"a\0b"sv);
    const Bstr odd = Bstr::Adopt(SysAllocStringByteLen("abc", 3));
    EXPECT_EQ(SysStringByteLen(Bstr::Adopt(odd.Copy()).Get()), 3U);
    EXPECT_EQ(Bstr().Copy(), nullptr);
    EXPECT_NE(Bstr::CopyOf(Bstr(L"").Get()).Get(), nullptr);
}

TEST(Variant, ArgumentsAreReadThroughAScriptsReferences) {
    Variant text = Variant::FromString(L"2022");
    VARIANT variable = ReferenceTo(VT_VARIANT, text.Address());
    const VARIANT forwarded = ReferenceTo(VT_VARIANT, &variable);
    EXPECT_EQ(StringOf(forwarded), text.Get().bstrVal);
    EXPECT_EQ(StringOf(ReferenceTo(VT_BSTR, &text.Address()->bstrVal)), text.Get().bstrVal);

    Variant bytes = Variant::FromBytes(std::to_array<uint8_t>({1, 0, 255}));
    EXPECT_THAT(BytesOf(ReferenceTo(VT_VARIANT, bytes.Address())).value(), ElementsAre(1, 0, 255));
    EXPECT_THAT(BytesOf(ReferenceTo(VT_ARRAY | VT_UI1, &bytes.Address()->parray)).value(), ElementsAre(1, 0, 255));
    EXPECT_FALSE(BytesOf(forwarded));
    EXPECT_FALSE(StringOf(bytes.Get()));
}

TEST(Variant, MissingValuesAndBrokenReferencesHoldNothing) {
    VARIANT circular{};
    circular = ReferenceTo(VT_VARIANT, &circular);
    for (const VARIANT& argument : {VARIANT{}, Variant::Missing().Detach(), circular, ReferenceTo(VT_VARIANT, nullptr),
                                    ReferenceTo(VT_BSTR, nullptr), ReferenceTo(VT_ARRAY | VT_UI1, nullptr)}) {
        SCOPED_TRACE(argument.vt);
        EXPECT_FALSE(StringOf(argument));
        EXPECT_FALSE(BytesOf(argument));
    }
}

}  // namespace
}  // namespace kiv::test
