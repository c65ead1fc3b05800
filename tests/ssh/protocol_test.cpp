/*
 * Drives the SFTP client against a scripted server, whose Python steps send chosen SSH messages,
 * and checks the client's result, its events and the message numbers that the server recorded. A
 * script normally brings the session up with login() and accept(), then waits for the request that
 * the test makes and answers it with succeed(). An assert that fails in a script keeps the later
 * succeed() from being reached, so a good result of the operation also vouches for the checks
 * before it.
 */
#include <tuple>

#include "support/component_test.h"
#include "support/scripted_server.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;

class Protocol : public ComponentTest {
protected:
    // The script takes over once the SFTP session stands.
    Peer ConnectThen(const std::string& script) {
        // The newline matters: the script may begin with a loop or another compound statement,
        // which Python doesn't allow behind a semicolon.
        Peer server = StartScriptedServer("login(); accept()\n" + script);
        Connect(server);
        return server;
    }

    // What the client sent after its SFTP INIT.
    static std::vector<std::string> SessionMessages(const Peer& server) {
        // Erases up to and including the first 94, which carries the INIT. The list must hold a
        // 94, since std::next may not step past the end; a connection that came to stand provides
        // it.
        std::vector<std::string> messages = MessagesSeenBy(server);
        messages.erase(messages.begin(), std::next(std::ranges::find(messages, "94")));
        return messages;
    }
};

// Each case plays a prefix of the handshake and then sends one message that isn't due in that
// phase. The expected count is what the client says up to there in its usual order 20, 30, 21, 5,
// 50, 90, 98: after login() that makes 5, up to its 50. Any answer to the stray message would add
// one.
TEST_F(Protocol, AMessageOutOfTurnEndsTheConnectionUnanswered) {
    const struct {
        std::string before;
        size_t clientMessages;
        std::vector<int> types;
    } cases[] = {
        {"hello()", 0, {6, 21, 31, 51, 52, 53, 60, 61, 65, 91, 92, 93, 94, 97, 98, 99, 100}},
        {"hello(); kexinit()", 2, {6, 20, 21}},
        {"hello(); kexinit(); reply(); expect(21)", 3, {6, 31, 52}},
        {"hello(); kex(); expect(5)", 4, {21, 31, 51, 52, 60}},
        {"login()", 5, {61, 65, 91, 94, 99}},
        {"login(); admit()", 6, {6, 51, 52, 60, 94}},
        {"login(); admit(); confirm()", 7, {91}},
    };
    for (const auto& [before, clientMessages, types] : cases) {
        for (const int type : types) {
            const std::string script = before + "; send(" + std::to_string(type) + ", b'password', 0, 0, 0, 0)";
            const Peer server = StartScriptedServer(script);
            // AimAt and TryConnect rather than Connect, which would throw at the failure that is
            // wanted here.
            AimAt(server);
            Set(&Sftp::put_Timeout, 10);
            ASSERT_EQ(TryConnect(), Error::ProtocolError) << script;
            EXPECT_EQ(MessagesSeenBy(server).size(), clientMessages) << script;
        }
    }
}

// The greeting goes out before the version line, with a pause so that it can arrive by itself, and
// the noise follows each step of the handshake. The exact list of client messages shows that none
// of it drew a reply; its last two entries are the INIT and the MakeDir.
TEST_F(Protocol, MessagesThatMeanNothingToUsAreIgnoredInEveryPhase) {
    const Peer server = StartScriptedServer(
        "def noise():\n"
        "    for kind in (0, 2, 3, 4, 50, 63, 64, 80, 90, 95, 96, 200): send(kind, 0, 1, b'x')\n"
        "raw(b'A greeting\\r\\n'); pause(0.1)\n"
        "for step in (hello, kexinit, reply, newkeys, service, accept): step(); noise()\n"
        "succeed()");
    Connect(server);
    EXPECT_EQ(Run(&Sftp::MakeDir, "a"), Error::None);
    Require(m_sftp->Disconnect());
    EXPECT_THAT(MessagesSeenBy(server), ElementsAre("20", "30", "21", "5", "50 none", "90", "98", "94", "94"));
}

