// All that a connection knows of the object that owns it: the settings it reads and the calls it makes.
#pragma once

#include <string>
#include <string_view>

#include "primitives/com_bstr2.h"
#include "primitives/error.h"
#include "ssh/sftp_packet.h"

namespace kiv {

// The numbers are those of the type library. A host may store any other number as well.
enum class Encryption : int32_t { Any, Des, TripleDes, Aes, Blowfish, Aes128, Aes192, Aes256, Cast128 };
enum class Authentication : int32_t { Both, Password, PublicKey, SecurId, KeyboardInteractive, Gssapi };

// Read when needed, not copied: the host may change a setting inside an event.
struct ConnectionSettings {
    static constexpr uint32_t kDefaultBufferSize = 32768;
    static constexpr uint32_t kDefaultReadDepth = 512;

    CComBSTR2 m_hostname;
    CComBSTR2 m_myHostname;
    CComBSTR2 m_login;  // replaced by the name in the Kerberos credentials
    CComBSTR2 m_password;
    SecretBytes m_keyBytes;
    Authentication m_authentication = Authentication::Password;
    Encryption m_encryption = Encryption::Any;
    int16_t m_compression = 0;  // set to 0 when the server cannot compress
    uint32_t m_effectiveBufferSize = kDefaultBufferSize;

    // Written by the connection.
    CComBSTR2 m_remoteIdentification;
    CComBSTR2 m_fingerprint;
    CComBSTR2 m_hostKeyType;
    uint32_t m_idleSeconds = 0;
    uint32_t m_readDepth = kDefaultReadDepth;
};

// Every call but Settings, OnSocketAccept and OnSocketWritable can reach the host, which may destroy the owner or the
// connection, or pump messages and so enter the connection again. The connection asks a LifeGuard afterwards.
class ConnectionOwner {
public:
    virtual ConnectionSettings& Settings() = 0;

    // Error::None when the SFTP session is ready. Any other code ends the connection: the owner deletes it.
    virtual void OnSocketConnect(Error error) = 0;
    // The owner deletes the connection.
    virtual void OnSocketClose(Error error) = 0;
    // A DISCONNECT once the channel stands. The close follows by itself.
    virtual void OnServerDisconnect(Error error) = 0;
    virtual void OnSocketTimer(unsigned id) = 0;
    virtual void OnSocketAccept() = 0;
    virtual void OnSocketWritable() = 0;
    virtual void OnSocketUserMessage() = 0;
    virtual void OnSftpPacket(SftpPacket& reply) = 0;

    // Each returns whether the owner still exists.
    [[nodiscard]] virtual bool NotifyHostFingerprint(std::wstring_view fingerprint, bool& accept) = 0;
    [[nodiscard]] virtual bool NotifyCryptoInformation(std::string_view serverToClientCipher,
                                                       std::string_view clientToServerCipher, bool& accept) = 0;
    [[nodiscard]] virtual bool NotifyLoginChallenge(std::wstring_view challenge, CComBSTR2& response) = 0;

protected:
    ~ConnectionOwner() = default;
};

}  // namespace kiv
