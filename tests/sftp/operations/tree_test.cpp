/*
 * Runs the recursive operations of the component on folder trees that MakeTree builds on the local
 * and the remote side. A test lays out its trees, connects, starts GetFiles, PutFiles, DeleteFiles
 * or LoopFiles through Run, and then compares what is on disk with SameTrees or TreeOf. What disk
 * contents cannot show, such as the order of the items or the code of an error, is read from the
 * LoopItem and LoopError events. Handlers for these events are registered before the run that they
 * steer, because they answer while it is under way.
 */
#include "sftp/operations/tree_fixture.h"

namespace kiv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Trees : public TreeTest {};
KIV_IN_BOTH_MODES(Trees);

TEST_P(Trees, ATreeGoesUpComesBackAndIsDeleted) {
    MakeTree(Local("source"), {"top", ".hidden", "empty/", "a/one", "a/two", "a/b/c/deep", "z/nothing/"});
    // Large enough to need many blocks, while the next file has no content at all, so both ends of
    // the size range travel in one run.
    Local("source/a/large").Write(RandomBytes(700'000));
    Local("source/a/b/nothing").Write("");
    Remote("tree").MakeFolder();
    Connect();

    EXPECT_EQ(Run(&Sftp::PutFiles, Local("source"), "tree"), Error::None);
    EXPECT_TRUE(SameTrees(Local("source"), Remote("tree")));
    // Neither "new" nor "base" exists yet, so the run has to create both levels. The slash after
    // "tree" must make no difference to the result.
    EXPECT_EQ(Run(&Sftp::GetFiles, Local("new/base"), Remote("tree/")), Error::None);
    EXPECT_TRUE(SameTrees(Local("source"), Local("new/base")));
    EXPECT_EQ(Run(&Sftp::DeleteFiles, "tree"), Error::None);
    // The folder that was named stays behind, empty. Only what lies below it is deleted.
    EXPECT_THAT(TreeOf(Remote()), ElementsAre("tree/"));
    EXPECT_THAT(m_events.Log({"LoopError", "AttributesData"}), IsEmpty());
}

TEST_P(Trees, FilesComeFirstThenFoldersByLevelAndLinksLast) {
    MakeTree(Remote("tree"), {"x", "y", "z", "a/file", "a/sub/file", "b/file", "b/sub/file", "link -> x"});
    // A pipe is neither file, folder nor link. It is missing from the expected list, so the walk
    // has to pass over it without an item or an error.
    Shell("mkfifo remote/tree/pipe");
    // With -U, ls keeps the order in which the folder itself yields its names. Sorted names would
    // not do, because the walk is expected to keep the order of the listing.
    const Lines files = SplitLines(Shell("ls -U remote/tree | grep -x '[xyz]'"));
    const Lines folders = SplitLines(Shell("ls -U remote/tree | grep -x '[ab]'"));
    Lines expected;
    for (const std::string& file : files) expected.push_back("file tree/" + file);
    // Both folders of one level come before the folders below them: a, a/file, b, b/file, and only
    // then a/sub, a/sub/file, b/sub, b/sub/file, with a and b in listed order.
    for (const char* level : {"", "/sub"}) {
        for (const std::string& folder : folders) {
            expected.push_back("folder tree/" + folder + level);
            expected.push_back("file tree/" + folder + level + "/file");
        }
    }
    // A link is announced twice, first as a link and then as the file that it leads to.
    expected.insert(expected.end(), {"link tree/link", "file tree/link"});
    Connect();

    EXPECT_EQ(Run(&Sftp::LoopFiles, "tree"), Error::None);

    EXPECT_EQ(Items(), expected);
    EXPECT_THAT(Errors(), IsEmpty());
    EXPECT_THAT(Local().Names(), IsEmpty());
}

TEST_P(Trees, ThePathPropertiesStandInForArgumentsAndEitherSlashWillDo) {
    MakeTree(Remote("up/tree"), {"a/file"});
    Connect();
    // Here the local path has forward slashes and the remote one a backslash. The event below must
    // still show the local path in Windows form and the remote path with forward slashes.
    Set(&Sftp::put_LocalPath, "Z:" + Local("base").Unix());
    Set(&Sftp::put_RemotePath, "up\\tree");

    EXPECT_EQ(Run(&Sftp::GetFiles), Error::None);

    // The "2" is the item type, which stands for a file by its place in the table of
    // TreeTest::Item. The "false" is the skip argument before any answer.
    EXPECT_EQ(m_events.Last("LoopItem").arguments,
              (Lines{Local("base/a/file").Windows(), "up/tree/a/file", "2", "false"}));
    EXPECT_TRUE(Holds(Local("base/a/file"), "a/file"));
}

TEST_P(Trees, APathLeftOutAfterARunIsItsFolderAndNotItsLastItem) {
    MakeTree(Remote(), {"tree/a", "tree/zz_last", "up/", "bad/denied", "t1/file", "t2/file"});
    MakeTree(Local("up"), {"a", "zz_last", "sub/inner"});
    Remote("other").Write("other");
    Local("other").Write("other");
    // The rule makes the server refuse to open bad/denied, which is needed further down for a run
    // that ends in the middle.
    Connect(StartFilteredServer("OPEN:denied status 3"));
    // ListNames gets no path here, so its result reveals which remote folder the previous run has
    // left as the working path.
    const auto listed = [&] {
        EXPECT_EQ(Run(&Sftp::ListNames), Error::None);
        return SplitLines(Get(&Sftp::get_ListItem));
    };

    EXPECT_EQ(Run(&Sftp::GetFiles, Local("tree"), "tree"), Error::None);
    EXPECT_EQ(Get(&Sftp::get_LocalPath), Local("tree").Windows());
    EXPECT_THAT(listed(), testing::UnorderedElementsAre("./", "../", "a", "zz_last"));
    // Had the run left its last item as the local path, this download would have gone over
    // tree/zz_last. Instead it must land beside it as tree/other.
    EXPECT_EQ(Run(&Sftp::GetFile, kOmitted, "other"), Error::None);
    EXPECT_TRUE(Holds(Local("tree/zz_last"), "tree/zz_last"));
    EXPECT_TRUE(Holds(Local("tree/other"), "other"));

    EXPECT_EQ(Run(&Sftp::PutFiles, Local("up"), "up"), Error::None);
    EXPECT_EQ(Run(&Sftp::PutFile, Local("other")), Error::None);
    EXPECT_TRUE(Holds(Remote("up/sub/inner"), "sub/inner"));
    EXPECT_TRUE(Holds(Remote("up/other"), "other"));

    // Taken from the working paths, or ended by a failed item, the run leaves its folders there all the same.
    Set(&Sftp::put_LocalPath, Local("data").Windows());
    EXPECT_EQ(Run(&Sftp::GetFiles, kOmitted, "t1"), Error::None);
    // The second run names no local path either. Both must use "data" itself, so t2/file replaces
    // t1/file and a single "file" remains.
    EXPECT_EQ(Run(&Sftp::GetFiles, kOmitted, "t2"), Error::None);
    EXPECT_THAT(TreeOf(Local("data")), ElementsAre("file"));
    // No handler clears the error, so the run stops at the refused file and returns the error of
    // the server.
    EXPECT_EQ(Run(&Sftp::GetFiles, Local("bad"), "bad"), Error::ServerError);
    EXPECT_EQ(Get(&Sftp::get_LocalPath), Local("bad").Windows());
    EXPECT_THAT(listed(), testing::UnorderedElementsAre("./", "../", "denied"));
    EXPECT_EQ(Run(&Sftp::DeleteFiles, "tree"), Error::None);
    EXPECT_THAT(listed(), testing::UnorderedElementsAre("./", "../"));
    EXPECT_EQ(Run(&Sftp::LoopFiles, "up"), Error::None);
    EXPECT_THAT(listed(), testing::UnorderedElementsAre("./", "../", "a", "other", "sub/", "zz_last"));
}

TEST_P(Trees, MaxLevelNamesTheLastFoldersWithoutEnteringThem) {
    // Both lists are in the byte order of TreeOf, where a slash sorts before digits and digits
    // before letters. A new entry has to go in its sorted place, or the comparison fails.
    const Lines all = {"1/",          "1/2/",      "1/2/3/", "1/2/3/4/", "1/2/3/4/5/", "1/2/3/4/5/6/", "1/2/3/4/5/6/f",
                       "1/2/3/4/5/f", "1/2/3/4/f", "1/f",    "f"};
    // The result of five levels: 1/2/3/4/5/ is still created, but its file f would be on the sixth
    // level and is left out.
    const Lines five = {"1/", "1/2/", "1/2/3/", "1/2/3/4/", "1/2/3/4/5/", "1/2/3/4/f", "1/f", "f"};
    MakeTree(Remote("tree"), all);
    MakeTree(Local("tree"), all);
    short two = 2;
    VARIANT shortVariable{};
    shortVariable.vt = VT_BYREF | VT_I2;
    // The variant holds only the address of the short, which therefore has to live until the last
    // run of the loop.
    shortVariable.piVal = &two;
    // A missing level means five and 0 means no limit, while -1 gives the same tree as 1. The last
    // case passes 2 by reference, as script variables may arrive.
    const std::vector<std::pair<VARIANT, Lines>> cases = {
        {Variant::Missing().Detach(), five},           {Variant::FromInt32(0).Detach(), all},
        {Variant::FromInt32(1).Detach(), {"1/", "f"}}, {Variant::FromInt32(-1).Detach(), {"1/", "f"}},
        {shortVariable, {"1/", "1/2/", "1/f", "f"}},
    };
    Connect();

    for (const auto& [maxLevel, expected] : cases) {
        // Both copies are cleared before each case, since the deeper tree of an earlier case would
        // otherwise hide a level that is missing now.
        Shell("rm -rf local/copy remote/copy; mkdir remote/copy");
        EXPECT_EQ(Run(&Sftp::GetFiles, Local("copy"), "tree", maxLevel), Error::None);
        EXPECT_EQ(TreeOf(Local("copy")), expected);
        EXPECT_EQ(Run(&Sftp::PutFiles, Local("tree"), "copy", maxLevel), Error::None);
        EXPECT_EQ(TreeOf(Remote("copy")), expected);
    }

    // Level 1 deletes f but does not enter 1/, which is therefore not empty when its removal is
    // tried, and the server refuses. The last element of "all", f, is the only one gone.
    EXPECT_EQ(Run(&Sftp::DeleteFiles, "tree", 1), Error::ServerError);
    EXPECT_EQ(TreeOf(Remote("tree")), Lines(all.begin(), all.end() - 1));
}

TEST_P(Trees, LinksArriveAsWhatTheyPointToAtAnyDepth) {
    // The targets cover a file, an empty folder, nested folders, a folder holding nothing but a
    // folder, and a link inside a linked folder.
    MakeTree(Remote("outside"),
             {"file", "empty/", "nested/one", "nested/sub/two", "only/sub/three", "links/to -> ../file"});
    MakeTree(Remote("tree"), {"plain", "a/b/plain", "file -> ../outside/file", "a/b/file -> ../../../outside/file",
                              "empty -> ../outside/empty", "a/nested -> ../../outside/nested",
                              "only -> ../outside/only", "links -> ../outside/links"});
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::None);

    EXPECT_TRUE(SameTrees(Remote("tree"), Local()));
    EXPECT_THAT(Errors(), IsEmpty());
    EXPECT_THAT(Items(),
                testing::IsSupersetOf({"link tree/only", "folder tree/only/sub", "link tree/file", "file tree/file"}));
    // A link to a folder must not be tried as a file as well, even when the folder has no files of
    // its own.
    EXPECT_THAT(Items(), testing::Not(testing::Contains("file tree/only")));
}

TEST_P(Trees, ALinkOnTheLastLevelStillArrivesAsAFileOrAnEmptyFolder) {
    MakeTree(Remote("tree"), {"plain", "real/inside", "file -> plain", "folder -> real"});
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree", 1), Error::None);

    // The linked folder arrives without "inside", just like real/, because level 1 creates folders
    // but does not fill them.
    EXPECT_THAT(TreeOf(Local()), ElementsAre("file", "folder/", "plain", "real/"));
    EXPECT_TRUE(Holds(Local("file"), "plain"));
}

TEST_P(Trees, ASkippedOrDanglingLinkTakesNoOtherItemWithIt) {
    MakeTree(Remote("tree"), {"plain", "skipped -> plain", "dangling -> nowhere", "first -> plain", "second -> plain"});
    OnItem("tree/skipped", [](const LiveEvent& event) { event.AnswerBool(kSkip, true); });
    // Answering 0 clears the error of the dangling link. Without that the run would end there
    // instead of returning Error::None.
    GoOnAfterErrors();
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::None);

    EXPECT_THAT(Errors(), ElementsAre("30018 file tree/dangling"));
    EXPECT_THAT(TreeOf(Local()), ElementsAre("first", "plain", "second"));
}

