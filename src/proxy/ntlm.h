// The three messages of NTLM version 1, without extended session security (MS-NLMP).
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "primitives/bytes.h"

namespace kiv {

struct NtlmChallenge {
    static constexpr size_t kSize = 8;

    std::array<uint8_t, kSize> serverChallenge{};
    bool unicode = false;
};

struct NtlmIdentity {
    std::wstring_view domain;
    std::wstring_view user;
    std::wstring_view password;
    std::wstring_view workstation;
};

SecretBytes NtlmBuildNegotiate();
// Nothing when the message is too short to be a challenge.
std::optional<NtlmChallenge> NtlmReadChallenge(ByteView message);
// Nothing when the names don't fit the message, or the crypto library refuses MD4.
std::optional<SecretBytes> NtlmBuildAuthenticate(const NtlmIdentity& identity, const NtlmChallenge& challenge);

}  // namespace kiv
