/*
 * Tests GetFile, and GetFileAt for a start position, by writing a file on the server's side,
 * fetching it into the local folder and comparing content, result and event log. Run yields the
 * outcome of a finished operation, while Call yields what the method itself returns, which suits
 * arguments refused at the start. Where the server or Windows has to misbehave, a filtered server
 * rewrites or records single requests, or an ImportOverride replaces a system function until its
 * scope ends. Settings such as Resume stay on the object from one transfer to the next, so the
 * order of Set and Run matters within a test.
 */
#include "automation/handle.h"
#include "support/component_test.h"
#include "support/import_override.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Download : public BothModesTest {};
KIV_IN_BOTH_MODES(Download);

TEST_P(Download, ReplacesTheLocalFileWhateverItsSize) {
    Connect();
    // The sizes go down, so from the second round on a longer file lies at the target and any byte
    // left over from it would show. The values around kReadBlock cover a last block that is just
    // over, exactly and just under full.
    for (const size_t size :
         {30 * kMegabyte + 1, 512 * kReadBlock, kReadBlock + 1, kReadBlock, kReadBlock - 1, size_t{1}, size_t{0}}) {
        const std::string content = RandomBytes(size, static_cast<uint32_t>(size));
        EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), Remote("a").Write(content)), Error::None);
        EXPECT_TRUE(Holds(Local("a"), content));
    }
    // The log covers the last run alone, the one of size 0: even an empty file gets one report.
    EXPECT_THAT(m_events.Log({"Progress"}), ElementsAre("Progress(0, 0)"));
}

TEST_P(Download, ReportsEachBlockWritten) {
    Connect();
    Run(&Sftp::GetFile, Local("a"), Remote("a").Write(RandomBytes(70'000)));
    // 70000 bytes are two blocks of 32732, which end at 32732 and 65464, and a rest of 4536.
    EXPECT_THAT(m_events.Log(), ElementsAre("StateChange(3)", "Progress(32732, 70000)", "Progress(65464, 70000)",
                                            "Progress(70000, 70000)", "StateChange(4)", R"(Done(0, ""))"));
}

TEST_P(Download, AsksForLittleMoreThanTheFileHolds) {
    const Peer server = StartFilteredServer();
    Connect(server);
    const std::string content = RandomBytes(4096);
    EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), Remote("a").Write(content)), Error::None);
    EXPECT_TRUE(Holds(Local("a"), content));
    // The first READ asks for a full block and gets 4096 bytes. The second asks for the rest of
    // that block, 32732 - 4096 = 28636, and meets the end of the file, after which no further READ
    // may go out.
    EXPECT_THAT(server.File("requests").Lines(),
                ElementsAre("STAT " + Remote("a").Unix(), "OPEN " + Remote("a").Unix() + " 0x1", "READ 0 32732",
                            "READ 4096 28636", "CLOSE"));
}

TEST_P(Download, AFileLongerThanItsAnnouncedSizeIsStillReadToItsEnd) {
    const std::string content = RandomBytes(kMegabyte);
    // Announced as empty, as some servers do for special files, and as 1000 bytes, as if it had grown since.
    for (const char* size : {"0000000000000000", "00000000000003e8"}) {
        SCOPED_TRACE(size);
        // The reply replaces the server's answer to STAT, so the announced size is wrong while the
        // reads still deliver the whole megabyte. Stopping at the announced size would leave 0 or
        // 1000 bytes.
        Connect(StartFilteredServer(std::string("STAT reply 105 00000001 ") + size));
        EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), Remote("a").Write(content)), Error::None);
        EXPECT_TRUE(Holds(Local("a"), content));
    }
}

TEST_P(Download, IntoAFolderKeepsTheRemoteName) {
    Connect();
    const Path source = Remote(kForeignName).Write("abc");
    const Path first = Local("first").MakeFolder();
    const Path second = Local("second").MakeFolder();

    EXPECT_EQ(Run(&Sftp::GetFile, first, source), Error::None);
    // The same with a trailing backslash on the folder and a relative remote name.
    EXPECT_EQ(Run(&Sftp::GetFile, second.Windows() + "\\", kForeignName), Error::None);
    EXPECT_TRUE(Holds(first / kForeignName, "abc"));
    EXPECT_TRUE(Holds(second / kForeignName, "abc"));
    // The property ends up holding the full path of the file written, not the folder that was
    // passed in.
    EXPECT_EQ(Get(&Sftp::get_LocalPath), (second / kForeignName).Windows());
}