// SSH hashes the shared secret as a number without leading zero bytes. A client that kept them
// would compute another hash and other keys than the server, and the exchange would fail.
TEST_F(Protocol, ASharedSecretWithLeadingZerosWorks) {
    AimAt(StartScriptedServer("hello(); kexinit(); reply(short_secret=True); newkeys(); service(); accept()"));
    EXPECT_EQ(TryConnect(), Error::None);
}

TEST_F(Protocol, ARequestMadeDuringAKeyExchangeWaitsForTheNewKeys) {
    // The server opens a key exchange and asks for a channel reply in the middle of it. The pause
    // leaves time to make the second request before the new keys are in force. Behind them the 94
    // and the 100 may come in either order, so the loop takes two messages and answers the 94,
    // skipping its channel number to get at the request.
    const Peer server = ConnectThen(
        "succeed()\n"
        "kexinit(); send(98, 0, b'keepalive', True); pause(0.5); reply(); newkeys()\n"
        "for kind, message in (receive(), receive()):\n"
        "    if kind == 94: message.uint32(); succeed(message.string())");
    ASSERT_EQ(Run(&Sftp::MakeDir, "a"), Error::None);
    // The first 30 belongs to the login, so the second one shows that the client is now inside the
    // new exchange.
    ASSERT_TRUE(PumpUntil([&] { return std::ranges::count(server.File("received").Lines(), "30") == 2; }));
    EXPECT_EQ(Run(&Sftp::MakeDir, "b"), Error::None);
    Require(m_sftp->Disconnect());
    // The first 94 is directory a. Had the request for b slipped out early, a 94 would stand
    // before the 21.
    EXPECT_THAT(SessionMessages(server), ElementsAre("94", "20", "30", "21", testing::AnyOf("94", "100"), testing::_));
}

TEST_F(Protocol, TheHostCanRefuseAKeyThatChangesInMidSession) {
    // The new exchange starts after take_data(), so it waits for the MakeDir below, and the
    // handler is in place by then.
    ConnectThen("take_data(); kexinit(host_key='dsa'); reply(); newkeys()");
    const std::string first = Get(&Sftp::get_Fingerprint);
    // The server comes back with a key of another type, so the fingerprints differ and the answer
    // is false.
    m_events.On("HostFingerprint", [&](const LiveEvent& event) { event.AnswerBool(1, event.arguments[0] == first); });
    Require(Call(&Sftp::MakeDir, "a"));
    ASSERT_TRUE(WaitFor("Disconnected"));
    EXPECT_EQ(static_cast<Error>(m_events.Last("Connected").Number(0)), Error::AbortedByUser);
}

// A buffer size of 1000 is announced as a window of 16000 and packets of 1000. The version reply
// takes 9 bytes, and 13991 more make 14000, which leaves 2000 and brings no top-up. One byte more
// leaves 1999, and the whole 14001 is given back; a top-up sent too early would carry 14000.
TEST_F(Protocol, TheWindowIsToppedUpOnceItRunsLowAndNeverWraps) {
    Set(&Sftp::put_BufferSize, 1000);
    const Peer server = StartScriptedServer(
        "login(); assert admit().rest() == encode(b'session', 0, 16000, 1000)\n"
        "confirm(); subsystem(); data(sftp(SFTP_VERSION, 3)); request = take_data()\n"
        "for size in (13991, 1): send(95, 0, 1, bytes(size))\n"
        "assert expect(93).rest() == encode(CHANNEL, 14001)\n"
        "send(95, 0, 1, bytes(16001))\n"
        "assert expect(93).rest() == encode(CHANNEL, 16000)\n"
        "succeed(request)");
    Set(&Sftp::put_Timeout, 10);
    Connect(server);
    EXPECT_EQ(Run(&Sftp::MakeDir, "a"), Error::None);
}

