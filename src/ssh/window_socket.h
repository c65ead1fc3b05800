// A non-blocking TCP socket whose notifications and timers arrive as messages of a hidden window.
#pragma once

#include <winsock2.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "primitives/buffer.h"
#include "primitives/error.h"
#include "primitives/life_guard.h"
#include "ssh/rate_limit.h"

namespace kiv {

constexpr UINT WM_SOCKET_EVENT = WM_USER + 1;
constexpr UINT WM_SOCKET_REPLAY = WM_USER + 2;
constexpr UINT WM_SOCKET_READ = WM_USER + 3;
constexpr UINT WM_SOCKET_USER = WM_USER + 4;

struct LocalHost {
    std::string name;
    std::string address;
};

// Takes a dotted address or a name. Windows Sockets must have been started.
std::optional<in_addr> ResolveIPv4(const std::string& host);

// Lives on the thread that made it. Any handler may delete the object, and may be entered again while it runs,
// because the host can pump messages inside an event. No public member calls a handler that reaches the host.
class CkivWinSocket {
public:
    CkivWinSocket();
    CkivWinSocket(const CkivWinSocket&) = delete;
    CkivWinSocket& operator=(const CkivWinSocket&) = delete;
    virtual ~CkivWinSocket();

    static LocalHost LookUpLocalHost();
    // Undoes the process-wide set-up, if there was any. For the moment when the module is unloaded.
    static void ModuleCleanup();

    [[nodiscard]] HWND Window() const { return m_hWnd; }
    void SetTimer(unsigned seconds, unsigned id);
    void KillTimer(unsigned id);
    // For each direction. Less than 10 means no limit.
    void SetRateLimit(int32_t bytesPerSecond);
    [[nodiscard]] bool PassesInASecond(size_t byteCount) const { return m_sendBudget.PassesInASecond(byteCount); }
    // Holds notifications and timer ticks back, or lets them through again. Returns the previous setting.
    bool DeferEvents(bool defer);
    bool PostUserMessage();
    // Sends now what would otherwise go out at the end of the notification being handled.
    void FlushOutput();

protected:
    // A call is no promise that there is something to read.
    virtual void OnReceive(Error /*error*/) {}
    // The socket is writable and the backlog is empty.
    virtual void OnSend(Error /*error*/) {}
    virtual void OnAccept(Error /*error*/) {}
    virtual void OnConnect(Error /*error*/) {}
    // Comes after OnReceive has been offered all that the peer sent.
    virtual void OnClose(Error /*error*/) {}
    virtual void OnTimer(unsigned /*id*/) {}
    virtual void OnUserMessage() {}
    // Bytes went into or out of the socket. Must not reach the host.
    virtual void OnTraffic() {}

    // Makes the socket and selects its notifications. The caller connects it.
    [[nodiscard]] Error OpenSocket(int family);
    [[nodiscard]] SOCKET Socket() const { return m_hSocket; }
    [[nodiscard]] const Lifetime& Life() const { return m_lifetime; }

    // Takes all the bytes: what the socket or the rate limit refuses waits in the backlog.
    void Send(ByteView bytes);
    // For a caller that encodes straight into the backlog, and then calls SendSoon.
    [[nodiscard]] Buffer& SendBacklog() { return m_sendBacklog; }
    // Inside a notification the bytes wait for its end, so that one send carries them all.
    void SendSoon();
    // Zero when there is nothing to be had now. The end of the stream and errors arrive as OnClose.
    [[nodiscard]] virtual size_t Receive(std::span<uint8_t> room);

    // Asks for another OnReceive.
    void PostRead();
    // Asks for OnClose with this code. No other handler is called after this.
    void PostClose(Error error);
    [[nodiscard]] bool ClosePosted() const { return m_closePosted; }
    // The caller is going to wait for notifications, so they must be delivered however deep they are nested.
    void AllowNesting();

private:
    struct Notification {
        UINT message = 0;
        // The socket event or the timer.
        unsigned id = 0;
        Error error = Error::None;

        bool operator==(const Notification&) const = default;
    };
    class Frame;

    // A host that pumps messages in every Progress event would otherwise nest one frame deeper with each block.
    static constexpr unsigned kMaxNesting = 4;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void StartPlatform();
    void CreateNotifyWindow();
    void PostEvent(unsigned event, Error error);
    void PostReplay();

    void Accept(const Notification& notification);
    void Enqueue(const Notification& notification);
    void Deliver(const Notification& notification);
    void HandleEvent(unsigned event, Error error);
    void HandleWritable(Error error);
    void HandleClose(Error error);
    void HandleRateTick();

    Lifetime m_lifetime;
    HWND m_hWnd = nullptr;
    SOCKET m_hSocket = INVALID_SOCKET;

    std::vector<Notification> m_deferred;
    bool m_deferEvents = false;
    unsigned m_depth = 0;
    unsigned m_depthLimit = kMaxNesting;
    // A tick has come since a handler last returned.
    bool m_stalled = false;

    RateLimit m_sendBudget;
    RateLimit m_recvBudget;
    // Whether the rate timer runs.
    bool m_throttle = false;
    bool m_readPending = false;

    Buffer m_sendBacklog;
    bool m_canSend = true;
    uint64_t m_receivedBytes = 0;

    std::optional<Error> m_closePending;
    bool m_closePosted = false;
};

}  // namespace kiv
