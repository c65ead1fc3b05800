// What the protocol lets a server do, and what a broken one does: the real SFTP server behind a filter.
#include "support/component_test.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Replies : public ComponentTest {
protected:
    Replies() {
        Set(&Sftp::put_Blocking, true);
        // An upload that waits for a reply that never comes then shows as a lost connection, and soon.
        Set(&Sftp::put_Timeout, 10);
        Local("source").Write(m_content);
        Remote("source").Write(m_content);
    }

    Error Download() { return Run(&Sftp::GetFile, Local("copy"), "source"); }
    Error Upload() { return Run(&Sftp::PutFile, Local("source"), "copy"); }

    // After a failed transfer: the copy is a beginning of `whole`, which a Resume from a sound server completes.
    void ExpectResumable(const Path& copy, const std::string& whole, const std::function<Error()>& resume) {
        EXPECT_TRUE(whole.starts_with(copy.Read()));
        if (!m_sound) m_sound = StartPeer("openssh");
        Connect(*m_sound);
        Set(&Sftp::put_Resume, true);
        EXPECT_EQ(resume(), Error::None);
        EXPECT_TRUE(Holds(copy, whole));
    }

    struct ContinuingUpload {
        const char* name;
        bool resume;
        std::function<HRESULT(const char* target)> start;
    };
    // The uploads that go on from where the remote file ends, and so must know where that is.
    std::vector<ContinuingUpload> ContinuingUploads() {
        const Path shorter = Local("shorter").Write(RandomBytes(200'000, 3));
        return {
            {"AppendFile", false, [=, this](const char* target) { return Call(&Sftp::AppendFile, shorter, target); }},
            {"AppendData", false, [this](const char* target) { return Call(&Sftp::AppendData, "tail", target); }},
            {"resumed PutFile", true, [=, this](const char* target) { return Call(&Sftp::PutFile, shorter, target); }},
            {"resumed PutData", true,
             [this](const char* target) { return Call(&Sftp::PutData, std::string(200'000, 'x'), target); }},
        };
    }

    const std::string m_content = RandomBytes(kMegabyte + 1);
    std::optional<Peer> m_sound;  // started when the test first needs it
};

TEST_F(Replies, ShortReorderedRepeatedAndUnknownOnesStillGiveTheWholeFile) {
    for (const char* rules : {
             "READ length 10000",
             "READ#2 length 1",
             "READ#3 length 0",
             "READ reverse 7\nWRITE reverse 7",
             "READ reverse 600\nREAD length 20000",
             "READ duplicate\nWRITE duplicate\nOPEN duplicate\nSTAT duplicate\nCLOSE duplicate",
             "READ stray\nWRITE stray\nOPEN stray\nSTAT stray\nCLOSE stray",
             "STAT strip 0xf",
         }) {
        SCOPED_TRACE(rules);
        Connect(StartFilteredServer(rules));
        EXPECT_EQ(Download(), Error::None);
        EXPECT_TRUE(Holds(Local("copy"), m_content));
        EXPECT_EQ(Upload(), Error::None);
        EXPECT_TRUE(Holds(Remote("copy"), m_content));
    }
}

TEST_F(Replies, OutOfOrderTheyStillConvertLineEnds) {
    Connect(StartFilteredServer("READ reverse 5\nREAD length 9999"));
    Set(&Sftp::put_TransferMode, AscII);
    std::string stored;
    std::string expected;
    for (int i = 0; i < 50'000; ++i) {
        stored += std::to_string(i) + (i % 2 == 0 ? "\n" : "\r\n");
        expected += std::to_string(i) + "\r\n";
    }
    Remote("source").Write(stored);

    EXPECT_EQ(Download(), Error::None);
    EXPECT_TRUE(Holds(Local("copy"), expected));
}

TEST_F(Replies, AFailedDownloadLeavesABeginningThatResumeCanTrust) {
    for (const char* rules : {
             "READ#5 status 4",
             "READ#5 status 4\nREAD reverse 20",
             "READ#5 drop\nREAD#20 exit",
             "READ#5 length 100\nREAD#20 exit",
             "READ#5+ length 0",
             "READ#5 surplus 1",
             "READ#5 truncate 1",
             "READ#5 status 0",
             "READ#5 status 1",
             "READ#5 follow 650000",
         }) {
        SCOPED_TRACE(rules);
        Connect(StartFilteredServer(rules));
        Set(&Sftp::put_Resume, false);
        EXPECT_NE(Download(), Error::None);
        ExpectResumable(Local("copy"), m_content, [&] { return Download(); });
    }
}

TEST_F(Replies, AFailedUploadLeavesABeginningThatResumeCanTrust) {
    const std::string head = "what was there before\n";
    std::string text;
    for (int line = 0; text.size() < kMegabyte; ++line) text += std::to_string(line) + "\n";
    struct Case {
        const char* name;
        std::string before;
        bool resume;
        std::function<HRESULT()> start;
        std::string whole;
    };
    const std::vector<Case> uploads = {
        {"PutFile", "", false, [&] { return Call(&Sftp::PutFile, Local("source"), "copy"); }, m_content},
        {"resumed", m_content.substr(0, 100'000), true, [&] { return Call(&Sftp::PutFile, Local("source"), "copy"); },
         m_content},
        {"AppendFile", head, false, [&] { return Call(&Sftp::AppendFile, Local("source"), "copy"); }, head + m_content},
        {"PutData", "", false, [&] { return Call(&Sftp::PutData, text, "copy"); }, text},
        {"AppendData", head, false, [&] { return Call(&Sftp::AppendData, text, "copy"); }, head + text},
    };
    // The server never sees the fifth WRITE, and writes those after it. A reply too short to hold an id (650000, or a
    // status of 24 bytes cut to 2) may come besides the others or in place of one.
    for (const char* rules : {"WRITE#5 status 4", "WRITE#5 status 4\nWRITE reverse 7", "WRITE#5 reply 105 00000000",
                              "WRITE#5 status 4\nFSETSTAT status 8", "WRITE#5 status 4\nWRITE#5 follow 650000",
                              "WRITE#5 follow 650000\nWRITE#6 status 4", "WRITE#5 status 4\nWRITE#6 truncate 22"}) {
        for (const auto& [name, before, resume, start, whole] : uploads) {
            SCOPED_TRACE(std::string(rules) + ", " + name);
            Connect(StartFilteredServer(rules));
            Remote("copy").Write(before);
            Set(&Sftp::put_Resume, resume);
            EXPECT_NE(Await(start), Error::None);
            EXPECT_EQ(Get(&Sftp::get_State), Connected);
            EXPECT_GE(Remote("copy").Read().size(), before.size());
            ExpectResumable(Remote("copy"), whole,
                            [&] { return Run(&Sftp::PutFile, Local("whole").Write(whole), "copy"); });
        }
    }
}

// Aborted while the blocks from the third to the twenty-first are in flight, and the fifth fails.
class AbortedUpload : public Replies {
protected:
    AbortedUpload() {
        m_events.On("Progress", [this](const LiveEvent& /*event*/) {
            if (++m_progress == 3) Require(m_sftp->Abort());
        });
    }

    int m_progress = 0;
};

TEST_F(AbortedUpload, LeavesABeginningThatResumeCanTrust) {
    for (const char* rules :
         {"WRITE#5 status 4", "WRITE#5 status 4\nWRITE#5 follow 650000", "WRITE#10 truncate 22", "CLOSE truncate 22"}) {
        SCOPED_TRACE(rules);
        m_progress = 0;
        Connect(StartFilteredServer(rules));
        Set(&Sftp::put_Resume, false);
        EXPECT_EQ(Upload(), Error::MethodAborted);
        EXPECT_EQ(Get(&Sftp::get_State), Connected);
        ExpectResumable(Remote("copy"), m_content, [&] { return Upload(); });
    }
}

TEST_F(AbortedUpload, StillReportsACloseThatFailed) {
    Connect(StartFilteredServer("CLOSE status 3"));
    EXPECT_EQ(Upload(), Error::ServerError);
    EXPECT_EQ(m_events.Last("Done").arguments[1], "Server returned an error: Permission denied");
}

TEST_F(Replies, AFailedUploadReportsItsFirstFailure) {
    const std::string failure = "Server returned an error: General failure";
    const struct {
        const char* rules;
        Error error;
        std::string text;
        short status;
    } cases[] = {
        {"WRITE#5 status 4\nFSETSTAT status 8\nSETSTAT status 3\nCLOSE status 3", Error::ServerError, failure, 4},
        // Replies too short to hold an id: besides the others, and in place of those of a WRITE, the FSETSTAT that
        // cuts the file back (which the SETSTAT then does) and the CLOSE.
        {"WRITE#5 status 4\nWRITE#5 follow 650000\nWRITE#6 follow 650000", Error::ServerError, failure, 4},
        {"WRITE#5 status 4\nFSETSTAT follow 650000", Error::ServerError, failure, 4},
        {"WRITE#5 status 4\nWRITE#6 truncate 22", Error::ServerError, failure, 4},
        {"WRITE#5 status 4\nFSETSTAT truncate 22", Error::ServerError, failure, 4},
        {"WRITE#5 status 4\nFSETSTAT status 8\nSETSTAT truncate 22", Error::ServerError, failure, 4},
        {"WRITE#5 status 4\nCLOSE truncate 22", Error::ServerError, failure, 4},
        {"WRITE#5 follow 650000\nWRITE#6 status 4", Error::InvalidResponseId, "Server replied with invalid response ID",
         0},
    };
    for (const auto& [rules, error, text, status] : cases) {
        SCOPED_TRACE(rules);
        Connect(StartFilteredServer(rules));
        EXPECT_EQ(Upload(), error);
        EXPECT_EQ(m_events.Last("Done").arguments[1], text);
        EXPECT_EQ(Get(&Sftp::get_ServerErrorCode), status);
        EXPECT_EQ(Get(&Sftp::get_State), Connected);
    }
}

TEST_F(Replies, AFailedWriteAtAPositionNeverShortensTheFile) {
    const std::string present = RandomBytes(3 * kMegabyte);
    for (const char* rules : {"WRITE#5 status 4", "WRITE#5 status 4\nWRITE#6 truncate 22"}) {
        for (const auto& start : std::vector<std::function<HRESULT()>>{
                 [&] { return Call(&Sftp::PutFileAt, Local("source"), "copy", 0, 0); },
                 [&] { return Call(&Sftp::PutDataAt, std::string(kMegabyte, 'x'), "copy", 0, 0); },
             }) {
            SCOPED_TRACE(rules);
            Connect(StartFilteredServer(rules));
            Remote("copy").Write(present);
            EXPECT_EQ(Await(start), Error::ServerError);
            EXPECT_EQ(Get(&Sftp::get_State), Connected);
            EXPECT_EQ(Remote("copy").Read().size(), present.size());
        }
    }
}

TEST_F(Replies, AppendingOrResumingNeverGuessesWhereTheRemoteFileEnds) {
    const auto uploads = ContinuingUploads();
    // Without a size, and with no answer at all but one that the server may give for a file that exists; also where
    // the file itself, not where it leads, is described then. Last, with a file that exists by the time of the OPEN.
    for (const auto& [rules, error] : {std::pair{"STAT:source strip 0x1", Error::InvalidResponse},
                                       {"STAT:source status 4", Error::ServerError},
                                       {"STAT:source status 2", Error::ServerError},
                                       {"STAT:source status 4\nLSTAT:source status 2", Error::ServerError},
                                       {"STAT:source status 2\nLSTAT:source status 2", Error::ServerError}}) {
        Connect(StartFilteredServer(rules));
        for (const auto& [name, resume, start] : uploads) {
            SCOPED_TRACE(std::string(rules) + ", " + name);
            Remote("source").Write(m_content);
            Set(&Sftp::put_Resume, resume);
            EXPECT_EQ(Await([&] { return start("source"); }), error);
            EXPECT_TRUE(Holds(Remote("source"), m_content));
        }
    }
    // What the server won't describe may not exist, and then it is made, also when the server won't describe the
    // entry itself.
    for (const char* rules : {"STAT:fresh status 4", "STAT:fresh status 4\nLSTAT:fresh status 3"}) {
        SCOPED_TRACE(rules);
        Connect(StartFilteredServer(rules));
        Set(&Sftp::put_Resume, true);
        EXPECT_EQ(Run(&Sftp::PutFile, Local("shorter"), "fresh"), Error::None);
        EXPECT_TRUE(Holds(Remote("fresh"), Local("shorter").Read()));
        Shell("rm remote/fresh");
    }
    // A file that is gone by the time of the OPEN isn't made afresh with a hole where its old bytes were.
    Connect(StartFilteredServer("STAT:gone reply 105 00000001 0000000000000010"));
    for (const auto& [name, resume, start] : uploads) {
        SCOPED_TRACE(name);
        Set(&Sftp::put_Resume, resume);
        EXPECT_EQ(Await([&] { return start("gone"); }), Error::ServerError);
        EXPECT_FALSE(Remote("gone").Exists());
    }
}

// A link that leads to nothing is a name that is taken, also on a server that would make a file where it leads. A
// description that makes no sense is no leave to go on.
TEST_F(Replies, AppendingOrResumingOntoALinkToNothingMakesNothing) {
    constexpr const char* kOpenSsh = "/usr/lib/openssh/sftp-server";
    constexpr const char* kGreenEnd = "/usr/libexec/gesftpserver";
    Shell("mkdir away; ln -s ../away/made remote/link");
    for (const auto& [server, rules, error] : {std::tuple{kOpenSsh, "", Error::ServerError},
                                               {kGreenEnd, "", Error::ServerError},
                                               {kGreenEnd, "LSTAT:link reply 105 00000001", Error::InvalidResponse},
                                               {kGreenEnd, "LSTAT:link reply 104 00000000", Error::InvalidResponse}}) {
        const Peer peer = StartPeer("openssh", {{"rules", rules}, {"subsystem", server}});
        Connect(peer);
        for (const auto& [name, resume, start] : ContinuingUploads()) {
            SCOPED_TRACE(std::string(server) + ", " + rules + ", " + name);
            Set(&Sftp::put_Resume, resume);
            EXPECT_EQ(Await([&] { return start("link"); }), error);
            EXPECT_EQ(Get(&Sftp::get_ServerErrorCode), error == Error::ServerError ? 4 : 0);
            EXPECT_THAT((Scratch() / "away").Names(), IsEmpty());
        }
        EXPECT_THAT(Requests(peer, "OPEN"), IsEmpty());
        // Where the entry is missing too, the file is made.
        Set(&Sftp::put_Resume, false);
        EXPECT_EQ(Run(&Sftp::AppendFile, Local("shorter"), "fresh"), Error::None);
        EXPECT_TRUE(Holds(Remote("fresh"), Local("shorter").Read()));
        Shell("rm remote/fresh");
    }
}

TEST_F(Replies, ASlowCloseGivesNoChanceToTurnAnAbortIntoSuccess) {
    const Peer server = StartFilteredServer("CLOSE delay 0.5");
    Connect(server);
    Set(&Sftp::put_Blocking, false);
    m_events.Once("Progress", [&](auto&) { m_sftp->Abort(); });
    Require(Call(&Sftp::PutFile, Local("source"), "copy"));
    ASSERT_TRUE(WaitFor("Progress"));

    EXPECT_EQ(Call(&Sftp::Connect), Failure(Error::AlreadyConnected));

    ASSERT_TRUE(WaitFor("Done"));
    EXPECT_EQ(static_cast<Error>(m_events.Last("Done").Number(0)), Error::MethodAborted);
}

// A host's own message loop may abort while the folder, or the entry itself, is being asked about.
TEST_F(Replies, AnAbortWhileTheTargetIsLookedIntoEndsTheUploadBeforeItsOpen) {
    Set(&Sftp::put_Blocking, false);
    for (const auto& [rules, request, count] :
         {std::tuple{"STAT#2 delay 1", "STAT", 2}, {"LSTAT delay 1", "LSTAT", 1}}) {
        SCOPED_TRACE(rules);
        const Peer server = StartFilteredServer(rules);
        Connect(server);
        Require(Call(&Sftp::AppendFile, Local("source"), "missing"));
        ASSERT_TRUE(PumpUntil([&] { return std::cmp_equal(Requests(server, request).size(), count); }));
        Require(m_sftp->Abort());
        ASSERT_TRUE(WaitFor("Done"));
        EXPECT_THAT(m_events.Log({"Done"}), ElementsAre(R"(Done(30037, "Current method was aborted."))"));
        EXPECT_EQ(Get(&Sftp::get_State), Connected);
        EXPECT_THAT(Requests(server, "OPEN"), IsEmpty());
        EXPECT_FALSE(Remote("missing").Exists());
    }
}

// The file has been written whole, and the Abort comes while its CLOSE is on the way.
TEST_F(Replies, AnAbortDuringTheCloseOutlastsAReplyWithoutAnId) {
    Connect(StartFilteredServer("CLOSE delay 0.5\nCLOSE truncate 22"));
    Set(&Sftp::put_Blocking, false);
    Require(Call(&Sftp::PutFile, Local("empty").Write(""), "copy"));
    PumpFor(200ms);
    Require(m_sftp->Abort());
    ASSERT_TRUE(WaitFor("Done"));
    EXPECT_EQ(static_cast<Error>(m_events.Last("Done").Number(0)), Error::MethodAborted);
    EXPECT_EQ(Get(&Sftp::get_State), Connected);
}

TEST_F(Replies, AFailingOrMalformedOneIsNeverASuccess) {
    const auto download = [&] { return Download(); };
    const auto upload = [&] { return Upload(); };
    const auto datedUpload = [&] {
        Set(&Sftp::put_PreserveDates, true);
        return Upload();
    };
    const auto datedDownload = [&] {
        Set(&Sftp::put_PreserveDates, true);
        return Download();
    };
    const auto list = [&] { return Run(&Sftp::ListDir, "."); };
    const auto getAttributes = [&] { return Run(&Sftp::GetAttributes, "source"); };
    const auto setAttributes = [&] { return Run(&Sftp::SetAttributes, "copy", 0); };
    const auto realPath = [&] { return Run(&Sftp::RealPath, "."); };
    const auto makeDir = [&] { return Run(&Sftp::MakeDir, "folder" + std::to_string(Remote().Names().size())); };

    struct Case {
        std::string rule;
        std::function<Error()> operation;
        Error expected;
    };
    const std::vector<Case> cases = {
        {"STAT#1 reply 102 00000000", download, Error::InvalidResponse},
        {"STAT#1 truncate 4", download, Error::InvalidResponse},
        {"OPEN#1 truncate 1", download, Error::InvalidResponse},
        {"OPEN#1 status 0", download, Error::InvalidResponse},
        {"OPEN#1 reply 102 00000101" + std::string(2 * 257, '0'), download, Error::InvalidResponse},
        {"READ#2 status 3", download, Error::InvalidResponse},
        {"READ#2 reply 105 00000000", download, Error::InvalidResponse},
        {"READ#2 status 1", download, Error::InvalidResponse},
        {"CLOSE#1 status 4", download, Error::ServerError},
        {"WRITE#33 status 4", upload, Error::ServerError},
        {"WRITE#2 reply 101", upload, Error::InvalidResponse},
        {"WRITE#2 reply 103 00000000", upload, Error::InvalidResponse},
        {"CLOSE#1 status 4", upload, Error::ServerError},
        {"CLOSE#1 reply 101 0000", upload, Error::InvalidResponse},
        {"CLOSE#1 reply 105 00000000", upload, Error::InvalidResponse},
        {"READDIR#1 truncate 1", list, Error::InvalidResponse},
        {"READDIR#1 reply 104 80000000", list, Error::InvalidResponse},
        {"READDIR#1 reply 105 00000000", list, Error::InvalidResponse},
        {"READDIR#2 status 0", list, Error::ServerError},
        {"LSTAT#1 truncate 1", getAttributes, Error::InvalidResponse},
        {"LSTAT#1 status 0", getAttributes, Error::InvalidResponse},
        {"SETSTAT#1 reply 105 00000000", setAttributes, Error::InvalidSetStatResponse},
        {"REALPATH#1 reply 104 00000001 00000005 61", realPath, Error::InvalidResponse},
        {"REALPATH#1 status 0", realPath, Error::InvalidResponse},
        {"MKDIR#1 reply 101", makeDir, Error::InvalidResponse},
        {"MKDIR#1 reply 105 00000000", makeDir, Error::InvalidResponse},
        {"SETSTAT#1 status 3", datedUpload, Error::ServerError},
        // The file has arrived, and only the dates are missing: the server's refusal is still its own.
        {"STAT#2 status 3", datedDownload, Error::ServerError},
        {"STAT#2 strip 0x8", datedDownload, Error::CannotSetFileTime},
    };
    for (const auto& [rule, operation, expected] : cases) {
        SCOPED_TRACE(rule);
        Connect(StartFilteredServer(rule));
        EXPECT_EQ(operation(), expected);
        EXPECT_EQ(operation(), Error::None);
    }
}

}  // namespace
}  // namespace kiv::test
