// The method "gssapi-with-mic" of RFC 4462, section 3.
#include "ssh/user_authentication.h"

#include "primitives/text.h"

namespace kiv {

bool UserAuthentication::SspiAcquireCredentials() {
    const auto principal = m_kerberos.AcquireCredentials();
    if (!principal) return false;
    if (const size_t at = principal->find('@'); at != std::string::npos) {
        m_transport.settings.m_login = FromAnsi(principal->substr(0, at));
    }
    return true;
}

void UserAuthentication::SendGssapiRequest() {
    Buffer& request = BeginRequest();
    request.WriteUint32(1);  // the number of mechanisms
    request.WriteString(gss::kKerberosOid);
    m_transport.packet.SendMessage();
}

Error UserAuthentication::OnGssapiResponse() {
    return GssContinue({}) ? Error::None : Error::GssapiUnavailable;
}

Error UserAuthentication::OnGssapiToken(SshMessage type, Buffer& message) {
    if (m_inProgress != Method::Gssapi) return Error::ProtocolError;
    const std::string_view token = type == SshMessage::UserAuthGssapiToken ? message.ReadString() : "";
    return GssContinue(AsBytes(token)) ? Error::None : Error::LoginRejected;
}

bool UserAuthentication::GssContinue(ByteView input) {
    const ContextStep step = m_kerberos.GssInitContext(m_transport.settings.m_hostname.View(), input);
    if (step.status == ContextStep::Status::Complete) {
        const auto mic = m_kerberos.GssGetMic(BeginSignedData(false).View());
        if (mic) SendGssapiMessage(SshMessage::UserAuthGssapiMic, *mic);
        return mic.has_value();
    }
    if (step.token.empty()) return false;

    const bool goesOn = step.status == ContextStep::Status::ContinueNeeded;
    SendGssapiMessage(goesOn ? SshMessage::UserAuthGssapiToken : SshMessage::UserAuthGssapiErrorToken, step.token);
    return goesOn;
}

void UserAuthentication::SendGssapiMessage(SshMessage type, ByteView token) {
    m_transport.packet.BeginMessage(type).WriteString(token);
    m_transport.packet.SendMessage();
}

}  // namespace kiv
