/*
 * Checks what a host hears from the component, both through connection point sinks and through the
 * notification object. EventTour plays one session that raises all the events, so that their
 * argument types can be checked and the two routes compared. Sinks attaches several recorders at
 * once and checks how an answer travels between them, when a change to their list takes effect,
 * and how the connection point enumerates and refuses.
 */
#include <olectl.h>

#include "support/component_test.h"

namespace kiv::test {
namespace {

using ::testing::IsEmpty;

// The VT_BYREF arguments are those through which a handler can answer.
constexpr VARTYPE kBoolReference = VT_BYREF | VT_BOOL;
constexpr VARTYPE kTextReference = VT_BYREF | VT_BSTR;
constexpr VARTYPE kBytes = VT_ARRAY | VT_UI1;

const std::map<std::string, std::vector<VARTYPE>> kArgumentTypes = {
    {"Connected", {VT_I2, VT_BSTR}},
    {"Disconnected", {}},
    {"StateChange", {VT_I4}},
    {"HostFingerprint", {VT_BSTR, kBoolReference}},
    {"Progress", {VT_I4, VT_I4}},
    {"ListItems", {VT_BSTR}},
    {"Done", {VT_I2, VT_BSTR}},
    {"Attributes", {VT_I4, VT_I4, VT_I4, VT_I4, VT_R8, VT_R8}},
    {"CryptoInformation", {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, kBoolReference}},
    {"Progress64", {VT_I4, VT_I4, VT_I4, VT_I4}},
    {"Attributes64", {VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_R8, VT_R8}},
    {"AttributesData", {VT_DISPATCH}},
    {"LoginChallenge", {VT_BSTR, kTextReference}},
    {"LoopItem", {kTextReference, kTextReference, VT_I4, kBoolReference}},
    {"LoopError", {VT_BSTR, VT_BSTR, VT_I4, VT_BYREF | VT_I4, VT_BSTR}},
    {"RemoteData", {VT_BSTR}},
    {"ExtendedCmdReply", {kBytes}},
};

// A session that raises every event, the same way each time.
class EventTour : public ComponentTest {
protected:
    EventTour() {
        Shell("truncate -s 5G remote/huge; mkdir remote/folder; echo text >remote/folder/file");
        m_events.On("LoginChallenge", [](const LiveEvent& event) { event.AnswerText(1, "green"); });
    }

    void Tour() {
        // The second tour must start as the first did, so the local file is cut back and the dates
        // are reset. The local file is 120 bytes short of 5G, so resuming moves little data while
        // the positions still need more than 32 bits.
        Shell("truncate -s 5368709000 local/huge; touch -d 2020-01-01 remote/huge remote/folder/file");
        AimAt(m_server);
        Set(&Sftp::put_Authentication, authKeyboardInteractive);
        // Each call now returns only when its operation has ended, so the next can follow without
        // pumping messages in between.
        Set(&Sftp::put_Blocking, true);
        Set(&Sftp::put_Resume, true);
        Require(Call(&Sftp::Connect));
        Require(Call(&Sftp::GetAttributes, "folder/file"));
        Require(Call(&Sftp::GetAttributes, "huge"));
        Require(Call(&Sftp::GetFile, Local("huge"), "huge"));
        // A second tour finds the first one's copy of the file in the local folder, and must
        // download it afresh to raise the same events.
        Set(&Sftp::put_Resume, false);
        Require(Call(&Sftp::GetFiles, Local(), "folder"));
        // This failure is wanted: LoopError has to occur in the tour, and the other calls must
        // succeed.
        EXPECT_EQ(Call(&Sftp::LoopFiles, "missing"), Failure(Error::ServerError));
        Require(Call(&Sftp::ListNames, "folder"));
        Require(Call(&Sftp::ListAttributes, "folder"));
        Require(Call(&Sftp::RemoteOpen, "folder/file", PermRead));
        // The temporary Variant lives until the end of the full statement, and so outlasts the
        // blocking call that fills it.
        Require(Call(&Sftp::RemoteRead, 0, 0, 4, kOmitted, Variant().Address()));
        Require(Call(&Sftp::ExtendedCmd, "statvfs@openssh.com", "."));
        Require(m_sftp->Disconnect());
    }

    Peer m_server = StartPeer("asyncssh_server", {{"prompts", "Colour?=green"}});
};

TEST_F(EventTour, SinksGetEveryEventWithItsArgumentTypes) {
    Tour();
    for (const std::string& name : EventRecorder::EventNames()) {
        EXPECT_EQ(m_events.Last(name).types, kArgumentTypes.at(name)) << name;
    }
    // Each pair is a low and a high half: 1073741824 + 1 * 4294967296 = 5368709120, which is 5G.
    // Position and total agree at the end.
    EXPECT_EQ(m_events.Last("Progress64").Line(), "Progress64(1073741824, 1, 1073741824, 1)");
}

TEST_F(EventTour, TheNotificationObjectGetsTheSameInsteadOfTheSinks) {
    // The free space that the extended command reports keeps changing.
    EventRecorder::Names stable = EventRecorder::EventNames();
    std::erase(stable, "ExtendedCmdReply");
    Tour();
    // This is a copy, which survives the Clear before the second tour.
    const auto heardBySink = m_events.Log(stable);

    EventRecorder sink;
    // From here on m_events serves as the notification object of a new component, and the local
    // recorder takes its place as a sink.
    m_sftp = CreateComponent();
    sink.Advise(m_sftp.Get());
    Require(m_sftp->putref_Notification(&m_events));
    m_events.Clear();
    Tour();

    EXPECT_EQ(m_events.Log(stable), heardBySink);
    for (const std::string& name : EventRecorder::EventNames()) EXPECT_EQ(m_events.Last(name).owner, m_sftp.Get());
    EXPECT_THAT(sink.Log(), IsEmpty());
    // The component must go before the local sink does, and doing it here also shows that it
    // releases its notification object.
    m_sftp.Reset();
    EXPECT_EQ(m_events.References(), 0U);
}

class Sinks : public ComponentTest {
protected:
    Sinks() { Require(Container()->FindConnectionPoint(DIID__IkivSFTPComEvents, m_point.Put())); }

