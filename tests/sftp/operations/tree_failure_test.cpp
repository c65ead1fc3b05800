/*
 * Checks how runs over whole folder trees behave when items fail, names are unusable, or the
 * connection or the host interferes. A run raises LoopItem before an item, where the host may
 * change its paths, and LoopError after a failure, where the host's answer decides whether the run
 * goes on; one Done closes it. Most tests build a tree on one side, set the host's answers, run,
 * and then compare the reported errors and the trees on both sides. Connections are often made to
 * a server with rules that fail, rename or drop chosen requests.
 */
#include <set>

#include "sftp/operations/tree_fixture.h"

namespace kiv::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr const char* kSuccess = "Done(0, \"\")";

class TreeFailures : public TreeTest {
protected:
    // Whatever LoopError answers, a run that loses its connection fails once and says that the connection is gone.
    void ExpectEndWithConnection(const std::function<HRESULT()>& start) {
        EXPECT_NE(Await(start), Error::None);
        // Leaves time for a second Done or Disconnected to arrive, which the exact match below
        // would then catch.
        PumpFor(50ms);
        EXPECT_THAT(m_events.Order({"Done", "Disconnected"}), ElementsAre("Done", "Disconnected"));
        EXPECT_EQ(Get(&Sftp::get_State), Disconnected);
    }
};
KIV_IN_BOTH_MODES(TreeFailures);

TEST_P(TreeFailures, ARunNeedsAnIdleConnectionAndABase) {
    EXPECT_EQ(Call(&Sftp::GetFiles, Local(), "tree"), Failure(Error::NotConnected));
    EXPECT_EQ(Call(&Sftp::PutFiles, Local(), "tree"), Failure(Error::NotConnected));
    const Peer server = StartFilteredServer();
    Connect(server);

    // An empty folder would be the host's current one, or the login's home on the server.
    MakeTree(Local("source"), {"file"});
    Remote("target").MakeFolder();
    // A missing local folder gives InvalidLocalPath and a missing remote one E_INVALIDARG, whether
    // the path is empty or left out.
    const std::vector<std::pair<std::function<HRESULT()>, HRESULT>> refusals = {
        {[&] { return Call(&Sftp::PutFiles, "", "target"); }, Failure(Error::InvalidLocalPath)},
        {[&] { return Call(&Sftp::PutFiles, Local("source"), ""); }, E_INVALIDARG},
        {[&] { return Call(&Sftp::GetFiles, "", "target"); }, Failure(Error::InvalidLocalPath)},
        {[&] { return Call(&Sftp::GetFiles, Local("copy"), ""); }, E_INVALIDARG},
        {[&] { return Call(&Sftp::DeleteFiles, ""); }, E_INVALIDARG},
        {[&] { return Call(&Sftp::LoopFiles, ""); }, E_INVALIDARG},
        // The working paths stand in for paths that are left out, and are empty here.
        {[&] { return Call(&Sftp::PutFiles, kOmitted, "target"); }, Failure(Error::InvalidLocalPath)},
        {[&] { return Call(&Sftp::PutFiles, Local("source")); }, E_INVALIDARG},
        {[&] { return Call(&Sftp::GetFiles, kOmitted, "target"); }, Failure(Error::InvalidLocalPath)},
        {[&] { return Call(&Sftp::GetFiles, Local("copy")); }, E_INVALIDARG},
        {[&] { return Call(&Sftp::DeleteFiles); }, E_INVALIDARG},
        {[&] { return Call(&Sftp::LoopFiles); }, E_INVALIDARG},
    };
    for (size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        // Emptied before every row, because a row that leaves a path out falls back on these, and
        // an earlier call may have stored something in them.
        Set(&Sftp::put_LocalPath, "");
        Set(&Sftp::put_RemotePath, "");
        m_events.Clear();
        const auto requests = server.File("requests").Lines();
        const auto& [start, refusal] = refusals[i];
        EXPECT_EQ(start(), refusal);
        PumpFor(20ms);
        EXPECT_THAT(m_events.Log(), IsEmpty());
        // The server's own list of requests must not have grown: a refused call sends nothing.
        EXPECT_EQ(server.File("requests").Lines(), requests);
    }
    EXPECT_THAT(TreeOf(Remote()), ElementsAre("target/"));
    EXPECT_FALSE(Local("copy").Exists());
    // Raised while MakeDir is under way, so the connection is busy and a run can't start.
    m_events.Once("StateChange", [&](const LiveEvent& /*event*/) {
        EXPECT_EQ(Call(&Sftp::DeleteFiles, "tree"), Failure(Error::Busy));
    });
    EXPECT_EQ(Run(&Sftp::MakeDir, "tree"), Error::None);
    Remote("tree/file").Write("");
    EXPECT_EQ(Run(&Sftp::LoopFiles, "tree"), Error::None);

    // Named as the base, not as whatever an earlier run handled last.
    EXPECT_EQ(Run(&Sftp::LoopFiles, "missing"), Error::ServerError);
    EXPECT_THAT(Errors(), ElementsAre("30018 folder missing/"));
}

