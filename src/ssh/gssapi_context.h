// The Kerberos security context of one login: through SSPI, or through gssapi32.dll from the step at which SSPI fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/gssapi_library.h"
#include "ssh/sspi.h"

namespace kiv {

class KerberosContext {
public:
    // The name that the credentials belong to; nothing when the logon has none.
    [[nodiscard]] std::optional<std::string> AcquireCredentials();
    // The input is empty for the first step.
    [[nodiscard]] ContextStep GssInitContext(std::wstring_view host, ByteView input);
    [[nodiscard]] std::optional<Bytes> GssGetMic(ByteView data);

private:
    [[nodiscard]] bool LibraryReady();

    std::unique_ptr<SspiSession> m_sspi;
    std::optional<GssapiSession> m_library;
    bool m_gssapiAllowed = true;
};

}  // namespace kiv
