// The message loop that a blocking call runs in place of the host's.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace kiv {

class MessagePump {
public:
    MessagePump() = default;
    MessagePump(const MessagePump&) = delete;
    MessagePump& operator=(const MessagePump&) = delete;
    ~MessagePump();

    // Waits for a message, then dispatches those of the connections and one other, so that traffic comes first and
    // the host's windows still work. Stops as soon as `finished` says so.
    void PumpMessagesOnce(const std::function<bool()>& finished);

private:
    bool DispatchOne(UINT first, UINT last);

    // Of a WM_QUIT that was meant for the host's loop. It is posted again when this one ends.
    std::optional<int> m_exitCode;
};

}  // namespace kiv