TEST_P(TreeFailures, LoopErrorDecidesWhetherTheRunGoesOn) {
    MakeTree(Remote("tree"), {"denied", "a/later"});
    Connect(StartFilteredServer("OPEN:denied status 3"));

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::ServerError);
    EXPECT_THAT(Errors(), ElementsAre("30018 file tree/denied"));
    EXPECT_EQ(m_events.Last("LoopError").arguments[kLocalFile], Local("denied").Windows());
    EXPECT_THAT(m_events.Last("Done").arguments[1], StartsWith("Server returned an error: "));
    // Files come before subfolders here, so the run stopped at the denied file without reaching
    // this folder.
    EXPECT_FALSE(Local("a").Exists());

    // Done has 16 bits for the code.
    m_events.On("LoopError", [](const LiveEvent& event) { event.AnswerNumber(kErrorCode, 0x10000); });
    // The low 16 bits of 0x10000 are all zero, so simply cutting the answer down would turn this
    // failure into a success.
    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::ServerError);

    GoOnAfterErrors();
    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::None);
    // MakeTree gives each file its own path as content, which shows which file ended up where.
    EXPECT_TRUE(Holds(Local("a/later"), "a/later"));
}

TEST_P(TreeFailures, PutFilesReportsAnExistingFolderAndCanFillIt) {
    MakeTree(Local(), {"a/file"});
    MakeTree(Remote("tree"), {"a/"});
    Connect();

    // The folder that is already there counts as a failed item, and without an answer the run
    // stops before it sends anything into it.
    EXPECT_EQ(Run(&Sftp::PutFiles, Local(), "tree"), Error::ServerError);
    EXPECT_THAT(TreeOf(Remote("tree")), ElementsAre("a/"));
    GoOnAfterErrors();
    // Once the error is answered, the run still goes down into the folder and fills it.
    EXPECT_EQ(Run(&Sftp::PutFiles, Local(), "tree"), Error::None);
    EXPECT_THAT(Errors(), ElementsAre("30018 folder tree/a"));
    EXPECT_TRUE(SameTrees(Local(), Remote("tree")));
}

TEST_P(TreeFailures, AFolderThatCannotBeRemovedIsTheOneThatLoopErrorNames) {
    MakeTree(Remote("tree"), {"a/b/file"});
    Connect(StartFilteredServer("RMDIR:a status 3"));

    EXPECT_EQ(Run(&Sftp::DeleteFiles, "tree"), Error::ServerError);

    // A folder can go only after its contents, so a/b and its file have been handled by the time
    // removing a fails. The report has to name the folder again, not the item handled last.
    EXPECT_THAT(Errors(), ElementsAre("30018 folder tree/a"));
}

