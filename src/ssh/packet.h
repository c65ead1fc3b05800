// The binary packet protocol of RFC 4253 section 6: framing, compression, encryption and MACs.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "primitives/buffer.h"
#include "primitives/cipher.h"
#include "primitives/mac.h"
#include "ssh/compression.h"
#include "ssh/ssh_message.h"

// Otherwise the member of this name would be renamed in the files that include windows.h, and only in those.
#undef SendMessage

namespace kiv {

enum class CompressionMethod { None, Zlib, ZlibAfterLogin };

// What protects the packets of one direction.
struct Protection {
    std::unique_ptr<cryptoSSH2> cipher = std::make_unique<cryptoSSH2>();
    std::unique_ptr<cryptoMAC> mac = std::make_unique<cryptoMAC>();
    CompressionMethod compression = CompressionMethod::None;
};

// Knows nothing of sockets: bytes come in through Input() and go out into the buffer given to the constructor.
class Packet {
public:
    static constexpr uint32_t kMaxLength = 0x40000;

    Packet(CryptoBinding crypto, Buffer& output) : m_crypto(std::move(crypto)), m_output(output) {}

    // The caller writes the rest of the message into the result and then calls SendMessage.
    Buffer& BeginMessage(SshMessage type);
    // From our KEXINIT until the switch to the new keys, all other messages wait (RFC 4253 section 7.1).
    void SendMessage();
    [[nodiscard]] bool Holding() const { return m_holding; }
    // A message could not be encoded or queued. Nothing is sent after it, and the connection must end.
    [[nodiscard]] bool SendFailed() const { return m_sendFailed; }

    [[nodiscard]] Buffer& Input() { return m_input; }
    // Decodes the next message other than IGNORE and DEBUG. After Broken the layer is of no further use.
    [[nodiscard]] SshMessage ReadMessage();
    // What follows the type of that message, until the next ReadMessage.
    [[nodiscard]] Buffer& Message() { return m_incoming; }

    // Switches both directions, restarts their compression and sends the messages that waited.
    void ActivatePending(Protection outgoing, Protection incoming, int compressionLevel);
    [[nodiscard]] bool KeysActive() const { return m_keysActive; }
    void StartDelayedCompression() { m_compressionMayRun = true; }

private:
    [[nodiscard]] bool Compresses(const Protection& direction) const;

    [[nodiscard]] bool Hold(ByteView payload);
    void SendHeldMessages();
    [[nodiscard]] bool EncodeAndSend(SshMessage type);
    [[nodiscard]] bool CompressOutgoing();
    [[nodiscard]] bool FrameOutgoing(bool randomPadding);
    [[nodiscard]] bool TakeRandom(std::span<uint8_t> destination);

    [[nodiscard]] SshMessage DecodeNext();
    [[nodiscard]] bool DecodeLength();
    [[nodiscard]] bool DecryptInput(size_t count);
    [[nodiscard]] bool CheckMac();
    [[nodiscard]] bool ExtractPayload();

    CryptoBinding m_crypto;
    bool m_keysActive = false;
    bool m_compressionMayRun = false;
    Buffer m_scratch;

    Buffer& m_output;
    Buffer m_outgoing;
    Protection m_out;
    std::optional<Deflater> m_deflater;
    uint32_t m_seqOut = 0;
    Buffer m_random;
    Buffer m_held;
    bool m_holding = false;
    bool m_sendFailed = false;

    Buffer m_input;
    Buffer m_incoming;
    Protection m_in;
    std::optional<Inflater> m_inflater;
    uint32_t m_seqIn = 0;
    // The size of the packet whose first block has been decoded, or 0.
    size_t m_pendingSize = 0;
};

}  // namespace kiv
