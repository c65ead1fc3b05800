// Holds back a connection's notifications for the length of a scope, or lets them through.
#pragma once

#include <memory>

#include "ssh/window_socket.h"

namespace kiv {

// The connection may be null, and may be gone or replaced by the time the scope ends.
class EventDeferral {
public:
    EventDeferral(const std::shared_ptr<CkivWinSocket>& socket, bool defer)
        : m_socket(socket), m_previous(socket && socket->DeferEvents(defer)) {}
    EventDeferral(const EventDeferral&) = delete;
    EventDeferral& operator=(const EventDeferral&) = delete;
    ~EventDeferral() {
        if (const auto socket = m_socket.lock()) socket->DeferEvents(m_previous);
    }

private:
    std::weak_ptr<CkivWinSocket> m_socket;
    bool m_previous;
};

}  // namespace kiv