TEST_P(TreeFailures, AbortEndsOnlyTheCurrentItemIfTheHostGoesOn) {
    Remote("tree/large").Write(RandomBytes(2'000'000));
    MakeTree(Remote("tree"), {"a/later"});
    // Fires for the first progress only, so the file that follows is not aborted as well.
    m_events.Once("Progress", [&](const LiveEvent& /*event*/) { Require(m_sftp->Abort()); });
    GoOnAfterErrors();
    Connect();

    // The abort arrives as an error of the item. As the host answers it, the run goes on and ends
    // well.
    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::None);

    EXPECT_THAT(Errors(), ElementsAre("30037 file tree/large"));
    EXPECT_TRUE(Holds(Local("a/later"), "a/later"));
}

TEST_P(TreeFailures, ALocalFolderThatCannotBeMadeOrReadIsReported) {
    MakeTree(Remote("tree"), {"file", "blocked/"});
    // A plain file named blocked stands where the run needs a folder of that name.
    MakeTree(Local(), {"blocked", "source/vanishing/file"});
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::InvalidLocalPath);
    EXPECT_THAT(Errors(), ElementsAre("30009 folder tree/blocked"));
    // This base lies beneath a plain file and can't be made, which shows up at the first item that
    // needs it.
    EXPECT_EQ(Run(&Sftp::GetFiles, Local("blocked/base"), "tree"), Error::InvalidLocalPath);
    EXPECT_THAT(Errors(), ElementsAre("30009 file tree/file"));

    EXPECT_EQ(Run(&Sftp::PutFiles, Local("missing"), "tree"), Error::InvalidLocalPath);
    EXPECT_EQ(m_events.Count("LoopError"), 1U);
    // By the time of this event the folder has been listed in its parent. Removing it now makes
    // the run fail when it tries to read it.
    OnItem("tree/vanishing", [](const LiveEvent& /*event*/) { Shell("rm -r local/source/vanishing"); });
    EXPECT_EQ(Run(&Sftp::PutFiles, Local("source"), "tree"), Error::InvalidLocalPath);
    EXPECT_THAT(Errors(), ElementsAre("30009 folder tree/vanishing"));
}

TEST_P(TreeFailures, GetFilesRefusesNamesThatWindowsWouldNotStoreInTheFolder) {
    // Windows would take these as a way out of the folder, a drive, a stream or a device, or would
    // drop their trailing dots and spaces. A refused folder counts once, since its contents are
    // not visited.
    const Lines refused = {"..\\..\\escaped", "..\\folder/file", "a\\b",      "C:drive", "file:stream", "NUL",
                           "com1.txt",        "Aux .tar.gz",     "lpt9/file", "...",     ".. /file",    " ",
                           "..\\link -> good"};
    // These only resemble the refused ones. They stand in the order in which TreeOf lists them, as
    // the two are compared directly.
    const Lines accepted = {"..good", "com10", "console", "good", "null.txt"};
    MakeTree(Remote("tree"), refused);
    MakeTree(Remote("tree"), accepted);
    GoOnAfterErrors();
    Connect();

    // Two levels down, so that a name climbing two folders up would land inside the local root,
    // where the last check counts everything.
    EXPECT_EQ(Run(&Sftp::GetFiles, Local("x/base"), "tree"), Error::None);

    EXPECT_THAT(Errors(), testing::AllOf(SizeIs(refused.size()), Each(StartsWith("30009 "))));
    EXPECT_EQ(TreeOf(Local("x/base")), accepted);
    // The two more are the folders x and x/base.
    EXPECT_THAT(TreeOf(Local()), SizeIs(accepted.size() + 2));
}

