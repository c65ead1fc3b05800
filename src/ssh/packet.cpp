/*
 * Turns messages into packets and back. On the way out, BeginMessage leaves room for the header
 * and SendMessage either holds the message or compresses, pads, authenticates and encrypts it into
 * the output buffer. On the way in, ReadMessage decrypts the first block to learn the size, waits
 * for the rest, checks the MAC and leaves the bare payload in m_incoming. Both directions share
 * m_scratch for compression and count their packets separately for the MAC.
 */
#include "ssh/packet.h"

#include <algorithm>
#include <array>
#include <utility>

#include "primitives/random.h"

namespace kiv {
namespace {

constexpr size_t kLengthSize = 4;
constexpr size_t kHeaderSize = kLengthSize + 1;
constexpr size_t kMinPadding = 4;
constexpr uint32_t kMinLength = 1 + kMinPadding;
constexpr size_t kRandomBatchSize = 4096;

void StartPacket(Buffer& packet) {
    // The header is reserved as five zero bytes, which FrameOutgoing fills in place once the
    // padding is known.
    packet.Clear();
    packet.Append(std::array<uint8_t, kHeaderSize>{});
}

bool IsKeyExchange(SshMessage type) {
    return type >= SshMessage::KexInit && type < SshMessage::UserAuthRequest;
}

}  // namespace

bool Packet::Compresses(const Protection& direction) const {
    return direction.compression == CompressionMethod::Zlib ||
           (direction.compression == CompressionMethod::ZlibAfterLogin && m_compressionMayRun);
}

void Packet::ActivatePending(Protection outgoing, Protection incoming, int compressionLevel) {
    m_keysActive = true;
    // The sequence numbers are not reset here: they run on across a change of keys, as the
    // protocol demands.
    m_out = std::move(outgoing);
    m_in = std::move(incoming);
    if (m_out.compression != CompressionMethod::None) m_deflater.emplace(compressionLevel);
    if (m_in.compression != CompressionMethod::None) m_inflater.emplace();
    // Must come before the held messages are sent. Otherwise SendMessage would put them straight
    // back into m_held and the loop would not end.
    m_holding = false;
    SendHeldMessages();
}

Buffer& Packet::BeginMessage(SshMessage type) {
    StartPacket(m_outgoing);
    m_outgoing.WriteByte(static_cast<uint8_t>(type));
    return m_outgoing;
}

void Packet::SendMessage() {
    m_sendFailed = m_sendFailed || m_outgoing.Refused();
    if (m_sendFailed) return;

    const ByteView payload = m_outgoing.View().subspan(kHeaderSize);
    const auto type = static_cast<SshMessage>(payload.front());
    // KEXINIT starts the holding but still goes out itself, because it belongs to the key exchange
    // range.
    m_holding = m_holding || type == SshMessage::KexInit;
    m_sendFailed = !(m_holding && !IsKeyExchange(type) ? Hold(payload) : EncodeAndSend(type));
}

bool Packet::Hold(ByteView payload) {
    // The length written before the payload keeps the boundaries between waiting messages, and
    // SendHeldMessages reads it back.
    m_held.WriteString(payload);
    return !m_held.Refused();
}

void Packet::SendHeldMessages() {
    while (!m_held.Empty() && !m_sendFailed) {
        const ByteView payload = m_held.ReadBytes(m_held.ReadUint32());
        StartPacket(m_outgoing);
        m_outgoing.Append(payload);
        SendMessage();
    }
}

bool Packet::EncodeAndSend(SshMessage type) {
    if (Compresses(m_out) && !CompressOutgoing()) return false;
    if (!FrameOutgoing(m_keysActive || type == SshMessage::NewKeys)) return false;

    const ByteView packet = m_outgoing.View();
    // The MAC covers the sequence number and the unencrypted packet, so it is computed before
    // Encrypt. An empty result means that no MAC is in use, a missing one that the computation
    // failed.
    const auto mac = m_out.mac->MacLength() == 0 ? ByteView() : m_out.mac->Compute(m_seqOut, packet);
    if (!mac) return false;
    // Packets without a MAC count too, since the numbering starts with the first packet and not
    // with the first keys.
    ++m_seqOut;

    uint8_t* room = m_output.Extend(packet.size() + mac->size());
    if (room == nullptr) return false;
    std::ranges::copy(*mac, room + packet.size());
    if (m_out.cipher->Encrypt(room, packet)) return true;
    // Takes the room back, so that no half-made packet stays in the output.
    m_output.TrimEnd(packet.size() + mac->size());
    return false;
}

bool Packet::CompressOutgoing() {
    StartPacket(m_scratch);
    if (!m_deflater || !m_deflater->Compress(m_outgoing.View().subspan(kHeaderSize), m_scratch)) return false;
    std::swap(m_outgoing, m_scratch);
    return true;
}

bool Packet::FrameOutgoing(bool randomPadding) {
    const size_t blockSize = m_out.cipher->BlockSize();
    // For a block size of 8, a one-byte message fills 6 bytes with its header. The 2 missing bytes
    // are too few, so the padding becomes 10, the packet 16 and the length field 12, as it does
    // not count itself.
    size_t paddingSize = blockSize - m_outgoing.Available() % blockSize;
    if (paddingSize < kMinPadding) paddingSize += blockSize;

    uint8_t* padding = m_outgoing.Extend(paddingSize);
    if (padding == nullptr) return false;
    std::fill_n(padding, paddingSize, 0);
    if (randomPadding && !TakeRandom({padding, paddingSize})) return false;

    std::ranges::copy(BigEndian(static_cast<uint32_t>(m_outgoing.Available() - kLengthSize)), m_outgoing.Data());
    m_outgoing.Data()[kLengthSize] = static_cast<uint8_t>(paddingSize);
    return true;
}

// One call of the generator costs more than all the rest of a small packet, so it is asked for many paddings at once.
bool Packet::TakeRandom(std::span<uint8_t> destination) {
    if (m_random.Available() < destination.size()) {
        uint8_t* room = m_random.Extend(kRandomBatchSize);
        if (room == nullptr || !FillRandom(m_crypto, {room, kRandomBatchSize})) {
            // The new room may not have been filled, and its bytes must not be handed out later as
            // random ones.
            m_random.Clear();
            return false;
        }
    }
    std::ranges::copy(m_random.ReadBytes(destination.size()), destination.begin());
    return true;
}

SshMessage Packet::ReadMessage() {
    SshMessage type = DecodeNext();
    while (type == SshMessage::Ignore || type == SshMessage::Debug) type = DecodeNext();
    return type;
}

SshMessage Packet::DecodeNext() {
    const size_t blockSize = m_in.cipher->BlockSize();
    // A size other than 0 means that an earlier call has decrypted the first block and then ran
    // out of input. Decrypting it again would upset the cipher's state.
    if (m_pendingSize == 0) {
        if (m_input.Available() < blockSize) return SshMessage::None;
        if (!DecodeLength()) return SshMessage::Broken;
    }
    const size_t rest = m_pendingSize - blockSize;
    if (m_input.Available() < rest + m_in.mac->MacLength()) return SshMessage::None;
    // The order matters: the MAC is computed over the decrypted packet and follows it in the
    // input, and the padding and payload are not interpreted until it matches.
    if (!DecryptInput(rest) || !CheckMac() || !ExtractPayload()) return SshMessage::Broken;
    ++m_seqIn;
    m_pendingSize = 0;

    // An empty payload or a type of 0 must not pass for the end of the input.
    const auto type = static_cast<SshMessage>(m_incoming.ReadByte());
    return type == SshMessage::None ? SshMessage::Ignore : type;
}

bool Packet::DecodeLength() {
    const size_t blockSize = m_in.cipher->BlockSize();
    m_incoming.Clear();
    if (!DecryptInput(blockSize)) return false;
    // Just peeks, because the length is part of what the MAC covers. The limit keeps a wrong
    // length from making us wait for gigabytes.
    const uint32_t length = m_incoming.PeekUint32();
    if (length < kMinLength || length > kMaxLength) return false;
    m_pendingSize = kLengthSize + length;
    // Only a cipher needs whole blocks.
    return !m_keysActive || m_pendingSize % blockSize == 0;
}

bool Packet::DecryptInput(size_t count) {
    if (count == 0) return true;
    uint8_t* room = m_incoming.Extend(count);
    return room != nullptr && m_in.cipher->Decrypt(room, m_input.ReadBytes(count));
}

bool Packet::CheckMac() {
    if (m_in.mac->MacLength() == 0) return true;
    const auto expected = m_in.mac->Compute(m_seqIn, m_incoming.View());
    return expected && EqualInConstantTime(*expected, m_input.ReadBytes(m_in.mac->MacLength()));
}

bool Packet::ExtractPayload() {
    m_incoming.Skip(kLengthSize);
    const size_t paddingSize = m_incoming.ReadByte();
    // The padding size comes from the packet itself, so it must fit into what is left before that
    // much is cut off.
    if (paddingSize < kMinPadding || paddingSize > m_incoming.Available()) return false;
    m_incoming.TrimEnd(paddingSize);
    if (!Compresses(m_in)) return true;

    m_scratch.Clear();
    if (!m_inflater || !m_inflater->Uncompress(m_incoming.View(), m_scratch)) return false;
    // The swap puts the plain payload where Message() finds it, compressed or not.
    std::swap(m_incoming, m_scratch);
    return true;
}

}  // namespace kiv