TEST_P(Download, FromAPositionRunsToTheEndWhateverTheSizeSays) {
    Connect();
    const std::string content = RandomBytes(100'000);
    Remote("a").Write(content);

    // The arguments after the names are the low and high half of the position, then the size. The
    // size of 10 turns up as the total in Progress, but does not limit the transfer: 100000 - 100
    // = 99900 bytes arrive.
    EXPECT_EQ(Run(&Sftp::GetFileAt, Local("a"), "a", 100, 0, 10), Error::None);
    EXPECT_TRUE(Holds(Local("a"), content.substr(100)));
    EXPECT_THAT(m_events.Log({"Progress"}), ElementsAre("Progress(99900, 10)"));

    // A start beyond the end is no error. It leaves an empty file, replacing the 99900 bytes of
    // the call before.
    EXPECT_EQ(Run(&Sftp::GetFileAt, Local("a"), "a", 200'000, 0, -1), Error::None);
    EXPECT_TRUE(Holds(Local("a"), ""));
    EXPECT_THAT(m_events.Log({"Progress"}), ElementsAre("Progress(0, 0)"));

    // The position belongs to the one call, so a plain GetFile starts at 0 again.
    EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), "a"), Error::None);
    EXPECT_TRUE(Holds(Local("a"), content));
}

TEST_P(Download, ResumeFetchesOnlyWhatIsMissing) {
    Connect();
    Set(&Sftp::put_Resume, true);
    const std::string content = RandomBytes(100'000);
    Remote("a").Write(content);

    // The local part is made of 'x', unlike the remote content, so a download that fetched it
    // again would be noticed. In the second round nothing is missing, yet the final Progress is
    // still reported.
    for (const size_t present : {size_t{1000}, content.size()}) {
        EXPECT_EQ(Run(&Sftp::GetFile, Local("a").Write(std::string(present, 'x')), "a"), Error::None);
        EXPECT_TRUE(Holds(Local("a"), std::string(present, 'x') + content.substr(present)));
        EXPECT_EQ(m_events.Last("Progress").Line(), "Progress(100000, 100000)");
    }
    // Without a local file, Resume amounts to a full download.
    EXPECT_EQ(Run(&Sftp::GetFile, Local("new"), "a"), Error::None);
    EXPECT_TRUE(Holds(Local("new"), content));
}

TEST_P(Download, ReachesBeyondFourGigabytes) {
    Connect();
    const std::string tail = RandomBytes(50'000);
    WriteSparse(Remote("a"), kFourGigabytes * 3 / 2, tail);
    // The tail starts at 6 GB, which is 0x1'8000'0000: a high half of 1 and a low half of
    // 0x80000000, which as a signed 32-bit number is INT32_MIN.
    EXPECT_EQ(Run(&Sftp::GetFileAt, Local("a"), "a", INT32_MIN, 1, -1), Error::None);
    EXPECT_TRUE(Holds(Local("a"), tail));

    Set(&Sftp::put_Resume, true);
    WriteSparse(Remote("b"), kFourGigabytes, tail);
    // The local file is a hole of 4 GB, so resuming has to start exactly where the remote tail
    // begins.
    EXPECT_EQ(Run(&Sftp::GetFile, WriteSparse(Local("b"), kFourGigabytes), "b"), Error::None);
    EXPECT_TRUE(SameBytes(Local("b").Read(kFourGigabytes), tail));
    // Each value goes out as low half, then high half: 4 GB + 32732 of 4 GB + 50000. No plain
    // Progress is fired along with it.
    EXPECT_THAT(m_events.Log({"Progress", "Progress64"}),
                ElementsAre("Progress64(32732, 1, 50000, 1)", "Progress64(50000, 1, 50000, 1)"));
}

TEST_P(Download, AsciiGivesEachLfOneCrEvenAcrossBlocks) {
    Connect();
    Set(&Sftp::put_TransferMode, AscII);
    // One byte less than a block, so the first CR is the last byte of block one and its LF opens
    // block two. The second line then fills block two to its end, and its bare LF opens block
    // three after an 'a'. The first LF must not get another CR, and the second must get one.
    const std::string line(kReadBlock - 1, 'a');

    Run(&Sftp::GetFile, Local("a"), Remote("a").Write(line + "\r\n" + line + "\nb\r\n\n\r"));
    EXPECT_TRUE(Holds(Local("a"), line + "\r\n" + line + "\r\nb\r\n\r\n\r"));

    // The CR that ended the last file must not count for this one.
    Run(&Sftp::GetFile, Local("a"), Remote("a").Write("\n"));
    EXPECT_TRUE(Holds(Local("a"), "\r\n"));
}

TEST_P(Download, ResumeInAsciiStartsAfresh) {
    Connect();
    Set(&Sftp::put_TransferMode, AscII);
    Set(&Sftp::put_Resume, true);
    // After conversion the local size says nothing about the remote position. The first text has 6
    // bytes for 4 remote ones, and going on at remote byte 6 would lose "c". The second is longer
    // than the remote file, which must not count as complete.
    for (const char* present : {"a\r\nb\r\n", "more than the whole file"}) {
        EXPECT_EQ(Run(&Sftp::GetFile, Local("a").Write(present), Remote("a").Write("a\nb\nc\nd\n")), Error::None);
        EXPECT_TRUE(Holds(Local("a"), "a\r\nb\r\nc\r\nd\r\n"));
    }
}

TEST_P(Download, PreserveDatesSetsTheLocalTimes) {
    Connect();
    Set(&Sftp::put_PreserveDates, true);
    // SetTimes takes the access time first, then the modification time.
    const Path source = Remote("a").Write("abc");
    // Reading the file may move its access time, so that is set at the last moment.
    m_events.On("Progress", [&](auto&) { SetTimes(source, 1'100'000'000, 1'000'000'000); });

    EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), source), Error::None);
    EXPECT_EQ(Times(Local("a")), "1100000000 1000000000");
    // State 8 comes on top of the 3 and 4 of a plain download. The times set during Progress reach
    // the local file, so they are asked for after data has arrived.
    EXPECT_THAT(m_events.Log({"StateChange"}), ElementsAre("StateChange(3)", "StateChange(4)", "StateChange(8)"));
}

