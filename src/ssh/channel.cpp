#include "ssh/channel.h"

#include <algorithm>
#include <utility>

namespace kiv {
namespace {

constexpr uint32_t kLocalChannel = 0;
constexpr uint32_t kBuffersPerWindow = 16;
constexpr uint32_t kMaxLocalPacket = 128000;
// Leaves room for the framing within the largest SSH packet that servers commonly take.
constexpr uint32_t kMaxRemotePacket = Packet::kMaxLength - 1024;
constexpr uint32_t kDisconnectByApplication = 11;
constexpr uint8_t kSftpInitType = 1;
constexpr uint32_t kSftpVersion = 3;

constexpr std::string_view kStartServerCommand =
    "test -x /usr/lib/sftp-server && exec /usr/lib/sftp-server\n"
    "test -x /usr/local/lib/sftp-server && exec /usr/local/lib/sftp-server\n"
    "exec sftp-server";

void SkipRecipient(Buffer& message) {
    message.ReadUint32();
}

}  // namespace

Channel::Channel(Transport& transport)
    : m_transport(transport),
      m_localWindow(FullLocalWindow()),
      m_localMaxPacket(std::min(transport.settings.m_effectiveBufferSize, kMaxLocalPacket)) {}

Buffer& Channel::BeginMessage(SshMessage type) {
    Buffer& message = m_transport.packet.BeginMessage(type);
    message.WriteUint32(m_remoteChannel);
    return message;
}

void Channel::Open() {
    Buffer& message = m_transport.packet.BeginMessage(SshMessage::ChannelOpen);
    message.WriteText("session");
    message.WriteUint32(kLocalChannel);
    message.WriteUint32(m_localWindow);
    message.WriteUint32(m_localMaxPacket);
    m_transport.packet.SendMessage();
}

Error Channel::OnOpenConfirmation(Buffer& message) {
    SkipRecipient(message);
    m_remoteChannel = message.ReadUint32();
    m_remoteWindow = message.ReadUint32();
    const uint32_t maxPacket = message.ReadUint32();
    if (message.Overrun()) return Error::ProtocolError;

    if (maxPacket != 0) m_remoteMaxPacket = std::min(maxPacket, kMaxRemotePacket);
    RequestSubsystem();
    return Error::None;
}

void Channel::RequestSubsystem() {
    SendRequest("subsystem", "sftp");
}

void Channel::SendRequest(std::string_view type, std::string_view argument) {
    Buffer& message = BeginMessage(SshMessage::ChannelRequest);
    message.WriteText(type);
    message.WriteByte(1);  // want a reply
    message.WriteText(argument);
    m_transport.packet.SendMessage();
}

Error Channel::OnSuccess() {
    if (std::exchange(m_initSent, true)) return Error::None;
    SftpPacket init = SftpPacket::Create(kSftpInitType);
    init.body.WriteUint32(kSftpVersion);
    return SendSftpPacket(std::move(init));
}

Error Channel::OnFailure() {
    if (m_initSent) return Error::ProtocolError;
    if (std::exchange(m_execFallback, true)) return Error::SftpUnavailable;
    SendRequest("exec", kStartServerCommand);
    return Error::None;
}

Error Channel::OnRequest(Buffer& message) {
    SkipRecipient(message);
    message.ReadString();  // the type of the request
    const bool wantReply = message.ReadByte() != 0;
    if (message.Overrun()) return Error::ProtocolError;
    if (!wantReply) return Error::None;

    BeginMessage(SshMessage::ChannelFailure);
    m_transport.packet.SendMessage();
    return Error::None;
}

Error Channel::OnWindowAdjust(Buffer& message) {
    SkipRecipient(message);
    m_remoteWindow += message.ReadUint32();
    if (message.Overrun()) return Error::ProtocolError;
    m_channelSendQueue.Skip(SendChannelData(m_channelSendQueue.View()));
    return Error::None;
}

Error Channel::OnData(Buffer& message) {
    SkipRecipient(message);
    const ByteView data = AsBytes(message.ReadString());
    if (message.Overrun()) return Error::ProtocolError;

    m_dataSeen = true;
    ChargeLocalWindow(data.size());
    m_incoming.Feed(data);
    return Error::None;
}

// The server counts what it writes to stderr against our window, so we must too, though we throw it away.
Error Channel::OnExtendedData(Buffer& message) {
    SkipRecipient(message);
    message.ReadUint32();  // the kind of data
    const size_t size = message.ReadString().size();
    if (message.Overrun()) return Error::ProtocolError;
    ChargeLocalWindow(size);
    return Error::None;
}

uint32_t Channel::FullLocalWindow() const {
    return kBuffersPerWindow * m_transport.settings.m_effectiveBufferSize;
}

void Channel::ChargeLocalWindow(size_t count) {
    m_localWindow -= static_cast<uint32_t>(std::min<size_t>(count, m_localWindow));
    // The host may have made the buffer size smaller than what the server can still send.
    const uint32_t full = FullLocalWindow();
    if (m_localWindow >= 2 * m_localMaxPacket || m_localWindow >= full) return;

    BeginMessage(SshMessage::ChannelWindowAdjust).WriteUint32(full - m_localWindow);
    m_transport.packet.SendMessage();
    m_localWindow = full;
}

Error Channel::OnClose() {
    BeginMessage(SshMessage::ChannelClose);
    m_transport.packet.SendMessage();

    Buffer& message = m_transport.packet.BeginMessage(SshMessage::Disconnect);
    message.WriteUint32(kDisconnectByApplication);
    message.WriteText("Session closed ok");
    message.WriteText("en");
    m_transport.packet.SendMessage();
    return m_execFallback && !m_dataSeen ? Error::SftpUnavailable : Error::None;
}

Error Channel::SendSftpPacket(SftpPacket packet) {
    if (packet.body.Refused()) return Error::OutOfMemory;
    std::ranges::copy(BigEndian(static_cast<uint32_t>(packet.body.Available() - sizeof(uint32_t))), packet.body.Data());

    // Bytes wait in the queue only while the window is shut, so these cannot overtake them.
    packet.body.Skip(SendChannelData(packet.body.View()));
    while (!packet.body.Empty()) {
        m_channelSendQueue.Append(packet.body.ReadBytes(std::min<size_t>(packet.body.Available(), kMaxRemotePacket)));
    }
    return m_channelSendQueue.Refused() ? Error::OutOfMemory : Error::None;
}

size_t Channel::SendChannelData(ByteView data) {
    const auto total = static_cast<size_t>(std::min<uint64_t>(data.size(), m_remoteWindow));
    for (size_t sent = 0; sent < total; sent += m_remoteMaxPacket) {
        const ByteView piece = data.subspan(sent, std::min<size_t>(total - sent, m_remoteMaxPacket));
        BeginMessage(SshMessage::ChannelData).WriteString(piece);
        m_transport.packet.SendMessage();
    }
    m_remoteWindow -= total;
    return total;
}

}  // namespace kiv
