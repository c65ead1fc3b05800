// An SSH server that follows a script; tests/peers/scripted_ssh.py explains the script and the log.
#pragma once

#include <string>
#include <vector>

#include "support/peers.h"

namespace kiv::test {

Peer StartScriptedServer(const std::string& script, const std::string& hostKey = "rsa");

// Waits until the client has hung up, and gives all that it sent. Throws if the script did not get its way.
std::vector<std::string> MessagesSeenBy(const Peer& scriptedServer);

}  // namespace kiv::test
