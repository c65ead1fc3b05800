// The handshakes of SOCKS4, SOCKS4a and SOCKS5 (RFC 1928 and RFC 1929).
#pragma once

#include <memory>

#include "proxy/handshake.h"

namespace kiv {

// SOCKS4 can't carry a name, so the caller resolves it. The address is in host byte order.
std::unique_ptr<Handshake> MakeSocks4Handshake(Tunnel tunnel, uint32_t address);
std::unique_ptr<Handshake> MakeSocks4aHandshake(Tunnel tunnel);
std::unique_ptr<Handshake> MakeSocks5Handshake(Tunnel tunnel);

}  // namespace kiv
