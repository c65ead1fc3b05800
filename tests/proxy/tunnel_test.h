// The fixture of the tests that send the component through a proxy.
#pragma once

#include "proxy/wire_text.h"
#include "support/component_test.h"

namespace kiv::test {

class TunnelTest : public ComponentTest {
protected:
    // The server goes by a name, so that a type which leaves the name to the proxy can be told from one that doesn't.
    void Route(ProxyTypes type, const Peer& proxy) {
        Require(m_sftp->Disconnect());
        AimAt(m_server);
        Set(&Sftp::put_Hostname, "localhost");
        Set(&Sftp::put_ProxyType, type);
        Set(&Sftp::put_ProxyHostname, "127.0.0.1");
        Set(&Sftp::put_ProxyPort, proxy.Port());
        Set(&Sftp::put_ProxyLogin, proxy["login"]);
        Set(&Sftp::put_ProxyPassword, proxy["password"]);
    }

    void ExpectFilePasses(size_t size = 300000) {
        ASSERT_EQ(TryConnect(), Error::None);
        const std::string name = "file" + std::to_string(++m_files);
        const std::string content = RandomBytes(size, m_files);
        ASSERT_EQ(Run(&Sftp::PutFile, Local(name).Write(content), Remote(name)), Error::None);
        ASSERT_EQ(Run(&Sftp::GetFile, Local(name + ".back"), Remote(name)), Error::None);
        EXPECT_TRUE(Holds(Local(name + ".back"), content));
    }

    void ExpectFailure(Error error) {
        EXPECT_EQ(TryConnect(), error);
        EXPECT_THAT(m_events.Order(), testing::ElementsAre("StateChange", "Connected", "Disconnected", "StateChange"));
    }

    static Peer StartScriptedProxy(const std::vector<std::string>& replies, Options options = {}) {
        for (const std::string& reply : replies) options["replies"] += Hex(AsBytes(reply)) + "\n";
        return StartPeer("scripted_proxy", options);
    }

    Peer m_server = StartPeer("openssh");

private:
    uint32_t m_files = 0;
};

}  // namespace kiv::test
