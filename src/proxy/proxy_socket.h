// The connection as its owner makes it: SSH, with a proxy's handshake in front when one is configured.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "proxy/handshake.h"
#include "proxy/proxy_settings.h"
#include "ssh/ssh_socket.h"

namespace kiv {

// The SSH layer hears nothing of the socket until the tunnel is up, and from then on everything.
class CProxySocket : public CSSHSocket {
public:
    // The settings are copied: what the host changes later is for the next connection.
    CProxySocket(ConnectionOwner& owner, ProxySettings settings);

    // Error::None when the connect is under way; the owner then hears how it ends. Never calls the owner.
    [[nodiscard]] Error Connect(std::wstring_view host, int32_t port, bool useIPv6);

protected:
    void OnConnect(Error error) override;
    void OnSend(Error error) override;
    void OnReceive(Error error) override;
    void OnClose(Error error) override;
    [[nodiscard]] size_t Receive(std::span<uint8_t> room) override;

private:
    [[nodiscard]] Error ConnectToServer(const std::string& host, uint16_t port, bool useIPv6);
    [[nodiscard]] Error ConnectToProxy(const std::string& host, uint16_t port);
    [[nodiscard]] Error ChooseHandshake(Tunnel tunnel);
    [[nodiscard]] Error ConnectByName(const std::string& host, uint16_t port);
    [[nodiscard]] Error ConnectAddr(const sockaddr* address, int length);

    void AdvanceHandshake(Error error);
    [[nodiscard]] Error StartHandshake(Buffer& request);
    [[nodiscard]] Error ReadReply(Buffer& request);
    // These two can delete the object.
    void HandOver(Error error);
    void FailTunnel(Error error);

    ProxySettings m_proxy;
    std::wstring m_workstation;
    // Null when the connection needs none, and again once the tunnel is up.
    std::unique_ptr<Handshake> m_handshake;
    bool m_handshakeStarted = false;
    // What the handshake has not used yet. After the hand-over, the first bytes from the server.
    Buffer m_reply;
};

}  // namespace kiv
