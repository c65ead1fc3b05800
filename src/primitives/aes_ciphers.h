// AES in CBC and counter mode, through the library's cipher contexts.
#pragma once

#include <array>

#include "primitives/cipher.h"

namespace kiv {

// Runs whole blocks through one of the library's ciphers.
class ContextCipher : public cryptoSSH2 {
public:
    ContextCipher(const CryptoBinding& binding, const CipherInfo& info, const shape::Cipher* cipher);
    ~ContextCipher() override;

protected:
    [[nodiscard]] bool Start(ByteView key, ByteView vector, Direction direction) override;
    [[nodiscard]] bool Transform(uint8_t* destination, ByteView source, Direction direction) override;

private:
    const shape::Cipher* m_cipher;
    shape::CipherStorage m_context;
};

// RFC 4344 section 4, over the library's ECB. A call that ends inside a block drops the rest of that block's keystream.
class cryptoAESctr : public ContextCipher {
public:
    using ContextCipher::ContextCipher;
    ~cryptoAESctr() override;

private:
    // Long enough that the library call costs little, short enough to stay in the first-level cache.
    static constexpr size_t kBatchSize = 4096;

    [[nodiscard]] bool Start(ByteView key, ByteView vector, Direction direction) override;
    [[nodiscard]] bool Transform(uint8_t* destination, ByteView source, Direction direction) override;
    [[nodiscard]] bool MakeKeystream(size_t size);

    uint64_t m_counterHigh = 0;
    uint64_t m_counterLow = 0;
    std::array<uint8_t, kBatchSize> m_keystream{};
};

// A mode together with the slot that gives its library cipher.
template <typename Mode, auto Slot>
class AesCipher final : public Mode {
public:
    AesCipher(const CryptoBinding& binding, const CipherInfo& info) : Mode(binding, info, (*binding.*Slot)()) {}
};

using cryptoAES128 = AesCipher<ContextCipher, &CryptoBindingTable::EVP_aes_128_cbc>;
using cryptoAES192 = AesCipher<ContextCipher, &CryptoBindingTable::EVP_aes_192_cbc>;
using cryptoAES256 = AesCipher<ContextCipher, &CryptoBindingTable::EVP_aes_256_cbc>;
using cryptoAES128ctr = AesCipher<cryptoAESctr, &CryptoBindingTable::EVP_aes_128_ecb>;
using cryptoAES192ctr = AesCipher<cryptoAESctr, &CryptoBindingTable::EVP_aes_192_ecb>;
using cryptoAES256ctr = AesCipher<cryptoAESctr, &CryptoBindingTable::EVP_aes_256_ecb>;

// The same ciphers under the names they had before the standard.
using cryptoRijndael128 = cryptoAES128;
using cryptoRijndael192 = cryptoAES192;
using cryptoRijndael256 = cryptoAES256;
using cryptoRijndaelCBC = cryptoAES256;

}  // namespace kiv
