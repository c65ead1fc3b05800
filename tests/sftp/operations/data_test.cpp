#include "support/component_test.h"
#include "support/import_override.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;

class Data : public BothModesTest {
protected:
    void TearDown() override { EXPECT_THAT(TemporaryFolder().Names(), IsEmpty()); }
};
KIV_IN_BOTH_MODES(Data);

TEST_P(Data, IsPutAppendedAndPlacedInTheAnsiCodePage) {
    Connect();
    EXPECT_EQ(Run(&Sftp::PutData, "é€\0Я."s, "a"), Error::None);
    EXPECT_TRUE(Holds(Remote("a"), "\xE9\x80\0?."s));
    EXPECT_EQ(Run(&Sftp::AppendData, "tail", "a"), Error::None);
    EXPECT_EQ(Run(&Sftp::PutDataAt, "XY", "a", 1), Error::None);
    EXPECT_TRUE(Holds(Remote("a"), "\xE9XY?.tail"));

    EXPECT_EQ(Run(&Sftp::PutDataAt, "far", "a", 0, 1), Error::None);
    EXPECT_EQ(Remote("a").Read(kFourGigabytes), "far");
    EXPECT_EQ(Run(&Sftp::PutData, "", "a"), Error::None);
    EXPECT_TRUE(Holds(Remote("a"), ""));
}