TEST_F(Protocol, RequestsKeepToTheServersWindowAndPacketSize) {
    Connect(
        StartScriptedServer("login(); accept(window=9 + 25, max_packet=10)\n"
                            "pieces = [take_data() for _ in range(3)]\n"
                            "assert list(map(len, pieces)) == [10, 10, 5]\n"
                            "send(98, 0, b'no reply', False); send(98, 0, b'reply', True); expect(100)\n"
                            "send(93, 0, 1000); request = b''.join(pieces)\n"
                            "while len(request) < 4 + Reader(request).uint32(): request += take_data()\n"
                            "assert b'0123456789' * 5 in request\n"
                            "succeed(request)"));
    EXPECT_EQ(Run(&Sftp::MakeDir, "01234567890123456789012345678901234567890123456789"), Error::None);

    // Taken literally, a packet size of 0 would let no data out at all, and adding anything to
    // 0xFFFFFFFF overflows 32 bits.
    for (const std::string size : {"0", "0xFFFFFFFF"}) {
        Connect(StartScriptedServer("login(); accept(max_packet=" + size + "); succeed()"));
        EXPECT_EQ(Run(&Sftp::MakeDir, "a"), Error::None) << size;
    }
}

TEST_F(Protocol, AVersionReplyInPiecesStillBringsItsExtensions) {
    // Every byte of the version packet travels in a message of its own, so the client has to
    // collect them before it reads the extensions.
    Connect(
        StartScriptedServer("login(); admit(); confirm(); subsystem()\n"
                            "for byte in sftp(SFTP_VERSION, 3, b'late@example.com', b'1'): data(bytes([byte]))\n"
                            "succeed()"));
    EXPECT_EQ(Run(&Sftp::MakeDir, "a"), Error::None);
    EXPECT_THAT(Get(&Sftp::get_Extensions), testing::HasSubstr("late@example.com"));
}

// A host may read them as a C string, so data that isn't text, such as a vendor-id made of strings, ends at its first
// NUL and hides none of the lines after it.
TEST_F(Protocol, ExtensionsAreLinesOfTextThatEndAtTheirFirstNul) {
    // The doubled backslashes leave it to Python to make the NULs, so the C++ literal has none
    // that could cut it short.
    Connect(StartScriptedServer(
        "login(); admit(); confirm(); subsystem()\n"
        "data(sftp(SFTP_VERSION, 3, b'vendor-id', b'\\0\\0\\0\\x04Some\\0\\0\\0\\x02v2', b'cut\\0short', b'\\x01\\x02',"
        " b'posix-rename@openssh.com', b'1'))\n"
        "succeed()"));
    EXPECT_EQ(Run(&Sftp::MakeDir, "a"), Error::None);
    // The vendor-id value begins with a NUL and comes out empty, though the space before it stays.
    // Other control characters pass unchanged, and the last line has no line break.
    EXPECT_EQ(Get(&Sftp::get_Extensions), "sftp 3\r\nvendor-id \r\ncut \x01\x02\r\nposix-rename@openssh.com 1");
}

TEST_F(Protocol, AServersDisconnectIsADoneAndThenAClose) {
    // The reply behind the DISCONNECT comes too late to count: the Done carries the error and not
    // a success.
    ConnectThen("request = take_data(); send(1, 11, b'', b''); succeed(request); close()");
    Require(Call(&Sftp::MakeDir, "a"));
    m_events.Clear();
    ASSERT_TRUE(WaitFor("Disconnected"));
    // Connected is in the filter to show that it stays away.
    EXPECT_THAT(m_events.Log({"Connected", "Done", "Disconnected"}),
                ElementsAre(R"(Done(-32525, "Disconnect: By application."))", "Disconnected()"));
    EXPECT_EQ(Get(&Sftp::get_State), Disconnected);
}

