// Bytes on the wire, written down the way the protocols' documents write them.
#pragma once

#include <string>
#include <string_view>

namespace kiv::test {

// Spaces are for the reader.
inline std::string FromHex(std::string digits) {
    std::erase(digits, ' ');
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2) bytes += static_cast<char>(std::stoi(digits.substr(i, 2), {}, 16));
    return bytes;
}

inline std::string ToHex(std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string digits;
    for (const unsigned char byte : bytes) digits += {kDigits[byte / 16], kDigits[byte % 16]};
    return digits;
}

// The shortest that there is: it asks for Unicode, and its server challenge is that of MS-NLMP, section 4.2.1.
inline const std::string kNtlmChallenge = "TlRMTVNTUAACAAAAAAAAAAAAAAABAgAAASNFZ4mrze8=";

inline std::string ChallengeReply(const std::string& token = kNtlmChallenge, const std::string& more = "\r\n") {
    return "HTTP/1.1 407 Who are you\r\nProxy-Authenticate: NTLM " + token + "\r\n" + more;
}

inline const std::string kTunnelReply = "HTTP/1.1 200 OK\r\nVia: 1.1 proxy\r\nServer: proxy\r\n\r\n";

}  // namespace kiv::test
