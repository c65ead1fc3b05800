// Stands between the component and Wine's security packages: fills their gaps, watches the calls, and can answer some.
#pragma once

#include <windows.h>
#define SECURITY_WIN32
#include <sspi.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::test {

// Takes over the entries of the process's SecurityFunctionTable for as long as it exists. There is one at a time.
class SspiSpy {
public:
    struct Step {
        std::string target;
        ULONG requirements = 0;
        bool hasInput = false;
        ULONG inputType = 0;
    };

    struct Answer {
        SECURITY_STATUS status = SEC_E_OK;
        std::string token;
    };

    struct Logon {
        std::string domain;
        std::string user;
        std::string password;
    };

    SspiSpy();
    SspiSpy(const SspiSpy&) = delete;
    SspiSpy& operator=(const SspiSpy&) = delete;
    ~SspiSpy();

    // The credentials, contexts and buffers that have been handed out and not released.
    [[nodiscard]] size_t Outstanding() const { return m_credentials + m_contexts + m_buffers.size(); }

    std::vector<Step> steps;
    // By the number of the step, from 0. The package is not asked about these.
    std::map<size_t, Answer> answers;
    // Wine can't name the owner of Kerberos credentials. Nothing makes the query fail.
    std::optional<std::string> principal;
    // Wine has no Windows logon whose password NTLM could use.
    std::optional<Logon> logon;
    bool refusesCredentials = false;

private:
    struct Entries;

    void* Lend(const std::string& bytes);

    SecurityFunctionTableA m_real;
    size_t m_credentials = 0;
    size_t m_contexts = 0;
    std::map<void*, std::vector<char>> m_buffers;
};

}  // namespace kiv::test
