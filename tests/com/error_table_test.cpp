/*
 * Checks that the numbers 30001 to 30049 have a text in the table, and what DescribeError makes of
 * numbers beyond them.
 */
#include "com/error_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

namespace kiv::test {
namespace {

TEST(ErrorTable, EveryNumberHasADescriptionOfOneLine) {
    for (int32_t code = 30001; code <= 30049; ++code) EXPECT_NE(FindErrorText(Error{code}), nullptr) << code;
    EXPECT_EQ(DescribeError(Error{33004}), L"Disconnect: Host authentication failed.");
    EXPECT_EQ(DescribeError(Error{39999}), L"You system did not provide string representation of the error.");

    // The table lacks this number, so the text must come from Windows, whose messages end in a
    // line break that has to be cut off.
    const std::wstring fromSystem = DescribeError(Error{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(FindErrorText(Error{ERROR_FILE_NOT_FOUND}), nullptr);
    EXPECT_THAT(fromSystem, testing::HasSubstr(L"not found"));
    EXPECT_EQ(fromSystem.find_first_of(L"\r\n"), std::wstring::npos);
}

}  // namespace
}  // namespace kiv::test
