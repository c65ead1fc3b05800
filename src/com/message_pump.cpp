#include "com/message_pump.h"

#include "ssh/window_socket.h"

namespace kiv {
namespace {

// A window on another thread can't wake this one.
constexpr DWORD kPollMilliseconds = 100;

// A fast transfer always has another notification waiting; timers and the host must still get their turn.
constexpr int kSocketMessagesPerPass = 64;

}  // namespace

MessagePump::~MessagePump() {
    if (m_exitCode) PostQuitMessage(*m_exitCode);
}

void MessagePump::PumpMessagesOnce(const std::function<bool()>& finished) {
    // Without MWMO_INPUTAVAILABLE this would sleep through a message that an earlier pass has seen and left.
    MsgWaitForMultipleObjectsEx(0, nullptr, kPollMilliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    for (int count = 0; count < kSocketMessagesPerPass && DispatchOne(WM_SOCKET_EVENT, WM_SOCKET_READ); ++count) {
        if (finished()) return;
    }
    if (!DispatchOne(WM_TIMER, WM_TIMER)) DispatchOne(0, 0);
}

bool MessagePump::DispatchOne(UINT first, UINT last) {
    MSG message{};
    if (!PeekMessageW(&message, nullptr, first, last, PM_REMOVE)) return false;
    if (message.message == WM_QUIT) {
        m_exitCode = static_cast<int>(message.wParam);
        return true;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

}  // namespace kiv
