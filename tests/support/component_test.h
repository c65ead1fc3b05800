// The fixture of the tests that use the registered component as a host does.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/event_recorder.h"
#include "support/files.h"
#include "support/host.h"
#include "support/peers.h"

namespace kiv::test {

// Starts with a new component whose events go to m_events. Blocking is off, as it is for every new component.
class ComponentTest : public testing::Test {
protected:
    ComponentTest();
    ~ComponentTest() override;

    // Replaces the component by a new one, and forgets the events.
    void Renew();

    // Call(&Sftp::Rename, "new", "old"), Set(&Sftp::put_Resume, true), Get(&Sftp::get_State): see CallOn and GetFrom.
    template <typename Member, typename... Values>
    HRESULT Call(Member member, const Values&... values) {
        return CallOn(*m_sftp, member, values...);
    }
    template <typename Setter, typename Value>
    void Set(Setter setter, const Value& value) {
        Require(Call(setter, value));
    }
    template <typename Getter>
    auto Get(Getter getter) {
        return GetFrom(*m_sftp, getter);
    }

    // Sets Hostname, Port, Login and Password for that server.
    void AimAt(const Peer& server);
    // Calls Connect and sees the attempt to its end. Gives LastError if it failed, and leaves its events in m_events.
    Error TryConnect();
    // Leaves the component connected to that server, and m_events empty.
    void Connect(const Peer& server = StartPeer("openssh"));

    // Runs one operation to its end and gives the code of its Done; m_events then holds the events of this operation.
    // The test fails unless there is exactly one Done and the method's result, LastError and State agree with it.
    Error Await(const std::function<HRESULT()>& start);
    template <typename Member, typename... Values>
    Error Run(Member member, const Values&... values) {
        return Await([&] { return Call(member, values...); });
    }

    // False if the event has not been raised that often in time.
    [[nodiscard]] bool WaitFor(const std::string& event, size_t count = 1);

    Apartment m_apartment;
    EventRecorder m_events;
    ComPtr<Sftp> m_sftp;
};

enum class Mode { Blocking, Events };

inline std::ostream& operator<<(std::ostream& stream, Mode mode) {
    return stream << (mode == Mode::Blocking ? "Blocking" : "Events");
}

// For what must hold both blocking and with events: class Name : public BothModesTest {}; KIV_IN_BOTH_MODES(Name);
class BothModesTest : public ComponentTest, public testing::WithParamInterface<Mode> {
protected:
    BothModesTest() { Set(&Sftp::put_Blocking, GetParam() == Mode::Blocking); }
};

#define KIV_IN_BOTH_MODES(suite) \
    INSTANTIATE_TEST_SUITE_P(, suite, testing::Values(Mode::Blocking, Mode::Events), testing::PrintToStringParamName())

}  // namespace kiv::test