TEST_P(TreeFailures, NamesThatNoFolderCanHoldAreRefusedInEveryMode) {
    MakeTree(Remote(), {"outside/file", "tree/1", "tree/2/", "tree/3/", "tree/4", "tree/good"});
    GoOnAfterErrors();
    // The four entries of the tree come back as a path to a file outside, a path to a folder
    // outside, an empty name, and a name with a zero byte in it. Joined to the base, the empty one
    // would mean the base itself.
    Connect(
        StartFilteredServer("READDIR rename 1 ..%2Foutside%2Ffile\nREADDIR rename 2 ..%2Foutside\n"
                            "READDIR rename 3\nREADDIR rename 4 good%00bad"));
    const auto expectRefusals = [&](Error result) {
        EXPECT_EQ(result, Error::None);
        EXPECT_THAT(Errors(), testing::AllOf(SizeIs(4), Each(StartsWith("30009 "))));
    };

    // Listing alone refuses them too, so the host never gets such a path to act on.
    expectRefusals(Run(&Sftp::LoopFiles, "tree"));
    expectRefusals(Run(&Sftp::GetFiles, Local("base"), "tree"));
    EXPECT_THAT(TreeOf(Local()), ElementsAre("base/", "base/good"));
    expectRefusals(Run(&Sftp::DeleteFiles, "tree"));
    // Only the good file was deleted. The folder outside, which two of the names point to, is
    // untouched.
    EXPECT_THAT(TreeOf(Remote()),
                ElementsAre("outside/", "outside/file", "tree/", "tree/1", "tree/2/", "tree/3/", "tree/4"));
}

TEST_P(TreeFailures, NamesGoBackToTheServerExactlyAsListed) {
    MakeTree(Remote(), {"outside/file", "tree/..\\outside/inner", "tree/a\\b", "tree/NUL"});
    // These bytes are not valid UTF-8. If a name were converted to text and back with any loss,
    // the server wouldn't find the entry and the delete would fail.
    Shell("cd remote/tree; mkdir $'not\\xff utf-8'; touch $'not\\xff utf-8/caf\\xe9' $'caf\\xe8'");
    Connect();

    EXPECT_EQ(Run(&Sftp::DeleteFiles, "tree"), Error::None);

    // The base itself stays; a run deletes what is in it. Had the backslash in a name been turned
    // into a slash, the folder outside would have been hit.
    EXPECT_THAT(TreeOf(Remote()), ElementsAre("outside/", "outside/file", "tree/"));
}

TEST_P(TreeFailures, NamesThatWindowsCannotTellApartDoNotOverwriteEachOther) {
    MakeTree(Remote("tree"), {"case", "CASE", "dot", "dot."});
    // Neither last byte is valid UTF-8, so the two names can become the same text once converted.
    Shell("cd remote/tree; touch $'caf\\xe8' $'caf\\xe9'");
    GoOnAfterErrors();
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::None);

    // Six files form three pairs, and from each pair one is stored and the other reported.
    EXPECT_THAT(TreeOf(Local()), SizeIs(3));
    EXPECT_THAT(Errors(), testing::AllOf(SizeIs(3), Each(StartsWith("30009 "))));
}

TEST_P(TreeFailures, RenamingAFolderThatCollidesDoesNotLetItsFilesOverwriteOthers) {
    MakeTree(Remote("tree"), {"case/file", "CASE/file"});
    // Unsorted, in the order in which the folder itself lists its entries, so that the second is
    // the one the run meets after the other, whichever case it has.
    const Lines folders = SplitLines(Shell("ls -U remote/tree"));
    OnItem("tree/" + folders[1],
           [](const LiveEvent& event) { event.AnswerText(kLocalFile, Local("other").Windows()); });
    Connect();

    // The host's answer moves the folder, but its file would still go to the path where the first
    // folder's file lies, and is refused there.
    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::InvalidLocalPath);

    EXPECT_THAT(Errors(), ElementsAre("30009 file tree/" + folders[1] + "/file"));
    EXPECT_TRUE(Holds(Local(folders[0]) / "file", folders[0] + "/file"));
}

