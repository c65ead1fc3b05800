/*
 * Makes connecting fail at many stages, from settings that are refused at once to an SFTP stream
 * that starts with foreign text, and checks the error and the events that the host gets. Scripted
 * servers misbehave at a chosen step of the handshake, while real ones cover refused logins and
 * subsystems. ExpectFailure holds the common outcome, and tests where Connected is not raised
 * compare the log themselves. After each test TearDown connects the same object again, so a
 * failure must not leave it unusable.
 */
#include <winsock2.h>

#include "support/component_test.h"
#include "support/scripted_server.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using Names = EventRecorder::Names;

// The codes of a server's DISCONNECT reach the host as negative 16-bit numbers.
Error Narrowed(int code) {
    // For example, 33011 becomes 33011 - 65536 = -32525.
    return static_cast<Error>(static_cast<int16_t>(code));
}

class FailedConnect : public BothModesTest {
protected:
    // Whatever went wrong, the same object must be able to connect again.
    void TearDown() override {
        EXPECT_EQ(Get(&Sftp::get_State), Disconnected);
        // Some tests shorten it, and it must not cut off this connection.
        Set(&Sftp::put_Timeout, 0);
        Connect();
    }

    void ExpectFailure(Error error, Names handshakeEvents = {}) {
        EXPECT_EQ(TryConnect(), error);
        PumpWaiting();
        // The caller passes only the events of the handshake, and the rest is the same for every
        // failure checked here. With kFingerprint the full order is StateChange, HostFingerprint,
        // Connected, Disconnected, StateChange.
        handshakeEvents.insert(handshakeEvents.begin(), "StateChange");
        handshakeEvents.insert(handshakeEvents.end(), {"Connected", "Disconnected", "StateChange"});
        ASSERT_THAT(m_events.Order(), ElementsAreArray(handshakeEvents));
        EXPECT_EQ(static_cast<Error>(m_events.Last("Connected").Number(0)), error);
    }

    void ExpectFailure(const std::string& script, Error error, const Names& handshakeEvents = {}) {
        SCOPED_TRACE(script);
        const Peer server = StartScriptedServer(script);
        AimAt(server);
        ExpectFailure(error, handshakeEvents);
        m_sent = MessagesSeenBy(server);
    }

    const Names kFingerprint{"HostFingerprint"};
    const Names kKeys{"HostFingerprint", "CryptoInformation"};
    std::vector<std::string> m_sent;
};
KIV_IN_BOTH_MODES(FailedConnect);

TEST_P(FailedConnect, SettingsThatCannotWorkAreRefusedBeforeAnyEvent) {
    const std::pair<Error, std::function<void()>> cases[] = {
        {Error::IPv6WithProxy,
         [&] {
             Set(&Sftp::put_UseIPv6, true);
             Set(&Sftp::put_ProxyType, ProxyRelay);
         }},
        {Error::SingleDes, [&] { Set(&Sftp::put_Encryption, encDES); }},
        {Error::MissingCredentials, [&] { Set(&Sftp::put_Login, ""); }},
        {Error::MissingCredentials, [&] { Set(&Sftp::put_Password, ""); }},
        {Error::MissingCredentials, [&] { Set(&Sftp::put_Authentication, authBoth); }},
        {Error::MissingHostname, [&] { Set(&Sftp::put_Hostname, ""); }},
    };
    const Peer server = StartPeer("openssh");
    for (const auto& [error, spoil] : cases) {
        Renew();
        Set(&Sftp::put_Blocking, GetParam() == Mode::Blocking);
        AimAt(server);
        spoil();
        EXPECT_EQ(Call(&Sftp::Connect), Failure(error));
        EXPECT_THAT(m_events.Log(), testing::IsEmpty());
    }
}

TEST_P(FailedConnect, RefusedPort) {
    AimAt(StartPeer("openssh"));
    // A port that is bound but does not listen cannot be taken by anyone else meanwhile.
    const SOCKET holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{AF_INET};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), size), 0);
    // The address was bound with port 0, which makes the system choose a free port; this reads
    // back which one.
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);

    Set(&Sftp::put_Port, ntohs(address.sin_port));
    ExpectFailure(Error{WSAECONNREFUSED});
    closesocket(holder);
}

TEST_P(FailedConnect, UnknownHost) {
    AimAt(StartPeer("openssh"));
    // A resolver refuses an empty label without asking the network.
    EXPECT_EQ(Call(&Sftp::Connect, "no..such.invalid"), Failure(Error{WSAHOST_NOT_FOUND}));
    EXPECT_EQ(ErrorDescription(), "Host not found.");
    // A failed lookup is returned by Connect in both modes and raises neither Connected nor
    // Disconnected, so ExpectFailure does not fit.
    EXPECT_THAT(m_events.Log(), ElementsAre("StateChange(0)", "StateChange(1)"));
}

TEST_P(FailedConnect, NotAnSsh2Server) {
    ExpectFailure("raw(b'220 This is no SSH-server\\r\\n')", Error::NotAnSshServer);
    ExpectFailure("raw(b'SSH-1.5-old\\r\\n')", Error::VersionMismatch);
}

TEST_P(FailedConnect, AServerThatHangsUpWithoutAWord) {
    for (const char* script :
         {"raw(b'HTTP/1.0 400 Bad Request\\r\\n\\r\\n'); close()", "login(); close()", "login(); admit(); close()",
          "login(); admit(); confirm(); close()", "login(); admit(); confirm(); subsystem(); close()"}) {
        SCOPED_TRACE(script);
        AimAt(StartScriptedServer(script));
        EXPECT_EQ(TryConnect(), Error::Unrecognized);
        EXPECT_THAT(m_events.Log({"StateChange", "Connected", "Done", "Disconnected"}),
                    ElementsAre("StateChange(0)", "StateChange(1)", "Disconnected()"));
        // With events the host learns of the loss only from Disconnected, as LastError stays 0.
        EXPECT_EQ(Get(&Sftp::get_LastError), GetParam() == Mode::Blocking ? -1 : 0);
    }
}

