#include "ssh/sftp_assembler.h"

#include <algorithm>
#include <utility>

namespace kiv {
namespace {

constexpr size_t kHeaderSize = 5;
constexpr uint8_t kVersionType = 2;
constexpr uint32_t kMinVersionLength = 5;

}  // namespace

bool SftpAssembler::AssembleSftpPacket() {
    if (!m_sftpIn) {
        MoveBytes(kHeaderSize, m_header);
        if (m_header.Available() < kHeaderSize) return !m_header.Refused();
        if (!BeginPacket()) return false;
    }
    MoveBytes(m_length, m_sftpIn->body);
    return !m_sftpIn->body.Refused();
}

bool SftpAssembler::BeginPacket() {
    const uint32_t length = m_header.ReadUint32();
    const uint8_t type = m_header.ReadByte();
    m_header.Clear();
    if (length == 0 || length > Buffer::kMaxCapacity) return false;
    if (!m_started && (type != kVersionType || length < kMinVersionLength)) return false;

    m_started = true;
    m_length = length - 1;
    m_sftpIn = SftpPacket{type, std::move(m_spareBody)};
    m_sftpIn->body.Clear();
    return true;
}

// Fills the destination up to the wanted size, as far as the bytes go.
void SftpAssembler::MoveBytes(size_t wanted, Buffer& destination) {
    const size_t count = std::min(wanted - destination.Available(), m_sftpReassembly.size());
    destination.Append(m_sftpReassembly.first(count));
    m_sftpReassembly = m_sftpReassembly.subspan(count);
}

std::optional<SftpPacket> SftpAssembler::Take() {
    if (!m_sftpIn || m_sftpIn->body.Available() < m_length) return std::nullopt;
    return std::exchange(m_sftpIn, std::nullopt);
}

void SftpAssembler::Recycle(SftpPacket packet) {
    m_spareBody = std::move(packet.body);
}

}  // namespace kiv
