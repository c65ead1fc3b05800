// The credentials of the current Windows logon and one security context made from them.
#pragma once

#include <windows.h>
#define SECURITY_WIN32
#include <sspi.h>

#include <memory>
#include <optional>
#include <string>

#include "primitives/bytes.h"

namespace kiv {

// One step in setting up a security context. Even a step that failed may have a token for the peer.
struct ContextStep {
    enum class Status { Failed, ContinueNeeded, Complete };

    Status status = Status::Failed;
    SecretBytes token;
};

// For the moment when the module is unloaded.
void UnloadSspiLibrary();

class SspiSession {
public:
    // Null when the logon has no credentials for the package.
    static std::unique_ptr<SspiSession> Acquire(std::string package);

    explicit SspiSession(const SecurityFunctionTableA& sspi) : m_sspi(sspi) {}
    SspiSession(const SspiSession&) = delete;
    SspiSession& operator=(const SspiSession&) = delete;
    ~SspiSession();

    [[nodiscard]] std::optional<std::string> UserName();
    // An empty target or input is left out of the call. The input's buffer type may carry SECBUFFER_READONLY.
    [[nodiscard]] ContextStep Step(std::string target, ULONG requirements, ByteView input,
                                   ULONG inputType = SECBUFFER_TOKEN);
    [[nodiscard]] std::optional<Bytes> SspiMakeMic(ByteView data);

private:
    const SecurityFunctionTableA& m_sspi;
    std::optional<CredHandle> m_sspiCredentials;
    std::optional<CtxtHandle> m_sspiContext;
};

}  // namespace kiv
