/*
 * Interrupts transfers and listings by Abort, server errors, local errors, a cut connection and
 * calls made from event handlers, and checks that just the running operation suffers. The fixture
 * prepares the same content on both sides; a test then hooks an action to an event, runs Download
 * or Upload and looks at the result and the partial copy. Most tests finish with
 * ExpectTheConnectionStillWorks, which runs further transfers on the same connection and compares
 * the server's count of opened and closed handles. That needs a filtered server, since it is the
 * one that records requests.
 */
#include "support/component_test.h"
#include "support/import_override.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

class Interruption : public BothModesTest {
protected:
    // m_content is initialised before this body runs, although it is declared last. With "source"
    // on both sides, either direction can start without further setup, and "copy" is the target in
    // both.
    Interruption() {
        Local("source").Write(m_content);
        Remote("source").Write(m_content);
    }

    Error Download() { return Run(&Sftp::GetFile, Local("copy"), "source"); }
    Error Upload() { return Run(&Sftp::PutFile, Local("source"), "copy"); }

    // By the third report of progress, many requests are in flight.
    void InMidTransfer(const std::function<void()>& action) {
        // The handler stays in place for later operations, and the comparison with exactly 3 lets
        // the action run once in each of them, not at every report from the third on.
        m_events.On("Progress", [this, action](auto&) {
            if (m_events.Count("Progress") == 3) action();
        });
    }

