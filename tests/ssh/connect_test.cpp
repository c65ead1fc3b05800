/*
 * Connects the component to real SSH servers and checks the events, the properties and the files
 * that result. A typical test starts a server with its options, aims the component at it,
 * connects, and then copies a file up and down, because a finished login alone does not prove that
 * encryption and compression hold up in both directions. Properties that shape the handshake are
 * set before connecting. The Connection tests run once with Blocking and once with events, the
 * Algorithms test once for each row of a table.
 */
#include "support/component_test.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

class RealServer : public ComponentTest {
protected:
    // Enough data, both ways, for many packets and several turns of the window.
    void ExpectRoundTrip(size_t size = 700000) {
        // Half of the content cannot be compressed and half compresses to almost nothing, 350000
        // bytes each by default, so both extremes pass through a connection that compresses.
        const std::string content = RandomBytes(size / 2) + std::string(size / 2, 'x');
        ASSERT_EQ(Run(&Sftp::PutFile, Local("up").Write(content), Remote("file")), Error::None);
        EXPECT_TRUE(Holds(Remote("file"), content));
        ASSERT_EQ(Run(&Sftp::GetFile, Local("down"), Remote("file")), Error::None);
        EXPECT_TRUE(Holds(Local("down"), content));
    }
};

class Connection : public BothModesTest {};
KIV_IN_BOTH_MODES(Connection);

TEST_P(Connection, RaisesItsEventsInOrderAndDescribesTheServer) {
    const Peer server = StartPeer("openssh");
    // Worked out by ssh-keygen from the key file, so the component's own hashing is not checked
    // against itself.
    const std::string fingerprint =
        Shell("ssh-keygen -E md5 -l -f " + server.File("host_key").Quoted() + " | grep -oP 'MD5:\\K\\S+'");
    AimAt(server);
    ASSERT_EQ(TryConnect(), Error::None);

    const std::string name = Get(&Sftp::get_RemoteIdentification);
    EXPECT_THAT(name, StartsWith("SSH-2.0-OpenSSH_"));
    EXPECT_EQ(Get(&Sftp::get_Fingerprint), fingerprint);
    EXPECT_THAT(Get(&Sftp::get_Extensions), testing::HasSubstr("posix-rename@openssh.com"));
    EXPECT_THAT(m_events.Log(), ElementsAre("StateChange(0)", "HostFingerprint(\"" + fingerprint + "\", true)",
                                            "CryptoInformation(\"SSH2\", \"" + name +
                                                R"(", "aes192-cbc", "aes192-cbc", "ssh-rsa", true))",
                                            "StateChange(1)", "Connected(0, \"\")"));
    EXPECT_EQ(Call(&Sftp::Connect), Failure(Error::AlreadyConnected));

    m_events.Clear();
    EXPECT_EQ(m_sftp->Disconnect(), S_OK);
    // A second Disconnect succeeds but raises nothing, as the log below shows with its single pair
    // of events.
    EXPECT_EQ(m_sftp->Disconnect(), S_OK);
    PumpWaiting();
    EXPECT_THAT(m_events.Log(), ElementsAre("StateChange(3)", "Disconnected()"));
}

TEST_P(Connection, MayBeEndedInsideAnyEventOfTheLogin) {
    const Peer server = StartPeer("asyncssh_server", {{"prompts", "A=\nB="}});
    for (const std::string event : {"HostFingerprint", "CryptoInformation", "LoginChallenge", "Connected"}) {
        AimAt(server);
        // The handler ends the connection while the component is still raising the event. The same
        // object goes through all four rounds, so each round also shows that the one before left
        // it able to connect.
        m_events.Once(event, [&](const LiveEvent&) { m_sftp->Disconnect(); });
        EXPECT_NE(TryConnect(), Error::None);
        PumpWaiting();
        EXPECT_EQ(m_events.Order().back(), "Disconnected") << event;
    }
    EXPECT_EQ(TryConnect(), Error::None);
}

