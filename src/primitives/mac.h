// The packet authentication of RFC 4253 section 6.4.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "primitives/digest.h"

namespace kiv {

class cryptoMAC {
public:
    static constexpr std::string_view kHmacMd5 = "hmac-md5";
    static constexpr std::string_view kHmacSha1 = "hmac-sha1";

    // The MAC "none": no name, no key and no length.
    cryptoMAC() = default;
    ~cryptoMAC();

    static std::unique_ptr<cryptoMAC> InitHmacMd5(const CryptoBinding& binding);
    // Some old servers use a shorter key than the digest's size.
    static std::unique_ptr<cryptoMAC> InitHmacSha1(const CryptoBinding& binding, size_t keyLength = kSha1Size);

    [[nodiscard]] std::string_view Name() const { return m_name; }
    [[nodiscard]] size_t KeyLength() const { return m_keyLength; }
    [[nodiscard]] size_t MacLength() const { return m_macLength; }

    // Takes KeyLength() bytes from the front of the material; with fewer the MAC has no key.
    void SetKey(ByteView material);
    // The result lasts until the next call. Nothing without a key, or when the library fails.
    [[nodiscard]] std::optional<ByteView> Compute(uint32_t sequenceNumber, ByteView packet);

private:
    static std::unique_ptr<cryptoMAC> Make(const CryptoBinding& binding, std::string_view name,
                                           const shape::Digest* digest, size_t keyLength, size_t macLength);
    void DropKey();

    CryptoBinding m_binding;
    std::string_view m_name;
    const shape::Digest* m_digest = nullptr;
    size_t m_keyLength = 0;
    size_t m_macLength = 0;
    bool m_keyed = false;
    shape::HmacStorage m_context;
    std::array<uint8_t, kMaxDigestSize> m_output{};
};

}  // namespace kiv