TEST_P(TreeFailures, ANameThatIsTheShortFormOfAnotherDoesNotOverwriteIt) {
    const Path kept = Local("report final.doc").Write("the only copy");
    std::array<wchar_t, MAX_PATH> shortPath{};
    // Zero means failure. The test stops then, as the buffer would hold no path to take a name
    // from.
    ASSERT_NE(GetShortPathNameW(kept.Native().c_str(), shortPath.data(), MAX_PATH), 0U);
    const std::string alias = std::filesystem::path(shortPath.data()).filename().string();
    MakeTree(Remote("tree"), {alias, "BACKUP~1.DOC"});
    // This name looks like a short form but is the file's real one, so the remote file of that
    // name is not refused. Only the alias of another file is.
    Local("backup~1.doc").Write("old");
    GoOnAfterErrors();
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::None);

    EXPECT_THAT(Errors(), ElementsAre("30009 file tree/" + alias));
    EXPECT_TRUE(Holds(kept, "the only copy"));
}

TEST_P(TreeFailures, PutFilesDoesNotSendOneThingUnderTheNameOfAnother) {
    // Windows drops a trailing dot, so opening "file." or "folder." in the usual way would reach
    // the neighbour without the dot, and "nul" would reach a device. These three are refused.
    MakeTree(Local(), {"file", "file.", "nul", "folder/inner", "folder./"});
    Remote("tree").MakeFolder();
    GoOnAfterErrors();
    Connect();

    EXPECT_EQ(Run(&Sftp::PutFiles, Local(), "tree"), Error::None);

    EXPECT_THAT(Errors(), testing::AllOf(SizeIs(3), Each(StartsWith("30009 "))));
    EXPECT_THAT(TreeOf(Remote("tree")), ElementsAre("file", "folder/", "folder/inner"));
}

TEST_P(TreeFailures, AFileGoesIntoAFolderOnlyIfTheHostSendsItThere) {
    MakeTree(Local(), {"source/x", "target/x/", "chosen/"});
    MakeTree(Remote(), {"source/x", "target/x/", "chosen/"});
    Connect();

    // The source's x is a file and the target's x a folder. Without a word from the host, the file
    // is neither put inside nor allowed to replace it.
    EXPECT_EQ(Run(&Sftp::GetFiles, Local("target"), "source"), Error::InvalidLocalPath);
    EXPECT_THAT(Errors(), ElementsAre("30009 file source/x"));
    EXPECT_EQ(Run(&Sftp::PutFiles, Local("source"), "target"), Error::RemotePathIsDirectory);
    EXPECT_THAT(Errors(), ElementsAre("30019 file target/x"));

    // An answer that names an existing folder does send the file into it, where it keeps its own
    // name: chosen/x.
    OnItem("source/x", [](const LiveEvent& event) { event.AnswerText(kLocalFile, Local("chosen").Windows()); });
    EXPECT_EQ(Run(&Sftp::GetFiles, Local("target"), "source"), Error::None);
    OnItem("target/x", [](const LiveEvent& event) { event.AnswerText(kRemoteFile, "chosen"); });
    EXPECT_EQ(Run(&Sftp::PutFiles, Local("source"), "target"), Error::None);
    for (const Path& side : {Local(), Remote()}) {
        EXPECT_THAT(TreeOf(side), ElementsAre("chosen/", "chosen/x", "source/", "source/x", "target/", "target/x/"));
    }
}

TEST_P(TreeFailures, ACycleOfLinksFailsWhereTheServerWillNotResolveThem) {
    MakeTree(Remote("tree"), {"self -> ."});
    Connect(StartFilteredServer("REALPATH status 8"));

    // The link leads back into its own folder. With no resolved path to recognise that by, the run
    // still has to end, and does so with an error.
    EXPECT_EQ(Run(&Sftp::LoopFiles, "tree", 0), Error::InvalidLocalPath);
}