TEST_P(Trees, ACycleOfLinksEndsEvenWithoutALevelLimit) {
    // With two ways back, the server's own limit of 40 links in a path would end the walk after 2^40 folders.
    MakeTree(Remote("tree"), {"file", "a/file", "a/up -> ..", "a/self -> .", "b/over -> ../c", "c/back -> ../b"});
    constexpr size_t kPlenty = 200;
    // This is a safety net: if the walk fails to detect the cycle, items past the 200th are
    // skipped, so the test fails on its count instead of running on.
    m_events.On("LoopItem",
                [&](const LiveEvent& event) { event.AnswerBool(kSkip, m_events.Count("LoopItem") > kPlenty); });
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree", 0), Error::None);

    EXPECT_LT(m_events.Count("LoopItem"), kPlenty);
    EXPECT_TRUE(Holds(Local("a/file"), "a/file"));

    // The remote folder serves as the local source here, so that the local walk has to cope with
    // the same cycles.
    EXPECT_EQ(Run(&Sftp::PutFiles, Remote("tree").Windows(), Remote("copy").MakeFolder(), 0), Error::None);

    EXPECT_LT(m_events.Count("LoopItem"), kPlenty);
    EXPECT_TRUE(Holds(Remote("copy/a/file"), "a/file"));
}

