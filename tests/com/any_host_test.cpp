// Every event of every kind of operation, against everything that a host might do in it.
#include <set>

#include "primitives/bytes.h"
#include "support/component_test.h"
#include "support/scripted_server.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

const std::string kContent = RandomBytes(70'000);
const std::string kOtherContent = RandomBytes(40'000, 2);

enum class Setting { Connected, RawFileOpen, Dated, Resuming, NoLogin, WrongPassword, Challenged };

// After the login, a scripted server that sends DISCONNECT: at once, or in answer to the first request.
constexpr const char* kLeavesAtStart = "login(); admit(); confirm(); subsystem(); send(1, 11, b'', b''); pause(1)";
constexpr const char* kLeaves = "login(); accept()\ntake_data(); send(1, 11, b'', b''); pause(1)";
constexpr const char* kLeavesInAKeyExchange =
    "login(); accept()\ntake_data(); kexinit(); send(1, 11, b'', b''); pause(1)";
constexpr const char* kLeavesInATransfer =
    "login(); accept()\n"
    "def answer(kind, *fields): data(sftp(kind, Raw(take_data()[5:9]), *fields))\n"
    "answer(105, 0); answer(102, b'handle'); take_data(); send(1, 11, b'', b''); pause(1)";

struct Scenario {
    const char* name;
    Setting setting;
    std::function<HRESULT(Sftp&)> start;
    // The events that this row is here for.
    std::vector<std::string> events;
    // Whether the operation's work is on the disk, for those that leave any.
    std::function<bool()> delivered = [] { return true; };
    // A scripted server to use in place of the real one, which then serves only the host's new connections.
    const char* script = nullptr;
    // What the host does in the first event, before the action of the moment.
    std::function<void(Sftp&)> atFirst = nullptr;
};

std::ostream& operator<<(std::ostream& stream, const Scenario& scenario) {
    return stream << scenario.name;
}

template <typename Member, typename... Values>
auto Calling(Member member, Values... values) {
    return [=](Sftp& sftp) { return CallOn(sftp, member, values...); };
}

// The scratch folder is known only once a test runs, so these take names.
template <typename Member>
auto Transferring(Member member, const char* local, const char* remote) {
    return [=](Sftp& sftp) { return CallOn(sftp, member, Local(local), remote); };
}

auto Copied(Path (*side)(std::string_view), const char* name) {
    return [=] { return static_cast<bool>(Holds(side(name), kContent)); };
}

HRESULT ReadRaw(Sftp& sftp) {
    Variant data;
    return CallOn(sftp, &Sftp::RemoteRead, 0, 0, 50'000, kOmitted, data.Address());
}

HRESULT AskForDiskSpace(Sftp& sftp) {
    return CallOn(sftp, &Sftp::ExtendedCmd, "statvfs@openssh.com", Variant::FromBytes(AsBytes({"\0\0\0\1.", 5})));
}

// The events of the end are the same in every phase, but that a run also reports it as an item's error.
Scenario Leaving(const char* name, Setting setting, std::function<HRESULT(Sftp&)> start, const char* script,
                 std::vector<std::string> events = {"Done", "StateChange", "Disconnected"}) {
    return {.name = name, .setting = setting, .start = std::move(start), .events = std::move(events), .script = script};
}

const std::vector<Scenario> kScenarios = {
    {"Login", Setting::NoLogin, Calling(&Sftp::Connect), {"HostFingerprint", "CryptoInformation", "Connected"}},
    {"RejectedLogin", Setting::WrongPassword, Calling(&Sftp::Connect), {"Connected", "Disconnected"}},
    {"ChallengedLogin", Setting::Challenged, Calling(&Sftp::Connect), {"LoginChallenge"}},
    {"Disconnect", Setting::Connected, Calling(&Sftp::Disconnect), {"StateChange", "Disconnected"}},
    {"LostConnection", Setting::Connected, Calling(&Sftp::MakeDir, "fatal"), {"Done", "Disconnected"}},
    {"ServerError", Setting::Connected, Calling(&Sftp::GetData, "missing"), {"Done"}},
    {"DataOntoAFolder", Setting::Connected, Calling(&Sftp::PutData, "abc", "tree"), {"Done"}, [] { return false; }},
    {"DownloadOfAFifo",
     Setting::Connected,
     Transferring(&Sftp::GetFile, "out/a", "fifo"),
     {"Done"},
     [] { return false; }},
    {"Download", Setting::Dated, Transferring(&Sftp::GetFile, "out/a", "tree/a"), {"Progress"}, Copied(Local, "out/a")},
    {"Upload", Setting::Dated, Transferring(&Sftp::PutFile, "tree/a", "out/a"), {"Progress"}, Copied(Remote, "out/a")},
    {"AppendOntoALinkToNothing",
     Setting::Connected,
     Transferring(&Sftp::AppendFile, "tree/a", "dangling"),
     {"Done"},
     [] { return false; }},
    // Aborted before its first reply, over a file that it must leave alone.
    {.name = "AbortedUpload",
     .setting = Setting::Connected,
     .start = Transferring(&Sftp::PutFile, "tree/a", "other"),
     .events = {"StateChange", "Done"},
     .delivered = [] { return false; },
     .atFirst = [](Sftp& sftp) { Require(sftp.Abort()); }},
    {"HugeDownload",
     Setting::Resuming,
     Transferring(&Sftp::GetFile, "huge", "huge"),
     {"Progress64"},
     [] { return Local("huge").Read(kFourGigabytes) == kOtherContent; }},
    {"ListDir", Setting::Connected, Calling(&Sftp::ListDir, "tree"), {"ListItems"}},
    {"ListAttributes", Setting::Connected, Calling(&Sftp::ListAttributes, "tree"), {"AttributesData"}},
    {"RealPath", Setting::Connected, Calling(&Sftp::RealPath, "."), {"ListItems"}},
    {"GetAttributes", Setting::Connected, Calling(&Sftp::GetAttributes, "other"), {"Attributes"}},
    {"HugeAttributes", Setting::Connected, Calling(&Sftp::GetAttributes, "huge"), {"Attributes64"}},
    {"GetFiles",
     Setting::Connected,
     Transferring(&Sftp::GetFiles, "out", "tree"),
     {"LoopItem"},
     Copied(Local, "out/a")},
    {"PutFiles", Setting::Connected, Transferring(&Sftp::PutFiles, "tree", "missing"), {"LoopItem", "LoopError"}},
    {"RemoteRead", Setting::RawFileOpen, ReadRaw, {"RemoteData"}},
    {"ExtendedCmd", Setting::Connected, AskForDiskSpace, {"ExtendedCmdReply"}},
    // The server's DISCONNECT in each phase of a session.
    Leaving("LeftWhileStarting", Setting::NoLogin, Calling(&Sftp::Connect), kLeavesAtStart),
    Leaving("LeftInAKeyExchange", Setting::Connected, Calling(&Sftp::MakeDir, "a"), kLeavesInAKeyExchange),
    Leaving("LeftInADownload", Setting::Connected, Transferring(&Sftp::GetFile, "out/a", "tree/a"), kLeavesInATransfer),
    Leaving("LeftInAnUpload", Setting::Connected, Transferring(&Sftp::PutFile, "tree/a", "out/a"), kLeavesInATransfer),
    Leaving("LeftInAListing", Setting::Connected, Calling(&Sftp::ListDir, "tree"), kLeaves),
    Leaving("LeftInARun", Setting::Connected, Transferring(&Sftp::GetFiles, "out", "tree"), kLeaves,
            {"LoopError", "Done", "StateChange", "Disconnected"}),
    Leaving("LeftInRawAccess", Setting::Connected, Calling(&Sftp::RemoteOpen, "tree/a", PermRead), kLeaves),
    Leaving("LeftInAnExtendedCmd", Setting::Connected, AskForDiskSpace, kLeaves),
};

enum class Action {
    Release,
    Disconnect,
    Throw,
    Reconnect,
    ReconnectBlocking,
    ReconnectAndThrow,
    Abort,
    StartAnother,
    ShrinkBuffer,
    GrowBuffer,
    PumpMessages
};

const std::map<Action, const char*> kActions = {
    {Action::Release, "releases the component"},
    {Action::Disconnect, "disconnects"},
    {Action::Reconnect, "connects again"},
    {Action::ReconnectBlocking, "connects again, blocking"},
    {Action::Abort, "aborts"},
    {Action::StartAnother, "starts a download"},
    {Action::ShrinkBuffer, "lowers BufferSize"},
    {Action::GrowBuffer, "raises BufferSize"},
    {Action::PumpMessages, "pumps messages"},
// In 32 bits each module unwinds only its own frames, so there an exception never arrives.
#ifdef _WIN64
    {Action::Throw, "throws"},
    {Action::ReconnectAndThrow, "connects again, blocking, and throws"},
#endif
};

class AnyHost : public ComponentTest, public testing::WithParamInterface<std::tuple<Scenario, Mode>> {
protected:
    AnyHost() {
        Local("tree/a").Write(kContent);
        Remote("tree/a").Write(kContent);
        Remote("other").Write(kOtherContent);
        WriteSparse(Remote("huge"), kFourGigabytes, kOtherContent);
        Shell("mkfifo remote/fifo; ln -s nowhere remote/dangling");
    }

    // Runs the scenario; inside its event number `moment`, the host takes the action.
    void Play(size_t moment = SIZE_MAX, Action action = {}) {
        Prepare();
        m_accepted = false;
        for (const std::string& name : EventRecorder::EventNames()) {
            m_events.On(name, [this, moment, action](const LiveEvent& event) {
                if (event.name == "LoginChallenge") event.AnswerText(1, "42");
                if (m_events.Order().size() == 1 && m_scenario.atFirst) m_scenario.atFirst(*m_sftp);
                if (m_events.Order().size() == moment + 1) Take(action);
            });
        }
        // The call holds no reference of its own, as in a host that keeps the component in one global variable.
        m_result = m_scenario.start(*m_sftp);
        ASSERT_TRUE(PumpUntil([&] { return HasSettled(); }));
        for (const std::string& name : EventRecorder::EventNames()) m_events.On(name, {});
    }

    [[nodiscard]] size_t Successes() const {
        return static_cast<size_t>(std::ranges::count(m_events.Log({"Done"}), R"(Done(0, ""))"));
    }

    // A download that the host starts between two items, and does not wait for, is in the way of the next item.
    [[nodiscard]] bool RunFoundItBusy() const {
        return !m_blocking && m_accepted && m_events.Count("LoopError") > 0 &&
               static_cast<Error>(m_events.Last("LoopError").Number(3)) == Error::Busy;
    }

    void ExpectNoFalseSuccess(Action action) const {
        const bool another = m_accepted && action == Action::StartAnother;
        const bool delivered = m_scenario.delivered();
        EXPECT_LE(Successes(), size_t{delivered} + size_t{another});
        EXPECT_LE(m_events.Count("Done"), 1 + size_t{another});
        // A connection's end is told once, and nothing of it reaches the next.
        EXPECT_LE(m_events.Count("Disconnected"), 1U);
        EXPECT_TRUE(delivered || m_result != S_OK || !m_blocking);
    }

    void ExpectReadyForMore() {
        if (!m_sftp) {
            EXPECT_EQ(m_events.References(), 0U) << "the component is still alive";
            return;
        }
        Set(&Sftp::put_Resume, false);
        // A scripted server that an Abort has left early waits for requests that never come. Only that keeps us there.
        if (m_scenario.script && Get(&Sftp::get_Port) != m_server.Port() && Get(&Sftp::get_State) != Disconnected) {
            EXPECT_THAT(m_events.Log({"Done"}), testing::Contains(testing::StartsWith("Done(30037,")));
            Require(m_sftp->Disconnect());
        }
        if (Get(&Sftp::get_State) == Disconnected) LogIn(m_server);
        EXPECT_EQ(Run(&Sftp::GetFile, Local("out/next"), "other"), Error::None);
        EXPECT_TRUE(Holds(Local("out/next"), kOtherContent));
    }

    const Scenario& m_scenario = std::get<Scenario>(GetParam());
    const bool m_blocking = std::get<Mode>(GetParam()) == Mode::Blocking;
    HRESULT m_result = S_OK;
    // Whether the component took on the connection or the download that the host asked for inside the event.
    bool m_accepted = false;

private:
    void Prepare() {
        if (!m_sftp) Renew();
        for (const Path& out : {Local("out"), Remote("out")}) {
            std::filesystem::remove_all(out.Native());
            out.MakeFolder();
        }
        const Setting setting = m_scenario.setting;
        Set(&Sftp::put_Blocking, m_blocking);
        Set(&Sftp::put_BufferSize, 0);
        Set(&Sftp::put_PreserveDates, setting == Setting::Dated);
        Set(&Sftp::put_Resume, setting == Setting::Resuming);

        if (setting >= Setting::NoLogin) {
            Require(m_sftp->Disconnect());
            AimAt(setting == Setting::Challenged ? Challenger() : Home());
        } else if (m_scenario.script || Get(&Sftp::get_State) == Disconnected) {
            LogIn(Home());
        }
        if (setting == Setting::WrongPassword) Set(&Sftp::put_Password, "wrong");
        if (setting == Setting::Challenged) Set(&Sftp::put_Authentication, authKeyboardInteractive);
        if (setting == Setting::Resuming) WriteSparse(Local("huge"), kFourGigabytes);
        if (setting == Setting::RawFileOpen) {
            Require(m_sftp->RemoteClose());
            ASSERT_TRUE(PumpUntil([&] { return HasSettled(); }));
            Run(&Sftp::RemoteOpen, "tree/a", PermRead);
        }
        m_events.Clear();
    }

    const Peer& Challenger() {
        if (!m_challenger) m_challenger = StartPeer("asyncssh_server", {{"prompts", "Code: =42"}});
        return *m_challenger;
    }

    // The server that the scenario starts on.
    const Peer& Home() {
        if (!m_scenario.script) return m_server;
        if (!m_scripted) m_scripted = StartScriptedServer(m_scenario.script);
        return *m_scripted;
    }

    void LogIn(const Peer& server) {
        Set(&Sftp::put_Authentication, authPassword);
        Connect(server);
    }

    void Take(Action action) {
        switch (action) {
            case Action::Release: m_sftp.Reset(); break;
            case Action::Disconnect: Require(m_sftp->Disconnect()); break;
            case Action::Throw: throw action;  // not a std::exception, which the recorder would catch
            case Action::Reconnect: Reconnect(m_blocking); break;
            case Action::ReconnectBlocking: Reconnect(true); break;
            case Action::ReconnectAndThrow: Reconnect(true); throw action;
            case Action::Abort: Require(m_sftp->Abort()); break;
            case Action::StartAnother: StartAnother(); break;
            case Action::ShrinkBuffer: Set(&Sftp::put_BufferSize, 1000); break;
            case Action::GrowBuffer: Set(&Sftp::put_BufferSize, 200'000); break;
            case Action::PumpMessages: PumpFor(20ms); break;
        }
    }

    void Reconnect(bool blocking) {
        Require(m_sftp->Disconnect());
        if (m_scenario.script) {
            AimAt(m_server);
        } else {
            Set(&Sftp::put_Password, m_server["password"]);
        }
        Set(&Sftp::put_Blocking, blocking);
        m_accepted = Call(&Sftp::Connect) == S_OK;
        Set(&Sftp::put_Blocking, m_blocking);
    }

    void StartAnother() {
        const HRESULT result = Call(&Sftp::GetFile, Local("out/other"), "other");
        EXPECT_THAT(result, testing::AnyOf(S_OK, Failure(Error::Busy), Failure(Error::NotConnected)));
        m_accepted = result == S_OK;
    }

    // Between the items of a run the state is Connected too, but then a message is waiting.
    bool HasSettled() {
        PumpWaiting();
        return !m_sftp || Get(&Sftp::get_State) == Connected || Get(&Sftp::get_State) == Disconnected;
    }

    const Peer m_server = StartFilteredServer("MKDIR:fatal exit");
    std::optional<Peer> m_challenger;
    std::optional<Peer> m_scripted;
};

INSTANTIATE_TEST_SUITE_P(, AnyHost,
                         testing::Combine(testing::ValuesIn(kScenarios), testing::Values(Mode::Blocking, Mode::Events)),
                         [](const auto& test) {
                             return testing::PrintToString(std::get<0>(test.param)) +
                                    testing::PrintToString(std::get<1>(test.param));
                         });

TEST_P(AnyHost, MayDoAnythingInsideAnEvent) {
    Play();
    const auto events = m_events.Log();
    const HRESULT result = m_result;
    const size_t dones = m_events.Count("Done");
    const size_t successes = Successes();
    ASSERT_THAT(m_events.Order(), testing::IsSupersetOf(m_scenario.events));

    for (size_t moment = 0; moment < events.size(); ++moment) {
        for (const auto& [action, description] : kActions) {
            // With Blocking set, Reconnect connects blocking already.
            if (action == Action::ReconnectBlocking && m_blocking) continue;
            SCOPED_TRACE("in event " + std::to_string(moment) + ", " + events[moment] + ", the host " + description);
            Play(moment, action);
            ExpectNoFalseSuccess(action);

            if (action == Action::Reconnect || action == Action::ReconnectBlocking ||
                action == Action::ReconnectAndThrow) {
                EXPECT_TRUE(m_accepted);
                EXPECT_EQ(Get(&Sftp::get_State), Connected);
            }
            // These take nothing away from the running operation, which must end as it would have.
            if (action >= Action::StartAnother) {
                EXPECT_EQ(m_result, result);
                EXPECT_EQ(m_events.Count("Done"), dones + size_t{m_accepted});
                EXPECT_EQ(Successes(), (RunFoundItBusy() ? 0 : successes) + size_t{m_accepted});
                EXPECT_TRUE(!m_accepted || Holds(Local("out/other"), kOtherContent));
            }
            if (HasFailure()) return;
            ExpectReadyForMore();
        }
    }
}

TEST(AnyHostScenarios, CoverEveryEvent) {
    std::set<std::string> covered;
    for (const Scenario& scenario : kScenarios) covered.insert(scenario.events.begin(), scenario.events.end());
    EXPECT_THAT(covered, testing::UnorderedElementsAreArray(EventRecorder::EventNames()));
}

}  // namespace
}  // namespace kiv::test
