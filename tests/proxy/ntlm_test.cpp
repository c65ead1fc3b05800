#include "proxy/ntlm.h"

#include <gtest/gtest.h>

#include "proxy/wire_text.h"

namespace kiv::test {
namespace {

// The example of MS-NLMP, section 4.2.2.
constexpr NtlmIdentity kExample{L"Domain", L"User", L"Password", L"Pc"};
const std::string kLmResponse = "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13";
const std::string kNtResponse = "67c43011f30298a2ad35ece64f16331c44bdbed927841f94";

std::string Authenticate(const NtlmIdentity& identity, bool unicode) {
    const NtlmChallenge challenge{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, unicode};
    return std::string(AsText(NtlmBuildAuthenticate(identity, challenge).value()));
}

std::pair<std::string, std::string> ResponsesFor(std::wstring_view password) {
    const std::string message = Authenticate({.password = password}, true);
    return {Hex(AsBytes(message.substr(64, 24))), Hex(AsBytes(message.substr(88)))};
}

TEST(Ntlm, TheUnicodeMessageHoldsThePublishedResponses) {
    EXPECT_EQ(Authenticate(kExample, true),
              Wire("4e544c4d53535000 03000000 1800180058000000 1800180070000000 0c000c0040000000 080008004c000000"
                   "0400040054000000 0000000088000000 01820000 44006f006d00610069006e00 5500730065007200 50006300" +
                   kLmResponse + kNtResponse));
}

TEST(Ntlm, TheOemMessageHasOnlyTheWorkstationInCapitals) {
    EXPECT_EQ(Authenticate(kExample, false),
              Wire("4e544c4d53535000 03000000 180018004c000000 1800180064000000 0600060040000000 0400040046000000"
                   "020002004a000000 000000007c000000 06020000") +
                  "DomainUserPC" + Wire(kLmResponse + kNtResponse));
}

TEST(Ntlm, OnlyTheLmHashLosesPartOfThePassword) {
    const std::pair<const wchar_t*, const wchar_t*> lookAlikes[] = {
        {L"fourteen chars and more", L"fourteen chars"},
        {L"password", L"PASSWORD"},
        {L"\u4e00", L"\u4e01"},  // neither is in the ANSI code page
    };
    for (const auto& [one, other] : lookAlikes) {
        EXPECT_EQ(ResponsesFor(one).first, ResponsesFor(other).first);
        EXPECT_NE(ResponsesFor(one).second, ResponsesFor(other).second);
    }
}

TEST(Ntlm, NamesBeyondTheSixteenBitOffsetsAreRefused) {
    const std::wstring name(32712, L'a');
    EXPECT_EQ(Authenticate({.user = std::wstring_view(name).substr(1)}, true).size(), 65534U);
    EXPECT_FALSE(NtlmBuildAuthenticate({.user = name}, {.unicode = true}));
}

TEST(Ntlm, TheChallengeChoosesTheCharacterForm) {
    Bytes message(32, 0xFE);
    EXPECT_FALSE(NtlmReadChallenge(message).value().unicode);
    message[20] = 1;
    EXPECT_TRUE(NtlmReadChallenge(message).value().unicode);
}

}  // namespace
}  // namespace kiv::test
