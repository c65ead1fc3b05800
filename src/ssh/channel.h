// The one session channel of a connection (RFC 4254), which carries the SFTP subsystem, and its flow control.
#pragma once

#include "ssh/sftp_assembler.h"
#include "ssh/transport.h"

namespace kiv {

// Nothing here reaches the host.
class Channel {
public:
    explicit Channel(Transport& transport);

    void Open();
    [[nodiscard]] Error OnOpenConfirmation(Buffer& message);
    void RequestSubsystem();
    [[nodiscard]] Error OnSuccess();
    [[nodiscard]] Error OnFailure();
    [[nodiscard]] Error OnRequest(Buffer& message);
    [[nodiscard]] Error OnWindowAdjust(Buffer& message);
    // The data goes to Incoming(), and must be assembled before the next message is read.
    [[nodiscard]] Error OnData(Buffer& message);
    [[nodiscard]] Error OnExtendedData(Buffer& message);
    // Takes leave of the server, and tells with which code the connection closes.
    [[nodiscard]] Error OnClose();

    // What the server's window has no room for waits.
    [[nodiscard]] Error SendSftpPacket(SftpPacket packet);
    [[nodiscard]] SftpAssembler& Incoming() { return m_incoming; }

    [[nodiscard]] uint64_t RemoteWindow() const { return m_remoteWindow; }
    [[nodiscard]] uint32_t RemoteMaxPacket() const { return m_remoteMaxPacket; }
    [[nodiscard]] uint32_t LocalMaxPacket() const { return m_localMaxPacket; }

private:
    static constexpr uint32_t kDefaultMaxPacket = 32768;

    Buffer& BeginMessage(SshMessage type);
    void SendRequest(std::string_view type, std::string_view argument);
    // Returns how many bytes the window had room for.
    size_t SendChannelData(ByteView data);
    [[nodiscard]] uint32_t FullLocalWindow() const;
    void ChargeLocalWindow(size_t count);

    Transport& m_transport;
    uint32_t m_remoteChannel = 0;
    uint32_t m_localWindow;
    uint32_t m_localMaxPacket;
    uint64_t m_remoteWindow = 0;
    uint32_t m_remoteMaxPacket = kDefaultMaxPacket;
    Buffer m_channelSendQueue;
    SftpAssembler m_incoming;
    bool m_execFallback = false;
    bool m_initSent = false;
    bool m_dataSeen = false;
};

}  // namespace kiv
