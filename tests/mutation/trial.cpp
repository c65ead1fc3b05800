#include "mutation/trial.h"

#include <gmock/gmock.h>

#include <random>

#include "primitives/bytes.h"

namespace kiv::test {
namespace {

// The shortest that leaves a whole second between two ticks.
constexpr int kTimeoutSeconds = 2;
// Makes several blocks of a small file.
constexpr int kBufferSize = 1024;
constexpr int kCompressionLevel = 6;

// The runner's watchdog ends a wait that is too long, in a blocking call and here alike.
void PumpWhile(const std::function<bool()>& condition) {
    for (MSG message; condition() && GetMessageW(&message, nullptr, 0, 0) > 0;) DispatchMessageW(&message);
}

}  // namespace

Trial::Trial(const Peer& server, Path local, const std::string& layer, const Scenario& scenario,
             std::optional<uint32_t> seed)
    : m_server(server),
      m_local(std::move(local)),
      m_scenario(scenario),
      m_seed(seed),
      m_blocking(std::mt19937(seed.value_or(0))() % 2 == 0) {
    std::string order = "layer=" + layer + "\nscenario=" + scenario.name + "\nstyle=" + scenario.style +
                        "\nmethod=" + scenario.method + "\n";
    if (seed) order += "seed=" + std::to_string(*seed) + "\n";
    if (scenario.proxy) order += "proxy=" + (*scenario.proxy)["port"] + "\n";
    server.File("order").Write(order);
    Configure();
}

void Trial::Configure() {
    m_events.Advise(m_sftp.Get());
    // Half of the hosts let a tree go on after an item that failed.
    m_events.On("LoopError", [this](const LiveEvent& event) {
        Conclude(event.Number(3));
        if (!m_blocking) event.AnswerNumber(3, 0);
    });
    Set(&Sftp::put_Blocking, m_blocking);
    Set(&Sftp::put_Timeout, m_seed ? kTimeoutSeconds : kPatience.count());
    Set(&Sftp::put_BufferSize, kBufferSize);
    Set(&Sftp::put_Compression, kCompressionLevel);
    Set(&Sftp::put_Hostname, "127.0.0.1");
    Set(&Sftp::put_Port, m_server.Port());
    Set(&Sftp::put_Login, m_server["login"]);
    Set(&Sftp::put_Password, m_server["password"]);
    Set(&Sftp::put_Authentication, m_scenario.privateKey.empty() ? authPassword : authPubkey);
    if (!m_scenario.privateKey.empty()) Set(&Sftp::put_PrivateKey, Variant::FromBytes(AsBytes(m_scenario.privateKey)));
    if (!m_scenario.proxy) return;

    static const Peer behindRealProxy = StartPeer("openssh");
    Set(&Sftp::put_Port, behindRealProxy.Port());
    Set(&Sftp::put_ProxyType, m_scenario.proxyType);
    Set(&Sftp::put_ProxyHostname, "127.0.0.1");
    Set(&Sftp::put_ProxyPort, m_server.Port());
    Set(&Sftp::put_ProxyLogin, (*m_scenario.proxy)["login"]);
    Set(&Sftp::put_ProxyPassword, (*m_scenario.proxy)["password"]);
}

void Trial::Play() {
    if (Connect()) {
        m_scenario.play(*this);
        // Whatever a stray or late reply has left behind must not keep the next operation from ending.
        Run(&Sftp::RealPath, ".");
    }
    EXPECT_THAT(m_server.File("report").Read(), testing::Not(testing::HasSubstr("escaped")));
}

std::optional<Mutation> Trial::MutationMade() const {
    const std::string report = m_server.File("report").Read();
    if (!m_seed || !report.starts_with(std::to_string(*m_seed) + " ")) return std::nullopt;
    return Mutation{SplitLines(report).front(), report.find(" forged ") != std::string::npos};
}

bool Trial::ResultsMustBeRight() const {
    const auto mutation = MutationMade();
    return !mutation || !mutation->forged;
}

bool Trial::Connect() {
    const HRESULT result = CallOn(*m_sftp, &Sftp::Connect);
    PumpWhile([&] { return State() == Connecting || State() == LogonInProgress; });
    if (m_events.Count("Connected") > 0 && m_events.All("Connected").front().Number(0) == 0) return true;

    EXPECT_EQ(State(), Disconnected);
    EXPECT_TRUE(!m_blocking || FAILED(result)) << "Connect returned success";
    if (m_events.Count("Connected") > 0) return Conclude(m_events.Last("Connected").Number(0));
    EXPECT_EQ(m_events.Count("Disconnected"), 1U) << "the attempt ended in silence";
    return Conclude(GetFrom(*m_sftp, &Sftp::get_LastError));
}

bool Trial::Await(const std::function<HRESULT()>& start) {
    if (State() == Disconnected) return Conclude(GetFrom(*m_sftp, &Sftp::get_LastError));
    m_events.Clear();
    const HRESULT result = start();
    if (SUCCEEDED(result)) PumpWhile([&] { return m_events.Count("Done") == 0 && State() != Disconnected; });

    const auto endings = m_events.All("Done");
    const bool succeeded = !endings.empty() && endings.front().Number(0) == 0;
    EXPECT_THAT(State(), testing::AnyOf(Connected, Disconnected));
    // A server's DISCONNECT raises a Done of its own, whether or not an operation is running.
    for (size_t i = 1; i < endings.size(); ++i) {
        EXPECT_GE(static_cast<uint16_t>(endings[i].Number(0)), static_cast<int>(Error::DisconnectBase))
            << endings[i].Line() << " after " << endings.front().Line();
    }
    if (succeeded) return true;

    EXPECT_TRUE(!m_blocking || FAILED(result)) << "a blocking call that did not succeed returned success";
    return Conclude(endings.empty() ? GetFrom(*m_sftp, &Sftp::get_LastError) : endings.front().Number(0));
}

bool Trial::Conclude(int64_t code) {
    if (m_outcome == kSuccess) m_outcome = code == 0 ? "disconnected" : std::to_string(static_cast<uint16_t>(code));
    return false;
}

}  // namespace kiv::test
