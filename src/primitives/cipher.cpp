#include "primitives/cipher.h"

#include <algorithm>
#include <utility>

#include "primitives/aes_ciphers.h"
#include "primitives/block64_ciphers.h"

namespace kiv {
namespace {

constexpr std::string_view kDesName = "des-cbc";

template <typename Cipher>
std::unique_ptr<cryptoSSH2> Make(const CryptoBinding& binding, const CipherInfo& info) {
    return std::make_unique<Cipher>(binding, info);
}

// A library in FIPS mode ends the process when it is given a key for one of these, and the server decides which we use.
template <typename Cipher>
std::unique_ptr<cryptoSSH2> MakeUnapproved(const CryptoBinding& binding, const CipherInfo& info) {
    return Make<Cipher>(binding->IsFips() ? LinkedCryptoBinding() : binding, info);
}

// The object goes by the usual name.
std::unique_ptr<cryptoSSH2> MakeVendorDes(const CryptoBinding& binding, const CipherInfo& /*info*/) {
    return MakeCipher(binding, kDesName);
}

constexpr CipherInfo kCiphers[] = {
    {"aes192-cbc", CipherFamily::Aes, 16, 24, Make<cryptoAES192>},
    {"aes192-ctr", CipherFamily::Aes, 16, 24, Make<cryptoAES192ctr>},
    {"3des-cbc", CipherFamily::TripleDes, 8, 24, Make<crypto2DES3>},
    {"blowfish-cbc", CipherFamily::Blowfish, 8, 16, MakeUnapproved<cryptoBF2>},
    {"aes128-cbc", CipherFamily::Aes, 16, 16, Make<cryptoAES128>},
    {"aes128-ctr", CipherFamily::Aes, 16, 16, Make<cryptoAES128ctr>},
    {"aes256-cbc", CipherFamily::Aes, 16, 32, Make<cryptoAES256>},
    {"aes256-ctr", CipherFamily::Aes, 16, 32, Make<cryptoAES256ctr>},
    {"rijndael128-cbc", CipherFamily::Aes, 16, 16, Make<cryptoRijndael128>},
    {"rijndael192-cbc", CipherFamily::Aes, 16, 24, Make<cryptoRijndael192>},
    {"rijndael256-cbc", CipherFamily::Aes, 16, 32, Make<cryptoRijndael256>},
    {"rijndael-cbc@lysator.liu.se", CipherFamily::Aes, 16, 32, Make<cryptoRijndaelCBC>},
    {kDesName, CipherFamily::Des, 8, 8, Make<crypto2DES>},
    {kVendorName, CipherFamily::Des, 8, 8, MakeVendorDes},
    {"cast128-cbc", CipherFamily::Cast128, 8, 16, MakeUnapproved<cryptoCAST128>},
    {"none", CipherFamily::None, 8, 0, Make<cryptoSSH2>},
};

SecretBytes Front(ByteView material, size_t count) {
    const ByteView front = material.first(std::min(count, material.size()));
    return {front.begin(), front.end()};
}

}  // namespace

cryptoSSH2::cryptoSSH2(CryptoBinding binding, const CipherInfo& info)
    : m_binding(std::move(binding)), m_name(info.name), m_blockSize(info.blockSize), m_keyLength(info.keyLength) {}

void cryptoSSH2::SetKey(ByteView material) {
    m_key = Front(material, m_keyLength);
}

void cryptoSSH2::SetIV(ByteView material) {
    m_vector = Front(material, m_blockSize);
}

bool cryptoSSH2::Encrypt(uint8_t* destination, ByteView source) {
    return Run(destination, source, Direction::Encrypt);
}

bool cryptoSSH2::Decrypt(uint8_t* destination, ByteView source) {
    return Run(destination, source, Direction::Decrypt);
}

bool cryptoSSH2::Start(ByteView /*key*/, ByteView /*vector*/, Direction /*direction*/) {
    return true;
}

bool cryptoSSH2::Transform(uint8_t* destination, ByteView source, Direction /*direction*/) {
    std::memmove(destination, source.data(), source.size());
    return true;
}

bool cryptoSSH2::Run(uint8_t* destination, ByteView source, Direction direction) {
    if (m_state == State::New) {
        if (m_vector.empty()) m_vector.resize(m_blockSize);
        const bool complete = m_key.size() == m_keyLength && m_vector.size() == m_blockSize;
        m_state = complete && Start(m_key, m_vector, direction) ? State::Running : State::Failed;
        m_key = SecretBytes();
    }
    if (m_state == State::Running && (source.empty() || Transform(destination, source, direction))) return true;

    m_state = State::Failed;
    Wipe(destination, source.size());
    return false;
}

std::span<const CipherInfo> CipherTable() {
    return kCiphers;
}

std::unique_ptr<cryptoSSH2> MakeCipher(const CryptoBinding& binding, std::string_view name) {
    const auto* info = std::ranges::find(kCiphers, name, &CipherInfo::name);
    return info == std::end(kCiphers) ? nullptr : info->make(binding, *info);
}

}  // namespace kiv