TEST_P(Trees, DeleteFilesRemovesLinksAndNothingBehindThem) {
    MakeTree(Remote("outside"), {"file", "folder/file"});
    MakeTree(Remote("tree"), {"file -> ../outside/file", "a/b/folder -> ../../../outside/folder", "gone -> nowhere"});
    Connect();

    EXPECT_EQ(Run(&Sftp::DeleteFiles, "tree", 0), Error::None);

    // The links are gone, with the dangling one among them, and so are the folders a and b. The
    // files that the links led to are still there.
    EXPECT_THAT(TreeOf(Remote()),
                ElementsAre("outside/", "outside/file", "outside/folder/", "outside/folder/file", "tree/"));
}

TEST_P(Trees, PreserveDatesGivesEachFileItsOwnTime) {
    MakeTree(Remote("tree"), {"first", "a/second"});
    Shell("cd remote; touch -d @1000000000 tree/first; touch -d @1370941503 tree/a/second; mkdir back");
    const auto times = [](const std::string& base) { return Shell("cd " + base + "; stat -c %Y first a/second"); };
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local("plain"), "tree"), Error::None);
    // Without PreserveDates the copies must not carry the old times, or the checks below would
    // prove nothing.
    EXPECT_NE(times("local/plain"), times("remote/tree"));

    Set(&Sftp::put_PreserveDates, true);
    EXPECT_EQ(Run(&Sftp::GetFiles, Local("dated"), "tree"), Error::None);
    EXPECT_EQ(times("local/dated"), "1000000000\n1370941503");
    EXPECT_EQ(Run(&Sftp::PutFiles, Local("dated"), "back"), Error::None);
    EXPECT_EQ(times("remote/back"), "1000000000\n1370941503");
}

