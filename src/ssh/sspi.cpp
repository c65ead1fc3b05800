#include "ssh/sspi.h"

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "automation/handle.h"

namespace kiv {
namespace {

constexpr size_t kMaxToken = 8192;

// Loaded at its first use, because it loads every security package of the system with it, and most hosts use none.
std::mutex g_libraryLock;
HMODULE g_library = nullptr;
const SecurityFunctionTableA* g_functions = nullptr;

// By its full path, so that no file of that name elsewhere is taken for it.
UniqueModule LoadSystemLibrary(std::wstring_view name) {
    std::wstring path(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    path.append(L"\\").append(name);
    return UniqueModule(LoadLibraryW(path.c_str()));
}

const SecurityFunctionTableA* SecurityFunctions() {
    const std::lock_guard lock(g_libraryLock);
    if (g_functions) return g_functions;
    UniqueModule library = LoadSystemLibrary(L"secur32.dll");
    INIT_SECURITY_INTERFACE_A initialize = nullptr;
    if (!LookUp(library, "InitSecurityInterfaceA", initialize)) return nullptr;
    g_functions = initialize();
    if (g_functions) g_library = library.Detach();
    return g_functions;
}

// Memory that the security package allocated.
using PackageMemory = std::unique_ptr<void, FREE_CONTEXT_BUFFER_FN>;

SecBuffer MakeBuffer(ULONG type, std::span<uint8_t> memory) {
    return {static_cast<ULONG>(memory.size()), type, memory.data()};
}

SecBufferDesc Describe(std::span<SecBuffer> buffers) {
    return {SECBUFFER_VERSION, static_cast<ULONG>(buffers.size()), buffers.data()};
}

ContextStep::Status ToStepStatus(SECURITY_STATUS status) {
    if (status == SEC_E_OK) return ContextStep::Status::Complete;
    return status == SEC_I_CONTINUE_NEEDED ? ContextStep::Status::ContinueNeeded : ContextStep::Status::Failed;
}

}  // namespace

// Takes no lock: no other thread is in the module now.
void UnloadSspiLibrary() {
    g_functions = nullptr;
    const UniqueModule library(std::exchange(g_library, nullptr));
}

std::unique_ptr<SspiSession> SspiSession::Acquire(std::string package) {
    const SecurityFunctionTableA* sspi = SecurityFunctions();
    if (!sspi) return nullptr;

    auto session = std::make_unique<SspiSession>(*sspi);
    CredHandle credentials{};
    TimeStamp expiry{};
    if (sspi->AcquireCredentialsHandleA(nullptr, package.data(), SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr,
                                        nullptr, &credentials, &expiry) != SEC_E_OK) {
        return nullptr;
    }
    session->m_sspiCredentials = credentials;
    return session;
}

SspiSession::~SspiSession() {
    if (m_sspiContext) m_sspi.DeleteSecurityContext(&*m_sspiContext);
    if (m_sspiCredentials) m_sspi.FreeCredentialsHandle(&*m_sspiCredentials);
}

std::optional<std::string> SspiSession::UserName() {
    SecPkgCredentials_NamesA names{};
    if (m_sspi.QueryCredentialsAttributesA(&*m_sspiCredentials, SECPKG_CRED_ATTR_NAMES, &names) != SEC_E_OK) return {};
    const PackageMemory holder(names.sUserName, m_sspi.FreeContextBuffer);
    return names.sUserName ? names.sUserName : "";
}

ContextStep SspiSession::Step(std::string target, ULONG requirements, ByteView input, ULONG inputType) {
    Bytes inputCopy(input.begin(), input.end());
    std::array in{MakeBuffer(inputType, inputCopy)};
    SecBufferDesc inList = Describe(in);

    const bool packageAllocates = (requirements & ISC_REQ_ALLOCATE_MEMORY) != 0;
    SecretBytes room(packageAllocates ? 0 : kMaxToken);
    std::array out{MakeBuffer(SECBUFFER_TOKEN, room)};
    SecBufferDesc outList = Describe(out);

    CtxtHandle context = m_sspiContext.value_or(CtxtHandle{});
    ULONG attributes = 0;
    TimeStamp expiry{};
    const SECURITY_STATUS status = m_sspi.InitializeSecurityContextA(
        &*m_sspiCredentials, m_sspiContext ? &context : nullptr, target.empty() ? nullptr : target.data(), requirements,
        0, SECURITY_NATIVE_DREP, input.empty() ? nullptr : &inList, 0, &context, &outList, &attributes, &expiry);
    const PackageMemory holder(packageAllocates ? out[0].pvBuffer : nullptr, m_sspi.FreeContextBuffer);
    if (!FAILED(status)) m_sspiContext = context;

    ContextStep step{ToStepStatus(status), {}};
    // After a failure our own room still has the length that we offered, but no token in it.
    if (out[0].pvBuffer && (packageAllocates || step.status != ContextStep::Status::Failed)) {
        const auto* token = static_cast<const uint8_t*>(out[0].pvBuffer);
        step.token.assign(token, token + out[0].cbBuffer);
    }
    return step;
}

std::optional<Bytes> SspiSession::SspiMakeMic(ByteView data) {
    SecPkgContext_Sizes sizes{};
    if (!m_sspiContext || m_sspi.QueryContextAttributesA(&*m_sspiContext, SECPKG_ATTR_SIZES, &sizes) != SEC_E_OK)
        return {};

    Bytes message(data.begin(), data.end());
    Bytes signature(sizes.cbMaxSignature);
    std::array buffers{MakeBuffer(SECBUFFER_DATA, message), MakeBuffer(SECBUFFER_TOKEN, signature)};
    SecBufferDesc list = Describe(buffers);
    if (m_sspi.MakeSignature(&*m_sspiContext, 0, &list, 0) != SEC_E_OK) return {};
    signature.resize(buffers[1].cbBuffer);
    return signature;
}

}  // namespace kiv
