// "ssh-dss": DSA keys, whose signatures are two numbers of 160 bits.
#pragma once

#include "primitives/key.h"
#include "primitives/library_ptr.h"

namespace kiv {

// Keeps a DSA key object of the library and supplies the base class with its signing, its
// verifying and the list of its numbers.
class cryptoDSS final : public cryptoKEX {
public:
    explicit cryptoDSS(const CryptoBinding& binding);
    cryptoDSS(const CryptoBinding& binding, LibraryPtr<shape::Dsa> key);

    [[nodiscard]] Verdict Verify(ByteView signature, ByteView data, uint32_t compatibility) const override;
    [[nodiscard]] std::optional<Bytes> Sign(ByteView data, uint32_t compatibility) const override;

private:
    [[nodiscard]] Numbers PublicNumbers() const override;
    [[nodiscard]] Numbers AllNumbers() const override;

    // Destroyed before the base class, whose binding provides the function that frees it.
    LibraryPtr<shape::Dsa> m_key;
};

}  // namespace kiv
