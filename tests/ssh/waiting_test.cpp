/*
 * Checks what a blocking call does while it waits: it dispatches the host's messages, returns when
 * its connection ends in whatever way, and copes with a host that calls back into the component. A
 * HostWindow posts itself a message before the call, so its action runs inside the wait, on the
 * same thread. ConnectionWindow tells whether the component still keeps its hidden window. The
 * last tests run in both modes and let the host wait inside an event.
 */
#include <array>
#include <string_view>

#include "support/component_test.h"
#include "support/scripted_server.h"

namespace kiv::test {
namespace {

// Returning FALSE ends the walk at the first match. The zeroed buffer reads as an empty name if
// the class can't be fetched.
BOOL CALLBACK KeepIfConnectionWindow(HWND window, LPARAM found) {
    std::array<char, 64> name{};
    GetClassNameA(window, name.data(), static_cast<int>(name.size()));
    if (std::string_view(name.data()) != "CkivWinSocketWindowClass") return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// A connection's socket and timers live and die with its window. Only this thread's windows are asked: a walk over
// the whole desktop breaks off when another process closes the window that it had reached.
HWND ConnectionWindow() {
    HWND found = nullptr;
    // The return value is of no use here, as it is FALSE also when the callback stops the walk on
    // a match.
    EnumThreadWindows(GetCurrentThreadId(), KeepIfConnectionWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// A window of the host's, whose messages the blocking wait must dispatch.
class HostWindow {
public:
    // The window already exists when this body runs, since it is made by its member initializer.
    // The pointer goes in before the procedure, which reads it without a check. The window keeps
    // this address, so the object must not be moved or copied.
    explicit HostWindow(std::function<void()> onMessage) : m_onMessage(std::move(onMessage)) {
        SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrA(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Procedure));
    }
    ~HostWindow() { DestroyWindow(m_window); }

    void Post() const { PostMessageA(m_window, WM_APP, 0, 0); }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != WM_APP) return DefWindowProcA(window, message, wParam, lParam);
        reinterpret_cast<HostWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA))->m_onMessage();
        return 0;
    }

    std::function<void()> m_onMessage;
    // A message-only window of the ready-made STATIC class, which spares the test a class of its
    // own.
    HWND m_window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
};

class BlockingCall : public ComponentTest {
protected:
    // The setting belongs to the component made by the base constructor; after a Renew it would
    // have to be made again.
    BlockingCall() { Set(&Sftp::put_Blocking, true); }
};

TEST_F(BlockingCall, FailsWhenTheConnectionEndsUnderIt) {
    const std::pair<std::string, std::function<HRESULT()>> operations[] = {
        {"MakeDir", [&] { return Call(&Sftp::MakeDir, "a"); }},
        {"RealPath", [&] { return Call(&Sftp::RealPath, "a"); }},
        {"GetAttributes", [&] { return Call(&Sftp::GetAttributes, "a"); }},
        {"ListAttributes", [&] { return Call(&Sftp::ListAttributes, "a"); }},
        {"GetFile", [&] { return Call(&Sftp::GetFile, Local("a"), "a"); }},
        {"PutFile", [&] { return Call(&Sftp::PutFile, Local("b").Write("b"), "b"); }},
        {"RemoteOpen", [&] { return Call(&Sftp::RemoteOpen, "a", 1); }},
    };
    // Takes the request and closes without a DISCONNECT message. One server plays this script for
    // all the connections of the loop.
    const Peer server = StartScriptedServer("login(); accept(); take_data(); close()");
    for (const auto& [name, operation] : operations) {
        Connect(server);
        EXPECT_EQ(operation(), Failure(Error::DisconnectedWhileBusy)) << name;
        EXPECT_EQ(Get(&Sftp::get_State), Disconnected) << name;
    }
}

