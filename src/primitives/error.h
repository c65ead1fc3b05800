// The error numbers that hosts see. System and Windows Sockets codes travel in the same type.
#pragma once

#include <cstdint>

namespace kiv {

// Gives each failure one number in a single 32-bit type. The component's own errors run from 30001
// to 30049 without a gap, and disconnect reasons are counted from 33000. Because the underlying
// type is fixed, a value without a name here, such as a socket code, can still be held, so a
// switch over this type needs a default case.
enum class Error : int32_t {
    Unrecognized = -1,
    None = 0,
    OutOfMemory = 8,
    TypeMismatch = 13,
    InvalidPropertyValue = 380,
    Timeout = 1460,

    AlreadyConnected = 30001,
    MissingCredentials = 30002,
    InvalidHostname = 30003,
    HostnameLocked = 30004,
    PortLocked = 30005,
    NotConnected = 30006,
    Busy = 30007,
    SingleDes = 30008,
    InvalidLocalPath = 30009,
    CannotResolveHostname = 30010,
    ProtocolError = 30011,
    VersionMismatch = 30012,
    BadDhValue = 30013,
    BadSignature = 30014,
    LoginRejected = 30015,
    SftpUnavailable = 30016,
    InvalidResponse = 30017,
    ServerError = 30018,
    RemotePathIsDirectory = 30019,
    RemotePathNotWritable = 30020,
    LocalFileMissing = 30021,
    CannotOpenLocalFile = 30022,
    CannotReadLocalFile = 30023,
    CannotWriteLocalFile = 30024,
    InvalidResponseId = 30025,
    MissingHostname = 30026,
    DisconnectedWhileBusy = 30027,
    NotAnSshServer = 30028,
    CannotOpenChannel = 30029,
    NoMoreLoginMethods = 30030,
    InvalidSetStatResponse = 30031,
    CannotCreateTemporaryFile = 30032,
    AbortedByUser = 30033,
    UnknownKeyType = 30034,
    BufferSizeLocked = 30035,
    InvalidBufferSize = 30036,
    MethodAborted = 30037,
    CompressionLocked = 30038,
    InvalidCompressionLevel = 30039,
    ProxyClosed = 30040,
    ProxyRejected = 30041,
    CannotImportKey = 30042,
    ResumeNotAllowed = 30043,
    ZeroSize = 30044,
    IPv6WithProxy = 30045,
    NoRawFile = 30046,
    UnknownVariantType = 30047,
    CannotSetFileTime = 30048,
    GssapiUnavailable = 30049,

    // The reason code of a server's DISCONNECT is added to this.
    DisconnectBase = 33000,
    // The reason codes that RFC 4253 defines run from 1 to 15 and so give 33001 to 33015. These
    // numbers start right after them.
    FipsLoadFailed = 33016,
    FipsInitFailed = 33017,
    FipsLocked = 33018,
};

}  // namespace kiv