// A server that sends DISCONNECT in answer to the first request of the session.
class ServersDisconnect : public BothModesTest {
protected:
    void ConnectToOneThatLeaves() {
        // The pause keeps the socket open for a while, so that the client acts on the message and
        // not on a closed connection.
        Connect(StartScriptedServer("login(); accept()\ntake_data(); send(1, 11, b'', b''); pause(1)"));
    }
};
KIV_IN_BOTH_MODES(ServersDisconnect);

// The host disconnects while the component is itself ending the connection. The exact log shows
// that the two don't add up to a second Done, state change or Disconnected.
TEST_P(ServersDisconnect, ADisconnectInsideItsDoneIsOneLikeAnyOther) {
    ConnectToOneThatLeaves();
    m_events.Once("Done", [&](const LiveEvent& /*event*/) { Require(m_sftp->Disconnect()); });
    // The result depends on the mode: a blocking call returns the failure itself, any other just
    // says that it started.
    std::ignore = Call(&Sftp::MakeDir, "a");
    ASSERT_TRUE(WaitFor("Disconnected"));
    EXPECT_THAT(m_events.Log(), ElementsAre("StateChange(3)", R"(Done(-32525, "Disconnect: By application."))",
                                            "StateChange(6)", "Disconnected()"));
    EXPECT_EQ(Get(&Sftp::get_State), Disconnected);
}

// Inside the Done the object goes on to a second server while the code that handles the first
// one's end is still on the stack. The old Disconnected has to come before the first state change
// of the new connection, and the MakeDir at the end shows that nothing torn down late has hurt it.
TEST_P(ServersDisconnect, ANewConnectionMadeInsideItsDoneHearsNothingOfTheOldOne) {
    const Peer sound = StartPeer("openssh");
    ConnectToOneThatLeaves();
    m_events.Once("Done", [&](const LiveEvent& /*event*/) {
        Require(m_sftp->Disconnect());
        AimAt(sound);
        std::ignore = Call(&Sftp::Connect);
    });
    std::ignore = Call(&Sftp::MakeDir, "a");
    ASSERT_TRUE(WaitFor("Connected"));
    EXPECT_THAT(m_events.Log({"StateChange", "Connected", "Disconnected"}),
                ElementsAre("StateChange(3)", "StateChange(6)", "Disconnected()", "StateChange(0)", "StateChange(1)",
                            R"(Connected(0, ""))"));
    EXPECT_EQ(Run(&Sftp::MakeDir, "b"), Error::None);
}

TEST_F(Protocol, AnOperationStartedInTheEventsOfAnEndingIsRefused) {
    for (const auto& [ending, event] : {std::pair{"send(1, 11)", "Done"}, {"send(2, bad_mac=True)", "Connected"}}) {
        ConnectThen(std::string("succeed(); ") + ending);
        HRESULT result = S_OK;
        const auto startAnother = [&](const LiveEvent&) { result = Call(&Sftp::MakeDir, "b"); };
        // The first Done belongs to directory a. Setting the second handler from inside it passes
        // that event by, so that startAnother runs in the one raised by the ending. Since result
        // starts as S_OK, an event that doesn't come fails the check too.
        m_events.Once("Done", [&, name = event](const LiveEvent&) { m_events.Once(name, startAnother); });
        Require(Call(&Sftp::MakeDir, "a"));
        ASSERT_TRUE(WaitFor("Disconnected"));
        EXPECT_EQ(result, Failure(Error::NotConnected)) << ending;
        EXPECT_EQ(Get(&Sftp::get_State), Disconnected);
    }
}

TEST_F(Protocol, AReplyJustBeforeTheCloseIsNotLost) {
    // The 5000 bytes ahead of the reply count against this limit, so the server's close can arrive
    // while the reply is still waiting to be read.
    Set(&Sftp::put_MaxTransferRate, 10000);
    ConnectThen("request = take_data(); send(2, bytes(5000)); succeed(request); close()");
    Require(Call(&Sftp::MakeDir, "a"));
    ASSERT_TRUE(WaitFor("Disconnected"));
    EXPECT_THAT(m_events.Log({"Done", "Disconnected"}), ElementsAre(R"(Done(0, ""))", "Disconnected()"));
}

