#include "ssh/gssapi_library.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "automation/handle.h"

namespace kiv {

struct GssapiLibrary {
    HMODULE module = nullptr;
    gss::ImportName* importName = nullptr;
    gss::ReleaseName* releaseName = nullptr;
    gss::InitSecContext* initSecContext = nullptr;
    gss::DeleteSecContext* deleteSecContext = nullptr;
    gss::GetMic* getMic = nullptr;
    const gss::Oid* const* hostBasedService = nullptr;
    // The only one that a library can do without.
    gss::ReleaseBuffer* releaseBuffer = nullptr;
};

namespace {

constexpr const wchar_t* kLibraryName = L"gssapi32.dll";

std::mutex g_libraryLock;
GssapiLibrary g_library;

std::wstring PathVariable() {
    std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    const DWORD length = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return path;
}

bool IsAbsolute(std::wstring_view folder) {
    if (folder.starts_with(L"\\\\")) return true;
    return !folder.empty() && (folder.substr(1).starts_with(L":\\") || folder.substr(1).starts_with(L":/"));
}

// The usual search includes the current directory, which may be where the host has just downloaded files to.
UniqueModule FindLibrary() {
    UniqueModule module(LoadLibraryExW(kLibraryName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    const std::wstring path = PathVariable();
    for (size_t start = 0, end = 0; !module && start < path.size(); start = end + 1) {
        end = std::min(path.find(L';', start), path.size());
        std::wstring folder = path.substr(start, end - start);
        std::erase(folder, L'"');
        if (!IsAbsolute(folder)) continue;
        // With this flag the libraries that it needs are found beside it.
        const std::wstring file = folder + L'\\' + kLibraryName;
        module = UniqueModule(LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    }
    return module;
}

gss::Buffer Lend(ByteView bytes) {
    return {bytes.size(), bytes.data()};
}

// A token in the library's memory.
class LibraryToken {
public:
    explicit LibraryToken(const GssapiLibrary& library) : m_release(library.releaseBuffer) {}
    LibraryToken(const LibraryToken&) = delete;
    LibraryToken& operator=(const LibraryToken&) = delete;
    ~LibraryToken() {
        gss::Status minor = 0;
        if (m_buffer.value && m_release) m_release(&minor, &m_buffer);
    }

    [[nodiscard]] gss::Buffer* Put() { return &m_buffer; }
    [[nodiscard]] ByteView View() const { return {static_cast<const uint8_t*>(m_buffer.value), m_buffer.length}; }

private:
    gss::ReleaseBuffer* m_release;
    gss::Buffer m_buffer;
};

class ServiceName {
public:
    ServiceName(const GssapiLibrary& library, const std::string& service) : m_release(library.releaseName) {
        gss::Status minor = 0;
        const gss::Buffer text = Lend(AsBytes(service));
        if (gss::IsError(library.importName(&minor, &text, *library.hostBasedService, &m_name))) m_name = nullptr;
    }
    ServiceName(const ServiceName&) = delete;
    ServiceName& operator=(const ServiceName&) = delete;
    ~ServiceName() {
        gss::Status minor = 0;
        if (m_name) m_release(&minor, &m_name);
    }

    [[nodiscard]] gss::Name* Get() const { return m_name; }

private:
    gss::ReleaseName* m_release;
    gss::Name* m_name = nullptr;
};

}  // namespace

const GssapiLibrary* LoadGssapiLibrary() {
    const std::lock_guard lock(g_libraryLock);
    if (g_library.module) return &g_library;

    UniqueModule module = FindLibrary();
    GssapiLibrary library;
    const bool complete = module && LookUp(module, "gss_import_name", library.importName) &&
                          LookUp(module, "gss_release_name", library.releaseName) &&
                          LookUp(module, "gss_init_sec_context", library.initSecContext) &&
                          LookUp(module, "gss_delete_sec_context", library.deleteSecContext) &&
                          LookUp(module, "gss_get_mic", library.getMic) &&
                          LookUp(module, "GSS_C_NT_HOSTBASED_SERVICE", library.hostBasedService);
    if (!complete) return nullptr;
    LookUp(module, "gss_release_buffer", library.releaseBuffer);
    library.module = module.Detach();
    g_library = library;
    return &g_library;
}

// Takes no lock: no other thread is in the module now, and at process exit one may have died holding it.
void UnloadGssapiLibrary() {
    const UniqueModule module(std::exchange(g_library, {}).module);
}

GssapiSession::~GssapiSession() {
    gss::Status minor = 0;
    // A host may release its last object so late that the library is already gone.
    if (m_gssContext && m_library.module) m_library.deleteSecContext(&minor, &m_gssContext, nullptr);
}

ContextStep GssapiSession::Step(const std::string& service, ByteView input) {
    const ServiceName target(m_library, service);
    if (!target.Get()) return {};

    const ByteView oid = ByteView(gss::kKerberosOid).subspan(gss::kDerHeaderSize);
    const gss::Oid mechanism{static_cast<uint32_t>(oid.size()), oid.data()};
    const gss::Buffer inputToken = Lend(input);
    LibraryToken output(m_library);
    gss::Status minor = 0;
    if (gss::IsError(m_library.initSecContext(&minor, nullptr, &m_gssContext, target.Get(), &mechanism,
                                              gss::kMutualFlag | gss::kIntegrityFlag, 0, nullptr, &inputToken, nullptr,
                                              output.Put(), nullptr, nullptr))) {
        return {};
    }
    const ByteView token = output.View();
    if (token.empty()) return {ContextStep::Status::Complete, {}};
    return {ContextStep::Status::ContinueNeeded, {token.begin(), token.end()}};
}

std::optional<Bytes> GssapiSession::Sign(ByteView data) {
    const gss::Buffer message = Lend(data);
    LibraryToken mic(m_library);
    gss::Status minor = 0;
    if (gss::IsError(m_library.getMic(&minor, m_gssContext, 0, &message, mic.Put()))) return {};
    return Bytes(mic.View().begin(), mic.View().end());
}

}  // namespace kiv
