/*
 * Runs the operations that take one request and end in one Done: making, renaming and removing,
 * resolving a path, and the errors they can bring. Each test runs in both modes, and the event log
 * shows that the host sees the same sequence in either. Filtered servers answer chosen requests by
 * rule, which brings out replies that an ordinary server would rarely give.
 */
#include "support/component_test.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class SimpleOperation : public BothModesTest {};
KIV_IN_BOTH_MODES(SimpleOperation);

TEST_P(SimpleOperation, MakesRenamesAndRemoves) {
    Connect();
    EXPECT_EQ(Run(&Sftp::MakeDir, "folder"), Error::None);
    EXPECT_THAT(m_events.Log(), ElementsAre("StateChange(3)", "StateChange(6)", R"(Done(0, ""))"));

    // A path that is left out is the one last used.
    EXPECT_EQ(Run(&Sftp::Rename, kForeignName), Error::None);
    EXPECT_THAT(Remote().Names(), ElementsAre(kForeignName));

    EXPECT_EQ(Run(&Sftp::DeleteFile, (Remote(kForeignName) / "a").Write("abc")), Error::None);
    // The delete left the file's path as the one last used, so the folder has to be set before a
    // call without a path can remove it.
    Set(&Sftp::put_RemotePath, kForeignName);
    EXPECT_EQ(Run(&Sftp::RemoveDir), Error::None);
    EXPECT_THAT(Remote().Names(), IsEmpty());
}

TEST_P(SimpleOperation, RealPathFollowsLinks) {
    Connect(StartFilteredServer("REALPATH:unnamed reply 104 00000000"));
    Shell("ln -s " + Remote(kForeignName).Write("abc").Quoted() + " remote/link");
    const std::string target = Shell("realpath remote/link");

    EXPECT_EQ(Run(&Sftp::RealPath, "link"), Error::None);
    EXPECT_EQ(Get(&Sftp::get_ListItem), target);
    EXPECT_THAT(m_events.Log(),
                ElementsAre("StateChange(3)", "StateChange(6)", "ListItems(\"" + target + "\")", R"(Done(0, ""))"));

    // The server's canned reply yields no usable name here, and the result is then the path as it
    // was asked for.
    EXPECT_EQ(Run(&Sftp::RealPath, "unnamed"), Error::None);
    EXPECT_EQ(Get(&Sftp::get_ListItem), "unnamed");
}

TEST_P(SimpleOperation, AServerErrorHasItsFixedText) {
    // In the order of the status codes, from 1: the third text belongs to code 3, and the ninth
    // stands for a code without a text of its own.
    const std::vector<std::string> texts = {
        "End of file",   "No such file or folder", "Permission denied",     "General failure", "Bad message",
        "No connection", "Connection lost",        "Operation unsupported", "<unknown>"};
    std::string rules;
    for (size_t code = 1; code <= texts.size(); ++code) {
        // The number after the hash picks the request, so the first MKDIR fails with status 1, the
        // second with 2, and so on.
        rules += "MKDIR#" + std::to_string(code) + " status " + std::to_string(code) + "\n";
    }
    Connect(StartFilteredServer(rules));

    short code = 0;
    for (const std::string& text : texts) {
        EXPECT_EQ(Run(&Sftp::MakeDir, "a"), Error::ServerError);
        EXPECT_EQ(m_events.Last("Done").arguments[1], "Server returned an error: " + text);
        if (GetParam() == Mode::Blocking) {
            EXPECT_EQ(ErrorDescription(), "Server returned an error: " + text);
        }
        EXPECT_EQ(Get(&Sftp::get_ServerErrorText), text);
        EXPECT_EQ(Get(&Sftp::get_ServerErrorCode), ++code);
    }

    // The tenth request has no rule and succeeds. The code of the last failure, 9, stays readable
    // after it.
    EXPECT_EQ(Run(&Sftp::MakeDir, "a"), Error::None);
    EXPECT_EQ(Get(&Sftp::get_ServerErrorCode), code);
}

TEST_P(SimpleOperation, OnlyRenameSendsAnEmptyPath) {
    Connect();
    for (const auto method : {&Sftp::MakeDir, &Sftp::RemoveDir, &Sftp::DeleteFile, &Sftp::RealPath, &Sftp::ListDir}) {
        // Refused by the call itself, before any event is raised.
        EXPECT_EQ(Call(method, ""), E_INVALIDARG);
    }
    EXPECT_THAT(m_events.Log(), IsEmpty());
    EXPECT_EQ(Run(&Sftp::Rename, "new", ""), Error::ServerError);
}

}  // namespace
}  // namespace kiv::test
