#include <cstdlib>

#include "support/component_test.h"

namespace kiv::test {
namespace {

TEST(ScriptHost, VbScriptDrivesTheComponentAndSeesItsErrors) {
    const Peer server = StartPeer("openssh");
    const Path script = Path(KIV_TEST_SOURCES) / "script_host.vbs";
    const std::string command = "cscript //nologo \"" + script.Windows() + "\" " + server["port"] + " " +
                                server["login"] + " " + server["password"] + " >\"" + Local("output").Windows() + "\"";

    EXPECT_EQ(_wsystem(FromUtf8(command).c_str()), 0);

    EXPECT_THAT(
        Local("output").Lines(),
        testing::ElementsAre("30039|Tarvelin.kivSFTPCom.1|Compression level should be between 0 and 9.", "80004005|0",
                             "30006|Tarvelin.kivSFTPCom.1|Cannot send/receive/list at this time, not connected.",
                             testing::StartsWith("30018|Tarvelin.kivSFTPCom.1|Server returned an error: "),
                             "Connected to server - idle|Server returned an error.", "xttext", "finished"));
    EXPECT_TRUE(Holds(Remote("renamed"), "texttext"));
}

}  // namespace
}  // namespace kiv::test
