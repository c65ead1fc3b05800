#include "ssh/window_socket.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "automation/module.h"

namespace kiv {
namespace {

constexpr const char* kWindowClass = "CkivWinSocketWindowClass";
constexpr const char* kWindowName = "CkivWinSocketWindow";
constexpr WORD kWinsockVersion = MAKEWORD(2, 0);
constexpr unsigned kRateTimer = 99;
constexpr unsigned kMillisecondsPerSecond = 1000;
constexpr size_t kMaxHostName = 256;

std::mutex g_csGlobal;
bool g_winsockStarted = false;
bool g_classRegistered = false;

Error LastSocketError() {
    return static_cast<Error>(WSAGetLastError());
}

}  // namespace

std::optional<in_addr> ResolveIPv4(const std::string& host) {
    in_addr address{};
    address.s_addr = inet_addr(host.c_str());
    if (address.s_addr != INADDR_NONE) return address;

    const hostent* entry = gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addr_list[0] == nullptr) return {};
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    if (address.s_addr == INADDR_NONE) return {};
    return address;
}

// Counts one running handler, for as long as there is an object to count it in.
class CkivWinSocket::Frame {
public:
    explicit Frame(CkivWinSocket& socket) : m_socket(socket), m_guard(socket.m_lifetime) { ++socket.m_depth; }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    ~Frame() {
        if (!m_guard.Alive()) return;
        --m_socket.m_depth;
        m_socket.m_depthLimit = std::min(m_socket.m_depthLimit, m_socket.m_depth + kMaxNesting);
        m_socket.m_stalled = false;
        m_socket.FlushOutput();
    }

private:
    CkivWinSocket& m_socket;
    LifeGuard m_guard;
};

CkivWinSocket::CkivWinSocket() {
    StartPlatform();
    CreateNotifyWindow();
}

CkivWinSocket::~CkivWinSocket() {
    if (m_hSocket != INVALID_SOCKET) {
        // The notification that would have sent these bytes at its end may be the one that deletes the object.
        FlushOutput();
        closesocket(m_hSocket);
    }
    if (m_hWnd == nullptr) return;
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
}

void CkivWinSocket::StartPlatform() {
    const std::lock_guard lock(g_csGlobal);
    if (!g_winsockStarted) {
        WSADATA data{};
        g_winsockStarted = WSAStartup(kWinsockVersion, &data) == 0;
    }
    if (!g_classRegistered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.cbWndExtra = sizeof(LONG);
        windowClass.hInstance = ThisModule();
        windowClass.lpszClassName = kWindowClass;
        g_classRegistered = RegisterClassA(&windowClass) != 0;
    }
}

// Takes no lock: no other thread is in the module now.
void CkivWinSocket::ModuleCleanup() {
    // A class outlives the DLL that registered it, and the next load would inherit a window procedure in freed code.
    if (std::exchange(g_classRegistered, false)) UnregisterClassA(kWindowClass, ThisModule());
    if (std::exchange(g_winsockStarted, false)) WSACleanup();
}

LocalHost CkivWinSocket::LookUpLocalHost() {
    StartPlatform();
    const std::lock_guard lock(g_csGlobal);
    std::array<char, kMaxHostName> name{};
    if (gethostname(name.data(), static_cast<int>(name.size())) != 0) return {};

    const auto address = ResolveIPv4(name.data());
    return {name.data(), address ? inet_ntoa(*address) : ""};
}

