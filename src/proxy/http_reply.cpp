#include "proxy/http_reply.h"

#include <algorithm>
#include <charconv>

#include "primitives/text.h"

namespace kiv {
namespace {

constexpr size_t kMaxHeaderSize = 0x10000;
constexpr size_t kMaxContentLength = 0x400000;
constexpr size_t kStatusDigits = 3;
constexpr std::string_view kProtocol = "http/";
constexpr std::string_view kNtlmScheme = "NTLM";
constexpr std::string_view kBlanks = " \t";

bool StartsWithAnyCase(std::string_view text, std::string_view lowerCase) {
    return std::ranges::equal(text.substr(0, lowerCase.size()), lowerCase, {}, AsciiLower<char>);
}

std::string_view Trim(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

std::optional<std::string_view> ValueOf(std::string_view line, std::string_view name) {
    if (!StartsWithAnyCase(line, name)) return {};
    return Trim(line.substr(name.size()));
}

std::optional<size_t> ParseNumber(std::string_view text) {
    size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return {};
    return number;
}

}  // namespace

bool HttpReplyHeader::Read(Buffer& input) {
    // What is not a web proxy may never send a line end, so it is told by its first bytes.
    const std::string_view start = AsText(input.View());
    if (!m_status && !StartsWithAnyCase(start, kProtocol.substr(0, start.size()))) return false;

    while (!m_complete) {
        const size_t available = input.Available();
        const auto line = input.ReadLine();
        if (!line) return m_size + available <= kMaxHeaderSize;
        m_size += available - input.Available();
        if (m_status) {
            ReadField(*line);
        } else if (!ReadStatusLine(*line)) {
            return false;
        }
    }
    return true;
}

bool HttpReplyHeader::ReadStatusLine(std::string_view line) {
    line.remove_prefix(std::min(line.find(' '), line.size()));
    m_status = ParseNumber(Trim(line).substr(0, kStatusDigits));
    return m_status.has_value();
}

void HttpReplyHeader::ReadField(std::string_view line) {
    if (line.empty()) {
        m_complete = true;
    } else if (const auto length = ValueOf(line, "content-length:"); length && m_contentLength) {
        m_contentLength = ParseNumber(*length);
        if (m_contentLength > kMaxContentLength) m_contentLength.reset();
    } else if (const auto offer = ValueOf(line, "proxy-authenticate:"); offer && offer->starts_with(kNtlmScheme)) {
        // Only one is answered: a second request would pass through the tunnel that the first has opened.
        if (!m_ntlmToken || m_ntlmToken->empty()) m_ntlmToken = Trim(offer->substr(kNtlmScheme.size()));
    }
}

}  // namespace kiv
