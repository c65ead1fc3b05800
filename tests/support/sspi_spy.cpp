#include "support/sspi_spy.h"

#include <gtest/gtest.h>
#include <rpc.h>

#include <cstring>

namespace kiv::test {
namespace {

constexpr size_t kTokenRoom = 16384;

SspiSpy* g_spy = nullptr;

void Install(const SecurityFunctionTableA& entries) {
    SecurityFunctionTableA* table = InitSecurityInterfaceA();
    DWORD protection = 0;
    VirtualProtect(table, sizeof *table, PAGE_READWRITE, &protection);
    *table = entries;
    VirtualProtect(table, sizeof *table, protection, &protection);
}

SEC_WINNT_AUTH_IDENTITY_A IdentityOf(SspiSpy::Logon& logon) {
    const auto bytes = [](std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); };
    const auto size = [](const std::string& text) { return static_cast<ULONG>(text.size()); };
    return {bytes(logon.user),     size(logon.user),     bytes(logon.domain),         size(logon.domain),
            bytes(logon.password), size(logon.password), SEC_WINNT_AUTH_IDENTITY_ANSI};
}

}  // namespace

struct SspiSpy::Entries {
    static SECURITY_STATUS WINAPI Acquire(char* principal, char* package, ULONG use, void* logonId, void* data,
                                          SEC_GET_KEY_FN getKey, void* argument, CredHandle* credentials,
                                          TimeStamp* expiry) {
        EXPECT_EQ(data, nullptr);
        if (g_spy->refusesCredentials) return SEC_E_NO_CREDENTIALS;
        SEC_WINNT_AUTH_IDENTITY_A identity{};
        if (g_spy->logon) data = &(identity = IdentityOf(*g_spy->logon));
        const SECURITY_STATUS status = g_spy->m_real.AcquireCredentialsHandleA(principal, package, use, logonId, data,
                                                                               getKey, argument, credentials, expiry);
        if (status == SEC_E_OK) ++g_spy->m_credentials;
        return status;
    }

    static SECURITY_STATUS WINAPI FreeCredentials(CredHandle* credentials) {
        --g_spy->m_credentials;
        return g_spy->m_real.FreeCredentialsHandle(credentials);
    }

    static SECURITY_STATUS WINAPI QueryCredentials(CredHandle* /*credentials*/, ULONG attribute, void* result) {
        if (attribute != SECPKG_CRED_ATTR_NAMES || !g_spy->principal) return SEC_E_UNSUPPORTED_FUNCTION;
        static_cast<SecPkgCredentials_NamesA*>(result)->sUserName = static_cast<char*>(g_spy->Lend(*g_spy->principal));
        return SEC_E_OK;
    }

    // Wine's Kerberos can't allocate the token, so the package always gets room of ours to write it to.
    static SECURITY_STATUS WINAPI Initialize(CredHandle* credentials, CtxtHandle* context, char* target,
                                             ULONG requirements, ULONG reserved1, ULONG byteOrder, SecBufferDesc* input,
                                             ULONG reserved2, CtxtHandle* newContext, SecBufferDesc* output,
                                             ULONG* attributes, TimeStamp* expiry) {
        const auto scripted = g_spy->answers.find(g_spy->steps.size());
        g_spy->steps.push_back(
            {target ? target : "", requirements, input != nullptr, input ? input->pBuffers[0].BufferType : 0});

        Answer answer{SEC_E_OK, std::string(kTokenRoom, '\0')};
        if (scripted != g_spy->answers.end()) {
            answer = scripted->second;
        } else {
            SecBuffer room{kTokenRoom, SECBUFFER_TOKEN, answer.token.data()};
            SecBufferDesc list{SECBUFFER_VERSION, 1, &room};
            // Wine's Kerberos doesn't find a token whose type carries SECBUFFER_READONLY, as Windows' packages do.
            std::vector<SecBuffer> given(input ? input->pBuffers : nullptr,
                                         input ? input->pBuffers + input->cBuffers : nullptr);
            for (SecBuffer& buffer : given) buffer.BufferType &= ~SECBUFFER_ATTRMASK;
            SecBufferDesc givenList{SECBUFFER_VERSION, static_cast<ULONG>(given.size()), given.data()};
            answer.status = g_spy->m_real.InitializeSecurityContextA(
                credentials, context, target, requirements & ~ISC_REQ_ALLOCATE_MEMORY, reserved1, byteOrder,
                input ? &givenList : nullptr, reserved2, newContext, &list, attributes, expiry);
            answer.token.resize(FAILED(answer.status) ? 0 : room.cbBuffer);
        }
        if (!context && !FAILED(answer.status)) ++g_spy->m_contexts;
        if (!FAILED(answer.status) || !answer.token.empty()) Deliver(answer.token, requirements, output->pBuffers[0]);
        return answer.status;
    }

    static void Deliver(const std::string& token, ULONG requirements, SecBuffer& buffer) {
        if (requirements & ISC_REQ_ALLOCATE_MEMORY) {
            buffer.pvBuffer = g_spy->Lend(token);
        } else {
            ASSERT_LE(token.size(), buffer.cbBuffer);
            std::memcpy(buffer.pvBuffer, token.data(), token.size());
        }
        buffer.cbBuffer = static_cast<ULONG>(token.size());
    }

    static SECURITY_STATUS WINAPI DeleteContext(CtxtHandle* context) {
        --g_spy->m_contexts;
        // A context that a scripted answer began is unknown to the package.
        return g_spy->answers.contains(0) ? SEC_E_OK : g_spy->m_real.DeleteSecurityContext(context);
    }

    static SECURITY_STATUS WINAPI FreeBuffer(void* buffer) {
        EXPECT_EQ(g_spy->m_buffers.erase(buffer), 1U);
        return SEC_E_OK;
    }
};

SspiSpy::SspiSpy() : m_real(*InitSecurityInterfaceA()) {
    g_spy = this;
    SecurityFunctionTableA entries = m_real;
    entries.AcquireCredentialsHandleA = Entries::Acquire;
    entries.FreeCredentialsHandle = Entries::FreeCredentials;
    entries.QueryCredentialsAttributesA = Entries::QueryCredentials;
    entries.InitializeSecurityContextA = Entries::Initialize;
    entries.DeleteSecurityContext = Entries::DeleteContext;
    entries.FreeContextBuffer = Entries::FreeBuffer;
    Install(entries);
}

SspiSpy::~SspiSpy() {
    Install(m_real);
    g_spy = nullptr;
}

void* SspiSpy::Lend(const std::string& bytes) {
    std::vector<char> copy(bytes.c_str(), bytes.c_str() + bytes.size() + 1);
    void* address = copy.data();
    m_buffers[address] = std::move(copy);
    return address;
}

}  // namespace kiv::test