TEST_P(TreeFailures, ALongRunOfFailingItemsDoesNotGrowTheStack) {
    // The remote folder gets 100 plain names and 100 ending in a colon, which can't be stored on
    // Windows.
    Shell("mkdir local/tree remote/tree; touch local/tree/{1..100} remote/tree/{1..100} remote/tree/{1..100}:");
    std::set<uintptr_t> frames;
    // An empty answer makes the plain names fail as well, so that all 200 items end in LoopError.
    m_events.On("LoopItem", [](const LiveEvent& event) { event.AnswerText(kRemoteFile, ""); });
    m_events.On("LoopError", [&](const LiveEvent& event) {
        // Records how deep the stack is at each error. If every failing item were started from
        // within the one before, the addresses would keep changing; a run that returns between
        // items comes back to the same few.
        frames.insert(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
        event.AnswerNumber(kErrorCode, 0);
    });
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local("copy"), "tree"), Error::None);
    EXPECT_EQ(m_events.Count("LoopError"), 200U);
    m_events.On("LoopItem", [](const LiveEvent& event) { event.AnswerText(kLocalFile, Local("missing").Windows()); });
    EXPECT_EQ(Run(&Sftp::PutFiles, Local("tree"), "tree"), Error::None);
    EXPECT_EQ(m_events.Count("LoopError"), 100U);
    EXPECT_LT(frames.size(), 10U);
}

TEST_P(TreeFailures, TheRunEndsWithTheConnection) {
    MakeTree(Remote("tree"), {"file", "a/file", "link -> a"});
    MakeTree(Local("source"), {"new/file", "newer/file"});
    for (const bool goOn : {false, true}) {
        // The second pass answers every error with a wish to go on, which must not keep a run
        // alive without its connection.
        if (goOn) GoOnAfterErrors();
        // Each rule makes the server exit at one kind of request, so every case needs a new server
        // and connection.
        const auto lose = [&](const char* rule, auto member, const auto&... arguments) {
            SCOPED_TRACE(rule + std::string(goOn ? ", going on" : ""));
            Connect(StartFilteredServer(rule));
            ExpectEndWithConnection([&] { return Call(member, arguments...); });
        };
        lose("READ exit", &Sftp::GetFiles, Local("copy"), "tree");
        lose("OPENDIR:link exit", &Sftp::LoopFiles, "tree");
        // A target folder of its own for each pass.
        lose("MKDIR exit", &Sftp::PutFiles, Local("source"), Remote(goOn ? "1" : "2").MakeFolder());
        lose("REMOVE exit", &Sftp::DeleteFiles, "tree");
    }
}

TEST_P(TreeFailures, TheRunEndsWhenTheHostDisconnectsOrTheServerFallsSilent) {
    MakeTree(Remote("tree"), {"file", "a/file"});
    // Opening any file fails, which brings a LoopError, while listing the folder a gets no answer
    // at all. The first half of the test needs the one, the timeout below the other.
    const Peer server = StartFilteredServer("OPEN status 3\nOPENDIR:a drop");
    const auto getFiles = [&] { return Call(&Sftp::GetFiles, Local(), "tree"); };
    for (const char* name : {"LoopItem", "LoopError"}) {
        SCOPED_TRACE(name);
        Connect(server);
        m_events.Once(name, [&](const LiveEvent& event) {
            Require(m_sftp->Disconnect());
            // Even with the error answered, the run must end, as the host has just closed the
            // connection.
            if (event.name == "LoopError") event.AnswerNumber(kErrorCode, 0);
        });
        ExpectEndWithConnection(getFiles);
        // Not that of the file that failed.
        EXPECT_EQ(Get(&Sftp::get_LocalPath), Local().Windows());
    }

    GoOnAfterErrors();
    Connect(server);
    Set(&Sftp::put_Timeout, 2);
    m_events.Clear();
    // A blocking call waits for the timeout and returns the failure. Otherwise the call only
    // starts the run, and the failure comes with Done.
    EXPECT_EQ(FAILED(getFiles()), GetParam() == Mode::Blocking);
    ASSERT_TRUE(WaitFor("Disconnected"));
    EXPECT_THAT(m_events.Order({"Done", "Disconnected"}), ElementsAre("Done", "Disconnected"));
    EXPECT_NE(m_events.Last("Done").Number(0), 0);
}

