// Host keys and user keys: "ssh-rsa" and "ssh-dss" of RFC 4253 section 6.6.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "primitives/buffer.h"
#include "primitives/crypto_binding.h"

namespace kiv {

inline constexpr std::string_view kRsaKeyType = "ssh-rsa";
inline constexpr std::string_view kDssKeyType = "ssh-dss";

enum class Verdict { Malformed = -1, Invalid = 0, Valid = 1 };

// Some old servers use the bare 40 bytes of an "ssh-dss" signature, without type name and length. A compatibility
// argument with this bit asks Sign for that form; any non-zero one makes Verify expect it. RSA keys ignore it.
inline constexpr uint32_t kSignRawDss = 2;

class cryptoKEX {
public:
    cryptoKEX(const cryptoKEX&) = delete;
    cryptoKEX& operator=(const cryptoKEX&) = delete;
    virtual ~cryptoKEX() = default;

    [[nodiscard]] std::string_view TypeName() const { return m_typeName; }

    // Both work on the SHA-1 digest of the data.
    [[nodiscard]] virtual Verdict Verify(ByteView signature, ByteView data, uint32_t compatibility) const = 0;
    [[nodiscard]] virtual std::optional<Bytes> Sign(ByteView data, uint32_t compatibility) const = 0;

    [[nodiscard]] Buffer MakePublicBlob() const;
    // False only for another type name. Numbers that are missing become zero, and such a key verifies nothing.
    [[nodiscard]] bool LoadPublicBlob(Buffer& source);
    // Reads what follows the type name in the component's own private key blob.
    void LoadPrivateNumbers(Buffer& source);
    [[nodiscard]] bool Equals(const cryptoKEX& other) const;

protected:
    // Fields of the library's key object.
    using Numbers = std::vector<shape::Number**>;

    cryptoKEX(CryptoBinding binding, std::string_view typeName);

    // Each in the order of its blob.
    [[nodiscard]] virtual Numbers PublicNumbers() const = 0;
    [[nodiscard]] virtual Numbers AllNumbers() const = 0;

    [[nodiscard]] const CryptoBinding& Binding() const { return m_binding; }
    [[nodiscard]] bool NoneIsZero(const Numbers& numbers) const;
    [[nodiscard]] std::optional<Bytes> FrameSignature(ByteView signature) const;
    [[nodiscard]] std::optional<Bytes> UnframeSignature(ByteView blob) const;

private:
    void ReadNumbers(Buffer& source, const Numbers& numbers);

    CryptoBinding m_binding;
    std::string_view m_typeName;
};

// A key without numbers; null for an unknown type name.
std::unique_ptr<cryptoKEX> MakeKey(const CryptoBinding& binding, std::string_view typeName);

// Reads the component's own key blob or a PEM text; null when the key is unusable. Never asks for a pass phrase.
std::unique_ptr<cryptoKEX> LoadPrivateKey(const CryptoBinding& binding, ByteView stored);

}  // namespace kiv
