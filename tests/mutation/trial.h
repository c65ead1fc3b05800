// One conversation of a new component with mutating_server.py, and what must hold whatever that server says.
#pragma once

#include <optional>

#include "support/event_recorder.h"
#include "support/host.h"
#include "support/peers.h"

namespace kiv::test {

class Trial;

struct Scenario {
    std::string name;
    // What the host does once it is connected.
    void (*play)(Trial& trial);
    // Lines of the server's order.
    std::string style{};
    std::string method = "password";
    std::string privateKey{};
    ProxyTypes proxyType = ProxyNone;
    std::optional<Peer> proxy{};
};

// What the server reports of a conversation.
struct Mutation {
    std::string text;
    bool forged;
};

class Trial {
public:
    // Without a seed nothing is corrupted. The server and the local folder are this trial's alone while it lasts.
    Trial(const Peer& server, Path local, const std::string& layer, const Scenario& scenario,
          std::optional<uint32_t> seed);

    void Play();

    // "success", or how the first step that failed ended.
    [[nodiscard]] const std::string& Outcome() const { return m_outcome; }
    // Nothing when the conversation ended before the chosen message.
    [[nodiscard]] std::optional<Mutation> MutationMade() const;

    template <typename Setter, typename Value>
    void Set(Setter setter, const Value& value) {
        Require(CallOn(*m_sftp, setter, value));
    }

    // Runs an operation to its end; true if it reported success.
    template <typename Member, typename... Values>
    bool Run(Member member, const Values&... values) {
        return Await([&] { return CallOn(*m_sftp, member, values...); });
    }
    bool Await(const std::function<HRESULT()>& start);

    // False after forged bytes, which may give a wrong result that no client could tell from a right one.
    [[nodiscard]] bool ResultsMustBeRight() const;

    [[nodiscard]] Sftp& Component() const { return *m_sftp; }
    [[nodiscard]] const EventRecorder& Events() const { return m_events; }
    [[nodiscard]] Path LocalFile(std::string_view name) const { return m_local / name; }
    [[nodiscard]] Path RemoteFile(std::string_view name) const { return m_server.File("home") / name; }

    static constexpr const char* kSuccess = "success";

private:
    void Configure();
    bool Connect();
    bool Conclude(int64_t code);
    [[nodiscard]] StatesEnum State() const { return GetFrom(*m_sftp, &Sftp::get_State); }

    const Peer& m_server;
    Path m_local;
    const Scenario& m_scenario;
    std::optional<uint32_t> m_seed;
    bool m_blocking;
    std::string m_outcome = kSuccess;
    EventRecorder m_events;
    ComPtr<Sftp> m_sftp = CreateComponent();
};

}  // namespace kiv::test