TEST_P(Trees, LoopItemRenamesAndSkips) {
    MakeTree(Remote("tree"), {"kept", "renamed", "skipped", "folder/file"});
    m_events.On("LoopItem", [&](const LiveEvent& event) {
        const std::string& remote = event.arguments[kRemoteFile];
        if (remote == "tree/renamed") event.AnswerText(kLocalFile, Local("other").Windows());
        if (remote == "tree/skipped") event.AnswerBool(kSkip, true);
        // The property is the second way to skip an item. Skipping a folder takes its contents
        // along, so folder/file is neither downloaded nor deleted.
        if (remote == "tree/folder") Set(&Sftp::put_ItemSkip, true);
        if (remote == "up/kept") event.AnswerText(kRemoteFile, "up/moved");
        // While an item is being handled, ItemSkip refuses to be set to false. As this comes after
        // the answers above, the trees below also show that the refused call does not undo a skip.
        EXPECT_EQ(m_sftp->put_ItemSkip(VARIANT_FALSE), E_FAIL);
    });
    Remote("up").MakeFolder();
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(), "tree"), Error::None);
    EXPECT_THAT(TreeOf(Local()), ElementsAre("kept", "other"));
    EXPECT_TRUE(Holds(Local("other"), "renamed"));
    EXPECT_EQ(Run(&Sftp::PutFiles, Local(), "up"), Error::None);
    EXPECT_THAT(TreeOf(Remote("up")), ElementsAre("moved", "other"));
    EXPECT_EQ(Run(&Sftp::DeleteFiles, "tree"), Error::None);
    EXPECT_THAT(TreeOf(Remote("tree")), ElementsAre("folder/", "folder/file", "skipped"));
}

