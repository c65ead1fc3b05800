/*
 * Picks the algorithms from the server's KEXINIT and writes the client's own. ParseServerKexInit
 * walks through the server's lists in wire order, each Choose taking one list off the message, and
 * builds the objects for the chosen names. WriteClientKexInit draws on the same offer functions,
 * so what we send agrees with what we picked. It must run after the parsing, which can narrow the
 * host-key offer and switch compression off.
 */
#include "ssh/negotiation.h"

#include <algorithm>
#include <array>
#include <vector>

#include "primitives/random.h"
#include "ssh/identification.h"

namespace kiv {
namespace {

// In our order of preference.
using Offer = std::vector<std::string_view>;

constexpr size_t kCookieSize = 16;
constexpr size_t kShortMacKeyLength = 16;
constexpr std::string_view kNone = "none";
constexpr std::string_view kZlib = "zlib";
constexpr std::string_view kDelayedZlib = "zlib@openssh.com";

struct CipherFilter {
    Encryption encryption;
    CipherFamily family;
    // 0 for every length.
    size_t keyLength = 0;
};

// A setting without an entry here does not narrow the offer. Aes accepts each AES key length,
// while Aes192 insists on 24 bytes.
constexpr std::array kCipherFilters{
    CipherFilter{Encryption::Des, CipherFamily::Des},
    CipherFilter{Encryption::TripleDes, CipherFamily::TripleDes},
    CipherFilter{Encryption::Aes, CipherFamily::Aes},
    CipherFilter{Encryption::Blowfish, CipherFamily::Blowfish},
    CipherFilter{Encryption::Aes128, CipherFamily::Aes, 16},
    CipherFilter{Encryption::Aes192, CipherFamily::Aes, 24},
    CipherFilter{Encryption::Aes256, CipherFamily::Aes, 32},
    CipherFilter{Encryption::Cast128, CipherFamily::Cast128},
};

bool IsOffered(const CipherInfo& cipher, Encryption encryption, bool fips) {
    if (fips && cipher.family == CipherFamily::Des) return false;
    const auto* filter = std::ranges::find(kCipherFilters, encryption, &CipherFilter::encryption);
    // DES under FIPS would leave the offer empty, so it is treated like a setting without an entry
    // and gets the general offer, from which DES is already excluded.
    if (filter == kCipherFilters.end() || (fips && encryption == Encryption::Des)) {
        // CAST-128 is offered when the setting asks for it by name, not as part of the general
        // offer.
        return cipher.family != CipherFamily::Cast128 && cipher.family != CipherFamily::None;
    }
    return cipher.family == filter->family && (filter->keyLength == 0 || cipher.keyLength == filter->keyLength);
}

Offer GroupOffer() {
    return {cryptoDHGroup1::kName, cryptoDHGroup14::kName};
}

Offer HostKeyOffer() {
    return {kRsaKeyType, kDssKeyType};
}

Offer CipherOffer(const CryptoBinding& crypto, Encryption encryption) {
    Offer offer;
    for (const CipherInfo& cipher : CipherTable()) {
        if (IsOffered(cipher, encryption, crypto->IsFips())) offer.push_back(cipher.name);
    }
    return offer;
}

Offer MacOffer(const CryptoBinding& crypto) {
    if (crypto->IsFips()) return {cryptoMAC::kHmacSha1, kNone};
    return {cryptoMAC::kHmacSha1, cryptoMAC::kHmacMd5, kNone};
}

Offer CompressionOffer(const ConnectionSettings& settings) {
    if (settings.m_compression == 0) return {kNone, kNone};
    return {kZlib, kDelayedZlib, kNone};
}

// Reads the server's next list. The result is empty when nothing in it is on offer.
std::string_view Choose(Buffer& message, const Offer& offer) {
    // Reading the list moves the message to the next one, so the calls must follow the order of
    // the KEXINIT fields.
    const std::string_view list = message.ReadString();
    if (message.Overrun()) return {};
    const auto choice = std::ranges::find_if(offer, [list](std::string_view name) { return ListContains(list, name); });
    return choice == offer.end() ? std::string_view() : *choice;
}

std::unique_ptr<cryptoDH> MakeGroup(const CryptoBinding& crypto, std::string_view name) {
    if (name == cryptoDHGroup1::kName) return std::make_unique<cryptoDHGroup1>(crypto);
    if (name == cryptoDHGroup14::kName) return std::make_unique<cryptoDHGroup14>(crypto);
    return nullptr;
}

std::unique_ptr<cryptoSSH2> CreateNegotiatedCipher(Buffer& message, const CryptoBinding& crypto,
                                                   Encryption encryption) {
    return MakeCipher(crypto, Choose(message, CipherOffer(crypto, encryption)));
}

std::unique_ptr<cryptoMAC> MakeMac(const CryptoBinding& crypto, std::string_view name, uint32_t compatFlags) {
    const bool shortKey = (compatFlags & compat::kShortMacKey) != 0;
    // The key is cut from the usual 20 bytes to 16 for servers with the quirk. HMAC-MD5 is not
    // affected by it.
    if (name == cryptoMAC::kHmacSha1) return cryptoMAC::InitHmacSha1(crypto, shortKey ? kShortMacKeyLength : kSha1Size);
    if (name == cryptoMAC::kHmacMd5) return cryptoMAC::InitHmacMd5(crypto);
    // "none" yields a real object, so it counts as an agreed MAC. Null is left for the case of no
    // common name.
    if (name == kNone) return std::make_unique<cryptoMAC>();
    return nullptr;
}

CompressionMethod MethodNamed(std::string_view name) {
    if (name == kZlib) return CompressionMethod::Zlib;
    // "none" and the empty result of a failed choice both end up as None.
    return name == kDelayedZlib ? CompressionMethod::ZlibAfterLogin : CompressionMethod::None;
}

void ChooseCompression(Buffer& message, ConnectionSettings& settings, Agreement& agreement) {
    const Offer offer = CompressionOffer(settings);
    const CompressionMethod outgoing = MethodNamed(Choose(message, offer));
    const CompressionMethod incoming = MethodNamed(Choose(message, offer));
    // Compression runs in both directions or in neither. Setting the level to 0 also makes the
    // offer that follows list nothing but "none", and both directions keep their default of None.
    if (outgoing == CompressionMethod::None || incoming == CompressionMethod::None) {
        settings.m_compression = 0;
        return;
    }
    agreement.outgoing.compression = outgoing;
    agreement.incoming.compression = incoming;
}

void WriteList(Buffer& message, const Offer& offer) {
    std::string list;
    // An empty offer, as for the languages, still writes a string, of length zero.
    for (const std::string_view name : offer) list.append(list.empty() ? "" : ",").append(name);
    message.WriteText(list);
}

void WriteForBothDirections(Buffer& message, const Offer& offer) {
    WriteList(message, offer);
    WriteList(message, offer);
}

}  // namespace

bool ListContains(std::string_view list, std::string_view name) {
    for (size_t start = 0; start < list.size();) {
        const size_t end = std::min(list.find(',', start), list.size());
        if (list.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

Agreement ParseServerKexInit(Buffer& message, const CryptoBinding& crypto, ConnectionSettings& settings,
                             uint32_t compatFlags) {
    Agreement agreement;
    message.ReadBytes(kCookieSize);
    agreement.group = MakeGroup(crypto, Choose(message, GroupOffer()));
    // The remaining lists stay unread and complete stays false, which later makes OnKexDhReply
    // refuse the exchange.
    if (!agreement.group) return agreement;
    // A null host key does not stop the parsing or clear complete. LoadHostKey rejects it when the
    // reply comes.
    agreement.hostKey = MakeKey(crypto, Choose(message, HostKeyOffer()));

    Protection& outgoing = agreement.outgoing;
    Protection& incoming = agreement.incoming;
    // In every pair of lists the client-to-server one comes first, so outgoing is read before
    // incoming.
    outgoing.cipher = CreateNegotiatedCipher(message, crypto, settings.m_encryption);
    incoming.cipher = CreateNegotiatedCipher(message, crypto, settings.m_encryption);
    outgoing.mac = MakeMac(crypto, Choose(message, MacOffer(crypto)), compatFlags);
    incoming.mac = MakeMac(crypto, Choose(message, MacOffer(crypto)), compatFlags);

    agreement.complete = outgoing.cipher && incoming.cipher && outgoing.mac && incoming.mac;
    // Without a complete agreement the compression setting is left as it was.
    if (agreement.complete) ChooseCompression(message, settings, agreement);
    return agreement;
}

bool WriteClientKexInit(Buffer& message, const CryptoBinding& crypto, const ConnectionSettings& settings,
                        const Agreement& agreement) {
    std::array<uint8_t, kCookieSize> cookie{};
    if (!FillRandom(crypto, cookie)) return false;

    message.Append(cookie);
    WriteList(message, GroupOffer());
    // Once a host-key type is chosen, we list that one alone, which leaves the server no other to
    // pick.
    WriteList(message, agreement.hostKey ? Offer{agreement.hostKey->TypeName()} : HostKeyOffer());
    WriteForBothDirections(message, CipherOffer(crypto, settings.m_encryption));
    WriteForBothDirections(message, MacOffer(crypto));
    WriteForBothDirections(message, CompressionOffer(settings));
    WriteForBothDirections(message, {});  // languages
    message.WriteByte(0);                 // no guessed packet follows
    message.WriteUint32(0);               // reserved
    // One check at the end covers all the writes above.
    return !message.Refused();
}

}  // namespace kiv
