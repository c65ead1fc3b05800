#include "com/error_table.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "automation/handle.h"

namespace kiv {
namespace {

struct ErrorEntry {
    Error code;
    const char* text;
};

// In the range of Windows Sockets, which has no name for it.
constexpr int32_t kInvalidAddress = 10025;

// RFC 4253, section 11.1.
constexpr Error DisconnectReason(int32_t reason) {
    return Error{static_cast<int32_t>(Error::DisconnectBase) + reason};
}

// Hosts compare these texts, so their spelling stays as it is.
constexpr auto ErrorTable = std::to_array<ErrorEntry>({
    {Error::None, "No error."},
    {Error::TypeMismatch, "Type mismatch."},
    {Error::InvalidPropertyValue, "Invalid Property Value."},
    {Error::Timeout, "The current connection has timeout."},
    {Error{WSAEINTR}, "System level interrupt interrupted socket operation."},
    {Error{WSAEBADF}, "Generic error for invalid format, bad format."},
    {Error{WSAEACCES}, "Generic error for access violation."},
    {Error{WSAEFAULT}, "Generic error for fault."},
    {Error{WSAEINVAL}, "Generic error for invalid format, entry, etc."},
    {Error{WSAEMFILE}, "Generic error for file error."},
    {Error{kInvalidAddress}, "The IP address provided is not valid or the host specified by the IP does not exist."},
    {Error{WSAENOTSOCK}, "Invalid socket or not connected to remote."},
    {Error{WSAEADDRINUSE}, "The specified address is already in use."},
    {Error{WSAEADDRNOTAVAIL}, "The specified address is not available."},
    {Error{WSAENETDOWN}, "The connected network is not available."},
    {Error{WSAENETUNREACH}, "The connected network is not reachable."},
    {Error{WSAENETRESET}, "The connected network connection has been reset."},
    {Error{WSAECONNABORTED}, "The current connection has been aborted by the network or intermediate services."},
    {Error{WSAECONNRESET}, "The current socket connection has been reset."},
    {Error{WSAENOTCONN}, "The current socket has not been connected."},
    {Error{WSAESHUTDOWN}, "The connection has been shutdown."},
    {Error{WSAETIMEDOUT}, "The current connection has timed out."},
    {Error{WSAECONNREFUSED}, "The requested connection has been refused by the remote host."},
    {Error{WSAENAMETOOLONG}, "Specified host name is too long."},
    {Error{WSAEHOSTDOWN}, "Remote host is currently unavailable."},
    {Error{WSAEHOSTUNREACH}, "Remote host is currently unreachable. "},
    {Error{WSASYSNOTREADY}, "Remote system is not ready."},
    {Error{WSAVERNOTSUPPORTED}, "Current socket version not supported by application."},
    {Error{WSANOTINITIALISED}, "Socket API is not initialized."},
    {Error{WSAEDISCON}, "Socket has been disconnected."},
    {Error{WSAHOST_NOT_FOUND}, "Host not found."},
    {Error{ERROR_INSUFFICIENT_BUFFER}, "The data area passed to a system call is too small."},
    {Error::AlreadyConnected, "Cannot connect at this time. Use Disconnect first."},
    {Error::MissingCredentials, "Please set login, and password/privatekey first."},
    {Error::InvalidHostname, "Invalid Hostname property value."},
    {Error::HostnameLocked, "Cannot change Hostname at this time. Use Disconnect first."},
    {Error::PortLocked, "Cannot change Port at this time. Use Disconnect first."},
    {Error::NotConnected, "Cannot send/receive/list at this time, not connected."},
    {Error::Busy, "Cannot send/receive/list at this time, component busy."},
    {Error::SingleDes, "Cannot use single DES with SSH2 protocol."},
    {Error::InvalidLocalPath, "Invalid local file name or path."},
    {Error::CannotResolveHostname, "Could not resolve given Hostname."},
    {Error::ProtocolError, "Invalid data received from remote server. Protocol error."},
    {Error::VersionMismatch, "Protocol version mismatch error."},
    {Error::BadDhValue, "Bad server public DH value."},
    {Error::BadSignature, "Server signature does not match."},
    {Error::LoginRejected, "Invalid username or password reported by server."},
    {Error::SftpUnavailable, "SFTP subsystem on server unavailable."},
    {Error::InvalidResponse, "Server returned invalid response to FXP_READ"},
    {Error::ServerError, "Server returned an error."},
    {Error::RemotePathIsDirectory, "Given path on the server is a directory."},
    {Error::RemotePathNotWritable, "Server cannot write to a given path."},
    {Error::LocalFileMissing, "LocalPath should specify a file, and such file does not exist."},
    {Error::CannotOpenLocalFile, "Error occured trying to open local file."},
    {Error::CannotReadLocalFile, "Error occured trying to read local file."},
    {Error::CannotWriteLocalFile, "Error occured trying to write to local file."},
    {Error::InvalidResponseId, "Server replied with invalid response ID"},
    {Error::MissingHostname, "Please set Hostname property."},
    {Error::DisconnectedWhileBusy, "Component was busy and got disconnected."},
    {Error::NotAnSshServer, "Invalid identification received from server. This is most probably not SSH server."},
    {Error::CannotOpenChannel, "Protocol error. Could not open channel on the server."},
    {Error::NoMoreLoginMethods, "No more authentication methods available. Giving up..."},
    {Error::InvalidSetStatResponse, "Failed to set attributes. Invalid response from the server."},
    {Error::CannotCreateTemporaryFile, "Failed to create temporary file."},
    {Error::AbortedByUser, "Aborted by user."},
    {Error::UnknownKeyType, "Private key type could not be determined."},
    {Error::BufferSizeLocked, "Cannot change buffer size at this time. Use Disconnect first."},
    {Error::InvalidBufferSize, "Invalid buffer size. Use at least 8kb buffers."},
    {Error::MethodAborted, "Current method was aborted."},
    {Error::CompressionLocked, "Cannot set compression at this time. Use Disconnect first."},
    {Error::InvalidCompressionLevel, "Compression level should be between 0 and 9."},
    {Error::ProxyClosed, "Proxy server has closed the connection."},
    {Error::ProxyRejected, "Proxy server rejected supplied login credentials."},
    {Error::CannotImportKey, "Failed to import private key."},
    {Error::ResumeNotAllowed, "Cannot use Append method when Resume property is set to True."},
    {Error::ZeroSize, "Size cannot be 0."},
    {Error::IPv6WithProxy, "You cannot use IPv6 with proxy support."},
    {Error::NoRawFile, "RemoteOpen was not called."},
    {Error::UnknownVariantType, "Unknown variant type. Try to be more specific."},
    {Error::CannotSetFileTime, "Failed to set file time."},
    {Error::GssapiUnavailable, "GSSAPI authentication could not be initialized."},
    {DisconnectReason(1), "Disconnect: Host not allowed to connect."},
    {DisconnectReason(2), "Disconnect: Protocol error."},
    {DisconnectReason(3), "Disconnect: Key exchange failed."},
    {DisconnectReason(4), "Disconnect: Host authentication failed."},
    {DisconnectReason(5), "Disconnect: MAC error."},
    {DisconnectReason(6), "Disconnect: Compression error."},
    {DisconnectReason(7), "Disconnect: Service not available."},
    {DisconnectReason(8), "Disconnect: Protocol version not supported."},
    {DisconnectReason(9), "Disconnect: Host key not verifiable."},
    {DisconnectReason(10), "Disconnect: Connection lost."},
    {DisconnectReason(11), "Disconnect: By application."},
    {DisconnectReason(12), "Disconnect: Too many connections."},
    {DisconnectReason(13), "Disconnect: Authentication cancelled by user."},
    {DisconnectReason(14), "Disconnect: No more authentication methods available."},
    {DisconnectReason(15), "Disconnect: Illegal user name."},
    {Error::FipsLoadFailed, "Unable to load FIPS library."},
    {Error::FipsInitFailed, "FIPS library failed to initialize."},
    {Error::FipsLocked, "Cannot change FIPS library at this time. Disconnect first."},
    {Error::Unrecognized, "Unrecognized Error."},
});

std::wstring SystemText(Error error) {
    constexpr DWORD kFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    UniqueHandle<wchar_t*, LocalFree> buffer;
    const DWORD length = FormatMessageW(kFlags, nullptr, static_cast<DWORD>(error), LANG_USER_DEFAULT,
                                        reinterpret_cast<wchar_t*>(buffer.Put()), 0, nullptr);
    if (length == 0 || !buffer) return {};
    const std::wstring_view text(buffer.Get(), length);
    return {text.begin(), std::ranges::find_if(text, [](wchar_t character) { return character < L' '; })};
}

}  // namespace

const char* FindErrorText(Error error) {
    const auto* entry = std::ranges::find(ErrorTable, error, &ErrorEntry::code);
    return entry == ErrorTable.end() ? nullptr : entry->text;
}

std::wstring DescribeError(Error error) {
    if (const char* text = FindErrorText(error)) {
        const std::string_view ascii(text);
        return {ascii.begin(), ascii.end()};
    }
    std::wstring text = SystemText(error);
    if (text.empty()) return L"You system did not provide string representation of the error.";
    return text;
}

}  // namespace kiv
