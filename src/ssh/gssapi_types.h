// As much of the C binding of GSSAPI (RFC 2744) as we call, in the form that it has on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kiv::gss {

struct ChannelBindings;
struct Context;
struct Credentials;
struct Name;

struct Buffer {
    size_t length = 0;
    const void* value = nullptr;
};

struct Oid {
    uint32_t length = 0;
    const void* elements = nullptr;
};

using Status = uint32_t;

// The low half of a major status only adds information.
constexpr bool IsError(Status major) {
    return major > UINT16_MAX;
}

inline constexpr uint32_t kMutualFlag = 2;
inline constexpr uint32_t kIntegrityFlag = 32;

// 1.2.840.113554.1.2.2 (RFC 1964) in DER. SSH sends all of it; the library takes it without the tag and the length.
inline constexpr std::array<uint8_t, 11> kKerberosOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};
inline constexpr size_t kDerHeaderSize = 2;

using ImportName = Status __stdcall(Status* minor, const Buffer* text, const Oid* type, Name** name);
using ReleaseName = Status __stdcall(Status* minor, Name** name);
using InitSecContext = Status __stdcall(Status* minor, Credentials* credentials, Context** context, Name* target,
                                        const Oid* mechanism, uint32_t flags, uint32_t lifetime,
                                        ChannelBindings* bindings, const Buffer* input, Oid** actualMechanism,
                                        Buffer* output, uint32_t* actualFlags, uint32_t* actualLifetime);
using DeleteSecContext = Status __stdcall(Status* minor, Context** context, Buffer* output);
using GetMic = Status __stdcall(Status* minor, Context* context, uint32_t protection, const Buffer* data, Buffer* mic);
using ReleaseBuffer = Status __stdcall(Status* minor, Buffer* buffer);

}  // namespace kiv::gss