TEST_P(Data, EveryByteSurvivesTheRoundTrip) {
    Connect();
    for (const size_t size : {size_t{200'000}, size_t{0}}) {
        const std::string content = RandomBytes(size);
        const std::wstring text = FromAnsi(content);
        EXPECT_EQ(Run(&Sftp::PutData, text, "a"), Error::None);
        EXPECT_TRUE(Holds(Remote("a"), content));
        EXPECT_EQ(Run(&Sftp::GetData, "a"), Error::None);
        EXPECT_TRUE(SameBytes(Get(&Sftp::get_ListItem), ToUtf8(text)));
    }
}

int WINAPI FromShiftJis(UINT codePage, DWORD flags, const char* bytes, int count, wchar_t* text, int room) {
    constexpr UINT kShiftJis = 932;
    return MultiByteToWideChar(codePage == CP_UTF8 ? CP_UTF8 : kShiftJis, flags, bytes, count, text, room);
}

TEST_P(Data, TwoByteCharactersAreNeverSplit) {
    Connect();
    std::string content = "a";
    std::string expected = "a";
    for (int i = 0; i < 40'000; ++i) {
        content += "\x93\xFA";
        expected += "日";
    }
    const ImportOverride japanese("MultiByteToWideChar", FromShiftJis);

    EXPECT_EQ(Run(&Sftp::GetData, Remote("a").Write(content)), Error::None);
    EXPECT_TRUE(SameBytes(Get(&Sftp::get_ListItem), expected));
}

TEST_P(Data, AsciiConvertsItsLineEnds) {
    Connect();
    Set(&Sftp::put_TransferMode, AscII);
    Run(&Sftp::PutData, "a\r\nb\r\n", "a");
    EXPECT_TRUE(Holds(Remote("a"), "a\nb\n"));
    Run(&Sftp::GetData, "a");
    EXPECT_EQ(Get(&Sftp::get_ListItem), "a\r\nb\r\n");
}

TEST_P(Data, HasNoLocalPathAndNoDates) {
    Connect();
    Set(&Sftp::put_LocalPath, "as it was");
    Set(&Sftp::put_PreserveDates, true);

    EXPECT_EQ(Run(&Sftp::PutData, "abc", "a"), Error::None);
    EXPECT_THAT(m_events.Log({"StateChange"}), ElementsAre("StateChange(3)", "StateChange(5)"));
    EXPECT_EQ(Run(&Sftp::GetData, "a"), Error::None);
    EXPECT_THAT(m_events.Log({"StateChange"}), ElementsAre("StateChange(3)", "StateChange(4)"));
    EXPECT_EQ(Get(&Sftp::get_LocalPath), "as it was");
}

TEST_P(Data, ATemporaryFileThatFailsIsAnError) {
    Connect();
    const std::string content(kDiskSize + 1, 'a');
    Remote("a").Write(content);
    Set(&Sftp::put_ListItem, "as it was");
    {
        const ImportOverride disk("WriteFile", WriteToSmallDisk);
        EXPECT_EQ(Call(&Sftp::PutData, content, "new"), Failure(Error::CannotCreateTemporaryFile));
        EXPECT_EQ(Run(&Sftp::GetData, "a"), Error::CannotWriteLocalFile);
    }
    {
        const ImportOverride disk("ReadFile", ReadFromDamagedDisk);
        EXPECT_EQ(Run(&Sftp::GetData, "a"), Error::CannotReadLocalFile);
    }
    SetEnvironmentVariableW(L"TMP", Local("missing").Native().c_str());
    EXPECT_EQ(Call(&Sftp::PutData, "abc", "new"), Failure(Error::CannotCreateTemporaryFile));
    EXPECT_EQ(Call(&Sftp::GetData, "a"), Failure(Error::CannotCreateTemporaryFile));

    EXPECT_FALSE(Remote("new").Exists());
    EXPECT_EQ(Get(&Sftp::get_ListItem), "as it was");
}

TEST_P(Data, NoEndingLeavesItsTemporaryFileBehind) {
    const Peer server = StartFilteredServer("OPEN:fatal exit");
    Connect(server);
    const std::string content(kMegabyte, 'a');
    Remote("a").Write(content);
    Remote("fatal").Write(content);

    const auto expectEnding = [&](Error expected, const std::string& path, const EventRecorder::Hook& inProgress = {}) {
        m_events.On("Progress", inProgress);
        for (const bool upload : {false, true}) {
            if (Get(&Sftp::get_State) == Disconnected) Connect(server);
            EXPECT_EQ(upload ? Run(&Sftp::PutData, content, path) : Run(&Sftp::GetData, path), expected);
            EXPECT_THAT(TemporaryFolder().Names(), IsEmpty()) << "after " << expected;
            Remote("a").Write(content);
        }
    };
    expectEnding(Error::ServerError, "missing/a");
    expectEnding(Error::MethodAborted, "a", [&](auto&) { m_sftp->Abort(); });
    expectEnding(Error::DisconnectedWhileBusy, "a", [&](auto&) { m_sftp->Disconnect(); });
    expectEnding(Error::DisconnectedWhileBusy, "fatal");

    Connect(server);
    EXPECT_EQ(Call(&Sftp::PutData, content, ""), E_INVALIDARG);
    EXPECT_EQ(Call(&Sftp::GetData, ""), E_INVALIDARG);
}

TEST_P(Data, ThatWouldGoIntoAFolderIsRefusedAndMakesNothing) {
    // Into a folder, data would take the name of its temporary file, which no caller can know.
    Shell("mkdir remote/folder; ln -s folder remote/link");
    Connect();
    for (const char* target : {"folder", "folder/", "link"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Run(&Sftp::PutData, "abc", target), Error::RemotePathIsDirectory);
        EXPECT_EQ(Run(&Sftp::AppendData, "abc", target), Error::RemotePathIsDirectory);
        EXPECT_EQ(Run(&Sftp::PutDataAt, "abc", target, 1), Error::RemotePathIsDirectory);
        Set(&Sftp::put_Resume, true);
        EXPECT_EQ(Run(&Sftp::PutData, "abc", target), Error::RemotePathIsDirectory);
        Set(&Sftp::put_Resume, false);
    }
    EXPECT_THAT(Remote("folder").Names(), IsEmpty());
    EXPECT_EQ(Run(&Sftp::PutData, "abc", "folder/a"), Error::None);
    EXPECT_TRUE(Holds(Remote("folder/a"), "abc"));
}

TEST_P(Data, AFailedOneDoesNotTouchTheNextDownload) {
    Connect();
    Set(&Sftp::put_ListItem, "as it was");
    EXPECT_EQ(Run(&Sftp::GetData, "missing"), Error::ServerError);
    EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), Remote("a").Write("abc")), Error::None);
    EXPECT_TRUE(Holds(Local("a"), "abc"));
    EXPECT_EQ(Get(&Sftp::get_ListItem), "as it was");
}

}  // namespace
}  // namespace kiv::test
