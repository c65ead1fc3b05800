// The login: the methods of RFC 4252 and RFC 4256, each tried at most once and in a fixed order.
#pragma once

#include <memory>
#include <optional>
#include <set>

#include "primitives/key.h"
#include "ssh/gssapi_context.h"
#include "ssh/transport.h"

namespace kiv {

class UserAuthentication {
public:
    // In the order in which they are tried.
    enum class Method { Gssapi, PublicKey, SecurId, Password, KeyboardInteractive, None };

    explicit UserAuthentication(Transport& transport) : m_transport(transport) {}

    // Takes the Kerberos credentials of the current logon, and the login name from them.
    [[nodiscard]] bool SspiAcquireCredentials();

    void RequestService();
    // Sends the request of the next method that is pending.
    [[nodiscard]] Error SendUserAuthRequest();
    [[nodiscard]] Error OnFailure(Buffer& message);
    // Message 60. Reaches the host.
    [[nodiscard]] Error OnMethodReply(Buffer& message);
    // Messages 61 and 65.
    [[nodiscard]] Error OnGssapiToken(SshMessage type, Buffer& message);

private:
    [[nodiscard]] Error TryNextMethod();
    // The fields with which every request starts, for the method in progress.
    void WriteRequestHead(Buffer& request) const;
    // What a signature or a MIC covers: the session id, the message type and the head of the request.
    [[nodiscard]] Buffer BeginSignedData(bool bareSessionId) const;
    Buffer& BeginRequest();

    void SendPasswordRequest();
    [[nodiscard]] Error OnPasswordChangeRequest(Buffer& message);

    [[nodiscard]] Error SendPublicKeyQuery();
    [[nodiscard]] bool WritePublicKey(Buffer& request, bool signatureFollows) const;
    [[nodiscard]] Error OnPublicKeyOk(Buffer& message);

    void SendKeyboardInteractiveRequest();
    [[nodiscard]] Error OnInfoRequest(Buffer& message);
    [[nodiscard]] CComBSTR2 NextAnswer();
    // False when the connection is gone.
    [[nodiscard]] bool AskHost(std::string_view prompt, CComBSTR2& response);

    void SendGssapiRequest();
    [[nodiscard]] Error OnGssapiResponse();
    // Takes one step and sends what it gives. False when the exchange cannot go on.
    [[nodiscard]] bool GssContinue(ByteView input);
    void SendGssapiMessage(SshMessage type, ByteView token);

    Transport& m_transport;
    std::set<Method> m_pending{Method::None};
    Method m_inProgress = Method::None;
    bool m_authListParsed = false;
    Buffer m_kbdAnswers;
    std::unique_ptr<cryptoKEX> m_userKey;
    KerberosContext m_kerberos;
};

}  // namespace kiv