void CkivWinSocket::CreateNotifyWindow() {
    m_hWnd =
        CreateWindowExA(0, kWindowClass, kWindowName, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, ThisModule(), nullptr);
    if (m_hWnd != nullptr) SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Error CkivWinSocket::OpenSocket(int family) {
    if (m_hWnd == nullptr) return Error::OutOfMemory;
    m_hSocket = socket(family, SOCK_STREAM, 0);
    if (m_hSocket == INVALID_SOCKET) return LastSocketError();

    // Output is already gathered into few sends, so Nagle's algorithm could only delay a request.
    const BOOL noDelay = TRUE;
    setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    if (WSAAsyncSelect(m_hSocket, m_hWnd, WM_SOCKET_EVENT, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) != 0) {
        return LastSocketError();
    }
    return Error::None;
}

void CkivWinSocket::SetTimer(unsigned seconds, unsigned id) {
    if (m_hWnd != nullptr) ::SetTimer(m_hWnd, id, seconds * kMillisecondsPerSecond, nullptr);
}

void CkivWinSocket::KillTimer(unsigned id) {
    if (m_hWnd != nullptr) ::KillTimer(m_hWnd, id);
}

// When the limit is lifted, one more tick releases what was waiting for it and then stops the timer.
void CkivWinSocket::SetRateLimit(int32_t bytesPerSecond) {
    m_sendBudget.Set(bytesPerSecond);
    m_recvBudget.Set(bytesPerSecond);
    if (m_throttle || !m_sendBudget.Limited() || m_hWnd == nullptr) return;
    m_throttle = ::SetTimer(m_hWnd, kRateTimer, kMillisecondsPerSecond / RateLimit::kTicksPerSecond, nullptr) != 0;
}

bool CkivWinSocket::DeferEvents(bool defer) {
    const bool previous = std::exchange(m_deferEvents, defer);
    PostReplay();
    return previous;
}

void CkivWinSocket::AllowNesting() {
    m_depthLimit = m_depth + kMaxNesting;
    PostReplay();
}

void CkivWinSocket::PostReplay() {
    if (!m_deferEvents && !m_deferred.empty()) PostMessageA(m_hWnd, WM_SOCKET_REPLAY, 0, 0);
}

bool CkivWinSocket::PostUserMessage() {
    return PostMessageA(m_hWnd, WM_SOCKET_USER, 0, 0) != FALSE;
}

void CkivWinSocket::PostRead() {
    PostMessageA(m_hWnd, WM_SOCKET_READ, 0, 0);
}

void CkivWinSocket::PostEvent(unsigned event, Error error) {
    PostMessageA(m_hWnd, WM_SOCKET_EVENT, 0, WSAMAKESELECTREPLY(event, static_cast<int32_t>(error)));
}

void CkivWinSocket::PostClose(Error error) {
    if (std::exchange(m_closePosted, true)) return;
    FlushOutput();
    m_closePending = error;
    PostEvent(FD_CLOSE, error);
}

void CkivWinSocket::Send(ByteView bytes) {
    m_sendBacklog.Append(bytes);
    SendSoon();
}

void CkivWinSocket::SendSoon() {
    if (m_sendBacklog.Refused()) return PostClose(Error::OutOfMemory);
    if (m_depth == 0) FlushOutput();
}

void CkivWinSocket::FlushOutput() {
    // Writing to a peer that has closed provokes a reset, which would wipe out its last bytes before they are read.
    if (m_closePending) return;
    // FD_WRITE comes only after a send that was refused, so a short send is followed by another.
    while (m_canSend && !m_sendBacklog.Empty() && !m_sendBudget.Spent()) {
        const auto count = static_cast<int>(m_sendBudget.Allowance(m_sendBacklog.Available()));
        const int sent = send(m_hSocket, reinterpret_cast<const char*>(m_sendBacklog.Data()), count, 0);
        if (sent == SOCKET_ERROR) {
            m_canSend = false;
            if (WSAGetLastError() != WSAEWOULDBLOCK) PostEvent(FD_CLOSE, LastSocketError());
            return;
        }
        m_sendBacklog.Skip(static_cast<size_t>(sent));
        m_sendBudget.Spend(static_cast<size_t>(sent));
        OnTraffic();
    }
}

// What the rate limit does not admit stays in the socket, where it also slows the sender down.
size_t CkivWinSocket::Receive(std::span<uint8_t> room) {
    m_readPending = m_recvBudget.Spent();
    if (m_readPending) return 0;

    const auto count = static_cast<int>(m_recvBudget.Allowance(room.size()));
    const int result = recv(m_hSocket, reinterpret_cast<char*>(room.data()), count, 0);
    if (result <= 0) return 0;
    const auto received = static_cast<size_t>(result);
    m_recvBudget.Spend(received);
    m_receivedBytes += received;
    OnTraffic();
    return received;
}

LRESULT CALLBACK CkivWinSocket::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Whoever wants a program to end may send this to all its windows. Without ours, not even a time-out would arrive.
    if (message == WM_CLOSE) return 0;
    const bool ours = message == WM_TIMER || (message >= WM_SOCKET_EVENT && message <= WM_SOCKET_USER);
    auto* socket = ours ? reinterpret_cast<CkivWinSocket*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
    if (socket == nullptr) return DefWindowProcA(window, message, wParam, lParam);

    Notification notification{message};
    if (message == WM_TIMER) notification.id = static_cast<unsigned>(wParam);
    if (message == WM_SOCKET_EVENT) {
        notification.id = WSAGETSELECTEVENT(lParam);
        notification.error = static_cast<Error>(WSAGETSELECTERROR(lParam));
    }

    const LifeGuard guard(socket->m_lifetime);
    try {
        socket->Accept(notification);
    } catch (...) {
        if (guard.Alive()) socket->PostClose(Error::OutOfMemory);
    }
    return message == WM_SOCKET_READ ? 0 : 1;
}

