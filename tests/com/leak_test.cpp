// KIV_LEAK_ROUNDS=1000 makes this a long run.
#include <cstdlib>

#include "checked/live_blocks.h"
#include "support/component_test.h"

// MinGW's headers lack it.
extern "C" void __cdecl SetOaNoCache();

namespace kiv::test {
namespace {

// Wine's GetProcessHandleCount always says 0.
size_t CountHandles() {
    // Handle values are multiples of 4, so this probes 4, 8 and so on up to 0x3FFC, 4095 values in
    // all. A handle above that range is not counted.
    constexpr uintptr_t kStep = 4;
    constexpr uintptr_t kHighest = 0x4000;
    size_t count = 0;
    for (uintptr_t value = kStep; value < kHighest; value += kStep) {
        DWORD flags = 0;
        // The call fails for a value that is no open handle, which makes it a test for existence.
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

size_t CountWindowsOnce() {
    size_t count = 0;
    // A null parent walks the top-level windows; message-only windows are not among those and need
    // a walk of their own.
    for (const HWND parent : {HWND{}, HWND_MESSAGE}) {
        for (HWND window = nullptr; (window = FindWindowExW(parent, window, nullptr, nullptr)) != nullptr;) {
            // Windows of other threads and programs come and go at any time, so they are left out.
            if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) ++count;
        }
    }
    return count;
}

// A walk breaks off early when another process closes the window that it had reached, so two must agree.
size_t CountWindows() {
    for (size_t count = CountWindowsOnce();;) {
        const size_t again = CountWindowsOnce();
        if (again == count) return count;
        count = again;
    }
}

// Strings and arrays of Automation live here, not in the DLL's own heap.
size_t CountSystemHeapBlocks() {
    size_t count = 0;
    // HeapWalk starts at the zeroed entry and uses it to remember its place, so the entry must not
    // be changed between calls.
    for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(GetProcessHeap(), &entry);) {
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++count;
    }
    return count;
}

// Constructing one takes the measurement: the initializers run in the order of the members. Two of
// them, taken before and after the same work, can be compared member by member.
struct Usage {
    size_t handles = CountHandles();
    size_t windows = CountWindows();
    size_t ownBlocks = LiveHeapBlocksOfDll();
    size_t systemBlocks = CountSystemHeapBlocks();
    size_t temporaryFiles = TemporaryFolder().Names().size();
};

class Leaks : public ComponentTest {
protected:
    Leaks() {
        // Or a freed string would stay in a cache and count as live.
        SetOaNoCache();
        // m_content is ready here, because members are initialized before the body of the
        // constructor runs.
        Local("source").Write(m_content);
        Remote("tree/source").Write(m_content);
    }

    // One whole life of a component. The round number picks the variant: blocking or not by 2,
    // compression 0 to 2 by 3, and the ending by 5. Round 7, for example, runs without blocking,
    // with compression 1 and ending 2. Transfer comes first because later steps read the remote
    // file "copy" that it makes.
    void PlayRound(int round) {
        Renew();
        Set(&Sftp::put_Blocking, round % 2 == 0);
        Set(&Sftp::put_Compression, round % 3);
        Connect(m_server);
        Transfer();
        Fail();
        End(round);
        m_sftp.Reset();
        m_events.Clear();
    }

    // The number of cases in End. That many rounds in a row play each ending once.
    static constexpr int kEndings = 5;

private:
    void Transfer() {
        EXPECT_EQ(Run(&Sftp::PutFile, Local("source"), "copy"), Error::None);
        EXPECT_EQ(Run(&Sftp::GetFile, Local("copy"), "copy"), Error::None);
        EXPECT_TRUE(Holds(Local("copy"), m_content));
        EXPECT_EQ(Run(&Sftp::PutData, "abc", "data"), Error::None);
        EXPECT_EQ(Run(&Sftp::GetData, "data"), Error::None);
        EXPECT_EQ(Run(&Sftp::ListAttributes, "."), Error::None);
        EXPECT_EQ(Run(&Sftp::GetFiles, Local("tree"), "tree"), Error::None);
    }

    void Fail() {
        EXPECT_EQ(Run(&Sftp::GetData, "missing"), Error::ServerError);
        EXPECT_EQ(Run(&Sftp::PutData, "abc", "missing/data"), Error::ServerError);
        // Aborts from inside the component's own event, while the transfer is under way.
        m_events.Once("Progress", [&](auto&) { m_sftp->Abort(); });
        EXPECT_EQ(Run(&Sftp::GetData, "copy"), Error::MethodAborted);
    }

    void End(int round) {
        switch (round % kEndings) {
            case 0: break;
            // The server's rule makes it exit when this file is opened, so the connection breaks
            // in the middle of the operation.
            case 1: EXPECT_EQ(Run(&Sftp::PutData, "abc", "fatal"), Error::DisconnectedWhileBusy); break;
            case 2:
                Require(m_sftp->Disconnect());
                Set(&Sftp::put_Password, "wrong");
                EXPECT_EQ(TryConnect(), Error::LoginRejected);
                break;
            case 3: ReleaseInMidTransfer([&] { return Call(&Sftp::GetData, "copy"); }); break;
            default: ReleaseInMidTransfer([&] { return Call(&Sftp::GetFiles, Local("tree"), "tree"); });
        }
    }

    // Leaves the transfer running; the release itself is the Reset in PlayRound that follows.
    // Without blocking, `start` returns before the transfer is done, and the log is cleared first
    // so that WaitFor cannot be satisfied by the Progress of an earlier transfer.
    void ReleaseInMidTransfer(const std::function<HRESULT()>& start) {
        Set(&Sftp::put_Blocking, false);
        m_events.Clear();
        Require(start());
        EXPECT_TRUE(WaitFor("Progress"));
    }

    const std::string m_content = RandomBytes(100'000);
    const Peer m_server = StartFilteredServer("OPEN:fatal exit");
};

TEST_F(Leaks, NothingIsLeftAfterManyLives) {
    const char* setting = std::getenv("KIV_LEAK_ROUNDS");
    // By default 15 rounds, enough to pair each of the 5 endings with each of the 3 compression
    // levels.
    const int rounds = setting ? std::stoi(setting) : 3 * kEndings;

    // The system and the crypto library keep some of what they set up at its first use.
    for (int round = 0; round < kEndings; ++round) PlayRound(round);
    // Both measurements fall between rounds, when PlayRound has already released the component.
    const Usage before;
    // Stops at the first round with a failure, since what a broken round leaves behind says
    // nothing about leaks.
    for (int round = 0; round < rounds && !HasFailure(); ++round) PlayRound(round);
    const Usage after;

    EXPECT_EQ(after.handles, before.handles);
    EXPECT_EQ(after.windows, before.windows);
    EXPECT_EQ(after.ownBlocks, before.ownBlocks);
    EXPECT_EQ(after.systemBlocks, before.systemBlocks);
    // Compared with 0 and not with `before`, so that a file left by the first rounds is caught
    // too.
    EXPECT_EQ(after.temporaryFiles, 0U);
    EXPECT_EQ(m_events.References(), 0U);
}

}  // namespace
}  // namespace kiv::test
