/*
 * Tests the window-driven socket over a real loopback connection. A Probe is the end under test
 * and logs its notifications; m_peer is a plain socket at the other end, which the test reads and
 * writes directly. Notifications reach the Probe while the test pumps messages, so what is posted
 * or sent beforehand queues up in a known order. Timer and close events are posted by hand, which
 * needs no real timer and no broken connection.
 */
#include "ssh/window_socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "support/host.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;

// Keeps what it receives, and writes its other notifications down.
class Probe : public CkivWinSocket {
public:
    using CkivWinSocket::AllowNesting;
    using CkivWinSocket::OpenSocket;
    using CkivWinSocket::Send;
    using CkivWinSocket::Socket;

    std::string received;
    std::vector<std::string> log;
    std::function<void()> inTimer = [] {};

private:
    void OnReceive(Error /*error*/) override {
        // Takes at most 1000 bytes a time, so larger input depends on the socket notifying again
        // for the rest.
        std::array<uint8_t, 1000> room{};
        received += AsText(std::span(room).first(Receive(room)));
    }
    void OnConnect(Error /*error*/) override { log.emplace_back("connect"); }
    void OnClose(Error error) override {
        // The count of bytes received so far lets a test see whether the close overtook any data.
        log.push_back("close " + std::to_string(int(error)) + " after " + std::to_string(received.size()));
    }
    void OnUserMessage() override { log.emplace_back("user"); }
    void OnTimer(unsigned id) override {
        log.push_back("timer " + std::to_string(id));
        // A copy, because the action may delete this object.
        const auto action = inTimer;
        action();
    }
};

class WindowSocket : public testing::Test {
protected:
    // Binds to port 0, for which the system picks a free port, and getsockname reads that port
    // back for the connect. The system finishes the handshake through the listener's backlog, so
    // accept can block on this same thread though nothing is being pumped.
    void SetUp() override {
        sockaddr_in address{AF_INET};
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto* name = reinterpret_cast<sockaddr*>(&address);
        int size = sizeof address;
        const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_TRUE(bind(listener, name, size) == 0 && listen(listener, 1) == 0);
        getsockname(listener, name, &size);

        ASSERT_EQ(m_probe->OpenSocket(AF_INET), Error::None);
        connect(m_probe->Socket(), name, size);
        m_peer = accept(listener, nullptr, nullptr);
        closesocket(listener);
        u_long nonBlocking = 1;
        ioctlsocket(m_peer, FIONBIO, &nonBlocking);
        // The connect notification has to be in the log before it is cleared, or it would turn up
        // in the middle of a test.
        ASSERT_TRUE(PumpUntil([&] { return !m_probe->log.empty(); }));
        m_probe->log.clear();
    }
    void TearDown() override { closesocket(m_peer); }

    void PeerSends(std::string_view bytes) const {
        // The peer's socket doesn't block, so a send could take just a part; the check makes sure
        // that all of it went.
        ASSERT_EQ(send(m_peer, bytes.data(), int(bytes.size()), 0), int(bytes.size()));
    }
    // Takes what has arrived, without waiting, until recv reports an error or the end, and returns
    // everything received since the start of the test.
    const std::string& PeerHas() {
        std::array<char, 65536> room{};
        for (int count = 0; (count = recv(m_peer, room.data(), int(room.size()), 0)) > 0;) {
            m_atPeer.append(room.data(), count);
        }
        return m_atPeer;
    }
    void PostTimer(unsigned id) { PostMessageA(m_probe->Window(), WM_TIMER, id, 0); }
    void PostCloseEvent(int error) {
        PostMessageA(m_probe->Window(), WM_SOCKET_EVENT, 0, WSAMAKESELECTREPLY(FD_CLOSE, error));
    }

    std::unique_ptr<Probe> m_probe = std::make_unique<Probe>();
    SOCKET m_peer = INVALID_SOCKET;
    std::string m_atPeer;
};

TEST_F(WindowSocket, WhatTheSocketRefusesGoesOutLaterAndInOrder) {
    const std::string bytes = RandomBytes(9000000);
    // Nobody reads at the peer during this loop, so its 90 pieces exceed what the system buffers
    // take and the rest must wait in the object. Reading starts inside PumpUntil.
    for (size_t start = 0; start < bytes.size(); start += 100000) m_probe->Send(AsBytes(bytes).subspan(start, 100000));
    ASSERT_TRUE(PumpUntil([&] { return PeerHas().size() >= bytes.size(); }));
    EXPECT_TRUE(SameBytes(m_atPeer, bytes));
}

