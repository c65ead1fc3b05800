#include "ssh/gssapi_context.h"

#include <algorithm>

#include "primitives/text.h"

namespace kiv {
namespace {

constexpr ULONG kRequirements =
    ISC_REQ_MUTUAL_AUTH | ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_INTEGRITY;

// Principals are case-sensitive, and those of hosts are in lower case.
std::string PrincipalHost(std::wstring_view host) {
    std::wstring name(host);
    std::ranges::transform(name, name.begin(), AsciiLower<wchar_t>);
    return ToAnsi(name);
}

}  // namespace

std::optional<std::string> KerberosContext::AcquireCredentials() {
    m_sspi = SspiSession::Acquire("Kerberos");
    auto name = m_sspi ? m_sspi->UserName() : std::nullopt;
    if (!name) m_sspi.reset();
    return name;
}

ContextStep KerberosContext::GssInitContext(std::wstring_view host, ByteView input) {
    const std::string name = PrincipalHost(host);
    ContextStep sspiStep;
    if (m_sspi) {
        // The server's token is only read, never written back.
        sspiStep = m_sspi->Step("host/" + name, kRequirements, input, SECBUFFER_TOKEN | SECBUFFER_READONLY);
        if (sspiStep.status != ContextStep::Status::Failed) return sspiStep;
        m_sspi.reset();
    }
    if (!LibraryReady()) return sspiStep;

    ContextStep libraryStep = m_library->Step("host@" + name, input);
    if (libraryStep.status != ContextStep::Status::Failed) return libraryStep;
    m_library.reset();
    m_gssapiAllowed = false;
    return sspiStep;
}

std::optional<Bytes> KerberosContext::GssGetMic(ByteView data) {
    if (m_sspi) return m_sspi->SspiMakeMic(data);
    return m_library ? m_library->Sign(data) : std::nullopt;
}

bool KerberosContext::LibraryReady() {
    if (!m_library && m_gssapiAllowed) {
        if (const GssapiLibrary* library = LoadGssapiLibrary()) m_library.emplace(*library);
    }
    return m_library.has_value();
}

}  // namespace kiv
