// The choice of algorithms from the server's KEXINIT, and the offer that answers it (RFC 4253 section 7.1).
#pragma once

#include <memory>
#include <string_view>

#include "primitives/diffie_hellman.h"
#include "primitives/key.h"
#include "ssh/connection_owner.h"
#include "ssh/packet.h"

namespace kiv {

struct Agreement {
    // Each is null when the server lists nothing that we know.
    std::unique_ptr<cryptoDH> group;
    std::unique_ptr<cryptoKEX> hostKey;
    // Whether both directions have a cipher and a MAC. Otherwise the two below mean nothing.
    bool complete = false;
    Protection outgoing;
    Protection incoming;
};

// Whether the name is one whole element of a comma-separated list.
[[nodiscard]] bool ListContains(std::string_view list, std::string_view name);

// Takes, in each list, the first name of our own offer that the server knows, as the server will. Turns the
// compression setting off when the server cannot compress in both directions.
Agreement ParseServerKexInit(Buffer& message, const CryptoBinding& crypto, ConnectionSettings& settings,
                             uint32_t compatFlags);

// Writes what follows the message type. False when there are no random bytes for the cookie.
[[nodiscard]] bool WriteClientKexInit(Buffer& message, const CryptoBinding& crypto, const ConnectionSettings& settings,
                                      const Agreement& agreement);

}  // namespace kiv
