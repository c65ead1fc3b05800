/*
 * Turns stored bytes into RSA or DSA keys and keys into blobs. LoadPrivateKey picks the format: a
 * readable type name leads through MakeKey to LoadPrivateNumbers, anything that overruns goes to
 * LoadPemKey. The base class does all reading and writing of numbers over the lists that the
 * derived keys supply, so the order of those lists is the blob format.
 */
#include "primitives/key.h"

#include <algorithm>
#include <utility>

#include "primitives/big_number.h"
#include "primitives/dss_key.h"
#include "primitives/rsa_key.h"

namespace kiv {
namespace {

std::unique_ptr<cryptoKEX> LoadPemKey(const CryptoBinding& binding, ByteView text) {
    // The library takes a negative length to mean a NUL-terminated text, and would read past the end of this one.
    if (text.empty() || !std::in_range<int>(text.size())) return nullptr;
    // The library reads from the text in place, so the text has to outlive this source. BIO_free
    // returns an int, which is why LibraryPtr doesn't fit here.
    const std::unique_ptr<shape::Bio, int (*)(shape::Bio*)> source(
        binding->BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), binding->BIO_free);
    if (!source) return nullptr;

    // Given no pass phrase at all, the library would ask for one on the host's console.
    char passPhrase = '\0';
    const LibraryPtr<shape::Key> key(binding->PEM_read_bio_PrivateKey(source.get(), nullptr, nullptr, &passPhrase),
                                     binding->EVP_PKEY_free);
    if (!key) return nullptr;

    // Each get1 call takes a reference of its own, so the result stays valid after the enclosing
    // key is freed. For a key of the other kind it returns null.
    if (LibraryPtr<shape::Rsa> rsa{binding->EVP_PKEY_get1_RSA(key.get()), binding->RSA_free}) {
        return std::make_unique<cryptoRSA>(binding, std::move(rsa));
    }
    if (LibraryPtr<shape::Dsa> dsa{binding->EVP_PKEY_get1_DSA(key.get()), binding->DSA_free}) {
        return std::make_unique<cryptoDSS>(binding, std::move(dsa));
    }
    return nullptr;
}

}  // namespace

// Keeps only a view of the type name, so its text must outlive the key, as the constants in the
// header do.
cryptoKEX::cryptoKEX(CryptoBinding binding, std::string_view typeName)
    : m_binding(std::move(binding)), m_typeName(typeName) {}

Buffer cryptoKEX::MakePublicBlob() const {
    Buffer blob;
    blob.WriteText(m_typeName);
    for (shape::Number** number : PublicNumbers()) blob.WriteMpint(BigNumber::CopyOf(m_binding, *number));
    return blob;
}

bool cryptoKEX::LoadPublicBlob(Buffer& source) {
    // The name has been consumed even when it doesn't match, so the source can't simply be tried
    // with another key.
    if (source.ReadString() != m_typeName) return false;
    ReadNumbers(source, PublicNumbers());
    return true;
}

void cryptoKEX::LoadPrivateNumbers(Buffer& source) {
    ReadNumbers(source, AllNumbers());
}

// By their blobs, because the two keys may belong to different libraries.
bool cryptoKEX::Equals(const cryptoKEX& other) const {
    const Buffer mine = MakePublicBlob();
    const Buffer theirs = other.MakePublicBlob();
    return !mine.Refused() && !theirs.Refused() && std::ranges::equal(mine.View(), theirs.View());
}

bool cryptoKEX::NoneIsZero(const Numbers& numbers) const {
    // A field may still be null in a key without numbers, so the pointer is tested before its bits
    // are counted.
    return std::ranges::all_of(numbers,
                               [&](shape::Number** number) { return *number && m_binding->BN_num_bits(*number) > 0; });
}

// For "ssh-dss" this makes 4 + 7 + 4 + 40 = 55 bytes.
std::optional<Bytes> cryptoKEX::FrameSignature(ByteView signature) const {
    Buffer blob;
    blob.WriteText(m_typeName);
    blob.WriteString(signature);
    if (blob.Refused()) return std::nullopt;
    return Bytes(blob.Data(), blob.Data() + blob.Available());
}

std::optional<Bytes> cryptoKEX::UnframeSignature(ByteView blob) const {
    Buffer reader(blob);
    const auto typeName = reader.ReadString();
    const auto signature = reader.ReadString();
    // Bytes left over after the signature make the blob as unacceptable as missing ones.
    if (reader.Overrun() || !reader.Empty() || typeName != m_typeName) return std::nullopt;
    return Bytes(signature.begin(), signature.end());
}

void cryptoKEX::ReadNumbers(Buffer& source, const Numbers& numbers) {
    for (shape::Number** field : numbers) {
        BigNumber number(m_binding);
        // Once the source has run out, the remaining fields still get a fresh number, which is
        // zero.
        if (!source.Overrun()) source.ReadMpint(number);
        std::move(number).MoveInto(*field);
    }
}

std::unique_ptr<cryptoKEX> MakeKey(const CryptoBinding& binding, std::string_view typeName) {
    if (typeName == kRsaKeyType) return std::make_unique<cryptoRSA>(binding);
    if (typeName == kDssKeyType) return std::make_unique<cryptoDSS>(binding);
    return nullptr;
}

std::unique_ptr<cryptoKEX> LoadPrivateKey(const CryptoBinding& binding, ByteView stored) {
    Buffer blob(stored);
    // A PEM text that opens with four dashes reads as a length of 0x2D2D2D2D, about 758 million,
    // and so overruns.
    const auto typeName = blob.ReadString();
    // Four characters of text make a length far beyond that of any string.
    if (blob.Overrun()) return LoadPemKey(binding, stored);

    auto key = MakeKey(binding, typeName);
    if (key) key->LoadPrivateNumbers(blob);
    return key;
}

}  // namespace kiv
