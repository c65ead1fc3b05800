/*
 * Finds the server's identification line in the input and turns it into compatibility settings.
 * ReadIdentification waits for a complete line with the SSH prefix, has CheckProtocolVersion judge
 * it, lets Describe match the software part against the quirks, and skips to the first packet. An
 * incomplete line consumes nothing, so the call can be repeated as bytes arrive.
 */
#include "ssh/identification.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace kiv {
namespace {

constexpr std::string_view kPrefix = "SSH-";
constexpr std::string_view kLineEnd = "\r\n";
// Other lines may come first, but no SSH server has this much to say.
constexpr size_t kMaxGreeting = 0x100000;

struct Quirk {
    std::string_view softwareVersion;
    uint32_t compatFlags;
    uint32_t readDepth = 0;
};

// The first match wins. Endings matter: "2.1 " with its space does not match "2.1.0", which needs
// more flags.
constexpr std::array kQuirks{
    Quirk{"2.0.", compat::kShortMacKey},
    Quirk{"2.1 ", compat::kShortMacKey},
    Quirk{"2.1.0", compat::kBareSessionId | compat::kRawDssSignature | compat::kShortMacKey},
    Quirk{"2.2.0", compat::kShortMacKey},
    Quirk{"2.3.0", compat::kShortMacKey},
    Quirk{"SRT_", compat::kStatMayFail},
    Quirk{"Serv-U_", compat::kStatMayFail, 32},
};

Error CheckProtocolVersion(std::string_view version) {
    constexpr int kBothVersionsMinor = 99;
    const char* end = version.data() + version.size();
    int major = 0;
    int minor = 0;
    const auto [dot, status] = std::from_chars(version.data(), end, major);
    if (status != std::errc() || dot == end || *dot != '.') return Error::NotAnSshServer;
    if (std::from_chars(dot + 1, end, minor).ec != std::errc()) return Error::NotAnSshServer;
    // "2.0" and "1.99" pass, while "1.5" is a mismatch.
    return major == 2 || (major == 1 && minor == kBothVersionsMinor) ? Error::None : Error::VersionMismatch;
}

ServerIdentification Describe(std::string_view line) {
    const size_t dash = line.find('-', kPrefix.size());
    const std::string_view software = dash == std::string_view::npos ? "" : line.substr(dash + 1);
    for (const Quirk& quirk : kQuirks) {
        if (software.starts_with(quirk.softwareVersion)) return {std::string(line), quirk.compatFlags, quirk.readDepth};
    }
    return {std::string(line)};
}

}  // namespace

Error ReadIdentification(Buffer& input, ServerIdentification& server) {
    const std::string_view received = AsText(input.View());
    // A packet starts with a zero byte, since its length is far below 0x1000000, so the cut keeps
    // packet bytes out of the text.
    const std::string_view text = received.substr(0, received.find('\0'));
    const size_t start = text.find(kPrefix);
    if (text.find('\n', start) == std::string_view::npos) {
        return received.size() > kMaxGreeting ? Error::NotAnSshServer : Error::None;
    }

    const size_t end = text.find_first_of(kLineEnd, start);
    const std::string_view line = text.substr(start, end - start);
    if (const Error error = CheckProtocolVersion(line.substr(kPrefix.size())); error != Error::None) return error;
    server = Describe(line);
    // When just line ends remain, the search gives npos, and the minimum turns that into the size
    // of the text.
    input.Skip(std::min(text.find_first_not_of(kLineEnd, end), text.size()));
    return Error::None;
}

}  // namespace kiv
