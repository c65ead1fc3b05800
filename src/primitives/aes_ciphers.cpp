/*
 * Runs AES over caller-supplied data through a library cipher context that Start keys and
 * Transform then advances. In CBC mode the data itself goes through the context. In counter mode
 * the context only encrypts successive counter values, and the resulting keystream is XORed with
 * the data, so both directions do the same work. Start must succeed before Transform, and the
 * context and counter carry over from one call to the next.
 */
#include "primitives/aes_ciphers.h"

#include <algorithm>
#include <utility>

namespace kiv {
namespace {

constexpr size_t kAesBlockSize = 16;

// The compiler turns this into one vector register, or into words where it may not assume any.
using Block = uint64_t __attribute__((vector_size(kAesBlockSize), aligned(1), may_alias));

// The memcpy allows for unaligned input, such as the second half of a vector.
uint64_t LoadBigEndian(const uint8_t* bytes) {
    uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return __builtin_bswap64(value);
}

void StoreBigEndian(uint8_t* bytes, uint64_t value) {
    value = __builtin_bswap64(value);
    std::memcpy(bytes, &value, sizeof(value));
}

// Each block is loaded before it is stored, so source and destination may be the same memory.
void Xor(uint8_t* destination, const uint8_t* source, const uint8_t* keystream, size_t size) {
    size_t i = 0;
    for (; i + kAesBlockSize <= size; i += kAesBlockSize) {
        *reinterpret_cast<Block*>(destination + i) =
            *reinterpret_cast<const Block*>(source + i) ^ *reinterpret_cast<const Block*>(keystream + i);
    }
    for (; i < size; ++i) destination[i] = source[i] ^ keystream[i];
}

}  // namespace

ContextCipher::ContextCipher(const CryptoBinding& binding, const CipherInfo& info, const shape::Cipher* cipher)
    : cryptoSSH2(binding, info), m_cipher(cipher) {}

ContextCipher::~ContextCipher() {
    Library().EVP_CIPHER_CTX_cleanup(m_context.Get());
}

bool ContextCipher::Start(ByteView key, ByteView vector, Direction direction) {
    const auto start = direction == Direction::Encrypt ? Library().EVP_EncryptInit : Library().EVP_DecryptInit;
    // A cipher slot that gave null fails here, before the library is called.
    return m_cipher && start(m_context.Get(), m_cipher, key.data(), vector.data()) == 1;
}

bool ContextCipher::Transform(uint8_t* destination, ByteView source, Direction /*direction*/) {
    if (source.size() % kAesBlockSize != 0) return false;
    // This call decrypts too, and unlike EVP_DecryptUpdate it holds no block back in case it is padding.
    const int length = static_cast<int>(source.size());
    int written = 0;
    // With whole blocks going in, nothing should stay behind in the context, so any other count is
    // a failure.
    return Library().EVP_EncryptUpdate(m_context.Get(), destination, &written, source.data(), length) == 1 &&
           written == length;
}

cryptoAESctr::~cryptoAESctr() {
    Wipe(&m_counterHigh, sizeof(m_counterHigh));
    Wipe(&m_counterLow, sizeof(m_counterLow));
    Wipe(m_keystream.data(), m_keystream.size());
}

// The vector is the first counter block, read as one 128-bit big-endian number in two halves, and
// must hold 16 bytes. Encrypt is passed on for both directions because decryption needs the same
// keystream.
bool cryptoAESctr::Start(ByteView key, ByteView vector, Direction /*direction*/) {
    m_counterHigh = LoadBigEndian(vector.data());
    m_counterLow = LoadBigEndian(vector.data() + sizeof(uint64_t));
    return ContextCipher::Start(key, vector, Direction::Encrypt);
}

bool cryptoAESctr::Transform(uint8_t* destination, ByteView source, Direction /*direction*/) {
    for (size_t done = 0; done < source.size(); done += kBatchSize) {
        const size_t size = std::min(kBatchSize, source.size() - done);
        if (!MakeKeystream(size)) return false;
        Xor(destination + done, source.data() + done, m_keystream.data(), size);
    }
    return true;
}

// Writes counter blocks into m_keystream and encrypts them in place. The size is rounded up to
// whole blocks: 20 bytes make 32 bytes of keystream and move the counter by two. The array still
// suffices because kBatchSize is a multiple of the block size.
bool cryptoAESctr::MakeKeystream(size_t size) {
    // Local copies stay in registers; the members would be read again after every store.
    uint64_t high = m_counterHigh;
    uint64_t low = m_counterLow;
    uint8_t* blocks = m_keystream.data();
    size_t filled = 0;
    for (; filled < size; filled += kAesBlockSize) {
        StoreBigEndian(blocks + filled, high);
        StoreBigEndian(blocks + filled + sizeof(uint64_t), low);
        // Carries into the upper half when the lower one wraps from 2^64 - 1 to 0.
        if (++low == 0) ++high;
    }
    m_counterHigh = high;
    m_counterLow = low;
    return ContextCipher::Transform(blocks, {blocks, filled}, Direction::Encrypt);
}

}  // namespace kiv