TEST_F(BlockingCall, FailsHoweverTheConnectionEnds) {
    for (const std::string ending : {"send(1, 11, b'', b'')", "send(2, bad_mac=True)", "send(97, 0)", ""}) {
        // The short timeout is meant for the operation, so it is off while the connection is made.
        // With the empty ending the server sends nothing more after taking the request, and the
        // timeout bounds the wait.
        Set(&Sftp::put_Timeout, 0);
        Connect(StartScriptedServer("login(); accept(); take_data(); " + ending));
        Set(&Sftp::put_Timeout, 2);
        EXPECT_TRUE(FAILED(Call(&Sftp::GetAttributes, "a"))) << ending;
        EXPECT_NE(Get(&Sftp::get_LastError), 0) << ending;
        // The call may return before the state has settled, so messages are pumped until it has.
        EXPECT_TRUE(PumpUntil([&] { return Get(&Sftp::get_State) == Disconnected; })) << ending;
    }
}

TEST_F(BlockingCall, FailsWhenTheHostDisconnectsEvenIfItConnectsAgain) {
    const Peer healthy = StartPeer("openssh");
    Connect(StartScriptedServer("login(); accept()"));
    // The fixture's Connect disconnects first. When the outer call looks again, the state is
    // Connected but the connection is another one, so the state alone can't tell it that its
    // request is lost.
    const HostWindow window([&] { Connect(healthy); });
    window.Post();
    EXPECT_EQ(Call(&Sftp::MakeDir, "a"), Failure(Error::DisconnectedWhileBusy));
    EXPECT_EQ(Get(&Sftp::get_State), Connected);
}

TEST_F(BlockingCall, HandsAQuitMessageBackToTheHost) {
    // The pause makes the call wait long enough to come across the quit message, which must
    // neither end the call nor get lost.
    Connect(StartScriptedServer("login(); accept(); request = take_data(); pause(0.3); succeed(request)"));
    PostQuitMessage(42);
    EXPECT_EQ(Call(&Sftp::MakeDir, "a"), S_OK);
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) && message.message != WM_QUIT) DispatchMessageA(&message);
    EXPECT_EQ(message.message, UINT{WM_QUIT});
    EXPECT_EQ(message.wParam, 42U);
}

// A wait that slept between these messages would get through only one for each timer tick, and time out.
TEST_F(BlockingCall, NeverSleepsWhileAMessageIsWaitingAndConnectCanBeAborted) {
    constexpr int kMessages = 1000;
    // An empty script doesn't even send a version line, so Connect stays in its wait until it is
    // aborted.
    const Peer silent = StartScriptedServer("");
    AimAt(silent);
    Set(&Sftp::put_Timeout, 20);
    int handled = 0;
    const HostWindow window([&] {
        // Abort comes from the last of the messages, so AbortedByUser instead of a timeout proves
        // that all 1000 were dispatched in time.
        if (++handled == kMessages) m_sftp->Abort();
    });
    for (int count = 0; count < kMessages; ++count) window.Post();

    EXPECT_EQ(Call(&Sftp::Connect), Failure(Error::AbortedByUser));
    EXPECT_EQ(Get(&Sftp::get_State), Disconnected);
    EXPECT_FALSE(ConnectionWindow());
    EXPECT_THAT(MessagesSeenBy(silent), testing::IsEmpty());
}

TEST_F(BlockingCall, AConnectThatFailsAtOnceLeavesNothingBehind) {
    Connect();
    // Shows that the lookup finds a window when there is one; without this the check at the end
    // would prove little.
    ASSERT_TRUE(ConnectionWindow());
    Require(m_sftp->Disconnect());
    // A host name with an empty label is invalid and can't be looked up.
    EXPECT_TRUE(FAILED(Call(&Sftp::Connect, "no..such.invalid")));
    EXPECT_FALSE(ConnectionWindow());
}

