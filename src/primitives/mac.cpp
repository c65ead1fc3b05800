/*
 * Computes packet MACs with one HMAC context that is reused from packet to packet. The Init
 * functions fix the digest and the lengths, SetKey must follow with enough key material, and each
 * Compute then leaves the context ready for the next packet.
 */
#include "primitives/mac.h"

namespace kiv {

cryptoMAC::~cryptoMAC() {
    DropKey();
}

std::unique_ptr<cryptoMAC> cryptoMAC::InitHmacMd5(const CryptoBinding& binding) {
    return Make(binding, kHmacMd5, binding->EVP_md5(), kMd5Size, kMd5Size);
}

std::unique_ptr<cryptoMAC> cryptoMAC::InitHmacSha1(const CryptoBinding& binding, size_t keyLength) {
    return Make(binding, kHmacSha1, binding->EVP_sha1(), keyLength, kSha1Size);
}

void cryptoMAC::SetKey(ByteView material) {
    DropKey();
    // Material that is too short leaves the object without a key, the old one being gone already.
    // Of longer material only the first m_keyLength bytes are used.
    if (!m_digest || material.size() < m_keyLength) return;
    m_binding->HMAC_Init(m_context.Get(), material.data(), static_cast<int>(m_keyLength), m_digest);
    m_keyed = true;
}

std::optional<ByteView> cryptoMAC::Compute(uint32_t sequenceNumber, ByteView packet) {
    if (!m_keyed) return std::nullopt;
    const auto prefix = BigEndian(sequenceNumber);
    m_binding->HMAC_Update(m_context.Get(), prefix.data(), prefix.size());
    m_binding->HMAC_Update(m_context.Get(), packet.data(), packet.size());

    // These calls return nothing, so the length is the only sign of a failure.
    unsigned length = 0;
    m_binding->HMAC_Final(m_context.Get(), m_output.data(), &length);
    if (length != m_macLength) {
        // From here on Compute returns nothing until SetKey is called again.
        DropKey();
        return std::nullopt;
    }
    // Without a key this goes back to the keyed state, which saves hashing the key for every packet.
    m_binding->HMAC_Init(m_context.Get(), nullptr, 0, nullptr);
    // A view into m_output, which the next Compute overwrites.
    return ByteView(m_output).first(m_macLength);
}

std::unique_ptr<cryptoMAC> cryptoMAC::Make(const CryptoBinding& binding, std::string_view name,
                                           const shape::Digest* digest, size_t keyLength, size_t macLength) {
    auto mac = std::make_unique<cryptoMAC>();
    mac->m_binding = binding;
    mac->m_name = name;
    mac->m_digest = digest;
    mac->m_keyLength = keyLength;
    mac->m_macLength = macLength;
    return mac;
}

void cryptoMAC::DropKey() {
    // Only a keyed context is cleaned up, so an object that was never given a binding can be
    // destroyed too.
    if (m_keyed) m_binding->HMAC_CTX_cleanup(m_context.Get());
    m_keyed = false;
}

}  // namespace kiv
