#include "ssh/user_authentication.h"

#include <algorithm>
#include <array>
#include <utility>

#include "primitives/text.h"
#include "ssh/negotiation.h"

namespace kiv {
namespace {

using Method = UserAuthentication::Method;

struct MethodInfo {
    Method method;
    std::string_view name;
    // One bit for each setting that allows the method.
    uint32_t allowedBy;
};

template <typename... Settings>
constexpr uint32_t AllowedBy(Settings... settings) {
    return (0U | ... | (1U << static_cast<uint32_t>(settings)));
}

constexpr std::array kMethods{
    MethodInfo{Method::Gssapi, "gssapi-with-mic", AllowedBy(Authentication::Gssapi)},
    MethodInfo{Method::PublicKey, "publickey", AllowedBy(Authentication::Both, Authentication::PublicKey)},
    MethodInfo{Method::SecurId, kVendorName, AllowedBy(Authentication::SecurId)},
    MethodInfo{Method::Password, "password", AllowedBy(Authentication::Both, Authentication::Password)},
    MethodInfo{Method::KeyboardInteractive, "keyboard-interactive",
               AllowedBy(Authentication::Both, Authentication::Password, Authentication::KeyboardInteractive)},
    MethodInfo{Method::None, "none", AllowedBy()},
};

const MethodInfo& InfoOf(Method method) {
    return *std::ranges::find(kMethods, method, &MethodInfo::method);
}

bool IsAllowed(Method method, Authentication setting) {
    if (setting < Authentication::Both || setting > Authentication::Gssapi) return false;
    return (InfoOf(method).allowedBy & AllowedBy(setting)) != 0;
}

// Nothing when the request holds fewer prompts than it declares.
std::optional<std::vector<std::string>> ReadPrompts(Buffer& message) {
    message.ReadString();  // name
    message.ReadString();  // instruction
    message.ReadString();  // language
    std::vector<std::string> prompts;
    for (uint32_t left = message.ReadUint32(); left > 0 && !message.Overrun(); --left) {
        prompts.emplace_back(message.ReadString());
        message.ReadByte();  // echo
    }
    if (message.Overrun()) return std::nullopt;
    return prompts;
}

}  // namespace

void UserAuthentication::RequestService() {
    m_transport.packet.BeginMessage(SshMessage::ServiceRequest).WriteText("ssh-userauth");
    m_transport.packet.SendMessage();
}

Error UserAuthentication::SendUserAuthRequest() {
    if (m_pending.empty()) return Error::NoMoreLoginMethods;
    m_inProgress = m_pending.extract(m_pending.begin()).value();
    switch (m_inProgress) {
        case Method::Gssapi: SendGssapiRequest(); break;
        case Method::PublicKey: return SendPublicKeyQuery();
        case Method::SecurId:
        case Method::Password: SendPasswordRequest(); break;
        case Method::KeyboardInteractive: SendKeyboardInteractiveRequest(); break;
        case Method::None:
            BeginRequest();
            m_transport.packet.SendMessage();
            break;
    }
    return Error::None;
}

Error UserAuthentication::TryNextMethod() {
    return m_pending.empty() ? Error::LoginRejected : SendUserAuthRequest();
}

Error UserAuthentication::OnFailure(Buffer& message) {
    if (std::exchange(m_authListParsed, true)) return TryNextMethod();

    const std::string_view list = message.ReadString();
    for (const MethodInfo& info : kMethods) {
        if (ListContains(list, info.name) && IsAllowed(info.method, m_transport.settings.m_authentication)) {
            m_pending.insert(info.method);
        }
    }
    return TryNextMethod();
}

Error UserAuthentication::OnMethodReply(Buffer& message) {
    switch (m_inProgress) {
        case Method::Gssapi: return OnGssapiResponse();
        case Method::Password: return OnPasswordChangeRequest(message);
        case Method::PublicKey: return OnPublicKeyOk(message);
        default: return OnInfoRequest(message);
    }
}

void UserAuthentication::WriteRequestHead(Buffer& request) const {
    request.WriteText(m_transport.settings.m_login.ToAnsiLen());
    request.WriteText("ssh-connection");
    request.WriteText(InfoOf(m_inProgress).name);
}

Buffer UserAuthentication::BeginSignedData(bool bareSessionId) const {
    Buffer data;
    if (!bareSessionId) data.WriteUint32(static_cast<uint32_t>(m_transport.sessionId.size()));
    data.Append(m_transport.sessionId);
    data.WriteByte(static_cast<uint8_t>(SshMessage::UserAuthRequest));
    WriteRequestHead(data);
    return data;
}

Buffer& UserAuthentication::BeginRequest() {
    Buffer& request = m_transport.packet.BeginMessage(SshMessage::UserAuthRequest);
    WriteRequestHead(request);
    return request;
}

void UserAuthentication::SendPasswordRequest() {
    Buffer& request = BeginRequest();
    request.WriteByte(0);  // no new password follows
    request.WriteText(m_transport.settings.m_password.ToAnsiLen());
    m_transport.packet.SendMessage();
}

Error UserAuthentication::OnPasswordChangeRequest(Buffer& message) {
    CComBSTR2 newPassword(L"");
    if (!AskHost(message.ReadString(), newPassword)) return Error::AbortedByUser;

    Buffer& request = BeginRequest();
    request.WriteByte(1);  // a new password follows
    request.WriteText(m_transport.settings.m_password.ToAnsiLen());
    request.WriteText(newPassword.ToAnsiLen());
    m_transport.packet.SendMessage();
    return Error::None;
}

Error UserAuthentication::SendPublicKeyQuery() {
    m_userKey = LoadPrivateKey(m_transport.crypto, m_transport.settings.m_keyBytes);
    if (!m_userKey) {
        // The password stands in for an unusable key, but never against the host's wish.
        if (IsAllowed(Method::Password, m_transport.settings.m_authentication)) m_pending.insert(Method::Password);
        return TryNextMethod();
    }
    if (!WritePublicKey(BeginRequest(), false)) return Error::OutOfMemory;
    m_transport.packet.SendMessage();
    return Error::None;
}

// A blob cut short by a refused append would be sent, or signed, as if it were the key.
bool UserAuthentication::WritePublicKey(Buffer& request, bool signatureFollows) const {
    const Buffer blob = m_userKey->MakePublicBlob();
    if (blob.Refused()) return false;
    request.WriteByte(signatureFollows ? 1 : 0);
    request.WriteText(m_userKey->TypeName());
    request.WriteString(blob.View());
    return true;
}

Error UserAuthentication::OnPublicKeyOk(Buffer& message) {
    const auto acceptedKey = MakeKey(m_transport.crypto, message.ReadString());
    Buffer blob(AsBytes(message.ReadString()));
    if (!acceptedKey || !acceptedKey->LoadPublicBlob(blob) || !acceptedKey->Equals(*m_userKey)) return TryNextMethod();

    const uint32_t flags = m_transport.server.compatFlags;
    Buffer data = BeginSignedData((flags & compat::kBareSessionId) != 0);
    if (!WritePublicKey(data, true)) return Error::OutOfMemory;
    const auto signature = m_userKey->Sign(data.View(), flags & compat::kSignatureQuirks);
    if (!signature) return TryNextMethod();

    Buffer& request = BeginRequest();
    if (!WritePublicKey(request, true)) return Error::OutOfMemory;
    request.WriteString(*signature);
    m_transport.packet.SendMessage();
    return Error::None;
}

void UserAuthentication::SendKeyboardInteractiveRequest() {
    m_kbdAnswers.AppendText(m_transport.settings.m_password.ToAnsiLen());
    Buffer& request = BeginRequest();
    request.WriteText("");  // language
    request.WriteText("");  // submethods
    m_transport.packet.SendMessage();
}

Error UserAuthentication::OnInfoRequest(Buffer& message) {
    const auto prompts = ReadPrompts(message);
    if (!prompts) return Error::ProtocolError;

    Buffer answers;
    answers.WriteUint32(static_cast<uint32_t>(prompts->size()));
    for (const std::string& prompt : *prompts) {
        CComBSTR2 answer = NextAnswer();
        if (!AskHost(prompt, answer)) return Error::AbortedByUser;
        answers.WriteText(answer.ToAnsiLen());
    }
    if (answers.Refused()) return Error::OutOfMemory;
    m_transport.packet.BeginMessage(SshMessage::UserAuthInfoResponse).Append(answers.View());
    m_transport.packet.SendMessage();
    return Error::None;
}

// Each line of the password answers one prompt, and its last line answers all the rest.
CComBSTR2 UserAuthentication::NextAnswer() {
    const auto line = m_kbdAnswers.ReadLine();
    std::wstring text = FromAnsi(line ? *line : AsText(m_kbdAnswers.View()));
    CComBSTR2 answer{std::wstring_view(text)};
    Wipe(text.data(), text.size() * sizeof(wchar_t));
    return answer;
}

bool UserAuthentication::AskHost(std::string_view prompt, CComBSTR2& response) {
    const LifeGuard guard(m_transport.lifetime);
    return m_transport.owner.NotifyLoginChallenge(FromAnsi(prompt), response) && guard.Alive();
}

}  // namespace kiv
