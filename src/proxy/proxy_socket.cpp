#include "proxy/proxy_socket.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "automation/handle.h"
#include "primitives/text.h"
#include "proxy/http_connect.h"
#include "proxy/socks.h"

namespace kiv {
namespace {

constexpr size_t kReplyReadSize = 16384;

// A line end or a NUL would cut the name short, or add lines and fields of its own to a proxy request.
bool IsUsableName(std::string_view host) {
    using namespace std::string_view_literals;
    return !host.empty() && host.find_first_of("\r\n\0"sv) == std::string_view::npos;
}

// Nothing when the resolver prefers an IPv4 address for the name.
std::optional<sockaddr_in6> ResolveIPv6(const std::string& host) {
    if (inet_addr(host.c_str()) != INADDR_NONE) return {};

    const addrinfo hints{.ai_flags = AI_CANONNAME};
    UniqueHandle<addrinfo*, freeaddrinfo> results;
    if (getaddrinfo(host.c_str(), nullptr, &hints, results.Put()) != 0) return {};
    if (results.Get()->ai_family != AF_INET6) return {};
    sockaddr_in6 address{};
    std::memcpy(&address, results.Get()->ai_addr, sizeof address);
    return address;
}

}  // namespace

CProxySocket::CProxySocket(ConnectionOwner& owner, ProxySettings settings)
    : CSSHSocket(owner), m_proxy(std::move(settings)), m_workstation(owner.Settings().m_myHostname.View()) {}

Error CProxySocket::Connect(std::wstring_view host, int32_t port, bool useIPv6) {
    // The name is checked as it will be sent, since the conversion may put other characters in its place.
    const std::string name = ToAnsi(host);
    if (!IsUsableName(name)) return Error::InvalidHostname;
    if (!std::in_range<uint16_t>(port)) return Error::InvalidPropertyValue;

    if (m_proxy.m_proxyType == ProxyType::None) return ConnectToServer(name, static_cast<uint16_t>(port), useIPv6);
    return ConnectToProxy(name, static_cast<uint16_t>(port));
}

Error CProxySocket::ConnectToServer(const std::string& host, uint16_t port, bool useIPv6) {
    auto address = useIPv6 ? ResolveIPv6(host) : std::nullopt;
    if (!address) return ConnectByName(host, port);
    address->sin6_port = htons(port);
    return ConnectAddr(reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
}

Error CProxySocket::ConnectToProxy(const std::string& host, uint16_t port) {
    const std::string proxyHost = ToAnsi(m_proxy.m_proxyHostname.View());
    if (!IsUsableName(proxyHost) || !std::in_range<uint16_t>(m_proxy.m_proxyPort)) return Error::InvalidPropertyValue;

    const Error error = ChooseHandshake({host, port, m_proxy.m_proxyLogin, m_proxy.m_proxyPassword});
    if (error != Error::None) return error;
    return ConnectByName(proxyHost, static_cast<uint16_t>(m_proxy.m_proxyPort));
}

Error CProxySocket::ChooseHandshake(Tunnel tunnel) {
    switch (m_proxy.m_proxyType) {
        case ProxyType::Relay: break;
        case ProxyType::Socks4: {
            const auto address = ResolveIPv4(tunnel.host);
            if (!address) return static_cast<Error>(WSAEINVAL);
            m_handshake = MakeSocks4Handshake(std::move(tunnel), ntohl(address->s_addr));
            break;
        }
        case ProxyType::Socks4a: m_handshake = MakeSocks4aHandshake(std::move(tunnel)); break;
        case ProxyType::Socks5: m_handshake = MakeSocks5Handshake(std::move(tunnel)); break;
        case ProxyType::WebStandard: m_handshake = MakeBasicHandshake(std::move(tunnel)); break;
        case ProxyType::WebNtlmAuth: m_handshake = MakeNtlmHandshake(std::move(tunnel), m_workstation); break;
        case ProxyType::WebIntegratedAuth: m_handshake = MakeIntegratedHandshake(std::move(tunnel)); break;
        default: return Error::InvalidPropertyValue;
    }
    return Error::None;
}

Error CProxySocket::ConnectByName(const std::string& host, uint16_t port) {
    const auto resolved = ResolveIPv4(host);
    if (!resolved) return static_cast<Error>(WSAHOST_NOT_FOUND);
    const sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = *resolved};
    return ConnectAddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

Error CProxySocket::ConnectAddr(const sockaddr* address, int length) {
    if (const Error error = OpenSocket(address->sa_family); error != Error::None) return error;
    if (connect(Socket(), address, length) == 0) return Error::None;
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK ? Error::None : static_cast<Error>(error);
}

void CProxySocket::OnConnect(Error error) {
    if (!m_handshake || error != Error::None) CSSHSocket::OnConnect(error);
}

void CProxySocket::OnSend(Error error) {
    if (m_handshake) return AdvanceHandshake(error);
    CSSHSocket::OnSend(error);
}

void CProxySocket::OnReceive(Error error) {
    if (m_handshake) return AdvanceHandshake(error);
    CSSHSocket::OnReceive(error);
}

void CProxySocket::OnClose(Error error) {
    if (m_handshake) return FailTunnel(Error::ProxyClosed);
    CSSHSocket::OnClose(error);
}

size_t CProxySocket::Receive(std::span<uint8_t> room) {
    if (m_reply.Empty()) return CSSHSocket::Receive(room);
    const ByteView early = m_reply.ReadBytes(std::min(room.size(), m_reply.Available()));
    std::ranges::copy(early, room.begin());
    // The socket announces new bytes only after a read, and this call has made none.
    PostRead();
    return early.size();
}

void CProxySocket::AdvanceHandshake(Error error) {
    Buffer request;
    Error result = StartHandshake(request);
    if (result == Error::None) result = ReadReply(request);
    if (result == Error::None && request.Refused()) result = Error::ProxyRejected;
    if (result != Error::None) return FailTunnel(result);

    CkivWinSocket::Send(request.View());
    if (m_handshake->TunnelUp()) HandOver(error);
}

Error CProxySocket::StartHandshake(Buffer& request) {
    return std::exchange(m_handshakeStarted, true) ? Error::None : m_handshake->Start(request);
}

Error CProxySocket::ReadReply(Buffer& request) {
    std::array<uint8_t, kReplyReadSize> room{};
    m_reply.Append(ByteView(room).first(CkivWinSocket::Receive(room)));
    return m_reply.Refused() ? Error::OutOfMemory : m_handshake->Continue(m_reply, request);
}

void CProxySocket::HandOver(Error error) {
    m_handshake.reset();
    const LifeGuard guard(Life());
    CSSHSocket::OnConnect(error);
    // Its first call also reads what the server has sent so far.
    if (guard.Alive()) CSSHSocket::OnSend(error);
}

void CProxySocket::FailTunnel(Error error) {
    CSSHSocket::OnConnect(error);
}

}  // namespace kiv
