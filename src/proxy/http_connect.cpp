#include "proxy/http_connect.h"

#include <algorithm>
#include <utility>

#include "primitives/base64.h"
#include "proxy/http_reply.h"
#include "proxy/ntlm.h"
#include "ssh/sspi.h"

namespace kiv {
namespace {

constexpr size_t kStatusOk = 200;
constexpr size_t kStatusProxyAuthenticationRequired = 407;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kKeepAliveLine = "Proxy-Connection: Keep-Alive\r\n";

bool HasCredentials(const Tunnel& tunnel) {
    return !tunnel.login.Empty() || !tunnel.password.Empty();
}

void BeginRequest(Buffer& request, const Tunnel& tunnel) {
    request.AppendText("CONNECT " + tunnel.host + ":" + std::to_string(tunnel.port) + " HTTP/1.0\r\n");
    request.AppendText("Host: " + tunnel.host + "\r\n");
}

// Writes nothing for empty credentials. False when they are too long.
bool WriteAuthorization(Buffer& request, std::string_view scheme, ByteView credentials) {
    if (credentials.empty()) return true;
    const Buffer text = Base64Encode(credentials);
    request.AppendText("Proxy-Authorization: ");
    request.AppendText(scheme);
    request.AppendText(" ");
    request.Append(text.View());
    request.AppendText(kLineEnd);
    return !text.Refused() && !request.Refused();
}

class BasicHandshake : public Handshake {
public:
    explicit BasicHandshake(Tunnel tunnel) : m_tunnel(std::move(tunnel)) {}

    Error Start(Buffer& request) override {
        Buffer credentials;
        if (HasCredentials(m_tunnel)) {
            credentials.AppendText(m_tunnel.login.ToAnsiLen());
            credentials.AppendText(":");
            credentials.AppendText(m_tunnel.password.ToAnsiLen());
        }
        BeginRequest(request, m_tunnel);
        if (credentials.Refused() || !WriteAuthorization(request, "Basic", credentials.View())) {
            return Error::ProxyRejected;
        }
        request.AppendText(kLineEnd);
        return Error::None;
    }

    Error Continue(Buffer& reply, Buffer& /*request*/) override {
        if (!m_header.Read(reply) || m_header.Status().value_or(kStatusOk) != kStatusOk) return Error::ProxyRejected;
        return m_header.Complete() ? Succeed() : Error::None;
    }

private:
    Tunnel m_tunnel;
    HttpReplyHeader m_header;
};

// NTLM takes two requests on one connection: the proxy answers the first with a 407 that holds its challenge.
class ChallengeHandshake : public Handshake {
public:
    explicit ChallengeHandshake(Tunnel tunnel) : m_tunnel(std::move(tunnel)) {}

    Error Start(Buffer& request) final {
        const auto token = Negotiate();
        BeginRequest(request, m_tunnel);
        if (!token || !WriteAuthorization(request, "NTLM", *token)) return Error::ProxyRejected;
        request.AppendText(kKeepAliveLine);
        request.AppendText(kLineEnd);
        return Error::None;
    }

    Error Continue(Buffer& reply, Buffer& request) final {
        SkipBody(reply);
        if (!m_header.Read(reply)) return Error::ProxyRejected;
        const size_t status = m_header.Status().value_or(kStatusOk);
        const bool challenged = status == kStatusProxyAuthenticationRequired && !m_answered;
        if (status != kStatusOk && !challenged) return Error::ProxyRejected;
        if (!m_header.Complete()) return Error::None;
        return challenged ? AnswerChallenge(reply, request) : Succeed();
    }

protected:
    // Each gives the token for its request: an empty one to send none, nothing to end the attempt.
    virtual std::optional<SecretBytes> Negotiate() = 0;
    virtual std::optional<SecretBytes> Authenticate(ByteView challenge) = 0;

    [[nodiscard]] const Tunnel& GetTunnel() const { return m_tunnel; }

private:
    void SkipBody(Buffer& reply) {
        const size_t count = std::min(m_bodyToSkip, reply.Available());
        reply.Skip(count);
        m_bodyToSkip -= count;
    }

    Error AnswerChallenge(Buffer& reply, Buffer& request) {
        const HttpReplyHeader header = std::exchange(m_header, {});
        const auto bodySize = header.ContentLength();
        const auto& text = header.NtlmToken();
        const auto challenge = text ? Base64Decode(*text) : std::nullopt;
        if (!bodySize || !challenge) return Error::ProxyRejected;

        m_answered = true;
        m_bodyToSkip = *bodySize;
        SkipBody(reply);
        // Nothing that came before the second request can be the answer to it.
        reply.Clear();

        const auto token = Authenticate(*challenge);
        BeginRequest(request, m_tunnel);
        request.AppendText(kKeepAliveLine);
        if (!token || !WriteAuthorization(request, "NTLM", *token)) return Error::ProxyRejected;
        request.AppendText(kLineEnd);
        return Error::None;
    }

    Tunnel m_tunnel;
    HttpReplyHeader m_header;
    bool m_answered = false;
    size_t m_bodyToSkip = 0;
};

class NtlmHandshake : public ChallengeHandshake {
public:
    NtlmHandshake(Tunnel tunnel, std::wstring_view workstation)
        : ChallengeHandshake(std::move(tunnel)), m_workstation(workstation) {}

private:
    std::optional<SecretBytes> Negotiate() override {
        return HasCredentials(GetTunnel()) ? NtlmBuildNegotiate() : SecretBytes();
    }

    std::optional<SecretBytes> Authenticate(ByteView message) override {
        const auto challenge = NtlmReadChallenge(message);
        if (!challenge) return {};

        const std::wstring_view login = GetTunnel().login.View();
        NtlmIdentity identity{.user = login, .password = GetTunnel().password.View(), .workstation = m_workstation};
        if (const size_t slash = login.find(L'\\'); slash != std::wstring_view::npos && slash + 1 < login.size()) {
            identity.domain = login.substr(0, slash);
            identity.user = login.substr(slash + 1);
        }
        return NtlmBuildAuthenticate(identity, *challenge);
    }

    std::wstring m_workstation;
};

class IntegratedHandshake : public ChallengeHandshake {
public:
    using ChallengeHandshake::ChallengeHandshake;

private:
    std::optional<SecretBytes> Negotiate() override {
        m_session = SspiSession::Acquire("NTLM");
        if (!m_session) return {};
        return SspiNtlmStep({});
    }

    std::optional<SecretBytes> Authenticate(ByteView challenge) override {
        if (!m_session) return Negotiate();
        if (!NtlmReadChallenge(challenge)) return {};
        return SspiNtlmStep(challenge);
    }

    // A step that fails gives no token. The request goes out all the same: the proxy may not need one.
    SecretBytes SspiNtlmStep(ByteView input) {
        ContextStep step = m_session->Step({}, 0, input);
        if (step.status != ContextStep::Status::ContinueNeeded) m_session.reset();
        return std::move(step.token);
    }

    std::unique_ptr<SspiSession> m_session;
};

}  // namespace

std::unique_ptr<Handshake> MakeBasicHandshake(Tunnel tunnel) {
    return std::make_unique<BasicHandshake>(std::move(tunnel));
}

std::unique_ptr<Handshake> MakeNtlmHandshake(Tunnel tunnel, std::wstring_view workstation) {
    return std::make_unique<NtlmHandshake>(std::move(tunnel), workstation);
}

std::unique_ptr<Handshake> MakeIntegratedHandshake(Tunnel tunnel) {
    return std::make_unique<IntegratedHandshake>(std::move(tunnel));
}

}  // namespace kiv
