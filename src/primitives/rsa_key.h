// "ssh-rsa": RSA keys with PKCS#1 version 1.5 signatures (RFC 3447 section 8.2).
#pragma once

#include "primitives/key.h"
#include "primitives/library_ptr.h"

namespace kiv {

class cryptoRSA final : public cryptoKEX {
public:
    explicit cryptoRSA(const CryptoBinding& binding);
    cryptoRSA(const CryptoBinding& binding, LibraryPtr<shape::Rsa> key);

    [[nodiscard]] Verdict Verify(ByteView signature, ByteView data, uint32_t compatibility) const override;
    [[nodiscard]] std::optional<Bytes> Sign(ByteView data, uint32_t compatibility) const override;

private:
    [[nodiscard]] Numbers PublicNumbers() const override;
    [[nodiscard]] Numbers AllNumbers() const override;

    LibraryPtr<shape::Rsa> m_key;
};

}  // namespace kiv
