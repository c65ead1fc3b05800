/*
 * Exercises the calls that work on one open remote file, RemoteOpen, RemoteRead, RemoteWrite and
 * RemoteClose, and the raw protocol command ExtendedCmd. A file has to be opened on a live
 * connection before it can be read or written; it then stays open through other operations until
 * it is closed, aborted, replaced or lost with the connection. Data goes in as VARIANTs, which the
 * helpers at the top build, and comes back in RemoteData events and, in blocking mode, in a result
 * variant too. The tests check the bytes that reach the server as well as the errors.
 */
#include <winsock2.h>

#include <cstring>

#include "primitives/bytes.h"
#include "support/component_test.h"

namespace kiv::test {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// On the wire this is 0xb.
constexpr int kReadWrite = PermRead | PermWrite | PermCreate;
constexpr int32_t kAsBytes = VT_ARRAY;

// A VARIANT of a plain type, or a reference: it owns nothing.
template <typename T>
Variant Plain(int type, T value) {
    // The members of the union share one address, so copying the value's bytes to llVal sets
    // whichever member the type selects. T may have 8 bytes at most, the size of llVal.
    Variant made;
    made.Address()->vt = static_cast<VARTYPE>(type);
    std::memcpy(&made.Address()->llVal, &value, sizeof(T));  // NOLINT(bugprone-sizeof-expression)
    return made;
}

// Takes over whatever the elements own.
template <typename T>
Variant ArrayOf(VARTYPE type, std::initializer_list<T> elements) {
    // T must be the C++ type that belongs to the VARTYPE, since the elements are copied as they
    // lie in memory. The array's lower bound is 1, so code that assumes 0 would be caught.
    SAFEARRAY* array = SafeArrayCreateVector(type, 1, static_cast<ULONG>(elements.size()));
    std::ranges::copy(elements, static_cast<T*>(array->pvData));
    return Plain(VT_ARRAY | type, array);
}

template <typename... Variants>
Variant ListOf(Variants... elements) {
    // Detach hands the contents over to the array, so the parameters no longer free them when they
    // go out of scope.
    return ArrayOf<VARIANT>(VT_VARIANT, {elements.Detach()...});
}

Variant ByteArray(std::string_view bytes) {
    return Variant::FromBytes(AsBytes(bytes));
}

class Raw : public BothModesTest {
protected:
    void Open(const std::string& name, int permissions = kReadWrite) {
        // Throws rather than records a failure, because the rest of a test makes no sense without
        // the open file.
        if (Run(&Sftp::RemoteOpen, name, permissions) != Error::None) throw std::runtime_error("cannot open " + name);
    }

    // The type may be a number, a string or kOmitted, as the method takes a VARIANT there. The
    // default asks for bytes, which lets Received compare binary data without any conversion to
    // text.
    template <typename Type = int32_t>
    Error Read(uint64_t offset, int32_t count, Type type = kAsBytes) {
        // Emptied first, so that the value of an earlier read cannot pass for this one's.
        m_result = Variant();
        return Run(&Sftp::RemoteRead, LowDword(offset), HighDword(offset), count, type, m_result.Address());
    }

    // What the RemoteData events of the last read brought.
    [[nodiscard]] std::string Received() const {
        std::string data;
        for (const Event& event : m_events.All("RemoteData")) data += event.arguments[0];
        return data;
    }

    // Reads from position 0, so the text given must be the start of the file, and the file must be
    // open for reading.
    void ExpectStillOpen(const std::string& start) {
        EXPECT_EQ(Read(0, static_cast<int32_t>(start.size())), Error::None);
        EXPECT_EQ(Received(), start);
    }

    void ExpectNotOpen() {
        EXPECT_EQ(Call(&Sftp::RemoteRead, 0, 0, 1, kOmitted, m_result.Address()), Failure(Error::NoRawFile));
        EXPECT_EQ(Call(&Sftp::RemoteWrite, "x"), Failure(Error::NoRawFile));
    }

