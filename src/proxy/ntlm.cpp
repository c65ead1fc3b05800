#include "proxy/ntlm.h"

#include <algorithm>
#include <climits>

#include "primitives/com_bstr2.h"
#include "primitives/ntlm_crypto.h"
#include "primitives/text.h"

namespace kiv {
namespace {

enum class MessageType : uint32_t { Negotiate = 1, Authenticate = 3 };

constexpr uint32_t kNegotiateUnicode = 0x1;
constexpr uint32_t kNegotiateOem = 0x2;
constexpr uint32_t kRequestTarget = 0x4;
constexpr uint32_t kNegotiateNtlm = 0x200;
constexpr uint32_t kOemDomainSupplied = 0x1000;
constexpr uint32_t kOemWorkstationSupplied = 0x2000;
constexpr uint32_t kAlwaysSign = 0x8000;

constexpr std::string_view kSignature = "NTLMSSP";
constexpr std::string_view kLmConstant = "KGS!@#$%";
constexpr size_t kChallengeFlagsOffset = 20;
constexpr size_t kServerChallengeOffset = 24;
constexpr size_t kAuthenticateHeaderSize = 64;
constexpr size_t kKeySize = 7;
constexpr size_t kLmPasswordSize = 2 * kKeySize;
constexpr size_t kPaddedHashSize = 3 * kKeySize;

// Where in the message the bytes of one field lie.
struct Field {
    size_t offset = 0;
    size_t length = 0;
};

void Append(SecretBytes& message, ByteView bytes) {
    message.insert(message.end(), bytes.begin(), bytes.end());
}

template <typename Integer>
void AppendLittleEndian(SecretBytes& message, Integer value) {
    for (size_t i = 0; i < sizeof value; ++i) message.push_back(static_cast<uint8_t>(value >> (i * CHAR_BIT)));
}

void AppendField(SecretBytes& message, Field field) {
    AppendLittleEndian(message, static_cast<uint16_t>(field.length));
    AppendLittleEndian(message, static_cast<uint16_t>(field.length));
    AppendLittleEndian(message, static_cast<uint32_t>(field.offset));
}

SecretBytes BeginMessage(MessageType type) {
    SecretBytes message(kSignature.begin(), kSignature.end());
    message.push_back(0);
    AppendLittleEndian(message, static_cast<uint32_t>(type));
    return message;
}

SecretBytes Encode(std::wstring_view text, bool unicode) {
    SecretBytes bytes;
    if (unicode) {
        for (const wchar_t unit : text) AppendLittleEndian(bytes, static_cast<uint16_t>(unit));
    } else {
        Append(bytes, AsBytes(CComBSTR2(text).ToAnsiLen()));
    }
    return bytes;
}

SecretBytes EncodeInCapitals(std::wstring_view text) {
    SecretBytes bytes = Encode(text, false);
    std::ranges::transform(bytes, bytes.begin(), AsciiUpper<uint8_t>);
    return bytes;
}

// Spreads 56 bits over eight bytes, leaving the lowest bit of each to the parity.
SecretBytes NtlmDesKey(ByteView bits) {
    SecretBytes key(shape::kDesBlockSize);
    for (size_t i = 0; i < kKeySize; ++i) {
        key[i] |= static_cast<uint8_t>(bits[i] >> i);
        key[i + 1] = static_cast<uint8_t>(bits[i] << (kKeySize - i));
    }
    return key;
}

// Cuts or pads the keys to `size` bytes and encrypts the block once with every seven of them.
SecretBytes EncryptWithEach(const CryptoBinding& binding, SecretBytes keys, size_t size, DesBlockView block) {
    keys.resize(size);
    SecretBytes result(size / kKeySize * block.size());
    for (size_t i = 0; i < size / kKeySize; ++i) {
        const SecretBytes key = NtlmDesKey(ByteView(keys).subspan(i * kKeySize, kKeySize));
        DesEncryptBlock(binding, DesBlockView(key), block,
                        std::span(result).subspan(i * block.size()).first<shape::kDesBlockSize>());
    }
    return result;
}

SecretBytes NtlmDesResponse(const CryptoBinding& binding, const SecretBytes& hash, const NtlmChallenge& challenge) {
    return EncryptWithEach(binding, hash, kPaddedHashSize, challenge.serverChallenge);
}

struct Responses {
    SecretBytes lm;
    SecretBytes nt;
};

std::optional<Responses> NtlmResponses(std::wstring_view password, const NtlmChallenge& challenge) {
    const CryptoBinding binding = CurrentCryptoBinding();
    const auto ntHash = Md4(binding, Encode(password, true));
    if (!ntHash) return {};
    const SecretBytes lmHash =
        EncryptWithEach(binding, EncodeInCapitals(password), kLmPasswordSize, DesBlockView(AsBytes(kLmConstant)));
    return Responses{NtlmDesResponse(binding, lmHash, challenge), NtlmDesResponse(binding, *ntHash, challenge)};
}

}  // namespace

SecretBytes NtlmBuildNegotiate() {
    SecretBytes message = BeginMessage(MessageType::Negotiate);
    AppendLittleEndian(message, kNegotiateUnicode | kNegotiateOem | kNegotiateNtlm | kOemDomainSupplied |
                                    kOemWorkstationSupplied | kAlwaysSign);
    AppendField(message, {});  // domain
    AppendField(message, {});  // workstation
    return message;
}

std::optional<NtlmChallenge> NtlmReadChallenge(ByteView message) {
    if (message.size() < kServerChallengeOffset + NtlmChallenge::kSize) return {};
    NtlmChallenge challenge;
    std::ranges::copy(message.subspan(kServerChallengeOffset, NtlmChallenge::kSize), challenge.serverChallenge.begin());
    challenge.unicode = (message[kChallengeFlagsOffset] & kNegotiateUnicode) != 0;
    return challenge;
}

std::optional<SecretBytes> NtlmBuildAuthenticate(const NtlmIdentity& identity, const NtlmChallenge& challenge) {
    const auto responses = NtlmResponses(identity.password, challenge);
    if (!responses) return {};

    SecretBytes payload;
    const auto place = [&payload](ByteView bytes) {
        const Field field{kAuthenticateHeaderSize + payload.size(), bytes.size()};
        Append(payload, bytes);
        return field;
    };
    const bool unicode = challenge.unicode;
    const Field domain = place(Encode(identity.domain, unicode));
    const Field user = place(Encode(identity.user, unicode));
    const Field workstation =
        place(unicode ? Encode(identity.workstation, true) : EncodeInCapitals(identity.workstation));
    const Field lm = place(responses->lm);
    const Field nt = place(responses->nt);
    const Field sessionKey = place({});
    if (sessionKey.offset > UINT16_MAX) return {};

    SecretBytes message = BeginMessage(MessageType::Authenticate);
    for (const Field field : {lm, nt, domain, user, workstation, sessionKey}) AppendField(message, field);
    AppendLittleEndian(message,
                       kNegotiateNtlm | (unicode ? kNegotiateUnicode | kAlwaysSign : kNegotiateOem | kRequestTarget));
    Append(message, payload);
    return message;
}

}  // namespace kiv
