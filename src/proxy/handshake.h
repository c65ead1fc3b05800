// The conversation that makes a proxy open a tunnel: bytes in and bytes out, with no socket.
#pragma once

#include <string>

#include "primitives/buffer.h"
#include "primitives/com_bstr2.h"
#include "primitives/error.h"

namespace kiv {

// Where the tunnel shall lead, and who asks for it.
struct Tunnel {
    std::string host;
    uint16_t port = 0;
    CComBSTR2 login;
    CComBSTR2 password;
};

// Both calls append to `request` what is to be sent next. An error ends the attempt, and then nothing is sent.
class Handshake {
public:
    Handshake() = default;
    Handshake(const Handshake&) = delete;
    Handshake& operator=(const Handshake&) = delete;
    virtual ~Handshake() = default;

    [[nodiscard]] virtual Error Start(Buffer& request) = 0;
    // Takes from `reply` what it can use. What it leaves is incomplete or, once the tunnel is up, the server's.
    [[nodiscard]] virtual Error Continue(Buffer& reply, Buffer& request) = 0;
    [[nodiscard]] bool TunnelUp() const { return m_tunnelUp; }

protected:
    Error Succeed() {
        m_tunnelUp = true;
        return Error::None;
    }

private:
    bool m_tunnelUp = false;
};

}  // namespace kiv
