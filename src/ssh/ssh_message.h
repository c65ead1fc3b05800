// The message numbers of SSH-2 (RFC 4250 section 4.1, RFC 4256, RFC 4462).
#pragma once

#include <cstdint>

namespace kiv {

enum class SshMessage : uint8_t {
    // No message is complete yet.
    None = 0,
    Disconnect = 1,
    Ignore = 2,
    Debug = 4,
    ServiceRequest = 5,
    ServiceAccept = 6,

    KexInit = 20,
    NewKeys = 21,
    KexDhInit = 30,
    KexDhReply = 31,

    UserAuthRequest = 50,
    UserAuthFailure = 51,
    UserAuthSuccess = 52,
    UserAuthBanner = 53,
    // PK_OK, PASSWD_CHANGEREQ, INFO_REQUEST or GSSAPI_RESPONSE, by the method in progress.
    UserAuthMethodReply = 60,
    UserAuthInfoResponse = 61,
    UserAuthGssapiToken = 61,
    UserAuthGssapiErrorToken = 65,
    UserAuthGssapiMic = 66,

    ChannelOpen = 90,
    ChannelOpenConfirmation = 91,
    ChannelOpenFailure = 92,
    ChannelWindowAdjust = 93,
    ChannelData = 94,
    ChannelExtendedData = 95,
    ChannelClose = 97,
    ChannelRequest = 98,
    ChannelSuccess = 99,
    ChannelFailure = 100,

    // The packet could not be decoded.
    Broken = 255,
};

}  // namespace kiv
