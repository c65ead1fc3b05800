/*
 * Answers the server's key exchange messages, with m_step deciding which one is acceptable next.
 * OnKexInit agrees on algorithms and sends our offer and public value, OnKexDhReply checks the
 * host key and signature, derives the keys and sends NEWKEYS, and OnNewKeys hands the ciphers and
 * MACs to the packet layer. Along the way m_hashInput collects, in a fixed order, what the server
 * has signed. Back at Idle, the same object can serve the next exchange.
 */
#include "ssh/key_exchange.h"

#include <array>

#include "primitives/digest.h"
#include "primitives/text.h"

namespace kiv {
namespace {

// The private value gets twice as many bits.
constexpr size_t kSecurityBits = 448;

// Writes two hex digits and a colon for each byte, so 0xAF becomes "af:", and drops the last
// colon. MD5 gives 47 characters, SHA-1 in FIPS mode 59.
std::optional<std::wstring> MakeFingerprint(const CryptoBinding& crypto, ByteView blob) {
    constexpr std::wstring_view kDigits = L"0123456789abcdef";
    const auto digest = Digest(crypto, crypto->IsFips() ? DigestKind::Sha1 : DigestKind::Md5, {blob});
    if (!digest) return std::nullopt;

    std::wstring text;
    for (const uint8_t byte : *digest) text += {kDigits[byte / kDigits.size()], kDigits[byte % kDigits.size()], L':'};
    text.pop_back();
    return text;
}

// Two digests are enough for the longest key. Empty when the library fails.
SecretBytes ComputeKeyMaterial(const Transport& transport, char letter, ByteView secret, ByteView hash) {
    auto first = Digest(transport.crypto, DigestKind::Sha1, {secret, hash, AsBytes({&letter, 1}), transport.sessionId});
    if (!first) return {};
    // The second digest takes the first one in place of the letter and session id. Together they
    // give 40 bytes, whatever length the key has.
    const auto second = Digest(transport.crypto, DigestKind::Sha1, {secret, hash, *first});
    if (!second) return {};
    first->insert(first->end(), second->begin(), second->end());
    return *first;
}

void WriteKexInitPayload(Buffer& hashInput, ByteView body) {
    // The hash covers the whole payload, but the body lacks the message type, hence the extra byte
    // in the length and the type written before it.
    hashInput.WriteUint32(static_cast<uint32_t>(1 + body.size()));
    hashInput.WriteByte(static_cast<uint8_t>(SshMessage::KexInit));
    hashInput.Append(body);
}

}  // namespace

// Our offer goes out even when the lists have nothing in common, so that the server can say why it hangs up.
Error KeyExchange::OnKexInit(Buffer& message) {
    if (m_step != Step::Idle) return Error::ProtocolError;
    m_step = Step::AwaitingReply;

    // Taken before parsing, because reading moves the message forward and the hash needs the
    // server's payload from its first byte.
    const ByteView serverKexInit = message.View();
    m_agreement = ParseServerKexInit(message, m_transport.crypto, m_transport.settings, m_transport.server.compatFlags);
    if (const Error error = SendKexInit(serverKexInit); error != Error::None) return error;
    return SendKexDhInit();
}

Error KeyExchange::SendKexInit(ByteView serverKexInit) {
    Buffer body;
    // The body is built once and used for both the hash and the packet. A second build would have
    // another random cookie, and the signature would not match.
    if (!WriteClientKexInit(body, m_transport.crypto, m_transport.settings, m_agreement)) return Error::BadDhValue;

    // Every exchange hashes both identification lines again, without their line ends, then our
    // KEXINIT and the server's. FinishExchange adds the rest, so this order must stay.
    m_hashInput.Clear();
    m_hashInput.WriteText(kClientIdentification);
    m_hashInput.WriteText(m_transport.server.line);
    WriteKexInitPayload(m_hashInput, body.View());
    WriteKexInitPayload(m_hashInput, serverKexInit);

    m_transport.packet.BeginMessage(SshMessage::KexInit).Append(body.View());
    m_transport.packet.SendMessage();
    return Error::None;
}

Error KeyExchange::SendKexDhInit() {
    if (!m_agreement.group || !DhMakeKeyPair(*m_agreement.group, kSecurityBits)) return Error::BadDhValue;
    const auto publicValue = m_agreement.group->PublicValue();
    if (!publicValue) return Error::BadDhValue;

    m_transport.packet.BeginMessage(SshMessage::KexDhInit).WriteMpint(*publicValue);
    m_transport.packet.SendMessage();
    return Error::None;
}

Error KeyExchange::OnKexDhReply(Buffer& message) {
    // A complete agreement has a group, ciphers and MACs, which the steps below use without a null
    // check. It says nothing about the host key, so LoadHostKey tests that itself.
    if (m_step != Step::AwaitingReply || !m_agreement.complete) return Error::ProtocolError;
    m_step = Step::AskingHost;

    Buffer reply(message.View());
    const ByteView hostKeyBlob = AsBytes(reply.ReadString());
    if (reply.Overrun()) return Error::ProtocolError;
    // The host's consent does not replace the signature check: NEWKEYS goes out after both have
    // succeeded. On refusal the connection may already be gone, so no member may be touched before
    // returning.
    if (!HostAcceptsKey(hostKeyBlob)) return Error::AbortedByUser;
    if (const Error error = LoadHostKey(hostKeyBlob); error != Error::None) return error;
    if (const Error error = FinishExchange(hostKeyBlob, reply); error != Error::None) return error;

    m_step = Step::AwaitingNewKeys;
    m_transport.packet.BeginMessage(SshMessage::NewKeys);
    m_transport.packet.SendMessage();
    return Error::None;
}

bool KeyExchange::HostAcceptsKey(ByteView hostKeyBlob) {
    const auto fingerprint = MakeFingerprint(m_transport.crypto, hostKeyBlob);
    if (!fingerprint) return false;
    m_transport.settings.m_fingerprint = *fingerprint;

    // The host may destroy the connection inside the callback. The guard is set up before the call
    // and asked after it, so a true result also means that this object still exists.
    const LifeGuard guard(m_transport.lifetime);
    bool accept = true;
    return m_transport.owner.NotifyHostFingerprint(*fingerprint, accept) && guard.Alive() && accept;
}

Error KeyExchange::LoadHostKey(ByteView hostKeyBlob) {
    const std::string type(Buffer(hostKeyBlob).ReadString());
    if (!m_agreement.hostKey || (type != kRsaKeyType && type != kDssKeyType)) return Error::ProtocolError;
    m_transport.settings.m_hostKeyType = FromAnsi(m_agreement.hostKey->TypeName());

    // Starts again at the front of the blob, with the type name that was read above.
    Buffer blob(hostKeyBlob);
    return m_agreement.hostKey->LoadPublicBlob(blob) ? Error::None : Error::BadSignature;
}

Error KeyExchange::FinishExchange(ByteView hostKeyBlob, Buffer& reply) {
    BigNumber serverValue(m_transport.crypto);
    reply.ReadMpint(serverValue);
    const ByteView signature = AsBytes(reply.ReadString());
    // The server's value must pass the range check before it is combined with our private value.
    if (reply.Overrun() || !DhCheckPublicValue(*m_agreement.group, serverValue)) return Error::BadSignature;

    const auto clientValue = m_agreement.group->PublicValue();
    const auto sharedSecret = m_agreement.group->SharedSecret(serverValue);
    if (!clientValue || !sharedSecret) return Error::BadSignature;
    Buffer secret;
    // Kept apart from the other hash input, because the same encoded secret also begins the input
    // of every key derivation.
    secret.WriteMpint(*sharedSecret);

    m_hashInput.WriteString(hostKeyBlob);
    m_hashInput.WriteMpint(*clientValue);
    m_hashInput.WriteMpint(serverValue);
    if (m_hashInput.Refused() || secret.Refused()) return Error::OutOfMemory;
    const auto hash = Digest(m_transport.crypto, DigestKind::Sha1, {m_hashInput.View(), secret.View()});
    if (!hash || !SignatureHolds(signature, *hash)) return Error::BadSignature;

    // The first exchange's hash remains the session id through later exchanges. It must be set
    // before DeriveKeys, which hashes it into the keys.
    if (m_transport.sessionId.empty()) m_transport.sessionId = *hash;
    return DeriveKeys(secret.View(), *hash) ? Error::None : Error::BadDhValue;
}

bool KeyExchange::SignatureHolds(ByteView signature, ByteView hash) const {
    const uint32_t flags = m_transport.server.compatFlags;
    const auto holds = [&](uint32_t compatibility) {
        return m_agreement.hostKey->Verify(signature, hash, compatibility) == Verdict::Valid;
    };
    // A server with kShortMacKey gets a second try with that flag, so a signature in either form
    // is accepted.
    return holds(flags & compat::kSignatureQuirks) ||
           ((flags & compat::kShortMacKey) != 0 && holds(compat::kShortMacKey));
}

bool KeyExchange::DeriveKeys(ByteView secret, ByteView hash) {
    bool derived = true;
    const auto material = [&](char letter) {
        SecretBytes bytes = ComputeKeyMaterial(m_transport, letter, secret, hash);
        // One failure sticks, though the remaining keys are still set. The agreement must then not
        // be used, and FinishExchange returns an error before NEWKEYS is sent.
        derived = derived && !bytes.empty();
        return bytes;
    };
    // A, C and E are for what we send, B, D and F for what we receive. The server uses the same
    // letters, so swapping a pair makes the two ends disagree.
    m_agreement.outgoing.cipher->SetIV(material('A'));
    m_agreement.incoming.cipher->SetIV(material('B'));
    m_agreement.outgoing.cipher->SetKey(material('C'));
    m_agreement.incoming.cipher->SetKey(material('D'));
    m_agreement.outgoing.mac->SetKey(material('E'));
    m_agreement.incoming.mac->SetKey(material('F'));
    return derived;
}

Error KeyExchange::OnNewKeys() {
    if (m_step != Step::AwaitingNewKeys) return Error::ProtocolError;
    m_step = Step::AskingHost;
    // Keys are inactive just before the first switch, so later exchanges change keys without
    // asking about algorithms again.
    if (!m_transport.packet.KeysActive() && !HostAcceptsAlgorithms()) return Error::AbortedByUser;

    m_step = Step::Idle;
    // The private value goes with the rest of the agreement.
    Agreement agreement = std::move(m_agreement);
    m_transport.packet.ActivatePending(std::move(agreement.outgoing), std::move(agreement.incoming),
                                       m_transport.settings.m_compression);
    return Error::None;
}

bool KeyExchange::HostAcceptsAlgorithms() {
    const LifeGuard guard(m_transport.lifetime);
    bool accept = true;
    return m_transport.owner.NotifyCryptoInformation(m_agreement.incoming.cipher->Name(),
                                                     m_agreement.outgoing.cipher->Name(), accept) &&
           guard.Alive() && accept;
}

}  // namespace kiv
