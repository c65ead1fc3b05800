#include "proxy/tunnel_test.h"
#include "support/sspi_spy.h"

namespace kiv::test {
namespace {

class IntegratedLogon : public TunnelTest {
protected:
    ~IntegratedLogon() override {
        Renew();
        EXPECT_EQ(m_sspi.Outstanding(), 0U);
    }

    // The logon is the only one to know the password.
    void RouteThroughSquid() {
        const Peer squid = StartPeer("squid");
        Route(ProxyWEBIntegratedAuth, squid);
        Set(&Sftp::put_ProxyLogin, "");
        Set(&Sftp::put_ProxyPassword, "");
        m_sspi.logon = {"CORP", m_server["login"], squid["password"]};
    }

    void RouteThroughScript(const std::vector<std::string>& replies) {
        Route(ProxyWEBIntegratedAuth, StartScriptedProxy(replies, {{"port", m_server["port"]}}));
    }

    SspiSpy m_sspi;
};

TEST_F(IntegratedLogon, SquidAcceptsTheTokensOfThePlatform) {
    RouteThroughSquid();
    ExpectFilePasses();
    EXPECT_EQ(m_sspi.steps.size(), 2U);
    EXPECT_EQ(m_sspi.Outstanding(), 0U);
}

TEST_F(IntegratedLogon, SquidRejectsAnotherLogon) {
    RouteThroughSquid();
    m_sspi.logon->password = "wrong";
    ExpectFailure(Error::ProxyRejected);
    EXPECT_EQ(m_sspi.steps.size(), 2U);
}

TEST_F(IntegratedLogon, WithoutCredentialsTheAttemptEnds) {
    RouteThroughScript({kTunnelReply});
    m_sspi.refusesCredentials = true;
    ExpectFailure(Error::ProxyRejected);
}

TEST_F(IntegratedLogon, AfterAFailedStepTheProxyDecides) {
    m_sspi.answers[0] = {SEC_E_INTERNAL_ERROR};
    Route(ProxyWEBIntegratedAuth, StartPeer("tinyproxy"));
    ExpectFilePasses();
}

TEST_F(IntegratedLogon, AnUnusableChallengeNeverReachesThePlatform) {
    for (const char* token : {"", "not*base64", "TlRMTVNTUAA="}) {
        m_sspi.steps.clear();
        RouteThroughScript({ChallengeReply(token), kTunnelReply});
        ExpectFailure(Error::ProxyRejected);
        EXPECT_EQ(m_sspi.steps.size(), 1U) << token;
    }
}

TEST_F(IntegratedLogon, AnExchangeThatIsCutShortLeavesNothingBehind) {
    Route(ProxyWEBIntegratedAuth, StartScriptedProxy({"HTTP/1.1 407"}));
    ExpectFailure(Error::ProxyClosed);
    EXPECT_EQ(m_sspi.steps.size(), 1U);
    EXPECT_EQ(m_sspi.Outstanding(), 0U);
}

}  // namespace
}  // namespace kiv::test
