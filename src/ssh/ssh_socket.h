// The client's side of one SSH-2 connection: it reads the messages and hands each to the step whose turn it is.
#pragma once

#include "ssh/channel.h"
#include "ssh/key_exchange.h"
#include "ssh/transport.h"
#include "ssh/user_authentication.h"
#include "ssh/window_socket.h"

namespace kiv {

// No public member calls the owner back: a failure in one of them arrives later, as OnSocketClose with its code.
class CSSHSocket : public CkivWinSocket {
public:
    explicit CSSHSocket(ConnectionOwner& owner);

    [[nodiscard]] bool SspiAcquireCredentials() { return m_authentication.SspiAcquireCredentials(); }

    void SendSftpPacket(SftpPacket packet);
    // False unless the session is ready and the packet went out at once.
    bool SendKeepAlive();
    // For a caller that is about to wait inside an event: what it waits for may lie behind the packet being handled.
    void ResumeInput();
    // While the host is asked about the key of a new exchange, nothing can be sent or received.
    [[nodiscard]] bool WaitsForHost() const { return m_keyExchange.WaitsForHost(); }
    // Nothing more can go out or come in.
    [[nodiscard]] bool Ended() const { return m_phase == Phase::Ended; }

    [[nodiscard]] uint64_t RemoteWindow() const { return m_channel.RemoteWindow(); }
    [[nodiscard]] uint32_t RemoteMaxPacket() const { return m_channel.RemoteMaxPacket(); }
    [[nodiscard]] uint32_t LocalMaxPacket() const { return m_channel.LocalMaxPacket(); }
    [[nodiscard]] bool FolderStatMayFail() const {
        return (m_transport.server.compatFlags & compat::kStatMayFail) != 0;
    }

protected:
    void OnReceive(Error error) override;
    void OnSend(Error error) override;
    void OnAccept(Error error) override;
    // Ignored once the connection is up. Before that, an error ends the attempt, and the owner deletes the object.
    void OnConnect(Error error) override;
    void OnClose(Error error) override;
    void OnTimer(unsigned id) override;
    void OnUserMessage() override;
    void OnTraffic() override;

private:
    enum class Phase {
        Identifying,
        ExchangingFirstKeys,
        AwaitingService,
        Authenticating,
        OpeningChannel,
        StartingSftp,
        Ready,
        // The server has closed the channel, and may still say why.
        Closing,
        Ended,
    };

    [[nodiscard]] Error ReadSocket();
    [[nodiscard]] Error Identify();
    void DispatchInput();
    [[nodiscard]] bool HasInput();
    [[nodiscard]] bool Listening() const;
    void Fail(Error error);

    // These can reach the host.
    [[nodiscard]] Error Dispatch(SshMessage type, Buffer& message);
    [[nodiscard]] Error DispatchLogin(SshMessage type, Buffer& message);
    [[nodiscard]] Error DispatchChannel(SshMessage type, Buffer& message);
    [[nodiscard]] Error OnDisconnect(Buffer& message);
    [[nodiscard]] Error OnNewKeys();
    [[nodiscard]] Error OnChannelData(Buffer& message);
    [[nodiscard]] Error HandOverSftpPacket();
    void CompleteConnect();

    [[nodiscard]] bool IsInTurn(SshMessage type) const;

    Transport m_transport;
    KeyExchange m_keyExchange{m_transport};
    UserAuthentication m_authentication{m_transport};
    Channel m_channel{m_transport};
    Phase m_phase = Phase::Identifying;
    bool m_connected = false;
    bool m_receivedOnce = false;
};

}  // namespace kiv
