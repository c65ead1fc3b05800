/*
 * Gives the component tests their common steps: make a component, point it at a server, connect,
 * run an operation and wait for its events. TryConnect and Await return the component's error for
 * a test to check, while Connect throws, since a test that relies on it can't go on. Connecting
 * and starting an operation clear the event log, so counts begin afresh with each.
 */
#include "support/component_test.h"

#include <iostream>
#include <stdexcept>

namespace kiv::test {

ComponentTest::ComponentTest() {
    // Wine gives all programs one temporary folder, where no test could count the files that it left.
    SetEnvironmentVariableW(L"TMP", TemporaryFolder().Native().c_str());
    // Comes after the folder is set, so that the component finds it from the start.
    Renew();
}

ComponentTest::~ComponentTest() {
    // The events are printed for failed tests alone, and cut short because one could carry a whole
    // block of data.
    if (!HasFailure()) return;
    constexpr size_t kShownEvents = 20;
    constexpr size_t kShownLength = 160;
    const auto log = m_events.Log();
    std::cout << "--- last events\n";
    for (const std::string& line : std::span(log).last(std::min(log.size(), kShownEvents))) {
        std::cout << line.substr(0, kShownLength) << "\n";
    }
}

void ComponentTest::Renew() {
    m_sftp = CreateComponent();
    m_events.Advise(m_sftp.Get());
    m_events.Clear();
}

void ComponentTest::AimAt(const Peer& server) {
    Set(&Sftp::put_Hostname, "127.0.0.1");
    Set(&Sftp::put_Port, server.Port());
    Set(&Sftp::put_Login, server["login"]);
    Set(&Sftp::put_Password, server["password"]);
}

Error ComponentTest::TryConnect() {
    m_events.Clear();
    if (SUCCEEDED(Call(&Sftp::Connect))) {
        // In blocking mode the state has already left Connecting, and this returns at once.
        if (!PumpUntil([&] { return Get(&Sftp::get_State) != Connecting; })) {
            throw std::runtime_error("the connection attempt does not end");
        }
        if (Get(&Sftp::get_State) != Disconnected) return Error::None;
    }
    const auto error = static_cast<Error>(Get(&Sftp::get_LastError));
    // A failure without an error code becomes Unrecognized, so that it can't be taken for success.
    return error == Error::None ? Error::Unrecognized : error;
}

void ComponentTest::Connect(const Peer& server) {
    // Lets a test connect again from any state.
    Require(m_sftp->Disconnect());
    AimAt(server);
    if (const Error error = TryConnect(); error != Error::None) {
        throw std::runtime_error("cannot connect: " + testing::PrintToString(error));
    }
    m_events.Clear();
}

Error ComponentTest::Await(const std::function<HRESULT()>& start) {
    m_events.Clear();
    const bool blocking = Get(&Sftp::get_Blocking) != VARIANT_FALSE;
    const HRESULT result = start();
    // A blocking call that fails is in order if it raised Done, whose error is compared below. A
    // failure without a Done means that the operation didn't start.
    if (!blocking || m_events.Count("Done") == 0) Require(result);
    if (!blocking && !WaitFor("Done")) throw std::runtime_error("the operation does not end");

    // Gives a surplus Done the chance to arrive before they are counted.
    PumpWaiting();
    const auto error = static_cast<Error>(m_events.Last("Done").Number(0));
    EXPECT_EQ(m_events.Count("Done"), 1U);
    EXPECT_THAT(Get(&Sftp::get_State), testing::AnyOf(Connected, Disconnected));
    EXPECT_EQ(static_cast<Error>(Get(&Sftp::get_LastError)), error);
    if (blocking) {
        EXPECT_EQ(result, error == Error::None ? S_OK : Failure(error));
    }
    return error;
}

// Counts from the last Clear, so events that came before this call satisfy it too.
bool ComponentTest::WaitFor(const std::string& event, size_t count) {
    return PumpUntil([&] { return m_events.Count(event) >= count; });
}

}  // namespace kiv::test
