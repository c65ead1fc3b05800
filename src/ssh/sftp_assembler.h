// Cuts the data of the session channel into SFTP packets.
#pragma once

#include <optional>

#include "ssh/sftp_packet.h"

namespace kiv {

class SftpAssembler {
public:
    // The bytes are not copied: they must stay in place until they have all been assembled.
    void Feed(ByteView bytes) { m_sftpReassembly = bytes; }
    [[nodiscard]] bool HasBytes() const { return !m_sftpReassembly.empty(); }

    // Takes bytes for one packet at most. False when they cannot be an SFTP packet, or when the stream does not start
    // with the server's version, as happens when a login script prints something.
    [[nodiscard]] bool AssembleSftpPacket();
    // Whether the header of the version packet has been seen.
    [[nodiscard]] bool Started() const { return m_started; }

    // The packet, once it is complete.
    [[nodiscard]] std::optional<SftpPacket> Take();
    // Keeps the memory of a packet that has been handled for the next one.
    void Recycle(SftpPacket packet);

private:
    [[nodiscard]] bool BeginPacket();
    void MoveBytes(size_t wanted, Buffer& destination);

    ByteView m_sftpReassembly;
    Buffer m_header;
    std::optional<SftpPacket> m_sftpIn;
    size_t m_length = 0;
    Buffer m_spareBody;
    bool m_started = false;
};

}  // namespace kiv