// Takes the place of SetFileTime, hence the identical signature, and fails as the system would,
// with a last error to go with the FALSE.
BOOL WINAPI RefuseFileTime(HANDLE /*file*/, const FILETIME* /*created*/, const FILETIME* /*accessed*/,
                           const FILETIME* /*written*/) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_P(Download, TimesThatCannotBeSetAreAFailureThatKeepsTheFile) {
    Connect();
    Set(&Sftp::put_PreserveDates, true);
    const ImportOverride refusal("SetFileTime", RefuseFileTime);

    EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), Remote("a").Write("abc")), Error::CannotSetFileTime);
    EXPECT_TRUE(Holds(Local("a"), "abc"));
}

TEST_P(Download, AShortWriteOfTheLastBlockIsAFailure) {
    Connect();
    // One byte more than kDiskSize, so the shortage shows at the very end, where no later write
    // could report it. Without an LF in the content, ASCII mode writes just as many bytes as
    // binary mode.
    Remote("a").Write(std::string(kDiskSize + 1, 'a'));
    const ImportOverride disk("WriteFile", WriteToSmallDisk);
    for (const auto mode : {Binary, AscII}) {
        Set(&Sftp::put_TransferMode, mode);
        EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), "a"), Error::CannotWriteLocalFile);
    }
}

