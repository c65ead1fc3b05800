#include "support/scripted_server.h"

#include <stdexcept>

#include "support/host.h"

namespace kiv::test {

Peer StartScriptedServer(const std::string& script, const std::string& hostKey) {
    return StartPeer("scripted_ssh", {{"script", script}, {"host_key", hostKey}});
}

std::vector<std::string> MessagesSeenBy(const Peer& scriptedServer) {
    const Path log = scriptedServer.File("received");
    std::vector<std::string> lines;
    const bool ended = PumpUntil([&] {
        lines = log.Lines();
        return !lines.empty() && (lines.back() == "end" || lines.back() == "error");
    });
    if (!ended || lines.back() != "end") throw std::runtime_error("the script did not end well:\n" + log.Read());
    lines.pop_back();
    return lines;
}

}  // namespace kiv::test
