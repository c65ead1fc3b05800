// Starts servers and runs commands outside Wine, through tests/peers/launch.py. Whatever fails throws.
#pragma once

#include <map>
#include <string>

#include "support/files.h"

namespace kiv::test {

using Options = std::map<std::string, std::string>;

// What a running peer said about itself. An SSH server names "port", "login", "password" and "host_key".
class Peer {
public:
    explicit Peer(Options facts) : m_facts(std::move(facts)) {}

    const std::string& operator[](const std::string& name) const;
    [[nodiscard]] int Port() const { return std::stoi((*this)["port"]); }
    [[nodiscard]] Path File(const std::string& name) const { return Path((*this)[name]); }

    // The same server, reached through a new relay (see relay.py).
    [[nodiscard]] Peer BehindRelay(Options options) const;

private:
    Options m_facts;
};

// `kind` is a module in tests/peers, and the options are the arguments of its start(). It runs until the test ends.
Peer StartPeer(const std::string& kind, const Options& options = {});

// OpenSSH with sftp_filter.py, which explains the rules, in front of its SFTP server. It logs to File("requests").
Peer StartFilteredServer(const std::string& rules = {});

// "user_rsa", "user_dsa", "host_rsa" or "host_dsa", in PEM form. Every SSH server accepts both user keys.
Path KeyFile(const std::string& name);

struct CommandResult {
    int status;
    std::string output;
};

// Runs a bash script in the scratch folder. The output includes standard error.
CommandResult TryShell(const std::string& script);
// The same for a script that must succeed; gives its output without the last line end.
std::string Shell(const std::string& script);

std::string LauncherSetting(const wchar_t* name);

}  // namespace kiv::test
