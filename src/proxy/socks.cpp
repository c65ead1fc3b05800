#include "proxy/socks.h"

#include <array>
#include <climits>
#include <optional>
#include <utility>

namespace kiv {
namespace {

constexpr uint8_t kConnectCommand = 1;
constexpr size_t kPortSize = 2;

void WritePort(Buffer& request, uint16_t port) {
    request.WriteByte(static_cast<uint8_t>(port >> CHAR_BIT));
    request.WriteByte(static_cast<uint8_t>(port));
}

// Every reply of either version has its verdict in the second byte, so a refusal is known before the rest is there.
std::optional<uint8_t> PeekVerdict(const Buffer& reply) {
    if (reply.Available() < 2) return {};
    return reply.View()[1];
}

class Socks4Handshake : public Handshake {
public:
    // Without an address the proxy is given the name.
    Socks4Handshake(Tunnel tunnel, std::optional<uint32_t> address) : m_tunnel(std::move(tunnel)), m_address(address) {}

    Error Start(Buffer& request) override {
        const std::string_view login = m_tunnel.login.ToAnsiLen();
        // A NUL would end the field, and the proxy would take the rest for the host name or pass it on to the server.
        if (login.find('\0') != std::string_view::npos) return Error::ProxyRejected;

        request.WriteByte(kVersion);
        request.WriteByte(kConnectCommand);
        WritePort(request, m_tunnel.port);
        request.WriteUint32(m_address.value_or(kNameFollows));
        if (!WriteField(request, login)) return Error::ProxyRejected;
        if (!m_address && !WriteField(request, m_tunnel.host)) return Error::InvalidHostname;
        return Error::None;
    }

    Error Continue(Buffer& reply, Buffer& /*request*/) override {
        if (const auto verdict = PeekVerdict(reply); verdict && verdict != kGranted) return Error::ProxyRejected;
        if (reply.Available() < kReplySize) return Error::None;
        reply.Skip(kReplySize);
        return Succeed();
    }

private:
    static constexpr uint8_t kVersion = 4;
    static constexpr uint8_t kGranted = 90;
    static constexpr uint32_t kNameFollows = 1;  // the address 0.0.0.1
    static constexpr size_t kMaxRequest = 1024;
    static constexpr size_t kReplySize = 8;

    static bool WriteField(Buffer& request, std::string_view text) {
        if (request.Available() + text.size() >= kMaxRequest) return false;
        request.AppendText(text);
        request.WriteByte(0);
        return true;
    }

    Tunnel m_tunnel;
    std::optional<uint32_t> m_address;
};

class Socks5Handshake : public Handshake {
public:
    explicit Socks5Handshake(Tunnel tunnel) : m_tunnel(std::move(tunnel)) {}

    Error Start(Buffer& request) override {
        request.WriteByte(kVersion);
        request.WriteByte(static_cast<uint8_t>(kOfferedMethods.size()));
        request.Append(kOfferedMethods);
        return Error::None;
    }

    Error Continue(Buffer& reply, Buffer& request) override {
        while (const auto verdict = PeekVerdict(reply)) {
            if (m_awaited == Reply::Connect) return OnConnectReply(*verdict, reply);
            reply.Skip(kShortReplySize);
            const Error error = m_awaited == Reply::Method ? OnMethod(*verdict, request) : OnLogin(*verdict, request);
            if (error != Error::None) return error;
        }
        return Error::None;
    }

private:
    enum class Reply { Method, Login, Connect };
    enum class AddressType : uint8_t { IPv4 = 1, Name = 3, IPv6 = 4 };

    static constexpr uint8_t kVersion = 5;
    static constexpr uint8_t kLoginVersion = 1;
    static constexpr uint8_t kSucceeded = 0;
    static constexpr uint8_t kNoAuthentication = 0;
    static constexpr uint8_t kPasswordAuthentication = 2;
    // More than we speak: GSSAPI, CHAP and the first private method are offered too, and fail if they are chosen.
    static constexpr std::array<uint8_t, 5> kOfferedMethods{kNoAuthentication, 1, kPasswordAuthentication, 3, 0x80};
    static constexpr size_t kShortReplySize = 2;
    static constexpr size_t kAddressOffset = 4;
    static constexpr size_t kIPv4Size = 4;
    static constexpr size_t kIPv6Size = 16;

    static bool WriteField(Buffer& request, std::string_view text) {
        if (text.size() > UINT8_MAX) return false;
        request.WriteByte(static_cast<uint8_t>(text.size()));
        request.AppendText(text);
        return true;
    }

    // Needs the reply up to the first byte of its address.
    static size_t ConnectReplySize(ByteView reply) {
        switch (static_cast<AddressType>(reply[kAddressOffset - 1])) {
            case AddressType::IPv4: return kAddressOffset + kIPv4Size + kPortSize;
            case AddressType::Name: return kAddressOffset + 1 + reply[kAddressOffset] + kPortSize;
            case AddressType::IPv6: return kAddressOffset + kIPv6Size + kPortSize;
        }
        return kAddressOffset + 1;
    }

    Error OnMethod(uint8_t method, Buffer& request) {
        if (method == kNoAuthentication) return RequestConnection(request);
        if (method != kPasswordAuthentication) return Error::ProxyClosed;

        m_awaited = Reply::Login;
        request.WriteByte(kLoginVersion);
        const bool fits =
            WriteField(request, m_tunnel.login.ToAnsiLen()) && WriteField(request, m_tunnel.password.ToAnsiLen());
        return fits ? Error::None : Error::ProxyRejected;
    }

    Error OnLogin(uint8_t status, Buffer& request) {
        return status == kSucceeded ? RequestConnection(request) : Error::ProxyRejected;
    }

    Error RequestConnection(Buffer& request) {
        m_awaited = Reply::Connect;
        request.WriteByte(kVersion);
        request.WriteByte(kConnectCommand);
        request.WriteByte(0);
        request.WriteByte(static_cast<uint8_t>(AddressType::Name));
        if (!WriteField(request, m_tunnel.host)) return Error::InvalidHostname;
        WritePort(request, m_tunnel.port);
        return Error::None;
    }

    Error OnConnectReply(uint8_t status, Buffer& reply) {
        if (status != kSucceeded) return Error::ProxyRejected;
        if (reply.Available() <= kAddressOffset) return Error::None;
        const size_t size = ConnectReplySize(reply.View());
        if (reply.Available() < size) return Error::None;
        reply.Skip(size);
        return Succeed();
    }

    Tunnel m_tunnel;
    Reply m_awaited = Reply::Method;
};

}  // namespace

std::unique_ptr<Handshake> MakeSocks4Handshake(Tunnel tunnel, uint32_t address) {
    return std::make_unique<Socks4Handshake>(std::move(tunnel), address);
}

std::unique_ptr<Handshake> MakeSocks4aHandshake(Tunnel tunnel) {
    return std::make_unique<Socks4Handshake>(std::move(tunnel), std::nullopt);
}

std::unique_ptr<Handshake> MakeSocks5Handshake(Tunnel tunnel) {
    return std::make_unique<Socks5Handshake>(std::move(tunnel));
}

}  // namespace kiv
