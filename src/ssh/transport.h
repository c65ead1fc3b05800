// What the steps of one connection share.
#pragma once

#include "primitives/crypto_binding.h"
#include "primitives/life_guard.h"
#include "ssh/connection_owner.h"
#include "ssh/identification.h"
#include "ssh/packet.h"

namespace kiv {

// A step answers with the error that must end the connection. One that calls the host may find the connection gone,
// and then returns at once; so its caller asks a LifeGuard before it looks at the answer.
struct Transport {
    Transport(ConnectionOwner& connectionOwner, const Lifetime& connectionLifetime, Buffer& output)
        : owner(connectionOwner), lifetime(connectionLifetime), packet(crypto, output) {}

    ConnectionOwner& owner;
    ConnectionSettings& settings = owner.Settings();
    const Lifetime& lifetime;
    // Kept for the life of the connection, whatever library another object binds meanwhile.
    CryptoBinding crypto = CurrentCryptoBinding();
    Packet packet;
    ServerIdentification server;
    // The hash of the first key exchange.
    SecretBytes sessionId;
};

}  // namespace kiv
