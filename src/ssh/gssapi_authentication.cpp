#include "ssh/user_authentication.h"

#include <array>

namespace kiv {
namespace {

// The DER encoding of 1.2.840.113554.1.2.2 (RFC 1964).
constexpr std::array<uint8_t, 11> kKerberosOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};

}  // namespace

bool UserAuthentication::SspiAcquireCredentials() {
    return false;
}

void UserAuthentication::SendGssapiRequest() {
    Buffer& request = BeginRequest();
    request.WriteUint32(1);  // the number of mechanisms
    request.WriteString(kKerberosOid);
    m_transport.packet.SendMessage();
}

Error UserAuthentication::OnGssapiResponse() {
    return Error::GssapiUnavailable;
}

Error UserAuthentication::OnGssapiToken(SshMessage /*type*/, Buffer& /*message*/) {
    if (m_inProgress != Method::Gssapi) return Error::ProtocolError;
    return Error::LoginRejected;
}

}  // namespace kiv
