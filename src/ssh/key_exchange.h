// The Diffie-Hellman key exchange with its host-key check and key derivation (RFC 4253 sections 7 and 8).
#pragma once

#include "ssh/negotiation.h"
#include "ssh/transport.h"

namespace kiv {

// The server starts every exchange; we only answer.
class KeyExchange {
public:
    explicit KeyExchange(Transport& transport) : m_transport(transport) {}

    [[nodiscard]] Error OnKexInit(Buffer& message);
    // These two reach the host.
    [[nodiscard]] Error OnKexDhReply(Buffer& message);
    [[nodiscard]] Error OnNewKeys();
    [[nodiscard]] bool WaitsForHost() const { return m_step == Step::AskingHost; }

private:
    enum class Step { Idle, AwaitingReply, AskingHost, AwaitingNewKeys };

    [[nodiscard]] Error SendKexInit(ByteView serverKexInit);
    [[nodiscard]] Error SendKexDhInit();
    [[nodiscard]] bool HostAcceptsKey(ByteView hostKeyBlob);
    [[nodiscard]] bool HostAcceptsAlgorithms();
    [[nodiscard]] Error LoadHostKey(ByteView hostKeyBlob);
    [[nodiscard]] Error FinishExchange(ByteView hostKeyBlob, Buffer& reply);
    [[nodiscard]] bool SignatureHolds(ByteView signature, ByteView hash) const;
    [[nodiscard]] bool DeriveKeys(ByteView secret, ByteView hash);

    Transport& m_transport;
    Step m_step = Step::Idle;
    Agreement m_agreement;
    Buffer m_hashInput;
};

}  // namespace kiv