TEST_P(Trees, EveryNameSurvives) {
    // The names mix several scripts with an emoji that takes two UTF-16 units, and with a space,
    // an apostrophe, a percent sign and brackets, which careless quoting, formatting or pattern
    // matching would damage.
    MakeTree(Local("source"), {"日本.txt", "中文.txt", "Žluťoučký/ελληνικά/😀 it's", "100% [x]"});
    Remote("Дерево").MakeFolder();
    Connect();

    EXPECT_EQ(Run(&Sftp::PutFiles, Local("source"), "Дерево"), Error::None);
    EXPECT_TRUE(SameTrees(Local("source"), Remote("Дерево")));
    EXPECT_EQ(Run(&Sftp::GetFiles, Local("עץ"), "Дерево"), Error::None);
    EXPECT_TRUE(SameTrees(Local("source"), Local("עץ")));
    EXPECT_EQ(Run(&Sftp::DeleteFiles, "Дерево"), Error::None);
    EXPECT_THAT(TreeOf(Remote("Дерево")), IsEmpty());
}

TEST_P(Trees, LongPathsAreWalkedToTheirEnd) {
    const std::string name(200, 'n');
    // Three names of 200 characters and two slashes make 602 characters, far beyond the 260 of
    // MAX_PATH. The file lies below a second copy of the same path, so the walk itself goes past
    // 1200.
    const std::string base = name + "/" + name + "/" + name;
    MakeTree(Remote(base), {base + "/file"});
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFiles, Local(base), base), Error::None);
    EXPECT_TRUE(SameTrees(Remote(), Local()));
    EXPECT_EQ(Run(&Sftp::DeleteFiles, base), Error::None);
    EXPECT_THAT(TreeOf(Remote(base)), IsEmpty());
    EXPECT_EQ(Run(&Sftp::PutFiles, Local(base), base), Error::None);
    EXPECT_TRUE(SameTrees(Remote(), Local()));
}

class LargeTrees : public ComponentTest {};

TEST_F(LargeTrees, NoEntryIsLostFromAHugeFolder) {
    // More entries than 16 bits count, and more than 10 MB of paths.
    constexpr size_t kCount = 66'000;
    // The long folder name brings each path to about 210 bytes, so 66,000 of them take up nearly
    // 14 million bytes.
    const std::string folder = "tree/" + std::string(200, 'n');
    Shell("mkdir -p remote/" + folder + "; cd remote/" + folder + "; seq " + std::to_string(kCount) + " | xargs touch");
    Connect();
    Set(&Sftp::put_Blocking, true);
    // Nothing goes to the server between the items, so on a busy machine the run may outlast the idle timeout.
    Set(&Sftp::put_Timeout, 0);

    EXPECT_EQ(Run(&Sftp::LoopFiles, "tree"), Error::None);

    // The one extra item is the long-named folder itself.
    EXPECT_EQ(m_events.Count("LoopItem"), kCount + 1);
}

}  // namespace
}  // namespace kiv::test