TEST_F(Protocol, AClosedChannelIsAnsweredAndEndsTheConnection) {
    const Peer server = ConnectThen("take_data(); send(97, 0)");
    Require(Call(&Sftp::MakeDir, "a"));
    ASSERT_TRUE(WaitFor("Disconnected"));
    // The 94 is the request, the 97 answers the server's own, and the 1 takes leave.
    EXPECT_THAT(SessionMessages(server), ElementsAre("94", "97", "1"));
}

// Without a MAC, a packet of one block leaves no bytes for a second attempt at it to use up.
TEST_F(Protocol, ABrokenPacketBehindTheClosedChannelIsReadOnlyOnce) {
    Connect(
        StartScriptedServer("hello(); kexinit(mac=b'none'); reply(); newkeys(mac_key_size=0); service(); accept()\n"
                            "take_data(); send(97, 0); send_packet(string(bytes(12)))"));
    Require(Call(&Sftp::MakeDir, "a"));
    EXPECT_TRUE(WaitFor("Disconnected"));
}

TEST_F(Protocol, KeepAlivesDoNotPileUpBehindTheRateLimit) {
    // Reads past any number of keep-alives. The [8:] drops the channel number and the data length,
    // 4 bytes each, in front of the request.
    const Peer server = ConnectThen("while (message := receive())[0] == 2: pass\nsucceed(message[1].rest()[8:])");
    Set(&Sftp::put_MaxTransferRate, 10);
    Set(&Sftp::put_KeepAlives, 1);
    ASSERT_TRUE(PumpUntil([&] { return std::ranges::count(server.File("received").Lines(), "2") != 0; }));
    // Lifting the limit would set free whatever had queued up. At most two messages may show: the
    // one already seen and one that was waiting behind it.
    Set(&Sftp::put_KeepAlives, 0);
    Set(&Sftp::put_MaxTransferRate, 0);
    EXPECT_EQ(Run(&Sftp::MakeDir, "a"), Error::None);
    EXPECT_LE(std::ranges::count(server.File("received").Lines(), "2"), 2);
}

// With an interval of 1 and a timeout of 2, three keep-alives mean that the timeout would have
// struck without them. Once they are switched off it does, and as no operation is running there is
// no Done.
TEST_F(Protocol, KeepAlivesHoldOffTheTimeoutOfAnIdleConnection) {
    Set(&Sftp::put_KeepAlives, 1);
    const Peer server = ConnectThen("while True: assert expect(2).rest() == encode(b'')");
    Set(&Sftp::put_Timeout, 2);
    ASSERT_TRUE(PumpUntil([&] { return std::ranges::count(server.File("received").Lines(), "2") >= 3; }));
    EXPECT_EQ(Get(&Sftp::get_State), Connected);

    Set(&Sftp::put_KeepAlives, 0);
    ASSERT_TRUE(WaitFor("Disconnected"));
    EXPECT_EQ(static_cast<Error>(Get(&Sftp::get_LastError)), Error::Timeout);
    EXPECT_THAT(m_events.Log(), ElementsAre("StateChange(3)", "Disconnected()"));
}

// At a rate of 5000 the 25000 bytes need about 5 seconds, more than the timeout of 3, so the
// timeout has to run from the last progress and not from the start.
TEST_F(Protocol, ASlowUploadDoesNotTimeOutWhileItsBytesAreMoving) {
    Connect();
    Set(&Sftp::put_MaxTransferRate, 5000);
    Set(&Sftp::put_Timeout, 3);
    const std::string content = RandomBytes(25000);
    EXPECT_EQ(Run(&Sftp::PutFile, Local("a").Write(content), Remote("a")), Error::None);
    EXPECT_TRUE(Holds(Remote("a"), content));
}

}  // namespace
}  // namespace kiv::test