TEST_F(WindowSocket, LiftingTheRateLimitReleasesWhatItHeldBack) {
    const std::string bytes = RandomBytes(20000);
    m_probe->SetRateLimit(100);
    m_probe->Send(AsBytes(bytes));
    PeerSends(bytes);
    ASSERT_TRUE(PumpUntil([&] { return PeerHas().size() >= 30 && m_probe->received.size() >= 30; }));
    // At a rate of 100 both directions together stay below 10000 bytes, while 40000 would have
    // come through without a limit.
    EXPECT_LT(m_atPeer.size() + m_probe->received.size(), bytes.size() / 2);

    // A negative rate counts as none. The three bytes sent afterwards must still come behind the
    // 20000 that were held back.
    m_probe->SetRateLimit(-50);
    m_probe->Send(AsBytes("end"));
    ASSERT_TRUE(PumpUntil([&] { return PeerHas().size() > bytes.size() && m_probe->received.size() == bytes.size(); }));
    EXPECT_TRUE(SameBytes(m_atPeer, bytes + "end"));
    EXPECT_TRUE(SameBytes(m_probe->received, bytes));
}

// The limit leaves input unread and a long output queue behind when the close event is handled.
// The close may be reported after the 5000 bytes are in, with the code 10053, WSAECONNABORTED,
// that it was posted with.
TEST_F(WindowSocket, TheCloseComesAfterTheLastByteAndKeepsItsCode) {
    m_probe->SetRateLimit(10000);
    m_probe->Send(Bytes(1000000));
    PeerSends(std::string(5000, 'x'));
    PostCloseEvent(WSAECONNABORTED);
    ASSERT_TRUE(PumpUntil([&] { return !m_probe->log.empty(); }));
    EXPECT_EQ(m_probe->log.front(), "close 10053 after 5000");
}

TEST_F(WindowSocket, DeferredNotificationsAreReplayedOnceAndNothingOvertakesThem) {
    EXPECT_FALSE(m_probe->DeferEvents(true));
    // Four timer messages shrink to one for each id, in the order of their first arrival, while
    // the user message isn't deferred at all.
    for (const unsigned id : {1, 2, 1, 1}) PostTimer(id);
    m_probe->PostUserMessage();
    PumpWaiting();
    EXPECT_THAT(m_probe->log, ElementsAre("user"));

    // Posted while events are still deferred but not yet pumped, so it lies in the queue when the
    // replay begins. It must still come after timers 1 and 2.
    PostTimer(3);
    EXPECT_TRUE(m_probe->DeferEvents(false));
    PumpWaiting();
    EXPECT_THAT(m_probe->log, ElementsAre("user", "timer 1", "timer 2", "timer 3"));
}

// The replay of the first timer deletes the object, so the second has to be dropped with it;
// running the action again would go through an empty m_probe. The bytes given to Send just before
// must outlive their sender.
TEST_F(WindowSocket, AHandlerMayDeleteTheObjectAndItsLastBytesStillGoOut) {
    m_probe->inTimer = [&] {
        m_probe->Send(AsBytes("last words"));
        m_probe.reset();
    };
    m_probe->DeferEvents(true);
    PostTimer(1);
    PostTimer(2);
    PumpWaiting();
    m_probe->DeferEvents(false);
    EXPECT_TRUE(PumpUntil([&] { return PeerHas() == "last words"; }));
}

// An exception must not escape through a window procedure. It turns into a close with code 8, and
// the timer behind it is no longer delivered.
TEST_F(WindowSocket, AnExceptionEndsTheConnectionAndNotTheHost) {
    m_probe->inTimer = [] { throw std::bad_alloc(); };
    PostTimer(1);
    PostTimer(2);
    PumpWaiting();
    EXPECT_THAT(m_probe->log, ElementsAre("timer 1", "close 8 after 0"));
}

TEST_F(WindowSocket, AHandlerThatWaitsIsServedAtAnyDepth) {
    constexpr size_t kDepth = 20;
    // It either says that it waits, or a second tick shows it.
    for (const bool saysSo : {true, false}) {
        // Each tick runs this action again inside the pumping of the one before, until the log
        // holds 20 entries. On the way back every level finds the full depth reached, so none was
        // left waiting.
        const auto wait = [&] {
            if (saysSo) m_probe->AllowNesting();
            for (int ticks = saysSo ? 1 : 2; ticks > 0 && m_probe->log.size() < kDepth; --ticks) {
                PostTimer(1);
                PumpWaiting();
            }
            EXPECT_EQ(m_probe->log.size(), kDepth) << saysSo;
        };
        m_probe->log.clear();
        m_probe->inTimer = wait;
        wait();
    }
}

TEST_F(WindowSocket, CleanupUnregistersTheWindowClass) {
    WNDCLASSA windowClass{};
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "CkivWinSocketWindowClass", &windowClass));
    // Windows doesn't unregister a class that still has a window, so the object goes first.
    m_probe.reset();
    CkivWinSocket::ModuleCleanup();
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "CkivWinSocketWindowClass", &windowClass));
}

}  // namespace
}  // namespace kiv::test