TEST_P(FailedConnect, SilenceEvenUnderARateLimit) {
    Set(&Sftp::put_Timeout, 2);
    ExpectFailure("", Error::Timeout);
    Set(&Sftp::put_MaxTransferRate, 100000);
    ExpectFailure("hello()", Error::Timeout);
}

TEST_P(FailedConnect, WrongPassword) {
    for (const std::string server : {"openssh", "dropbear", "proftpd"}) {
        AimAt(StartPeer(server));
        Set(&Sftp::put_Password, "wrong");
        ExpectFailure(Error::LoginRejected, kKeys);
    }
    // With events Connect returns before the password is judged, so only a blocking call can carry
    // the error and its description.
    if (GetParam() == Mode::Events) return;
    EXPECT_EQ(Call(&Sftp::Connect), Failure(Error::LoginRejected));
    EXPECT_EQ(ErrorDescription(), m_events.Last("Connected").arguments[1]);
}

TEST_P(FailedConnect, TheHostRejectsTheKeyOrTheAlgorithms) {
    m_events.Once("HostFingerprint", [](const LiveEvent& event) { event.AnswerBool(1, false); });
    ExpectFailure("login()", Error::AbortedByUser, kFingerprint);
    // These are message numbers of SSH: 20 is KEXINIT, 30 KEXDH_INIT and 21 NEWKEYS. A rejected
    // key stops the handshake before NEWKEYS; the algorithms are reported only after it, so
    // rejecting them below leaves a 21 too.
    EXPECT_THAT(m_sent, ElementsAre("20", "30"));
    EXPECT_EQ(Get(&Sftp::get_Fingerprint), m_events.Last("HostFingerprint").arguments[0]);

    m_events.Once("CryptoInformation", [](const LiveEvent& event) { event.AnswerBool(5, false); });
    ExpectFailure("login()", Error::AbortedByUser, kKeys);
    EXPECT_THAT(m_sent, ElementsAre("20", "30", "21"));
}

TEST_P(FailedConnect, AServerThatCannotProveItsKey) {
    // The host is shown the fingerprint before the signature is checked, so the event comes even
    // with a forged one, but NEWKEYS is not sent.
    ExpectFailure("hello(); kexinit(); reply(forged=True); newkeys()", Error::BadSignature, kFingerprint);
    EXPECT_THAT(m_sent, ElementsAre("20", "30"));
    // The signature is good, but the public value 1 would give the secret away.
    ExpectFailure("hello(); kexinit(); reply(private_value=0); newkeys()", Error::BadSignature, kFingerprint);
    ExpectFailure("hello(); kexinit(); send(31, encode(b'ssh-other'), 0, b'')", Error::ProtocolError, kFingerprint);
}

TEST_P(FailedConnect, NoAlgorithmInCommon) {
    // A missing key exchange method and a missing cipher give different errors, though both come
    // before the host sees a fingerprint.
    ExpectFailure("hello(); kexinit(method=b'curve25519-sha256')", Error::BadDhValue);
    ExpectFailure("hello(); kexinit(cipher=b'none'); reply(); newkeys()", Error::ProtocolError);
}

TEST_P(FailedConnect, BadMac) {
    // Message 52 tells of a successful login, so without a check of the MAC the component would go
    // on as if logged in.
    ExpectFailure("login(); send(52, bad_mac=True)", Error::ProtocolError, kKeys);
}

TEST_P(FailedConnect, TheServersDisconnect) {
    // The server's reason is added to 33000, here 11 to make 33011.
    ExpectFailure("login(); send(1, 11, b'', b''); close()", Narrowed(33011), kKeys);
    EXPECT_EQ(m_events.Last("Connected").arguments[1], "Disconnect: By application.");
    ExpectFailure("hello(); send(1, 20, b'', b'')", Narrowed(33020));
    // The sum would be 65536, which is 0 in 16 bits and would look like success, so plain 33000 is
    // reported.
    ExpectFailure("hello(); send(1, 65536 - 33000, b'', b'')", Narrowed(33000));
}

TEST_P(FailedConnect, NoChannelOrNoSubsystem) {
    ExpectFailure("login(); admit(); send(92, 0, 1, b'', b'')", Error::CannotOpenChannel, kKeys);
    // 98 is a channel request and 100 its refusal. After the subsystem is refused the component
    // asks once more, for a command, and only the second refusal ends the attempt.
    ExpectFailure("login(); admit(); confirm(); send(100, 0); expect(98); send(100, 0)", Error::SftpUnavailable, kKeys);

    AimAt(StartPeer("openssh", {{"subsystem", ""}, {"config", "ForceCommand false"}}));
    Set(&Sftp::put_MaxTransferRate, 20000);
    EXPECT_EQ(TryConnect(), Error::SftpUnavailable);
    EXPECT_THAT(m_events.Order({"Connected", "Disconnected"}), ElementsAre("Disconnected"));
}

TEST_P(FailedConnect, ALoginScriptThatPrints) {
    // SFTP expects a packet length first, and the letters "Welc" read as one give about 1.47
    // billion.
    AimAt(StartPeer("openssh", {{"subsystem", "echo Welcome; /usr/lib/openssh/sftp-server"}}));
    ExpectFailure(Error::ProtocolError, kKeys);
}

}  // namespace
}  // namespace kiv::test
