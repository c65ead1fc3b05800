#include "sftp/line_endings.h"

namespace kiv {

ByteView LineEndings::ToRemote(ByteView block, bool lastBlock) {
    m_converted.clear();
    for (const uint8_t byte : block) {
        if (m_carriedCR && byte != '\n') m_converted.push_back('\r');
        m_carriedCR = byte == '\r';
        if (!m_carriedCR) m_converted.push_back(byte);
    }
    if (lastBlock && m_carriedCR) m_converted.push_back('\r');
    return m_converted;
}

ByteView LineEndings::ToLocal(ByteView block) {
    m_converted.clear();
    for (const uint8_t byte : block) {
        if (byte == '\n' && !m_carriedCR) m_converted.push_back('\r');
        m_converted.push_back(byte);
        m_carriedCR = byte == '\r';
    }
    return m_converted;
}

}  // namespace kiv