    // The component must let go of the recorders before they are destroyed.
    ~Sinks() override {
        // The recorders belong to this class and would be destroyed before the base class's
        // m_sftp, which still refers to them.
        m_point.Reset();
        m_sftp.Reset();
    }

    [[nodiscard]] ComPtr<IConnectionPointContainer> Container() const {
        return ComPtr<IConnectionPointContainer>::Query(m_sftp.Get());
    }

    ComPtr<IConnectionPoint> m_point;
    EventRecorder m_second;
    EventRecorder m_third;
};

TEST_F(Sinks, AnAnswerOfOneSinkReachesTheNextAndTheComponent) {
    m_second.Advise(m_sftp.Get());
    m_events.On("HostFingerprint", [](const LiveEvent& event) { event.AnswerBool(1, false); });
    AimAt(StartPeer("openssh"));

    EXPECT_NE(TryConnect(), Error::None);

    // A recorder notes arguments as they arrive: the first sink gets true and answers false, the
    // second gets that false, and the component then refuses the connection.
    EXPECT_EQ(m_events.Last("HostFingerprint").arguments[1], "true");
    EXPECT_EQ(m_second.Last("HostFingerprint").arguments[1], "false");
}

TEST_F(Sinks, AChangeDuringAnEventTakesEffectWithoutDisturbingIt) {
    Connect();
    const DWORD second = m_second.Advise(m_sftp.Get());
    // The change is made while Done is on its way round the sinks, after the first sink has it and
    // before the second does.
    m_events.Once("Done", [&](const LiveEvent& /*event*/) {
        m_third.Advise(m_sftp.Get());
        Require(m_point->Unadvise(second));
    });

    EXPECT_EQ(Run(&Sftp::MakeDir, "first"), Error::None);
    EXPECT_EQ(m_third.Count("Done"), 0U);
    EXPECT_EQ(Run(&Sftp::MakeDir, "second"), Error::None);
    EXPECT_EQ(m_third.Count("Done"), 1U);
    // It was removed before its turn came, so it missed even the Done that was under way.
    EXPECT_EQ(m_second.Count("Done"), 0U);
    EXPECT_EQ(m_second.References(), 0U);
}

TEST_F(Sinks, TheConnectionPointEnumeratesAndRefusesAsComPrescribes) {
    DWORD cookie = 0;
    ComPtr<IConnectionPoint> other;
    EXPECT_EQ(Container()->FindConnectionPoint(IID_IkivSFTPNotify, other.Put()), CONNECT_E_NOCONNECTION);
    // The component itself does not implement the events interface, so it cannot serve as a sink.
    EXPECT_EQ(m_point->Advise(m_sftp.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(m_point->Advise(nullptr, &cookie), E_POINTER);
    const DWORD gone = m_second.Advise(m_sftp.Get());
    EXPECT_EQ(m_point->Unadvise(gone), S_OK);
    cookie = m_third.Advise(m_sftp.Get());
    // A cookie stays invalid after its sink has gone, even when another sink has been added since;
    // otherwise a late Unadvise could remove a stranger.
    EXPECT_EQ(m_point->Unadvise(gone), CONNECT_E_NOCONNECTION);

    ComPtr<IEnumConnectionPoints> points;
    Require(Container()->EnumConnectionPoints(points.Put()));
    EXPECT_EQ(points->Next(1, other.Put(), nullptr), S_OK);
    EXPECT_EQ(other.Get(), m_point.Get());
    EXPECT_EQ(GetFrom(*other, &IConnectionPoint::GetConnectionInterface), DIID__IkivSFTPComEvents);

    ComPtr<IEnumConnections> connections;
    Require(m_point->EnumConnections(connections.Put()));
    CONNECTDATA connection{};
    // The fixture's own recorder comes first in the list and is passed over to reach m_third.
    EXPECT_EQ(connections->Skip(1), S_OK);
    ASSERT_EQ(connections->Next(1, &connection, nullptr), S_OK);
    // Next hands over a reference with the pointer; Adopt takes it without adding another and
    // releases it at the end of the statement.
    EXPECT_EQ(ComPtr<IUnknown>::Adopt(connection.pUnk).Get(), &m_third);
    EXPECT_EQ(connection.dwCookie, cookie);
    EXPECT_EQ(connections->Next(1, &connection, nullptr), S_FALSE);
}

}  // namespace
}  // namespace kiv::test