    // Replies that are still on their way must not end up in these.
    void ExpectTheConnectionStillWorks(const Peer& server) {
        // The handler from InMidTransfer has to go first, or it would interrupt these transfers
        // too.
        m_events.On("Progress", {});
        // Different content from m_content, so that data from the interrupted transfer cannot pass
        // for the right bytes.
        const std::string other = RandomBytes(200'000, 2);
        EXPECT_EQ(Run(&Sftp::GetFile, Local("next"), Remote("other").Write(other)), Error::None);
        EXPECT_EQ(Run(&Sftp::PutFile, Local("next"), "next"), Error::None);
        EXPECT_TRUE(Holds(Local("next"), other));
        EXPECT_TRUE(Holds(Remote("next"), other));
        // The counts cover the server's whole record, so a handle the interrupted operation left
        // open shows up here. They match only as long as no OPEN or OPENDIR has failed, since a
        // failed one has nothing to close.
        EXPECT_EQ(Requests(server, "CLOSE").size(),
                  Requests(server, "OPEN").size() + Requests(server, "OPENDIR").size());
    }

    // Calls the methods with arguments that are valid in themselves, so that the state of the
    // connection is the reason for the refusal. Each must return the error directly, without
    // starting anything.
    void ExpectEveryMethodRefused(Error expected) {
        const Path file = Local("intruder").Write("abc");
        const std::vector<HRESULT> results = {
            Call(&Sftp::PutFile, file, "intruder"),
            Call(&Sftp::AppendFile, file, "intruder"),
            Call(&Sftp::PutFileAt, file, "intruder", 5),
            Call(&Sftp::PutData, "abc", "intruder"),
            Call(&Sftp::AppendData, "abc", "intruder"),
            Call(&Sftp::PutDataAt, "abc", "intruder", 5),
            Call(&Sftp::GetFile, file, "intruder"),
            Call(&Sftp::GetFileAt, file, "intruder", 5, 0, 5),
            Call(&Sftp::GetData, "intruder"),
            Call(&Sftp::MakeDir, "intruder"),
            Call(&Sftp::RemoveDir, "intruder"),
            Call(&Sftp::Rename, "new", "intruder"),
            Call(&Sftp::DeleteFile, "intruder"),
            Call(&Sftp::RealPath, "intruder"),
            Call(&Sftp::GetAttributes, "intruder"),
            Call(&Sftp::SetAttributes, "intruder", 0),
            Call(&Sftp::ListNames, "intruder"),
            Call(&Sftp::ListDir, "intruder"),
            Call(&Sftp::ListAttributes, "intruder"),
        };
        EXPECT_THAT(results, testing::Each(Failure(expected)));
    }

    // More than the 3'000'000 bytes after which the relay cuts the connection, and enough blocks
    // for the third Progress to fall well before the end.
    const std::string m_content = RandomBytes(4 * kMegabyte);
};
KIV_IN_BOTH_MODES(Interruption);

TEST_P(Interruption, AbortEndsOnlyTheRunningOperation) {
    const Peer server = StartFilteredServer();
    Connect(server);

    InMidTransfer([&] { m_sftp->Abort(); });
    EXPECT_EQ(Download(), Error::MethodAborted);
    // A smaller copy proves that the transfer really stopped, and did not just report the abort
    // after finishing.
    EXPECT_LT(Local("copy").Size(), m_content.size());
    ExpectTheConnectionStillWorks(server);

    InMidTransfer([&] { m_sftp->Abort(); });
    EXPECT_EQ(Upload(), Error::MethodAborted);
    EXPECT_LT(Remote("copy").Size(), m_content.size());
    ExpectTheConnectionStillWorks(server);

    m_events.Once("ListItems", [&](auto&) { m_sftp->Abort(); });
    EXPECT_EQ(Run(&Sftp::ListDir, "."), Error::MethodAborted);
    // Nothing is running now, so this Abort must have no effect, in particular not on the MakeDir
    // that follows.
    m_sftp->Abort();
    EXPECT_EQ(Run(&Sftp::MakeDir, "folder"), Error::None);
    ExpectTheConnectionStillWorks(server);
}

// Before its OPEN an upload has changed nothing, and an Abort leaves it so, whatever the target and the kind.
TEST_P(Interruption, AnAbortBeforeTheOpenLeavesTheTargetAsItWas) {
    const Peer server = StartFilteredServer();
    Connect(server);
    Remote("up").MakeFolder();
    const Path source = Local("source");
    const std::pair<const char*, std::function<HRESULT(const char*)>> uploads[] = {
        {"PutFile", [&](const char* target) { return Call(&Sftp::PutFile, source, target); }},
        {"AppendFile", [&](const char* target) { return Call(&Sftp::AppendFile, source, target); }},
        {"PutFileAt", [&](const char* target) { return Call(&Sftp::PutFileAt, source, target, 10); }},
        {"PutData", [&](const char* target) { return Call(&Sftp::PutData, "abc", target); }},
        {"resumed PutFile",
         [&](const char* target) {
             // Set for this one call, because the table is run again for the next target and
             // PutFile has to start without it.
             Set(&Sftp::put_Resume, true);
             const HRESULT result = Call(&Sftp::PutFile, source, target);
             Set(&Sftp::put_Resume, false);
             return result;
         }},
    };
    // An existing file, a missing one (whose folder is asked about next), and a folder that the local name goes into.
    for (const char* target : {"copy", "missing", "up"}) {
        for (const auto& [name, start] : uploads) {
            // PutData has no local file whose name could be appended to the folder.
            if (std::string_view(target) == "up" && std::string_view(name) == "PutData") continue;
            SCOPED_TRACE(std::string(target) + ", " + name);
            Remote("copy").Write("old");
            // The first StateChange comes before the OPEN goes out. Once removes the handler after
            // it has fired, so the state changes after the abort do not call Abort again.
            m_events.Once("StateChange", [&](auto&) { Require(m_sftp->Abort()); });
            EXPECT_EQ(Await([&] { return start(target); }), Error::MethodAborted);
            EXPECT_TRUE(Holds(Remote("copy"), "old"));
            EXPECT_FALSE(Remote("missing").Exists());
            EXPECT_THAT(Remote("up").Names(), testing::IsEmpty());
        }
    }
    // This covers all rounds together. The transfers that do send an OPEN come afterwards, so the
    // order of these two lines matters.
    EXPECT_THAT(Requests(server, "OPEN"), testing::IsEmpty());
    ExpectTheConnectionStillWorks(server);
}

TEST_P(Interruption, AServerErrorEndsOnlyTheRunningOperation) {
    // The fifth WRITE, the fifth READ and the second READDIR fail, each after earlier ones have
    // succeeded. In SFTP, status 1 would be the regular end of a listing, so status 3 has to be
    // reported as an error.
    const Peer server = StartFilteredServer("WRITE#5 status 4\nREAD#5 status 4\nREADDIR#2 status 3");
    Connect(server);
    EXPECT_EQ(Upload(), Error::ServerError);
    // A refused READ gives a different code from a refused WRITE.
    EXPECT_EQ(Download(), Error::InvalidResponse);
    EXPECT_EQ(Run(&Sftp::ListDir, "."), Error::ServerError);
    ExpectTheConnectionStillWorks(server);
}

TEST_P(Interruption, ALocalErrorEndsOnlyTheRunningOperation) {
    const Peer server = StartFilteredServer();
    Connect(server);
    {
        // An upload meets the damaged ReadFile and a download the full WriteFile, so both can be
        // in place together. The block ends them before the checks below, which need working local
        // files.
        const ImportOverride full("WriteFile", WriteToSmallDisk);
        const ImportOverride damaged("ReadFile", ReadFromDamagedDisk);
        EXPECT_EQ(Upload(), Error::CannotReadLocalFile);
        EXPECT_EQ(Download(), Error::CannotWriteLocalFile);
    }
    EXPECT_TRUE(DeleteFileW(Local("copy").Native().c_str())) << "the file is still open";
    ExpectTheConnectionStillWorks(server);
}

TEST_P(Interruption, ACutConnectionIsAFailureThatResumeMakesGood) {
    const Peer server = StartPeer("openssh");
    // Resume is on from the start. In the first pass of each direction no copy exists yet, so that
    // transfer begins at 0.
    Set(&Sftp::put_Resume, true);
    for (const bool upload : {false, true}) {
        const Path copy = upload ? Remote("copy") : Local("copy");
        // The relay cuts the direction in which the data flows, after 3'000'000 bytes, which
        // leaves a partial copy behind.
        Connect(server.BehindRelay({{upload ? "cut_up" : "cut_down", "3000000"}}));
        EXPECT_EQ(upload ? Upload() : Download(), Error::DisconnectedWhileBusy);
        EXPECT_EQ(m_events.Order().back(), "Disconnected");
        EXPECT_THAT(copy.Size(), testing::AllOf(testing::Gt(0U), testing::Lt(m_content.size())));

        // Connecting directly this time, so that the rest gets through.
        Connect(server);
        EXPECT_EQ(upload ? Upload() : Download(), Error::None);
        EXPECT_TRUE(Holds(copy, m_content));
    }
}

TEST_P(Interruption, RefusedCallsChangeNothingOfTheRunningOperation) {
    ExpectEveryMethodRefused(Error::NotConnected);
    Connect();
    // Setting the times adds a further state after the data, in which the calls must be refused as
    // well.
    Set(&Sftp::put_PreserveDates, true);
    const auto intrude = [&](auto&) {
        // The change back to Connected is left out: by then the component is free, and a call
        // would really start.
        if (Get(&Sftp::get_State) != Connected) ExpectEveryMethodRefused(Error::Busy);
    };
    m_events.On("StateChange", intrude);
    InMidTransfer([&] { ExpectEveryMethodRefused(Error::Busy); });

    EXPECT_EQ(Download(), Error::None);
    EXPECT_TRUE(Holds(Local("copy"), m_content));
    EXPECT_EQ(Upload(), Error::None);
    EXPECT_TRUE(Holds(Remote("copy"), m_content));
    EXPECT_EQ(Run(&Sftp::GetData, "source"), Error::None);
    // GetData delivers text, so the random bytes are taken as ANSI here too before the comparison.
    EXPECT_TRUE(SameBytes(Get(&Sftp::get_ListItem), ToUtf8(FromAnsi(m_content))));
    EXPECT_EQ(Run(&Sftp::ListNames, "."), Error::None);
    // No "intruder" in the list: none of the refused calls has reached the server's folder.
    EXPECT_THAT(SplitLines(Get(&Sftp::get_ListItem)), testing::UnorderedElementsAre("./", "../", "source", "copy"));
}

}  // namespace
}  // namespace kiv::test
