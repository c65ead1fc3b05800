// Kerberos through gssapi32.dll, for a ticket that Windows itself doesn't hold.
#pragma once

#include <optional>
#include <string>

#include "primitives/bytes.h"
#include "ssh/gssapi_types.h"
#include "ssh/sspi.h"

namespace kiv {

struct GssapiLibrary;

// Null when the library is missing or incomplete; the next call then looks again. It stays loaded for the process.
const GssapiLibrary* LoadGssapiLibrary();
// For the moment when the module is unloaded.
void UnloadGssapiLibrary();

// One security context, with the library's default credentials.
class GssapiSession {
public:
    explicit GssapiSession(const GssapiLibrary& library) : m_library(library) {}
    GssapiSession(const GssapiSession&) = delete;
    GssapiSession& operator=(const GssapiSession&) = delete;
    ~GssapiSession();

    // The service has the form "service@host".
    [[nodiscard]] ContextStep Step(const std::string& service, ByteView input);
    [[nodiscard]] std::optional<Bytes> Sign(ByteView data);

private:
    const GssapiLibrary& m_library;
    gss::Context* m_gssContext = nullptr;
};

}  // namespace kiv