TEST_P(Download, BadArgumentsAreRefusedBeforeAnythingStarts) {
    Connect();
    EXPECT_EQ(Call(&Sftp::GetFile, "", "a"), Failure(Error::InvalidLocalPath));
    EXPECT_EQ(Call(&Sftp::GetFile, "bare-name", "a"), Failure(Error::InvalidLocalPath));
    EXPECT_EQ(Call(&Sftp::GetFile, Local("missing/a"), "a"), Failure(Error::InvalidLocalPath));
    // With a folder as the target the remote name becomes the local one, so it has to be a usable
    // Windows file name: "nul" is a device and "a:stream" names a stream within a file.
    EXPECT_EQ(Call(&Sftp::GetFile, Local(), "nul"), Failure(Error::InvalidLocalPath));
    EXPECT_EQ(Call(&Sftp::GetFile, Local(), "a:stream"), Failure(Error::InvalidLocalPath));
    EXPECT_EQ(Call(&Sftp::GetFile, Local("a"), ""), E_INVALIDARG);
    EXPECT_EQ(Call(&Sftp::GetFileAt, Local("a"), "a", 1, 0, 0), Failure(Error::ZeroSize));
    Set(&Sftp::put_Resume, true);
    // Resume takes its start from the local file, which clashes with a position given by the
    // caller.
    EXPECT_EQ(Call(&Sftp::GetFileAt, Local("a"), "a", 1, 0, -1), Failure(Error::ResumeNotAllowed));
    EXPECT_THAT(m_events.Log(), IsEmpty());
}

TEST_P(Download, WhatIsNoFileIsRefusedBeforeItIsOpened) {
    // The server would wait in the OPEN of a FIFO until someone writes to it, and /dev/zero has no end.
    Shell(
        "cd remote; mkfifo pipe; ln -s pipe to_pipe; ln -s /dev/zero zero; "
        "/usr/bin/python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"socket\")'");
    Connect();
    // Should one of these be opened after all, the timeout ends the wait and the test fails
    // instead of hanging.
    Set(&Sftp::put_Timeout, 10);
    const Path target = Local("a").Write("the only copy");
    for (const char* source : {"pipe", "to_pipe", "zero", "socket"}) {
        SCOPED_TRACE(source);
        // The same error code stands for anything that is no regular file, not just for folders.
        // "to_pipe" and "zero" are links, so the check has to look at what they lead to.
        EXPECT_EQ(Run(&Sftp::GetFile, target, source), Error::RemotePathIsDirectory);
        EXPECT_EQ(Run(&Sftp::GetFileAt, target, source, 1, 0, -1), Error::RemotePathIsDirectory);
        EXPECT_EQ(Run(&Sftp::GetData, source), Error::RemotePathIsDirectory);
        Set(&Sftp::put_Resume, true);
        EXPECT_EQ(Run(&Sftp::GetFile, target, source), Error::RemotePathIsDirectory);
        // Resume must be off again before the next round, as GetFileAt would otherwise be refused
        // for that reason and never get to look at the source.
        Set(&Sftp::put_Resume, false);
        EXPECT_TRUE(Holds(target, "the only copy"));
    }
    EXPECT_EQ(Run(&Sftp::GetFile, target, Remote("a").Write("abc")), Error::None);
    EXPECT_TRUE(Holds(target, "abc"));
}

TEST_P(Download, AFailureBeforeTheFirstByteLeavesTheLocalFileAlone) {
    Connect(StartFilteredServer("OPEN:secret status 3"));
    const Path target = Local("a").Write("the only copy");

    // These fail at different points: a name that does not exist, a file whose OPEN the filter
    // answers with status 3, and a folder. The target must not be emptied before the remote file
    // is open.
    EXPECT_EQ(Run(&Sftp::GetFile, target, "missing"), Error::ServerError);
    EXPECT_EQ(Run(&Sftp::GetFile, target, Remote("secret").Write("abc")), Error::ServerError);
    EXPECT_EQ(Run(&Sftp::GetFile, target, Remote()), Error::RemotePathIsDirectory);
    {
        // A share mode of 0 keeps everyone else from opening the file. The block ends the lock
        // before Holds has to read the file.
        const UniqueFile lock(
            CreateFileW(target.Native().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_EQ(Run(&Sftp::GetFile, target, Remote("a").Write("abc")), Error::CannotOpenLocalFile);
    }
    EXPECT_TRUE(Holds(target, "the only copy"));
}

}  // namespace
}  // namespace kiv::test