TEST_P(TreeFailures, ARunStartedInsideAnEventReplacesTheOldOne) {
    MakeTree(Remote(), {"tree/denied", "tree/a/later", "other/a/file"});
    Connect(StartFilteredServer("OPEN:denied status 3"));
    for (const std::string name : {"LoopItem", "LoopError"}) {
        SCOPED_TRACE(name);
        m_events.Clear();
        // In blocking mode this call goes through the whole new run before the handler returns to
        // the old one.
        m_events.Once(name, [&](const LiveEvent& /*event*/) { Require(Call(&Sftp::GetFiles, Local(name), "other")); });

        EXPECT_EQ(Call(&Sftp::GetFiles, Local("old"), "tree"),
                  GetParam() == Mode::Blocking ? Failure(Error::MethodAborted) : S_OK);

        ASSERT_TRUE(WaitFor("Done"));
        PumpFor(50ms);
        // The replaced run raises no Done of its own, so the only one is that of the new run. In
        // blocking mode the old call's return value tells of its end.
        EXPECT_THAT(m_events.Log({"Done"}), ElementsAre(kSuccess));
        EXPECT_TRUE(SameTrees(Remote("other"), Local(name)));
        EXPECT_EQ(Local("old").Exists(), name == "LoopError") << "only an item that was begun makes its folder";
        EXPECT_FALSE(Local("old/a").Exists());
    }

    // A path that the new run leaves out is the old one's folder, not the item's.
    m_events.Clear();
    m_events.Once("LoopError", [&](const LiveEvent& /*event*/) { Require(Call(&Sftp::GetFiles, kOmitted, "other")); });
    EXPECT_EQ(Call(&Sftp::GetFiles, Local("old"), "tree"),
              GetParam() == Mode::Blocking ? Failure(Error::MethodAborted) : S_OK);
    ASSERT_TRUE(WaitFor("Done"));
    PumpFor(50ms);
    EXPECT_THAT(m_events.Log({"Done"}), ElementsAre(kSuccess));
    EXPECT_TRUE(SameTrees(Remote("other"), Local("old")));
}

TEST_P(TreeFailures, AnOperationOfTheHostInsideAnEventGetsItsOwnDone) {
    MakeTree(Remote("tree"), {"file"});
    m_events.Once("LoopItem", [&](const LiveEvent& /*event*/) { Require(Call(&Sftp::ListAttributes, ".")); });
    Connect();

    EXPECT_EQ(Call(&Sftp::GetFiles, Local(), "tree"), S_OK);

    // Two are expected, one for the host's operation and one for the run.
    ASSERT_TRUE(WaitFor("Done", 2));
    EXPECT_EQ(m_events.Count("AttributesData"), 1U);
    EXPECT_THAT(Items(), ElementsAre("file tree/file"));
    if (GetParam() == Mode::Blocking) {
        // The blocking operation is over when the handler returns, so the item finds the
        // connection idle and is transferred as usual.
        EXPECT_THAT(m_events.Log({"LoopError", "Done"}), ElementsAre(kSuccess, kSuccess));
        EXPECT_TRUE(Holds(Local("file"), "file"));
    } else {
        // The host's operation is still under way when the item's turn comes.
        EXPECT_THAT(Errors(), ElementsAre("30007 file tree/file"));
        EXPECT_THAT(m_events.Log({"Done"}), ElementsAre(StartsWith("Done(30007"), kSuccess));
    }
}

}  // namespace
}  // namespace kiv::test