TEST_F(BlockingCall, CompletesThoughEveryWindowOfTheHostIsAskedToClose) {
    Connect();
    // DefWindowProc answers WM_CLOSE by destroying the window, and the socket's notifications
    // would go with it, so the component's window has to ignore the message.
    SendMessageA(ConnectionWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(ConnectionWindow());
    EXPECT_EQ(Call(&Sftp::MakeDir, "a"), S_OK);
}

TEST_F(BlockingCall, KeepsTheModuleLoadedUntilItReturns) {
    Connect(StartScriptedServer("login(); accept()"));
    // Drops the test's reference and asks COM to unload idle modules with no delay, while the call
    // is still on the stack. If the module went now, the wait would return into code that is no
    // longer mapped.
    const HostWindow window([&] {
        m_sftp.Reset();
        CoFreeUnusedLibrariesEx(0, 0);
    });
    window.Post();
    EXPECT_EQ(Call(&Sftp::MakeDir, "a"), E_FAIL);
}

TEST_F(BlockingCall, CompletesInsideTheConnectedEvent) {
    // Starts as a failure, so that an event that isn't raised can't pass for success.
    HRESULT result = E_FAIL;
    m_events.Once("Connected", [&](const LiveEvent&) { result = Call(&Sftp::MakeDir, Remote("a")); });
    Connect();
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(Remote("a").Exists());
}

TEST_F(BlockingCall, IsRefusedWhileTheHostIsAskedAboutNewKeys) {
    // The second succeed() answers directory c, because the refused request for b is not sent. The
    // pause lets the first call return before the new key exchange begins.
    Connect(StartScriptedServer("login(); accept(); succeed(); pause(0.3); kex(); succeed()"));
    Set(&Sftp::put_Timeout, 10);
    HRESULT result = S_OK;
    // Set after Connect, so that the fingerprint of the first exchange doesn't use the handler up.
    m_events.Once("HostFingerprint", [&](const LiveEvent&) { result = Call(&Sftp::MakeDir, "b"); });
    ASSERT_EQ(Call(&Sftp::MakeDir, "a"), S_OK);
    ASSERT_TRUE(WaitFor("HostFingerprint"));
    EXPECT_EQ(result, Failure(Error::Busy));
    EXPECT_EQ(Call(&Sftp::MakeDir, "c"), S_OK);
}

class PumpingHost : public BothModesTest {};
KIV_IN_BOTH_MODES(PumpingHost);

// The server has shut its window, and the message that opens it again lies right behind the reply that raises Done.
TEST_P(PumpingHost, MayWaitInsideDoneForInputBehindTheCurrentReply) {
    // The INIT takes 9 bytes and the request for a one-letter directory 18: length 4, type 1, id
    // 4, name 4 + 1, attributes 4. That leaves nothing for the second request until the 93 is
    // read, which the wait inside Done has to bring about.
    Connect(StartScriptedServer("login(); accept(window=9 + 18); succeed(); send(93, 0, 1000); succeed()"));
    Set(&Sftp::put_Timeout, 10);
    Error inner = Error::Unrecognized;
    m_events.Once("Done", [&](const LiveEvent&) { inner = Run(&Sftp::MakeDir, "b"); });
    EXPECT_EQ(Call(&Sftp::MakeDir, "a"), S_OK);
    ASSERT_TRUE(WaitFor("Done"));
    EXPECT_EQ(inner, Error::None);
}

TEST_P(PumpingHost, GetsItsFileWithoutEverDeeperNesting) {
    const std::string content = RandomBytes(8000000);
    Set(&Sftp::put_BufferSize, 131072);
    Connect();
    int depth = 0;
    int deepest = 0;
    // While a handler pumps, further blocks may arrive and raise Progress again inside it; depth
    // counts the handlers on the stack at that moment. At 131072 bytes a block the file makes
    // about 61 of them.
    m_events.On("Progress", [&](const LiveEvent&) {
        deepest = std::max(deepest, ++depth);
        PumpFor(5ms);
        --depth;
    });
    EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), Remote("a").Write(content)), Error::None);
    EXPECT_TRUE(Holds(Local("a"), content));
    // One frame a block would reach 60. A host that seems to wait for a second or more is let a few frames deeper,
    // which a busy machine can bring about more than once.
    EXPECT_LE(deepest, 16);
}

}  // namespace
}  // namespace kiv::test
