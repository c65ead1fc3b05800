#include "proxy/tunnel_test.h"

#include <winsock2.h>

namespace kiv::test {
namespace {

using namespace std::string_view_literals;

struct RealProxy {
    std::string name;
    ProxyTypes type;
    std::string kind;
    Options options;
};

const RealProxy kOpenProxies[] = {
    {"Socks4ByDante", ProxySocks4, "dante"},
    {"Socks4aByOpenSsh", ProxySocks4a, "ssh_forwarder"},
    {"Socks5ByDante", ProxySocks5, "dante"},
    {"Socks5ByMicroSocks", ProxySocks5, "microsocks"},
    {"ConnectByTinyproxy", ProxyWEBStandard, "tinyproxy"},
};

const RealProxy kGuardedProxies[] = {
    {"Socks5ByMicroSocks", ProxySocks5, "microsocks", {{"guarded", "yes"}}},
    {"BasicByTinyproxy", ProxyWEBStandard, "tinyproxy", {{"guarded", "yes"}}},
    {"NtlmBySquid", ProxyWEBNtlmAuth, "squid"},
};

std::string NameOf(const testing::TestParamInfo<RealProxy>& info) {
    return info.param.name;
}

class RealProxies : public TunnelTest, public testing::WithParamInterface<RealProxy> {
protected:
    RealProxies() { Route(GetParam().type, StartPeer(GetParam().kind, GetParam().options)); }
};

INSTANTIATE_TEST_SUITE_P(Open, RealProxies, testing::ValuesIn(kOpenProxies), NameOf);
INSTANTIATE_TEST_SUITE_P(Guarded, RealProxies, testing::ValuesIn(kGuardedProxies), NameOf);

TEST_P(RealProxies, CarryAFileAlsoUnderARateLimit) {
    ExpectFilePasses();

    // Low enough to cut Squid's challenge into several reads.
    Require(m_sftp->Disconnect());
    Set(&Sftp::put_MaxTransferRate, 5000);
    ExpectFilePasses(1000);
}

class GuardedProxies : public RealProxies {};
INSTANTIATE_TEST_SUITE_P(, GuardedProxies, testing::ValuesIn(kGuardedProxies), NameOf);

TEST_P(GuardedProxies, RejectAWrongPassword) {
    Set(&Sftp::put_ProxyPassword, "wrong");
    ExpectFailure(Error::ProxyRejected);
}

class Tunnel : public TunnelTest {
protected:
    void ExpectEveryHandshakeWorks(const std::string& delivery) {
        const std::pair<ProxyTypes, std::vector<std::string>> scripts[] = {
            {ProxySocks4, {Wire("00 5a 0000 00000000")}},
            {ProxySocks4a, {Wire("00 5a 0000 00000000")}},
            {ProxySocks5, {Wire("05 02"), Wire("01 00"), Wire("05 00 00 03 02 6162 0016")}},
            {ProxyWEBStandard, {kTunnelReply}},
            {ProxyWEBNtlmAuth, {ChallengeReply(kNtlmChallenge, "Content-Length: 4\r\n\r\nbody"), kTunnelReply}},
            {ProxyWEBIntegratedAuth, {kTunnelReply}},
        };
        for (const auto& [type, replies] : scripts) {
            SCOPED_TRACE(type);
            Route(type, StartScriptedProxy(replies, {{"port", m_server["port"]}, {"delivery", delivery}}));
            ExpectFilePasses(1000);
            EXPECT_THAT(Get(&Sftp::get_RemoteIdentification), testing::StartsWith("SSH-2.0-"));
        }
    }

    void ExpectRefusedAtOnce(Error error) {
        EXPECT_EQ(Call(&Sftp::Connect), Failure(error));
        EXPECT_EQ(Get(&Sftp::get_State), Disconnected);
    }
};

TEST_F(Tunnel, RepliesMayComeOneByteAtATime) {
    ExpectEveryHandshakeWorks("bytewise");
}

TEST_F(Tunnel, TheServersFirstBytesMayComeWithTheReply) {
    ExpectEveryHandshakeWorks("joined");

    // Dropbear sends its first packet along with its line.
    m_server = StartPeer("dropbear");
    ExpectEveryHandshakeWorks("joined");
}

TEST_F(Tunnel, ARelayCarriesSshFromItsFirstByte) {
    Route(ProxyRelay, m_server.BehindRelay({}));
    Set(&Sftp::put_Hostname, "never.looked.up.invalid");
    ExpectFilePasses();
}

TEST_F(Tunnel, AProxyThatCannotReachTheServerRejects) {
    const Peer dante = StartPeer("dante");
    for (const ProxyTypes type : {ProxySocks4, ProxySocks5}) {
        Route(type, dante);
        Set(&Sftp::put_Port, 1);
        ExpectFailure(Error::ProxyRejected);
    }
}

TEST_F(Tunnel, ACloseBeforeTheTunnelStandsEndsTheAttempt) {
    Route(ProxySocks5, StartScriptedProxy({}));
    ExpectFailure(Error::ProxyClosed);

    Route(ProxyWEBStandard, StartScriptedProxy({"HTTP/1.1 200 OK\r\n"}));
    ExpectFailure(Error::ProxyClosed);
}

TEST_F(Tunnel, ARefusalJustBeforeTheCloseIsStillHeard) {
    Route(ProxyWEBStandard, StartScriptedProxy({"HTTP/1.1 403 Forbidden by the rules of this proxy\r\n\r\n"}));
    Set(&Sftp::put_MaxTransferRate, 100);
    ExpectFailure(Error::ProxyRejected);
}

TEST_F(Tunnel, AProxyThatIsNotThereGivesTheSocketError) {
    Route(ProxySocks5, m_server);
    Set(&Sftp::put_ProxyPort, 1);
    EXPECT_EQ(TryConnect(), static_cast<Error>(WSAECONNREFUSED));
}

TEST_F(Tunnel, AHostnameCannotInjectLinesOrFields) {
    for (const ProxyTypes type : {ProxyNone, ProxySocks4a, ProxyWEBStandard}) {
        Route(type, m_server);
        for (const auto name : {L"localhost\rX: y"sv, L"localhost\nX: y"sv, L"localhost\0.example"sv}) {
            Set(&Sftp::put_Hostname, name);
            ExpectRefusedAtOnce(Error::InvalidHostname);
        }
    }
}

TEST_F(Tunnel, UnusableSettingsFailAtOnce) {
    // Cut to 16 bits, this would be the server's port.
    const int wrappingPort = m_server.Port() + 0x10000;
    // No resolver is asked about a name with an empty label, and none of these tests may leave the machine.
    const char* unknownName = "no..where";
    const std::pair<std::function<void()>, Error> cases[] = {
        {[&] { Set(&Sftp::put_ProxyHostname, ""); }, Error::InvalidPropertyValue},
        {[&] { Set(&Sftp::put_ProxyType, 7); }, Error::InvalidPropertyValue},
        {[&] { Set(&Sftp::put_ProxyPort, wrappingPort); }, Error::InvalidPropertyValue},
        {[&] { Set(&Sftp::put_Port, wrappingPort); }, Error::InvalidPropertyValue},
        {[&] { Set(&Sftp::put_ProxyHostname, unknownName); }, static_cast<Error>(WSAHOST_NOT_FOUND)},
        {[&] { Set(&Sftp::put_Hostname, unknownName); }, static_cast<Error>(WSAEINVAL)},
    };
    for (const auto& [spoil, error] : cases) {
        Route(ProxySocks4, m_server);
        spoil();
        ExpectRefusedAtOnce(error);
    }
}

}  // namespace
}  // namespace kiv::test
