/*
 * Uploads single files and checks the bytes that arrive, the events that are fired and, with a
 * filtered server, the requests that were sent. Run carries an operation through to its end and
 * yields its error code, whereas Call yields the immediate result of a method and so shows
 * refusals that come before any event. Several tests change the local file, or the view of it,
 * from inside a Progress or StateChange handler, which places the change at a known point of the
 * transfer.
 */
#include "support/component_test.h"
#include "support/import_override.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Upload : public BothModesTest {};
KIV_IN_BOTH_MODES(Upload);

TEST_P(Upload, ReplacesTheRemoteFileWhateverItsSize) {
    Connect();
    // The sizes go down, so each upload replaces a longer file, and bytes left over from the
    // previous one would show. They lie on and around the block limits, where an off-by-one would
    // strike.
    for (const size_t size :
         {30 * kMegabyte + 1, 2 * kWriteBlock, kWriteBlock + 1, kWriteBlock, kWriteBlock - 1, size_t{1}, size_t{0}}) {
        const std::string content = RandomBytes(size, static_cast<uint32_t>(size));
        EXPECT_EQ(Run(&Sftp::PutFile, Local("a").Write(content), Remote("a")), Error::None);
        EXPECT_TRUE(Holds(Remote("a"), content));
    }
}

TEST_P(Upload, ReportsEachAcknowledgedBlock) {
    const Peer server = StartFilteredServer();
    Connect(server);
    Run(&Sftp::PutFile, Local("a").Write(RandomBytes(70'000)), Remote("a"));

    EXPECT_THAT(m_events.Log(),
                ElementsAre("StateChange(3)", "Progress(0, 70000)", "Progress(32768, 70000)", "Progress(65536, 70000)",
                            "Progress(70000, 70000)", "StateChange(5)", R"(Done(0, ""))"));
    // The target is looked up first, then its folder with a slash at the end, and only then is the
    // file opened. The 70,000 bytes make two blocks of 32,768 and a rest of 4,464.
    EXPECT_THAT(server.File("requests").Lines(),
                ElementsAre("STAT " + Remote("a").Unix(), "STAT " + Remote().Unix() + "/",
                            "OPEN " + Remote("a").Unix() + " 0x1a", "WRITE 0 32768", "WRITE 32768 32768",
                            "WRITE 65536 4464", "CLOSE"));
}

// The replaced file was truncated when it was opened, and is then cut back to the blocks that were confirmed.
TEST_P(Upload, ABlockThatFailedIsNoProgressAndNothingOfTheOldFileIsLeft) {
    const std::string content = RandomBytes(40'000);
    // The writes are counted over the whole connection. The first upload sends two blocks and
    // loses the second, and the next upload starts with write 3, so it loses its very first block.
    Connect(StartFilteredServer("WRITE#2 status 4\nWRITE#3 status 4"));
    Remote("a").Write(RandomBytes(100'000, 2));
    EXPECT_EQ(Run(&Sftp::PutFile, Local("a").Write(content), "a"), Error::ServerError);
    EXPECT_THAT(m_events.Log({"Progress"}), ElementsAre("Progress(0, 40000)", "Progress(32768, 40000)"));
    // One block was confirmed, so 32,768 of the 40,000 bytes remain and none of the 100,000 old
    // ones.
    EXPECT_TRUE(Holds(Remote("a"), content.substr(0, kWriteBlock)));

    Remote("a").Write(RandomBytes(100'000, 2));
    EXPECT_EQ(Run(&Sftp::PutFile, Local("a"), "a"), Error::ServerError);
    EXPECT_EQ(Remote("a").Size(), 0U);
}

TEST_P(Upload, IntoAFolderKeepsTheLocalName) {
    const Peer server = StartFilteredServer();
    Connect(server);
    const Path source = Local(kForeignName).Write("abc");
    Remote("up").MakeFolder();

    EXPECT_EQ(Run(&Sftp::PutFile, source, "up"), Error::None);
    EXPECT_EQ(Run(&Sftp::AppendFile, source, "up/"), Error::None);
    EXPECT_TRUE(Holds(Remote("up") / kForeignName, "abcabc"));
    // AppendFile opens with other flags than the 0x1a of PutFile above, and the doubled content
    // shows that the file was not truncated.
    EXPECT_EQ(Requests(server, "OPEN").back(), std::string("OPEN up/") + kForeignName + " 0x2");

    // The local name is added only once. As twice/a is itself a folder, the upload fails and does
    // not go on to create twice/a/a.
    Remote("twice/a").MakeFolder();
    EXPECT_EQ(Run(&Sftp::AppendFile, Local("a").Write("abc"), "twice"), Error::ServerError);
    EXPECT_THAT(Remote("twice/a").Names(), IsEmpty());
}

TEST_P(Upload, AppendsAndWritesAtAPosition) {
    Connect();
    const std::string content = RandomBytes(100'000);
    const Path source = Local("a").Write(content);

    EXPECT_EQ(Run(&Sftp::AppendFile, source, "a"), Error::None);
    EXPECT_EQ(Run(&Sftp::AppendFile, source, "a"), Error::None);
    EXPECT_TRUE(Holds(Remote("a"), content + content));

    EXPECT_EQ(Run(&Sftp::PutFileAt, source, "a", 500), Error::None);
    // Writing at a position overwrites and does not insert. Of the 200,000 bytes, 500 to 100,499
    // are replaced, and what follows is the second copy from its byte 500 on, so the length is
    // unchanged.
    EXPECT_TRUE(Holds(Remote("a"), content.substr(0, 500) + content + content.substr(500)));

    EXPECT_EQ(Run(&Sftp::PutFile, source, "a"), Error::None);
    EXPECT_TRUE(Holds(Remote("a"), content));
}

TEST_P(Upload, ResumeSendsOnlyWhatIsMissing) {
    Connect();
    Set(&Sftp::put_Resume, true);
    const std::string content = RandomBytes(100'000);
    const Path source = Local("a").Write(content);

    for (const size_t present : {size_t{1000}, content.size()}) {
        // The x bytes differ from the source on purpose. They must survive, which proves that the
        // part already present is not sent again. In the second round nothing is left to send.
        Remote("a").Write(std::string(present, 'x'));
        EXPECT_EQ(Run(&Sftp::PutFile, source, "a"), Error::None);
        EXPECT_TRUE(Holds(Remote("a"), std::string(present, 'x') + content.substr(present)));
    }
    EXPECT_EQ(Run(&Sftp::PutFile, source, "new"), Error::None);
    EXPECT_TRUE(Holds(Remote("new"), content));
}

TEST_P(Upload, ReachesBeyondFourGigabytes) {
    Connect();
    const std::string tail = RandomBytes(50'000);
    // The position comes as a low and a high half. The low half has to be read as unsigned:
    // INT32_MIN is then 2^31, and with 2^32 from the high half this gives 6 GB, or one and a half
    // times kFourGigabytes.
    EXPECT_EQ(Run(&Sftp::PutFileAt, Local("tail").Write(tail), "a", INT32_MIN, 1), Error::None);
    EXPECT_TRUE(SameBytes(Remote("a").Read(kFourGigabytes * 3 / 2), tail));

    Set(&Sftp::put_Resume, true);
    WriteSparse(Remote("b"), kFourGigabytes);
    EXPECT_EQ(Run(&Sftp::PutFile, WriteSparse(Local("b"), kFourGigabytes, tail), "b"), Error::None);
    EXPECT_TRUE(SameBytes(Remote("b").Read(kFourGigabytes), tail));
    // Each number is a low half followed by a high half, so 50000, 1 means 4 GB and 50,000 bytes.
    // Only the tail is sent, and the plain Progress event stays silent.
    EXPECT_THAT(m_events.Log({"Progress", "Progress64"}),
                ElementsAre("Progress64(32768, 1, 50000, 1)", "Progress64(50000, 1, 50000, 1)"));
}

TEST_P(Upload, AsciiDropsTheCrOfEachPairEvenAcrossBlocks) {
    Connect();
    Set(&Sftp::put_TransferMode, AscII);
    const std::string line(kWriteBlock - 1, 'a');

    // The first CR is the last byte of block one and its LF the first byte of block two, so the
    // pair is split. The second CR ends block two but is followed by b, and must stay. Of two CRs
    // before an LF only one goes, and the CR at the very end has no partner and stays.
    Run(&Sftp::PutFile, Local("a").Write(line + "\r\n" + line.substr(1) + "\rb\r\r\nc\n\r"), "a");
    EXPECT_TRUE(Holds(Remote("a"), line + "\n" + line.substr(1) + "\rb\r\nc\n\r"));
}

TEST_P(Upload, ResumeInAsciiStartsAfresh) {
    Connect();
    Set(&Sftp::put_TransferMode, AscII);
    Set(&Sftp::put_Resume, true);
    // Dropping CRs makes the remote size useless as a position in the local file. Neither a true
    // beginning nor a file longer than the source may therefore lead to a resume.
    for (const char* present : {"a\nb\n", "more than the whole file"}) {
        Remote("a").Write(present);
        EXPECT_EQ(Run(&Sftp::PutFile, Local("a").Write("a\r\nb\r\nc\r\n"), "a"), Error::None);
        EXPECT_TRUE(Holds(Remote("a"), "a\nb\nc\n"));
    }
}

TEST_P(Upload, PreserveDatesSetsTheRemoteTimes) {
    Connect();
    Set(&Sftp::put_PreserveDates, true);
    const Path source = Local("a").Write("abc");
    // Reading the file may move its access time, so that is set at the last moment.
    m_events.On("Progress", [&](auto&) { SetTimes(source, 1'100'000'000, 1'000'000'000); });

    EXPECT_EQ(Run(&Sftp::PutFile, source, "a"), Error::None);
    EXPECT_EQ(Times(Remote("a")), "1100000000 1000000000");
    // Setting the dates adds a third state. The upload without dates above goes from state 5
    // straight to Done.
    EXPECT_THAT(m_events.Log({"StateChange"}), ElementsAre("StateChange(3)", "StateChange(5)", "StateChange(8)"));

    // The dates belong to the upload, so an Abort that comes while they are set still ends it as aborted.
    m_events.On("StateChange", [&](auto&) {
        if (Get(&Sftp::get_State) == SettingDate) m_sftp->Abort();
    });
    EXPECT_EQ(Run(&Sftp::PutFile, source, "a"), Error::MethodAborted);
}

// Set once the local file can no longer be opened, as on a drive that has gone away.
bool g_localFileGone = false;

// Takes the place of CreateFileW and passes calls through until the flag is set. It is a plain
// function that cannot capture anything, which is why the flag is global.
HANDLE WINAPI OpenUnlessGone(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                             DWORD disposition, DWORD flags, HANDLE model) {
    if (!g_localFileGone) return CreateFileW(name, access, share, security, disposition, flags, model);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

// The file has arrived, but there are no dates to copy.
TEST_P(Upload, DatesOfALocalFileThatIsGoneByThenAreAFailureThatKeepsTheFile) {
    Connect();
    Set(&Sftp::put_PreserveDates, true);
    const std::string content = RandomBytes(70'000);
    // The test leaves the flag set when it ends, so it has to be cleared before the run in the
    // other mode.
    g_localFileGone = false;
    const ImportOverride drive("CreateFileW", OpenUnlessGone);
    // The flag turns true only when the bytes sent equal the total. By then the content has been
    // read, so the open that fails is the one for the dates.
    m_events.On("Progress", [&](const LiveEvent& event) { g_localFileGone = event.Number(0) == event.Number(1); });

    EXPECT_EQ(Run(&Sftp::PutFile, Local("a").Write(content), "a"), Error::CannotSetFileTime);
    EXPECT_TRUE(Holds(Remote("a"), content));
}

TEST_P(Upload, BadArgumentsAreRefusedBeforeAnythingStarts) {
    Connect();
    const Path source = Local("a").Write("abc");
    // An empty local path has its own error code, while an empty remote path is an invalid
    // argument. A folder given as the local file counts as missing.
    EXPECT_EQ(Call(&Sftp::PutFile, "", "a"), Failure(Error::InvalidLocalPath));
    EXPECT_EQ(Call(&Sftp::PutFile, source, ""), E_INVALIDARG);
    EXPECT_EQ(Call(&Sftp::PutFile, Local("missing"), "a"), Failure(Error::LocalFileMissing));
    EXPECT_EQ(Call(&Sftp::PutFile, Local(), "a"), Failure(Error::LocalFileMissing));

    // Resume takes the start from the size of the remote file, which conflicts with methods that
    // fix the start themselves.
    Set(&Sftp::put_Resume, true);
    EXPECT_EQ(Call(&Sftp::AppendFile, source, "a"), Failure(Error::ResumeNotAllowed));
    EXPECT_EQ(Call(&Sftp::AppendData, "abc", "a"), Failure(Error::ResumeNotAllowed));
    EXPECT_EQ(Call(&Sftp::PutFileAt, source, "a", 1), Failure(Error::ResumeNotAllowed));
    EXPECT_EQ(Call(&Sftp::PutDataAt, "abc", "a", 1), Failure(Error::ResumeNotAllowed));
    EXPECT_THAT(m_events.Log(), IsEmpty());
}

TEST_P(Upload, ATargetThatCannotBeWrittenEndsInItsCode) {
    // Both rules match the folder with its slash, which is how an upload looks up the folder of
    // its target. No rule covers missing/, so code 2 is the server's own answer.
    Connect(
        StartFilteredServer("STAT:locked/ status 3\n"
                            "STAT:plain/ reply 105 00000004 000081a4"));
    const Path source = Local("a").Write("abc");

    EXPECT_EQ(Run(&Sftp::PutFile, source, "plain/a"), Error::RemotePathNotWritable);
    EXPECT_EQ(Run(&Sftp::PutFile, source, "missing/a"), Error::ServerError);
    EXPECT_EQ(Get(&Sftp::get_ServerErrorCode), 2);
    EXPECT_EQ(Run(&Sftp::PutFile, source, "locked/a"), Error::ServerError);
    EXPECT_EQ(Get(&Sftp::get_ServerErrorCode), 3);
}

TEST_P(Upload, ALocalFileThatShrinksIsAFailure) {
    Connect();
    const Path source = Local("a").Write(RandomBytes(kMegabyte));
    // Cut at the first Progress, the file no longer has the size that was found at the start. The
    // upload must report this and not end as a success with less data.
    m_events.Once("Progress", [&](auto&) { Shell("truncate -s 100000 " + source.Quoted()); });
    EXPECT_EQ(Run(&Sftp::PutFile, source, "a"), Error::CannotReadLocalFile);
}

}  // namespace
}  // namespace kiv::test
