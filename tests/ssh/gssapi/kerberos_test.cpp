#include "support/component_test.h"
#include "support/scripted_server.h"
#include "support/sspi_spy.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;

class Kerberos : public ComponentTest {
protected:
    Kerberos() {
        m_sspi.principal = m_server["login"] + "@KIV.TEST";
        Set(&Sftp::put_Authentication, authGSSAPI);
        Set(&Sftp::put_Hostname, "LocalHost");
        Set(&Sftp::put_Port, m_server.Port());
    }

    ~Kerberos() override {
        Renew();
        EXPECT_EQ(m_sspi.Outstanding(), 0U);
    }

    void ExpectLoginWorks() {
        ASSERT_EQ(TryConnect(), Error::None);
        const std::string content = RandomBytes(100000);
        EXPECT_EQ(Run(&Sftp::PutFile, Local("a").Write(content), Remote("a")), Error::None);
        EXPECT_TRUE(Holds(Remote("a"), content));
        EXPECT_TRUE(ServerLogs("Accepted gssapi-with-mic for " + m_server["login"]));
    }

    [[nodiscard]] bool ServerLogs(const std::string& text) const {
        return PumpUntil([&] { return m_server.File("log").Read().find(text) != std::string::npos; });
    }

    Peer m_server = StartPeer("kerberos");
    SspiSpy m_sspi;
};

TEST_F(Kerberos, OpenSshAcceptsTheTicketAndTheMic) {
    Set(&Sftp::put_Login, "someone else");
    ExpectLoginWorks();
    EXPECT_EQ(Get(&Sftp::get_Login), m_server["login"]);
    EXPECT_THAT(m_sspi.steps, ElementsAre(testing::FieldsAre("host/localhost", 0x10112U, false, 0U),
                                          testing::FieldsAre("host/localhost", 0x10112U, true,
                                                             SECBUFFER_TOKEN | SECBUFFER_READONLY)));
}

TEST_F(Kerberos, ANameWithoutARealmLeavesTheLoginAlone) {
    m_sspi.principal = "KIV\\someone";
    Set(&Sftp::put_Login, m_server["login"]);
    ExpectLoginWorks();
}

TEST_F(Kerberos, ATicketOpensOnlyItsOwnAccount) {
    m_sspi.principal = "sshd@KIV.TEST";
    EXPECT_EQ(TryConnect(), Error::LoginRejected);
}

TEST_F(Kerberos, WithoutCredentialsConnectFailsAtOnce) {
    const auto principal = std::exchange(m_sspi.principal, std::nullopt);
    EXPECT_EQ(Call(&Sftp::Connect), Failure(Error::GssapiUnavailable));
    EXPECT_EQ(m_sspi.Outstanding(), 0U);

    m_sspi.principal = principal;
    Shell("rm tickets");
    EXPECT_EQ(Call(&Sftp::Connect), Failure(Error::GssapiUnavailable));
}

TEST_F(Kerberos, AHostThatTheRealmDoesNotKnowGetsNoTicket) {
    Set(&Sftp::put_Hostname, "127.0.0.1");
    EXPECT_EQ(TryConnect(), Error::GssapiUnavailable);
}

TEST_F(Kerberos, EachStepThatFailsHasItsCode) {
    const struct {
        size_t step;
        SspiSpy::Answer answer;
        Error error;
    } cases[] = {
        {0, {SEC_I_CONTINUE_NEEDED, ""}, Error::GssapiUnavailable},
        {0, {SEC_I_CONTINUE_NEEDED, "no ticket"}, Error::LoginRejected},
        {1, {SEC_I_CONTINUE_NEEDED, ""}, Error::LoginRejected},
        {1, {SEC_E_MUTUAL_AUTH_FAILED, ""}, Error::LoginRejected},
        // Said to be complete, but unable to sign.
        {1, {SEC_E_OK, ""}, Error::LoginRejected},
    };
    for (const auto& [step, answer, error] : cases) {
        m_sspi.steps.clear();
        m_sspi.answers = {{step, answer}};
        EXPECT_EQ(TryConnect(), error) << step << " " << answer.status;
        EXPECT_EQ(m_sspi.Outstanding(), 0U);
    }
}

TEST_F(Kerberos, AnErrorTokenReachesTheServerBeforeTheEnd) {
    m_sspi.answers[0] = {SEC_E_TARGET_UNKNOWN, "why"};
    EXPECT_EQ(TryConnect(), Error::GssapiUnavailable);
    EXPECT_TRUE(ServerLogs("receive packet: type 65"));
}

TEST_F(Kerberos, TheServersErrorTokenIsNotTakenForItsAnswer) {
    const Peer server = StartScriptedServer(
        "login(); refuse(b'gssapi-with-mic'); send(60, b''); expect(61); send(64); send(65, b'why')");
    Set(&Sftp::put_Port, server.Port());
    EXPECT_EQ(TryConnect(), Error::LoginRejected);
    EXPECT_EQ(MessagesSeenBy(server).back(), "61");
    ASSERT_EQ(m_sspi.steps.size(), 2U);
    EXPECT_FALSE(m_sspi.steps[1].hasInput);
}

class GssapiLibrary : public Kerberos {
protected:
    GssapiLibrary() { m_sspi.answers[0] = {SEC_E_NO_CREDENTIALS}; }

    static Path StandInFolder(const char* kind) { return Path(KIV_STAND_IN_FOLDER) / kind; }

    static void SetSearchPath(const std::string& folders) { SetEnvironmentVariableA("PATH", folders.c_str()); }

    static HMODULE StandIn() { return GetModuleHandleW(L"gssapi32.dll"); }

    static int StandInOutstanding() {
        return reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(StandIn(), "StandInOutstanding")))();
    }
};

TEST_F(GssapiLibrary, TakesOverWhenSspiFailsAndIsLetGoAtUnload) {
    SetSearchPath("C:\\nowhere;;\"" + StandInFolder("complete").Windows() + "\";C:\\windows");
    ExpectLoginWorks();
    ASSERT_TRUE(StandIn());
    EXPECT_EQ(m_sspi.steps.size(), 1U);
    EXPECT_EQ(StandInOutstanding(), 1) << "the context";

    m_sftp = {};
    EXPECT_EQ(StandInOutstanding(), 0);
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(StandIn());
}

TEST_F(GssapiLibrary, AStepThatFailsThereTooEndsTheAttempt) {
    SetSearchPath(StandInFolder("complete").Windows());
    Set(&Sftp::put_Hostname, "127.0.0.1");
    EXPECT_EQ(TryConnect(), Error::GssapiUnavailable);
    ASSERT_TRUE(StandIn());
    EXPECT_EQ(StandInOutstanding(), 0);
}

TEST_F(GssapiLibrary, AnIncompleteOneCountsAsMissing) {
    SetSearchPath(StandInFolder("incomplete").Windows());
    EXPECT_EQ(TryConnect(), Error::GssapiUnavailable);

    m_sspi.steps.clear();
    SetSearchPath(StandInFolder("complete").Windows());
    ExpectLoginWorks();
}

TEST_F(GssapiLibrary, OnePlantedInTheCurrentDirectoryIsNotLoaded) {
    std::filesystem::current_path(StandInFolder("complete").Native());
    SetSearchPath(";.;..\\complete");
    EXPECT_EQ(TryConnect(), Error::GssapiUnavailable);
    EXPECT_FALSE(StandIn());
}

}  // namespace
}  // namespace kiv::test
