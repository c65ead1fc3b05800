// One SFTP packet on its way into or out of the session channel.
#pragma once

#include "primitives/buffer.h"

namespace kiv {

struct SftpPacket {
    // An outgoing packet: its body starts with room for the length, then the type.
    static SftpPacket Create(uint8_t type) {
        SftpPacket packet;
        packet.type = type;
        packet.body.WriteUint32(0);
        packet.body.WriteByte(type);
        return packet;
    }

    uint8_t type = 0;
    // Incoming: only the data after the type byte.
    Buffer body;
};

}  // namespace kiv
