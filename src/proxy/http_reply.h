// Reads the header of an HTTP reply, in whatever pieces it arrives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "primitives/buffer.h"

namespace kiv {

class HttpReplyHeader {
public:
    // Takes the complete lines, up to the empty one. False when this is no HTTP, or a header without end.
    [[nodiscard]] bool Read(Buffer& input);

    [[nodiscard]] bool Complete() const { return m_complete; }
    // Known from the first line on.
    [[nodiscard]] std::optional<size_t> Status() const { return m_status; }
    // Zero when the header gives none; nothing when the one it gives can't be believed.
    [[nodiscard]] std::optional<size_t> ContentLength() const { return m_contentLength; }
    // The Base64 text of the first NTLM challenge. Empty when the scheme is only named; nothing when it isn't.
    [[nodiscard]] const std::optional<std::string>& NtlmToken() const { return m_ntlmToken; }

private:
    [[nodiscard]] bool ReadStatusLine(std::string_view line);
    void ReadField(std::string_view line);

    size_t m_size = 0;
    bool m_complete = false;
    std::optional<size_t> m_status;
    std::optional<size_t> m_contentLength = 0;
    std::optional<std::string> m_ntlmToken;
};

}  // namespace kiv
