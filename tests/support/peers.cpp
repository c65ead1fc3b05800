#include "support/peers.h"

#include <winsock2.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

#include "automation/handle.h"
#include "primitives/buffer.h"
#include "primitives/text.h"

namespace kiv::test {
namespace {

// Held only for one request, so that the component never finds Windows Sockets started for it.
class Winsock {
public:
    Winsock() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("cannot start Windows Sockets");
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    ~Winsock() { WSACleanup(); }
};

Buffer Exchange(ByteView request) {
    const Winsock winsock;
    const UniqueHandle<SOCKET, closesocket> launcher(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::stoi(LauncherSetting(L"KIV_TEST_PORT"))));

    const int size = static_cast<int>(request.size());
    if (connect(launcher.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(launcher.Get(), AsText(request).data(), size, 0) != size || shutdown(launcher.Get(), SD_SEND) != 0) {
        throw std::runtime_error("cannot reach the launcher");
    }

    Buffer answer;
    std::array<char, 4096> piece{};
    for (int count = 0; (count = recv(launcher.Get(), piece.data(), piece.size(), 0)) > 0;) {
        answer.AppendText({piece.data(), static_cast<size_t>(count)});
    }
    return answer;
}

Options Ask(std::string_view verb, std::string_view subject, const Options& options = {}) {
    Buffer request;
    request.WriteText(LauncherSetting(L"KIV_TEST_SECRET"));
    request.WriteText(verb);
    request.WriteText(subject);
    for (const auto& [name, value] : options) {
        request.WriteText(name);
        request.WriteText(value);
    }

    Buffer answer = Exchange(request.View());
    Options facts;
    while (!answer.Empty() && !answer.Overrun()) {
        const std::string name(answer.ReadString());
        facts[name] = answer.ReadString();
    }
    if (answer.Overrun() || facts.empty()) throw std::runtime_error("the launcher's answer is incomplete");
    if (facts.contains("error")) throw std::runtime_error(facts["error"]);
    return facts;
}

}  // namespace

const std::string& Peer::operator[](const std::string& name) const {
    const auto found = m_facts.find(name);
    if (found == m_facts.end()) throw std::runtime_error("the peer did not name its " + name);
    return found->second;
}

Peer Peer::BehindRelay(Options options) const {
    options["port"] = (*this)["port"];
    Options facts = Ask("start", "relay", options);
    facts.insert(m_facts.begin(), m_facts.end());
    return Peer(facts);
}

Peer StartPeer(const std::string& kind, const Options& options) {
    return Peer(Ask("start", kind, options));
}

Peer StartFilteredServer(const std::string& rules) {
    return StartPeer("openssh", {{"rules", rules}});
}

Path KeyFile(const std::string& name) {
    return StartPeer("keys").File(name);
}

CommandResult TryShell(const std::string& script) {
    Options facts = Ask("run", script);
    return {std::stoi(facts["status"]), facts["output"]};
}

std::string Shell(const std::string& script) {
    auto [status, output] = TryShell(script);
    if (status != 0) throw std::runtime_error(script + " failed: " + output);
    if (output.ends_with('\n')) output.pop_back();
    return output;
}

std::string LauncherSetting(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (!value) throw std::runtime_error("this test must be run through tests/peers/launch.py, as CTest does");
    return ToUtf8(value);
}

}  // namespace kiv::test