    Variant m_result;
};
KIV_IN_BOTH_MODES(Raw);

TEST_P(Raw, CallsNeedAConnectionAndAnOpenFile) {
    EXPECT_EQ(Call(&Sftp::RemoteOpen, "file"), Failure(Error::NotConnected));
    EXPECT_EQ(Call(&Sftp::RemoteWrite, "x"), Failure(Error::NotConnected));
    Connect();
    ExpectNotOpen();
    // Closing with nothing open succeeds without a Done or any other event.
    EXPECT_EQ(m_sftp->RemoteClose(), S_OK);
    EXPECT_THAT(m_events.Log(), IsEmpty());

    // A failed open must not leave the component believing that it has a file.
    EXPECT_EQ(Run(&Sftp::RemoteOpen, "missing", PermRead), Error::ServerError);
    ExpectNotOpen();
    // The state is checked from inside the open, where other methods must be refused.
    m_events.Once("StateChange", [&](const LiveEvent& /*event*/) {
        EXPECT_EQ(Get(&Sftp::get_State), AccessingRawFile);
        EXPECT_EQ(Call(&Sftp::MakeDir, "folder"), Failure(Error::Busy));
    });
    Open("file");
    EXPECT_EQ(Run(&Sftp::RemoteClose), Error::None);
    ExpectNotOpen();
}

TEST_P(Raw, PermissionsAndRangesGoOutAsAsked) {
    const Peer server = StartFilteredServer();
    Remote("žena").Write(RandomBytes(200'000));
    Connect(server);

    // Permissions of 0 go out as 0x1, which is read access.
    Open("žena", 0);
    // The range is split into 65535 bytes from 7 and the remaining 34465 from 7 + 65535 = 65542.
    EXPECT_EQ(Read(7, 100'000), Error::None);
    // Reading no bytes and writing an empty text succeed without a request, as the list below
    // shows.
    EXPECT_EQ(Call(&Sftp::RemoteRead, 0, 0, 0, kOmitted, Variant().Address()), S_OK);
    EXPECT_EQ(Call(&Sftp::RemoteWrite, ""), S_OK);
    EXPECT_EQ(Run(&Sftp::RemoteClose), Error::None);
    // Write is 0x2, create 0x8 and truncate 0x10, together 0x1a.
    Open("žena", PermWrite | PermCreate | PermTruncate);

    EXPECT_THAT(server.File("requests").Lines(),
                ElementsAre("OPEN žena 0x1", "READ 7 65535", "READ 65542 34465", "CLOSE", "OPEN žena 0x1a"));
}

TEST_P(Raw, EachKindOfVariantIsWrittenAsItsBytes) {
    Variant text = Variant::FromString(L"é€");
    Variant bytes = ByteArray("\0\xFF"s);
    const auto writes = [&](const Variant& data, const std::string& expected) {
        SCOPED_TRACE(data.Type());
        // Emptied each time, because a write without a position starts at 0 and would leave the
        // tail of a longer one before it.
        Remote("file").Write("");
        EXPECT_EQ(Run(&Sftp::RemoteWrite, data), Error::None);
        EXPECT_TRUE(Holds(Remote("file"), expected));
    };
    Connect();
    Open("file");

    // Numbers are written low byte first: 258 is 0x0102 and becomes 02 01.
    writes(Plain(VT_I2, short{258}), "\2\1");
    writes(Plain(VT_I4, 1), "\1\0\0\0"s);
    // A single boolean takes one byte, although VARIANT_TRUE has two. In an array, further down,
    // it keeps both.
    writes(Plain(VT_BOOL, VARIANT_TRUE), "\xFF");
    writes(Plain(VT_UI1, uint8_t{7}), "\7");
    // Text becomes one ANSI byte per character, not UTF-8, in which these two would need five
    // bytes.
    writes(text, "\xE9\x80");
    // The references point into text and bytes, which therefore have to live as long as the calls.
    writes(Plain(VT_BYREF | VT_BSTR, &text.Address()->bstrVal), "\xE9\x80");
    writes(bytes, "\0\xFF"s);
    writes(Plain(VT_BYREF | VT_VARIANT, bytes.Address()), "\0\xFF"s);
    writes(Plain(VT_BYREF | VT_ARRAY | VT_UI1, &bytes.Address()->parray), "\0\xFF"s);
    writes(ArrayOf<short>(VT_I2, {1, -2}), "\1\0\xFE\xFF"s);
    writes(ArrayOf<int32_t>(VT_I4, {1, 256}), "\1\0\0\0\0\1\0\0"s);
    writes(ArrayOf<VARIANT_BOOL>(VT_BOOL, {VARIANT_TRUE}), "\xFF\xFF");

    // Two dimensions of 2 and 3 elements lie in memory as one run of 6 bytes, and are written as
    // such.
    std::array<SAFEARRAYBOUND, 2> bounds = {{{2, 0}, {3, 0}}};
    SAFEARRAY* table = SafeArrayCreate(VT_UI1, bounds.size(), bounds.data());
    std::ranges::copy("abcdef"s, static_cast<char*>(table->pvData));
    writes(Plain(VT_ARRAY | VT_UI1, table), "abcdef");

    // A list is refused here even though its element alone would be accepted; ExtendedCmd does
    // take lists.
    for (const Variant& data : {Plain(VT_R8, 1.0), Variant(), ArrayOf<double>(VT_R8, {1.0}), ListOf(Plain(VT_I4, 1))}) {
        EXPECT_EQ(Call(&Sftp::RemoteWrite, data), Failure(Error::UnknownVariantType)) << data.Type();
    }
}

TEST_P(Raw, TypeChoosesTheFormOfTheEventsButABlockingResultIsText) {
    Remote("file").Write("caf\xE9");
    const auto reads = [&](auto type, int eventType, const std::string& data) {
        EXPECT_EQ(Read(0, 100, type), Error::None);
        EXPECT_THAT(m_events.Last("RemoteData").types, ElementsAre(eventType));
        EXPECT_EQ(Received(), data);
        // The result is text whichever type was asked for. Without blocking, the variant stays
        // empty and the events are the one source of the data.
        EXPECT_EQ(ValueText(m_result.Get()), GetParam() == Mode::Blocking ? "café" : ValueText(VARIANT{}));
    };
    Connect();
    Open("file");

    reads(kOmitted, VT_BSTR, "café");
    reads(0, VT_BSTR, "café");
    reads(int32_t{VT_UI1}, VT_ARRAY | VT_UI1, "caf\xE9");
    // The type may come as a string of digits: 8209 is 8192 + 17, that is VT_ARRAY | VT_UI1.
    reads("8209", VT_ARRAY | VT_UI1, "caf\xE9");

    // A read that starts at the end of the 4 bytes succeeds and brings no event.
    EXPECT_EQ(Read(4, 100), Error::None);
    EXPECT_EQ(m_events.Count("RemoteData"), 0U);
}

TEST_P(Raw, PositionsBeyondFourGigabytesAreExact) {
    // 65536 bytes below 8 GB, so the 200'000 bytes cross from a high half of 1 to one of 2. The
    // low half is negative as a signed number, which must not spoil the sum.
    constexpr uint64_t kOffset = 0x1'FFFF'0000;
    const std::string content = RandomBytes(200'000);
    Connect();
    Open("file");

    EXPECT_EQ(Run(&Sftp::RemoteWrite, ByteArray(content), LowDword(kOffset), HighDword(kOffset)), Error::None);
    EXPECT_TRUE(SameBytes(Remote("file").Read(kOffset), content));
    // Both halves at -1 make the highest 64-bit position, from which the data would run past the
    // range.
    EXPECT_EQ(Call(&Sftp::RemoteWrite, ByteArray(content), -1, -1), E_INVALIDARG);
    // Asks for 100'000 bytes more than there are, and the end of the file is no error.
    EXPECT_EQ(Read(kOffset, 300'000), Error::None);
    EXPECT_TRUE(SameBytes(Received(), content));
}

TEST_P(Raw, LargeWritesAndReadsMoveEveryByte) {
    // More than any request or Buffer holds, in letters so that the blocking result can be compared too.
    std::string content = RandomBytes(12'000'000);
    // Keeps the low four bits, which gives the letters 'a' to 'p'. They read the same as bytes and
    // as text.
    for (char& letter : content) letter = static_cast<char>('a' + (letter & 15));
    Connect();
    Open("file");

    EXPECT_EQ(Run(&Sftp::RemoteWrite, ByteArray(content)), Error::None);
    EXPECT_TRUE(Holds(Remote("file"), content));
    // The largest possible count has to stop at the end of the file and must not be taken as an
    // amount to reserve or wait for.
    EXPECT_EQ(Read(0, INT32_MAX), Error::None);
    EXPECT_TRUE(SameBytes(Received(), content));
    if (GetParam() == Mode::Blocking) {
        EXPECT_TRUE(SameBytes(ValueText(m_result.Get()), content));
    }
}

TEST_P(Raw, ShortRepliesStillGiveTheWholeRange) {
    const std::string content = RandomBytes(10'000);
    Remote("file").Write(content);
    // A reply of at most 1000 bytes leaves a gap behind each longer request, which has to be asked
    // for again and put in the right order.
    Connect(StartFilteredServer("READ length 1000"));
    Open("file");

    EXPECT_EQ(Read(500, 9000), Error::None);

    EXPECT_TRUE(SameBytes(Received(), content.substr(500, 9000)));
}

TEST_P(Raw, AWriteFailsIfAnyOfItsPiecesDoes) {
    Connect(StartFilteredServer("WRITE#8 status 4"));
    Open("file");
    // Long enough to take at least eight WRITE requests, or the filter's rule would never apply.
    const std::string content = RandomBytes(300'000);

    EXPECT_EQ(Run(&Sftp::RemoteWrite, ByteArray(content)), Error::ServerError);

    // The first piece did arrive and the handle is still usable: a failed write is not undone and
    // does not close the file.
    ExpectStillOpen(content.substr(0, 10));
}

TEST_P(Raw, TheFileStaysOpenThroughFailuresAndOtherOperations) {
    const std::string other = RandomBytes(200'000);
    Remote("file").Write("raw text");
    Connect(StartFilteredServer("READ#1 status 4"));
    Open("file", PermRead);

    EXPECT_EQ(Read(0, 3), Error::ServerError);
    ExpectStillOpen("raw");
    // The file was opened with PermRead alone, so it is the server that refuses the write.
    EXPECT_EQ(Run(&Sftp::RemoteWrite, "read-only"), Error::ServerError);
    ExpectStillOpen("raw");

    EXPECT_EQ(Run(&Sftp::PutFile, Local("other").Write(other), "other"), Error::None);
    EXPECT_EQ(Run(&Sftp::GetFile, Local("back"), "other"), Error::None);
    // The transfers read through handles of their own, and their data must not surface as
    // RemoteData.
    EXPECT_EQ(m_events.Count("RemoteData"), 0U);
    EXPECT_TRUE(Holds(Local("back"), other));
    EXPECT_EQ(Run(&Sftp::GetFile, Local("missing"), "missing"), Error::ServerError);
    EXPECT_EQ(Run(&Sftp::ListDir, "."), Error::None);
    // This Abort hits a running GetFile, which can act on it, so the raw file survives. The two
    // tests on Abort below show when it does not.
    m_events.Once("Progress", [&](const LiveEvent& /*event*/) { Require(m_sftp->Abort()); });
    EXPECT_EQ(Run(&Sftp::GetFile, Local("back"), "other"), Error::MethodAborted);
    ExpectStillOpen("raw");
    EXPECT_EQ(Run(&Sftp::RemoteClose), Error::None);
}

TEST_P(Raw, AFailedCloseIsReported) {
    Connect(StartFilteredServer("CLOSE status 4"));
    Open("file");
    EXPECT_EQ(Run(&Sftp::RemoteClose), Error::ServerError);
    // Even though the server refused the CLOSE, the component regards the file as closed.
    ExpectNotOpen();
}

TEST_P(Raw, AbortClosesTheFile) {
    const Peer server = StartFilteredServer();
    Remote("file").Write(RandomBytes(500'000));
    Connect(server);
    Open("file");
    m_events.Once("RemoteData", [&](const LiveEvent& /*event*/) { Require(m_sftp->Abort()); });

    EXPECT_EQ(Read(0, 500'000), Error::MethodAborted);

    // The handle is given back to the server, not merely forgotten on this side.
    EXPECT_EQ(server.File("requests").Lines().back(), "CLOSE");
    ExpectNotOpen();
    // The abort is used up: a new open and read are not affected by it.
    Open("file");
    EXPECT_EQ(Read(0, 10), Error::None);
}

TEST_P(Raw, AnAbortThatAnotherMethodCannotActOnClosesTheFileAtTheNextRead) {
    Connect();
    Remote("file").Write("text");
    Open("file");
    m_events.Once("StateChange", [&](const LiveEvent& /*event*/) { Require(m_sftp->Abort()); });
    // MakeDir completes in spite of the Abort, which therefore stays pending while the raw file is
    // open and takes effect at the next read.
    EXPECT_EQ(Run(&Sftp::MakeDir, "folder"), Error::None);

    EXPECT_EQ(Read(0, 4), Error::MethodAborted);
    ExpectNotOpen();
    // After that it is spent, and the file can be opened and read again.
    Open("file");
    EXPECT_EQ(Read(0, 4), Error::None);
}

TEST_P(Raw, TheEndOfTheConnectionClosesTheFile) {
    const Peer server = StartFilteredServer("WRITE exit");
    Connect(server);
    Open("file");

    // The server exits on the WRITE. A blocking call learns of it and returns the error, while the
    // other mode has already returned S_OK and sees the loss in the Disconnected event.
    EXPECT_EQ(Call(&Sftp::RemoteWrite, "text"),
              GetParam() == Mode::Blocking ? Failure(Error::DisconnectedWhileBusy) : S_OK);
    ASSERT_TRUE(WaitFor("Disconnected"));

    Connect(server);
    ExpectNotOpen();
    // Now the other way round: a new Connect while a file is open drops it just as a lost
    // connection does.
    Open("file");
    Connect(server);
    ExpectNotOpen();
}

class BlockingRaw : public ComponentTest {};

TEST_F(BlockingRaw, OpeningAnotherFileClosesTheFirst) {
    const Peer server = StartFilteredServer();
    Connect(server);
    Set(&Sftp::put_Blocking, true);

    EXPECT_EQ(Call(&Sftp::RemoteOpen, "first", kReadWrite), S_OK);
    EXPECT_EQ(Call(&Sftp::RemoteOpen, "second", kReadWrite), S_OK);
    EXPECT_EQ(Call(&Sftp::RemoteWrite, "text"), S_OK);

    // The CLOSE of the first file goes out before the OPEN of the second, and the write lands in
    // the second.
    EXPECT_THAT(server.File("requests").Lines(),
                ElementsAre("OPEN first 0xb", "CLOSE", "OPEN second 0xb", "WRITE 0 4"));
    EXPECT_TRUE(Holds(Remote("second"), "text"));
}

TEST_F(BlockingRaw, ANoticeThatTheSocketIsWritableDoesNotEndACall) {
    // Loopback never fills up, so the notice is made from the one that brings the answer to the open.
    constexpr UINT kSocketEvent = WM_USER + 1;
    // The delays make sure that the posted notice comes before the real answer. The failing WRITE
    // shows whether the call waited for that answer.
    Connect(StartFilteredServer("READ delay 0.2\nWRITE delay 0.2\nWRITE status 4"));
    Require(Call(&Sftp::RemoteOpen, Remote("file").Write("text"), kReadWrite));
    MSG notice{};
    // Takes just the socket message from the queue. Its window and wParam are what a made notice
    // has to carry; dispatching it afterwards lets the open finish.
    ASSERT_TRUE(GetMessageW(&notice, nullptr, kSocketEvent, kSocketEvent));
    DispatchMessageW(&notice);
    ASSERT_TRUE(WaitFor("Done"));
    m_events.On("StateChange", [&](const LiveEvent& /*event*/) {
        // A notice of FD_WRITE with error 0, posted each time an operation changes the state.
        PostMessageW(notice.hwnd, kSocketEvent, notice.wParam, WSAMAKESELECTREPLY(FD_WRITE, 0));
    });
    Set(&Sftp::put_Blocking, true);

    Variant result;
    EXPECT_EQ(Call(&Sftp::RemoteRead, 0, 0, 4, kOmitted, result.Address()), S_OK);
    EXPECT_EQ(ValueText(result.Get()), "text");
    // A call ended by the notice would return S_OK here, before the refusal has come in.
    EXPECT_EQ(Call(&Sftp::RemoteWrite, "more"), Failure(Error::ServerError));
}

class Extended : public BothModesTest {};
KIV_IN_BOTH_MODES(Extended);

TEST_P(Extended, AReplyArrivesAsBytesBeforeDone) {
    constexpr size_t kField = sizeof(uint64_t);
    EXPECT_EQ(Call(&Sftp::ExtendedCmd, "statvfs@openssh.com", "."), Failure(Error::NotConnected));
    Connect();

    EXPECT_EQ(Run(&Sftp::ExtendedCmd, "statvfs@openssh.com", "."), Error::None);

    EXPECT_THAT(m_events.Order({"ExtendedCmdReply", "Done"}), ElementsAre("ExtendedCmdReply", "Done"));
    const std::string reply = m_events.Last("ExtendedCmdReply").arguments[0];
    // The reply of statvfs is eleven 64-bit numbers, 88 bytes in all, and the last one is the
    // longest file name allowed.
    ASSERT_EQ(reply.size(), 11 * kField);
    uint64_t longestName = 0;
    // The numbers come high byte first, so each step shifts what there is by 8 bits and adds the
    // next byte.
    for (const uint8_t byte : AsBytes(reply).last(kField)) longestName = longestName << 8 | byte;
    EXPECT_EQ(std::to_string(longestName), Shell("stat -f -c %l remote"));
}

TEST_P(Extended, AStatusBecomesTheResult) {
    Remote("old").Write("text");
    const Variant names = ListOf(Variant::FromString(L"old"), Variant::FromString(L"new"));
    Connect();

    EXPECT_EQ(Run(&Sftp::ExtendedCmd, "posix-rename@openssh.com", names), Error::None);
    EXPECT_TRUE(Holds(Remote("new"), "text"));
    EXPECT_EQ(m_events.Count("ExtendedCmdReply"), 0U);

    // The same command fails the second time because "old" is gone, and the server's code 2 stands
    // for a missing file.
    EXPECT_EQ(Run(&Sftp::ExtendedCmd, "posix-rename@openssh.com", names), Error::ServerError);
    EXPECT_EQ(Get(&Sftp::get_ServerErrorCode), 2);
    EXPECT_THAT(m_events.Last("Done").arguments[1], StartsWith("Server returned an error: "));
}

// Each value is laid out so that the server reads it as part of a new name, which then shows the bytes that were sent.
TEST_P(Extended, NumbersTravelAsFourBytesAndArraysAsTheyAre) {
    const auto renames = [&](Variant length, Variant name, const std::string& expected) {
        Remote("old").Write("text");
        // The inner list adds no length of its own, so the server takes the four bytes of the
        // number as the length of the new name and what follows as its characters.
        const Variant data = ListOf(Variant::FromString(L"old"), ListOf(std::move(length), std::move(name)));
        EXPECT_EQ(Run(&Sftp::ExtendedCmd, "posix-rename@openssh.com", data), Error::None);
        // Prints the bytes of the one file name there is, then removes the file for the next call.
        EXPECT_EQ(Shell("cd remote; printf %s * | od -An -tx1; rm ./*"), expected);
    };
    int32_t four = 4;
    Connect();

    // The short is widened to 00 00 00 02, and the two bytes after it are the name.
    renames(Plain(VT_I2, short{2}), ByteArray("ab"), " 61 62");
    // A single number goes high byte first, as the protocol has it, unlike in RemoteWrite.
    renames(Plain(VT_UI1, uint8_t{4}), Plain(VT_I4, 0x61626364), " 61 62 63 64");
    // An array goes as it lies in memory, low byte first, so the same number comes out reversed.
    renames(Plain(VT_BYREF | VT_I4, &four), ArrayOf<int32_t>(VT_I4, {0x61626364}), " 64 63 62 61");
    // Negative values keep their sign when widened: -2 becomes ff ff ff fe.
    renames(Plain(VT_I4, 4), Plain(VT_I2, short{-2}), " ff ff ff fe");
    renames(Plain(VT_I4, 4), Plain(VT_BOOL, VARIANT_TRUE), " ff ff ff ff");
}

TEST_P(Extended, DataThatCannotBeSerialisedInFullIsNotSent) {
    const Peer server = StartFilteredServer();
    Connect(server);
    // The list's one element is made to refer to the list itself, so following the references
    // would never end. Such a reference owns nothing, which keeps the clean-up of the list from
    // running in circles.
    Variant circular = ListOf(Variant());
    *static_cast<VARIANT*>(circular.Get().parray->pvData) = Plain(VT_BYREF | VT_VARIANT, circular.Address()).Detach();

    // In the second value the text could be sent and the number after it could not, so the command
    // has to be refused as a whole.
    for (const Variant& data : {Plain(VT_CY, int64_t{1}), ListOf(Variant::FromString(L"old"), Plain(VT_R8, 1.0))}) {
        EXPECT_EQ(Call(&Sftp::ExtendedCmd, "command", data), Failure(Error::UnknownVariantType));
    }
    EXPECT_TRUE(FAILED(Call(&Sftp::ExtendedCmd, "command", circular)));
    // 12 million bytes are too much for one command.
    EXPECT_TRUE(FAILED(Call(&Sftp::ExtendedCmd, "command", ByteArray(std::string(12'000'000, 'x')))));

    EXPECT_EQ(Run(&Sftp::MakeDir, "folder"), Error::None);
    // MKDIR as the sole request proves that none of the refused commands went out, not even in
    // part.
    EXPECT_THAT(server.File("requests").Lines(), ElementsAre("MKDIR folder"));
}

TEST_P(Extended, AnAnswerOfTheWrongKindFailsTheCommand) {
    // The command is answered with a packet that is neither a status nor an extended reply. Any
    // error will do, as long as the contents are not passed on as a reply.
    Connect(StartFilteredServer("EXTENDED reply 103 0000000161"));
    EXPECT_NE(Run(&Sftp::ExtendedCmd, "statvfs@openssh.com", "."), Error::None);
    EXPECT_EQ(m_events.Count("ExtendedCmdReply"), 0U);
}

}  // namespace
}  // namespace kiv::test