// Only an idle connection reports the Timeout itself: a call that it ends has lost its connection like any other.
TEST_P(Connection, ATimeoutEndsACallAsALostConnection) {
    Connect(StartFilteredServer("MKDIR drop"));
    Set(&Sftp::put_Timeout, 2);
    // Only a blocking call can return the failure itself. With events the call has returned S_OK
    // before the timeout strikes, and the error comes with Done.
    EXPECT_EQ(Call(&Sftp::MakeDir, "a"), GetParam() == Mode::Blocking ? Failure(Error::DisconnectedWhileBusy) : S_OK);
    ASSERT_TRUE(WaitFor("Disconnected"));
    EXPECT_THAT(m_events.Order(), ElementsAre("StateChange", "StateChange", "Done", "Disconnected"));
    EXPECT_EQ(static_cast<Error>(m_events.Last("Done").Number(0)), Error::DisconnectedWhileBusy);
    EXPECT_EQ(static_cast<Error>(Get(&Sftp::get_LastError)), Error::DisconnectedWhileBusy);
}

TEST_F(RealServer, AStockOpenSshNeedsTheThreeLinesOfTheReadme) {
    // Taking away what is not there leaves the defaults, and the first line for a keyword wins.
    const std::string stock =
        "KexAlgorithms -diffie-hellman-group1-sha1\nHostKeyAlgorithms -ssh-dss\nPubkeyAcceptedAlgorithms -ssh-dss\n"
        "Ciphers -3des-cbc\nMACs -hmac-md5";
    AimAt(StartPeer("openssh", {{"config", stock}}));
    EXPECT_EQ(TryConnect(), Error::BadDhValue);

    const std::string lines =
        "KexAlgorithms +diffie-hellman-group14-sha1\nHostKeyAlgorithms +ssh-rsa\nPubkeyAcceptedAlgorithms +ssh-rsa\n";
    // The added lines stand first and so win for their three keywords, while Ciphers and MACs,
    // which they do not name, still come from the stock lines.
    Connect(StartPeer("openssh", {{"config", lines + stock}}));
    ExpectRoundTrip();
}

// The server knows only what the row names, so a connection proves that it was used.
struct Pairing {
    std::string name;
    std::string server;
    Options options;
    std::string cipher;
    // With encAny the cipher follows from the component's order of preference and from what the
    // server allows.
    EncryptionsEnum encryption = encAny;
    short compression = 0;
};

// GoogleTest names the tests after this output, so each name must be unique and consist of
// letters, digits and underscores only.
std::ostream& operator<<(std::ostream& stream, const Pairing& pairing) {
    return stream << pairing.name;
}

Pairing WithOpenSsh(const std::string& name, const std::string& cipher, const std::string& config = {}) {
    return {name, "openssh", {{"config", "Ciphers " + cipher + "\n" + config}}, cipher};
}

const Pairing kPairings[] = {
    WithOpenSsh("Group1", "aes128-cbc", "KexAlgorithms diffie-hellman-group1-sha1"),
    WithOpenSsh("Group14", "aes192-ctr", "KexAlgorithms diffie-hellman-group14-sha1"),
    WithOpenSsh("HmacMd5", "aes256-cbc", "MACs hmac-md5"),
    WithOpenSsh("HmacSha1", "aes256-ctr", "MACs hmac-sha1"),
    WithOpenSsh("TripleDes", "3des-cbc"),
    {"DssHostKey", "openssh", {{"host_key", "dsa"}}, "aes128-cbc", encAES128},
    {"DelayedZlib", "openssh", {}, "aes192-cbc", encAny, 6},
    {"Dropbear", "dropbear", {}, "aes128-ctr"},
    {"DropbearWithZlib", "dropbear", {}, "aes256-ctr", encAES256, 1},
    {"ProFtpd", "proftpd", {}, "aes192-cbc"},
    {"Blowfish", "proftpd", {{"config", "SFTPCiphers blowfish-cbc"}}, "blowfish-cbc", encBLOWFISH},
    {"Cast128", "proftpd", {{"config", "SFTPCiphers cast128-cbc"}}, "cast128-cbc", encCAST128},
    {"NoMac", "proftpd", {{"config", "SFTPDigests none\nSFTPOptions AllowInsecureLogin"}}, "aes192-cbc"},
    {"PlainZlib", "proftpd", {{"config", "SFTPCompression on"}}, "aes192-cbc", encAny, 9},
    {"AsyncSshWithPlainZlib", "asyncssh_server", {{"compression", "zlib"}}, "aes128-ctr", encAny, 6},
};

class Algorithms : public RealServer, public testing::WithParamInterface<Pairing> {};
INSTANTIATE_TEST_SUITE_P(, Algorithms, testing::ValuesIn(kPairings), testing::PrintToStringParamName());

