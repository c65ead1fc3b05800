// Plays the proxy's side of a handshake, without a socket.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proxy/handshake.h"

namespace kiv::test {

using Messages = std::vector<std::string>;
using HandshakeMaker = std::function<std::unique_ptr<Handshake>(Tunnel)>;

inline Tunnel TunnelTo(std::string host, std::wstring_view login = {}, std::wstring_view password = {}) {
    return {std::move(host), 22, CComBSTR2(login), CComBSTR2(password)};
}

struct Outcome {
    Error error = Error::None;
    Messages requests;
    // What is left for the SSH layer, if the tunnel came up.
    std::optional<std::string> handedOver;
};

inline Outcome ConverseInPieces(Handshake& handshake, const Messages& replies, size_t pieceSize) {
    Outcome outcome;
    Buffer input;
    Buffer request;
    const auto record = [&](Error error) {
        outcome.error = error;
        if (error == Error::None && !request.Empty()) outcome.requests.emplace_back(AsText(request.View()));
        request.Clear();
    };

    record(handshake.Start(request));
    for (const std::string_view reply : replies) {
        for (size_t at = 0; at < reply.size() && outcome.error == Error::None; at += pieceSize) {
            input.AppendText(reply.substr(at, pieceSize));
            if (!handshake.TunnelUp()) record(handshake.Continue(input, request));
        }
    }
    if (handshake.TunnelUp()) outcome.handedOver = AsText(input.View());
    return outcome;
}

// Whatever the replies are, it must make no difference whether each comes whole or byte by byte.
inline Outcome Converse(const HandshakeMaker& make, const Tunnel& tunnel, const Messages& replies = {}) {
    Outcome whole = ConverseInPieces(*make(tunnel), replies, Buffer::kMaxReservation);
    const Outcome bytewise = ConverseInPieces(*make(tunnel), replies, 1);
    EXPECT_EQ(bytewise.error, whole.error);
    EXPECT_EQ(bytewise.requests, whole.requests);
    EXPECT_EQ(bytewise.handedOver, whole.handedOver);
    return whole;
}

}  // namespace kiv::test
