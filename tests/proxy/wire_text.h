// What the proxies of the tests say.
#pragma once

#include <string>
#include <string_view>

#include "support/hex.h"

namespace kiv::test {

inline std::string Wire(std::string_view hex) {
    return std::string(AsText(FromHex(hex)));
}

// The shortest that there is: it asks for Unicode, and its server challenge is that of MS-NLMP, section 4.2.1.
inline const std::string kNtlmChallenge = "TlRMTVNTUAACAAAAAAAAAAAAAAABAgAAASNFZ4mrze8=";

inline std::string ChallengeReply(const std::string& token = kNtlmChallenge, const std::string& more = "\r\n") {
    return "HTTP/1.1 407 Who are you\r\nProxy-Authenticate: NTLM " + token + "\r\n" + more;
}

inline const std::string kTunnelReply = "HTTP/1.1 200 OK\r\nVia: 1.1 proxy\r\nServer: proxy\r\n\r\n";

}  // namespace kiv::test