TEST_P(Algorithms, CarryAFileBothWays) {
    const Pairing& pairing = GetParam();
    Set(&Sftp::put_Encryption, pairing.encryption);
    Set(&Sftp::put_Compression, pairing.compression);
    AimAt(StartPeer(pairing.server, pairing.options));
    ASSERT_EQ(TryConnect(), Error::None);

    const Event information = m_events.Last("CryptoInformation");
    EXPECT_EQ(information.arguments[2], pairing.cipher);
    EXPECT_EQ(information.arguments[3], pairing.cipher);
    // Only the row with a DSS key has this option, so its presence is enough to tell which host
    // key algorithm to expect.
    EXPECT_EQ(information.arguments[4], pairing.options.contains("host_key") ? "ssh-dss" : "ssh-rsa");
    EXPECT_EQ(Get(&Sftp::get_Compression), pairing.compression);
    ExpectRoundTrip();
}

TEST_F(RealServer, CompressionFallsToZeroWhenTheServerHasNone) {
    Set(&Sftp::put_Compression, 6);
    Connect(StartPeer("openssh", {{"config", "Compression no"}}));
    EXPECT_EQ(Get(&Sftp::get_Compression), 0);
    ExpectRoundTrip();
}

TEST_F(RealServer, ABusyConnectionSurvivesNewKeys) {
    // Half of the 4000000 bytes are random, so even with compression about 2000000 cross the wire
    // each way, nearly ten times the limit of 204800, and the keys change in the middle of
    // transfers.
    const Peer server = StartPeer("openssh", {{"config", "RekeyLimit 200K"}});
    for (const int compression : {0, 6}) {
        Set(&Sftp::put_Compression, compression);
        Connect(server);
        ExpectRoundTrip(4000000);
        // New keys show the fingerprint again but do not raise CryptoInformation. The events of
        // the login itself are no longer in the log, or the second count would be 1.
        EXPECT_GE(m_events.Count("HostFingerprint"), 1U);
        EXPECT_EQ(m_events.Count("CryptoInformation"), 0U);
        Require(m_sftp->Disconnect());
    }
}

TEST_F(RealServer, WorksOverIPv6) {
    AimAt(StartPeer("openssh", {{"address", "::1"}}));
    Set(&Sftp::put_Hostname, "::1");
    Set(&Sftp::put_UseIPv6, true);
    EXPECT_EQ(TryConnect(), Error::None);
}

TEST_F(RealServer, WorksThroughARelay) {
    const Peer server = StartPeer("openssh");
    AimAt(server);
    // The server is not on port 1, so a connection proves that the relay chose the destination.
    Set(&Sftp::put_Port, 1);
    Set(&Sftp::put_ProxyType, ProxyRelay);
    Set(&Sftp::put_ProxyHostname, "localhost");
    Set(&Sftp::put_ProxyPort, server.BehindRelay({}).Port());
    EXPECT_EQ(TryConnect(), Error::None);
}

TEST_F(RealServer, ArgumentsReplaceTheHostnameAndThePort) {
    const Peer server = StartPeer("openssh");
    AimAt(server);
    Set(&Sftp::put_Port, 1);
    Set(&Sftp::put_Blocking, true);
    EXPECT_EQ(Call(&Sftp::Connect, "localhost", server["port"]), S_OK);
    EXPECT_EQ(Get(&Sftp::get_Hostname), "localhost");
    EXPECT_EQ(Get(&Sftp::get_Port), server.Port());
}

TEST_F(RealServer, ACommandStandsInForAMissingSubsystem) {
    const Peer server = StartPeer("openssh", {{"subsystem", ""}, {"config", "SetEnv PATH=/usr/lib/openssh"}});
    Connect(server);
    ExpectRoundTrip();
}

TEST_F(RealServer, AServerThatWritesToStderrDoesNotStallUs) {
    // In SSH, data for stderr uses up the channel's window like any other. The command writes
    // 3000000 bytes of it before it starts sftp-server, so a client that did not give the window
    // back for them could wait forever.
    Connect(StartPeer(
        "openssh",
        {{"subsystem", ""}, {"config", "ForceCommand head -c 3000000 /dev/zero >&2; /usr/lib/openssh/sftp-server"}}));
    ExpectRoundTrip();
}

}  // namespace
}  // namespace kiv::test
