// The exchange of identification lines (RFC 4253 section 4.2), and the quirks that the server's line gives away.
#pragma once

#include <string>
#include <string_view>

#include "primitives/buffer.h"
#include "primitives/error.h"
#include "primitives/key.h"

namespace kiv {

inline constexpr std::string_view kClientIdentification = "SSH-2.0-Tarvelin";

namespace compat {
// The data signed for a public-key login starts with the session id without its length.
constexpr uint32_t kBareSessionId = 1;
// "ssh-dss" signatures are the bare 40 bytes.
constexpr uint32_t kRawDssSignature = kSignRawDss;
// "hmac-sha1" has a 16-byte key, and the host's "ssh-dss" signature may be bare.
constexpr uint32_t kShortMacKey = 4;
// The STAT before a transfer can fail although the transfer would work.
constexpr uint32_t kStatMayFail = 8;

// What the key classes take as their compatibility argument.
constexpr uint32_t kSignatureQuirks = kBareSessionId | kRawDssSignature;
}  // namespace compat

struct ServerIdentification {
    // Empty until the whole line has arrived.
    std::string line;
    uint32_t compatFlags = 0;
    // How many READ requests the server can take at once, or 0 when no limit is known.
    uint32_t readDepth = 0;
};

// Once the server's line is complete, fills in the result and consumes the input up to the first packet.
[[nodiscard]] Error ReadIdentification(Buffer& input, ServerIdentification& server);

}  // namespace kiv
