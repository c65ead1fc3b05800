// A gssapi32.dll that gets its tokens from Wine's Kerberos, so that a real server can judge them.
// It has declarations of its own: with the component's it would share any mistake in them.
#include <windows.h>
#define SECURITY_WIN32
#include <sspi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

using Status = uint32_t;

constexpr Status kComplete = 0;
constexpr Status kContinueNeeded = 1;
constexpr Status kBadName = 2 << 16;
constexpr Status kFailure = 13 << 16;
constexpr uint32_t kMutualAndIntegrity = 34;
constexpr ULONG kTokenRoom = 16384;
constexpr std::string_view kKerberos = "\x2A\x86\x48\x86\xF7\x12\x01\x02\x02";

struct Token {
    size_t length;
    char* value;
};

struct Oid {
    uint32_t length;
    const char* elements;
};

struct Context {
    CredHandle credentials;
    CtxtHandle handle;
};

const Oid kHostBasedService{};
int g_outstanding = 0;

// Whatever the caller has to release is counted.
template <typename T>
T* HandOut(T object) {
    ++g_outstanding;
    return std::make_unique<T>(std::move(object)).release();
}

template <typename T>
void TakeBack(T*& object) {
    const std::unique_ptr<T> owner(std::exchange(object, nullptr));
    --g_outstanding;
}

using Room = std::array<char, kTokenRoom>;

Token HandOutToken(const Room& room, size_t length) {
    return {length, length > 0 ? reinterpret_cast<char*>(HandOut(room)) : nullptr};
}

SecBuffer BufferOf(ULONG type, const Token& token) {
    return {static_cast<ULONG>(token.length), type, token.value};
}

}  // namespace

extern "C" {

#ifndef KIV_INCOMPLETE
__declspec(dllexport) const Oid* GSS_C_NT_HOSTBASED_SERVICE = &kHostBasedService;
#endif

__declspec(dllexport) int StandInOutstanding() {
    return g_outstanding;
}

__declspec(dllexport) Status __stdcall gss_import_name(Status*, Token* text, Oid* type, std::string** name) {
    std::string principal(text->value, text->length);
    if (type != &kHostBasedService || !principal.starts_with("host@")) return kBadName;
    std::ranges::replace(principal, '@', '/');
    *name = HandOut(principal);
    return kComplete;
}

__declspec(dllexport) Status __stdcall gss_release_name(Status*, std::string** name) {
    TakeBack(*name);
    return kComplete;
}

__declspec(dllexport) Status __stdcall gss_release_buffer(Status*, Token* token) {
    auto* room = reinterpret_cast<Room*>(std::exchange(*token, {}).value);
    TakeBack(room);
    return kComplete;
}

__declspec(dllexport) Status __stdcall gss_init_sec_context(Status*, void*, Context** context, std::string* target,
                                                            Oid* mechanism, uint32_t flags, uint32_t, void*,
                                                            Token* input, Oid**, Token* output, uint32_t*, uint32_t*) {
    if (std::string_view(mechanism->elements, mechanism->length) != kKerberos) return kFailure;
    if (flags != kMutualAndIntegrity) return kFailure;

    const bool first = *context == nullptr;
    if (first) *context = HandOut(Context{});
    auto& [credentials, handle] = **context;
    char package[] = "Kerberos";
    if (first) AcquireCredentialsHandleA({}, package, SECPKG_CRED_OUTBOUND, {}, {}, {}, {}, &credentials, {});

    Room room{};
    SecBuffer in = BufferOf(SECBUFFER_TOKEN, *input);
    SecBuffer out{kTokenRoom, SECBUFFER_TOKEN, room.data()};
    SecBufferDesc inList{SECBUFFER_VERSION, 1, &in};
    SecBufferDesc outList{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    const SECURITY_STATUS status = InitializeSecurityContextA(
        &credentials, first ? nullptr : &handle, target->data(), ISC_REQ_MUTUAL_AUTH | ISC_REQ_INTEGRITY, 0,
        SECURITY_NATIVE_DREP, first ? nullptr : &inList, 0, &handle, &outList, &attributes, nullptr);
    if (FAILED(status)) return kFailure;
    *output = HandOutToken(room, out.cbBuffer);
    return status == SEC_E_OK ? kComplete : kContinueNeeded;
}

__declspec(dllexport) Status __stdcall gss_get_mic(Status*, Context* context, uint32_t, Token* data, Token* mic) {
    Room room{};
    std::array buffers{BufferOf(SECBUFFER_DATA, *data), SecBuffer{kTokenRoom, SECBUFFER_TOKEN, room.data()}};
    SecBufferDesc list{SECBUFFER_VERSION, buffers.size(), buffers.data()};
    if (MakeSignature(&context->handle, 0, &list, 0) != SEC_E_OK) return kFailure;
    *mic = HandOutToken(room, buffers[1].cbBuffer);
    return kComplete;
}

__declspec(dllexport) Status __stdcall gss_delete_sec_context(Status*, Context** context, Token*) {
    DeleteSecurityContext(&(*context)->handle);
    FreeCredentialsHandle(&(*context)->credentials);
    TakeBack(*context);
    return kComplete;
}

}  // extern "C"
