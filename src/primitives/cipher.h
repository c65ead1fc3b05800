// The ciphers of the SSH transport (RFC 4253 section 6.3, RFC 4344) and the table that names them.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "primitives/bytes.h"
#include "primitives/crypto_binding.h"

namespace kiv {

// A second name for "des-cbc", and also the name of the SecurID login method.
inline constexpr std::string_view kVendorName = "user@example.com";

struct CipherInfo;

// The base of all ciphers, and by itself the cipher "none". An object serves one direction.
class cryptoSSH2 {
public:
    cryptoSSH2() = default;
    cryptoSSH2(CryptoBinding binding, const CipherInfo& info);
    cryptoSSH2(const cryptoSSH2&) = delete;
    cryptoSSH2& operator=(const cryptoSSH2&) = delete;
    virtual ~cryptoSSH2() = default;

    [[nodiscard]] std::string_view Name() const { return m_name; }
    [[nodiscard]] size_t BlockSize() const { return m_blockSize; }
    [[nodiscard]] size_t KeyLength() const { return m_keyLength; }

    // Each takes what it needs from the front of the material, before the first packet. Without a whole key and a
    // whole vector the cipher refuses to work; no vector at all stands for zeros.
    void SetKey(ByteView material);
    void SetIV(ByteView material);

    // The destination has room for the source and may be the same memory. CBC takes whole blocks only. A failure
    // leaves zeros in the destination, and every later call fails too.
    [[nodiscard]] bool Encrypt(uint8_t* destination, ByteView source);
    [[nodiscard]] bool Decrypt(uint8_t* destination, ByteView source);

protected:
    enum class Direction { Decrypt = 0, Encrypt = 1 };

    [[nodiscard]] const CryptoBindingTable& Library() const { return *m_binding; }

    // Called once, before the first Transform.
    [[nodiscard]] virtual bool Start(ByteView key, ByteView vector, Direction direction);
    [[nodiscard]] virtual bool Transform(uint8_t* destination, ByteView source, Direction direction);

private:
    enum class State { New, Running, Failed };

    [[nodiscard]] bool Run(uint8_t* destination, ByteView source, Direction direction);

    CryptoBinding m_binding;
    std::string_view m_name = "none";
    size_t m_blockSize = 8;
    size_t m_keyLength = 0;
    SecretBytes m_key;
    SecretBytes m_vector;
    State m_state = State::New;
};

enum class CipherFamily { Aes, TripleDes, Blowfish, Des, Cast128, None };

struct CipherInfo {
    std::string_view name;
    CipherFamily family;
    size_t blockSize;
    size_t keyLength;
    std::unique_ptr<cryptoSSH2> (*make)(const CryptoBinding& binding, const CipherInfo& info);
};

// In the client's order of preference.
std::span<const CipherInfo> CipherTable();

// Null for an unknown name.
std::unique_ptr<cryptoSSH2> MakeCipher(const CryptoBinding& binding, std::string_view name);

}  // namespace kiv