// Everything passes through the queue, so that nothing overtakes what was held back.
void CkivWinSocket::Accept(const Notification& notification) {
    const LifeGuard guard(m_lifetime);
    if (notification.message == WM_SOCKET_USER) {
        Deliver(notification);
    } else if (notification.message != WM_SOCKET_REPLAY) {
        Enqueue(notification);
    }
    while (guard.Alive() && !m_deferred.empty() && !m_deferEvents && m_depth < m_depthLimit) {
        const Notification next = m_deferred.front();
        m_deferred.erase(m_deferred.begin());
        Deliver(next);
    }
}

void CkivWinSocket::Enqueue(const Notification& notification) {
    // A repetition says nothing new, and dropping it keeps the queue short however long the host takes.
    if (std::ranges::find(m_deferred, notification) == m_deferred.end()) m_deferred.push_back(notification);
    // Two of the owner's ticks with no handler returning in between: the host is not passing through but waiting.
    const bool ownersTick = notification.message == WM_TIMER && notification.id != kRateTimer;
    if (ownersTick && std::exchange(m_stalled, true)) m_depthLimit = m_depth + kMaxNesting;
}

void CkivWinSocket::Deliver(const Notification& notification) {
    const Frame frame(*this);
    if (m_closePosted) {
        if (notification.message == WM_SOCKET_EVENT && notification.id == FD_CLOSE) HandleClose(notification.error);
        return;
    }
    switch (notification.message) {
        case WM_SOCKET_EVENT: return HandleEvent(notification.id, notification.error);
        case WM_SOCKET_READ: return OnReceive(Error::None);
        case WM_SOCKET_USER: return OnUserMessage();
        default: return notification.id == kRateTimer ? HandleRateTick() : OnTimer(notification.id);
    }
}

void CkivWinSocket::HandleEvent(unsigned event, Error error) {
    switch (event) {
        case FD_READ:
        case FD_OOB: return OnReceive(error);
        case FD_WRITE: return HandleWritable(error);
        case FD_ACCEPT: return OnAccept(error);
        case FD_CONNECT: return OnConnect(error);
        case FD_CLOSE: return HandleClose(error);
        default: return;
    }
}

void CkivWinSocket::HandleWritable(Error error) {
    m_canSend = true;
    FlushOutput();
    if (m_sendBacklog.Empty()) OnSend(error);
}

// The close can be announced while the peer's last words, often the reason for it, are still in the socket.
void CkivWinSocket::HandleClose(Error error) {
    const Error reason = m_closePending.value_or(error);
    m_closePending = reason;

    const LifeGuard guard(m_lifetime);
    while (!m_closePosted) {
        if (m_recvBudget.Spent()) return;  // The next tick comes back here.
        const uint64_t before = m_receivedBytes;
        OnReceive(Error::None);
        // A close that the handler posted has a reason of its own, and is on its way.
        if (!guard.Alive() || m_closePosted) return;
        if (m_receivedBytes == before) break;
    }
    OnClose(reason);
}

void CkivWinSocket::HandleRateTick() {
    m_sendBudget.Tick();
    m_recvBudget.Tick();
    if (!m_sendBudget.Limited()) {
        m_throttle = false;
        KillTimer(kRateTimer);
    }
    if (m_closePending) return HandleClose(*m_closePending);
    if (m_canSend && !m_sendBacklog.Empty()) Enqueue({WM_SOCKET_EVENT, FD_WRITE});
    if (m_readPending) Enqueue({WM_SOCKET_EVENT, FD_READ});
}

}  // namespace kiv
