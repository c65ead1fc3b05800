/*
 * Checks the properties of the component: defaults, conversions, refusals with their error
 * information, and who owns the objects and keys that are handed over. Read and Write go through
 * IDispatch by name, as a script would, while the other helpers call the interface directly.
 * ExpectRefusal ties together the three places where a refusal must show: the result, the
 * description and LastError. Tests that need a connection make it first, because some properties
 * are locked while it lasts.
 */
#include "fips_stand_in/paths.h"
#include "primitives/bytes.h"
#include "support/component_test.h"
#include "support/import_override.h"

namespace kiv::test {
namespace {

using namespace std::string_literals;

class Properties : public ComponentTest {
protected:
    // By name, as a script does it, and as text.
    std::string Read(const std::string& name, const Variant& argument = {}) {
        Variant value;
        Require(Invoke(name, DISPATCH_PROPERTYGET, argument, value));
        // Converts in place. A true Boolean becomes "-1" and a false one "0", which explains those
        // values in the tables below.
        Require(VariantChangeType(value.Address(), value.Address(), 0, VT_BSTR));
        return ValueText(value.Get());
    }

    void Write(const std::string& name, const std::string& text) {
        Variant ignored;
        // The value goes in as a string whatever the property's type is, so the component has to
        // convert "2222" to a port number itself.
        Require(Invoke(name, DISPATCH_PROPERTYPUT, Variant::FromString(FromUtf8(text)), ignored));
    }

    template <typename Setter, typename Value>
    void ExpectRefusal(Setter setter, const Value& value, Error error, const std::string& text) {
        EXPECT_EQ(Call(setter, value), Failure(error));
        // Read before any further call, which might replace the error information.
        EXPECT_EQ(ErrorDescription(), text);
        EXPECT_EQ(Get(&Sftp::get_LastError), static_cast<short>(error));
    }

private:
    HRESULT Invoke(const std::string& name, WORD kind, const Variant& argument, Variant& result) {
        DISPID id = 0;
        Require(m_sftp->GetIDsOfNames(IID_NULL, Bstr(FromUtf8(name)).Address(), 1, 0, &id));
        // A plain copy of the structure: `argument` still owns the contents, so nothing is cleared
        // here.
        VARIANT value = argument.Get();
        // Automation requires the value of a property put to be a named argument with this ID. A
        // get passes no named argument.
        DISPID valueName = DISPID_PROPERTYPUT;
        // An empty argument stands for none at all, so an empty VARIANT cannot be passed this way.
        DISPPARAMS arguments{&value, &valueName, value.vt != VT_EMPTY ? 1U : 0U,
                             kind == DISPATCH_PROPERTYPUT ? 1U : 0U};
        return m_sftp->Invoke(id, IID_NULL, 0, kind, &arguments, result.Address(), nullptr, nullptr);
    }
};

TEST_F(Properties, EachStartsWithItsDefaultAndKeepsItsOwnValue) {
    struct Row {
        std::string name;
        std::string initial;
        std::string changed;
    };
    // The password holds a NUL in its middle, which the `s` suffix preserves; a component that
    // measured its strings by the terminator would return just "with".
    const std::vector<Row> rows = {
        {"Hostname", "", "host"},
        {"Port", "22", "2222"},
        {"Login", "", "Žofie"},
        {"Password", "", "with\0nul"s},
        {"Authentication", "1", "4"},
        {"Encryption", "0", "42"},
        {"Compression", "0", "9"},
        {"UseIPv6", "0", "-1"},
        {"KeepAlives", "0", "30"},
        {"Timeout", "120", "-5"},
        {"ProxyType", "0", "99"},
        {"ProxyHostname", "", "proxy"},
        {"ProxyLogin", "", "proxy login"},
        {"ProxyPassword", "", "proxy password"},
        {"ProxyPort", "1080", "3128"},
        {"LocalPath", "", "C:\\local"},
        {"RemotePath", "", "/remote"},
        {"Resume", "0", "-1"},
        {"TransferMode", "0", "1"},
        {"BufferSize", "0", "65536"},
        {"MaxTransferRate", "0", "100000"},
        {"PreserveDates", "0", "-1"},
        {"Timezone", "0", "1"},
        {"ListItem", "", "text"},
        {"Blocking", "0", "-1"},
        {"Tag", "", "tag"},
        {"Language", std::to_string(GetUserDefaultLCID()), "1050"},
        {"MyHostname", Shell("uname -n"), "workstation"},
    };
    // A setter that also altered a property further down would spoil the initial value found
    // there.
    for (const Row& row : rows) {
        EXPECT_EQ(Read(row.name), row.initial) << row.name;
        Write(row.name, row.changed);
    }
    // Read back only after the last write, so that two properties sharing one storage would show.
    for (const Row& row : rows) EXPECT_EQ(Read(row.name), row.changed) << row.name;
    // Changing properties raises no events.
    EXPECT_THAT(m_events.Log(), testing::IsEmpty());
}

TEST_F(Properties, TheStatusOfANewComponentIsBlank) {
    for (const char* name : {"State", "LastError", "ServerErrorCode", "TransferTime", "TransferRate"}) {
        EXPECT_EQ(Read(name), "0") << name;
    }
    for (const char* name : {"ServerErrorText", "RemoteIdentification", "Fingerprint", "Extensions", "FIPS"}) {
        EXPECT_EQ(Read(name), "") << name;
    }
    // The write is accepted, yet the read below still gives the component's own version.
    Write("Version", "1.0");
    EXPECT_EQ(m_sftp->About(), S_OK);
    EXPECT_EQ(Read("Version"), "3.6.3.148");
}

TEST_F(Properties, LanguageIsSharedAndEachNewComponentResetsIt) {
    const ComPtr<Sftp> other = CreateComponent();
    // Set on one component and read from the other, since the value is common to both.
    Set(&Sftp::put_Language, lngCroatian);
    EXPECT_EQ(GetFrom(*other, &Sftp::get_Language), lngCroatian);
    // Creating a component puts the language back for those that already exist.
    Renew();
    EXPECT_EQ(static_cast<LCID>(GetFrom(*other, &Sftp::get_Language)), GetUserDefaultLCID());
}

TEST_F(Properties, StatesAndErrorsHaveTheirTexts) {
    EXPECT_EQ(Read("StateText"), "Disconnected from server");
    // With an argument the property describes that state; without one, as above, the current
    // state.
    EXPECT_EQ(Read("StateText", Variant::FromString(L"7")), "Accessing raw remote file");
    EXPECT_EQ(Read("StateText", Variant::FromInt32(9)), "Unknown state");
    EXPECT_EQ(Read("StateText", Variant::FromInt32(-1)), "Unknown state");

    // A number without a text, such as 12345, gives an empty string, while -1 has a text of its
    // own. FipsLoadFailed is empty here too, although a refused put_FIPS carries a description.
    const std::map<int32_t, std::string> texts = {{0, "No error."},
                                                  {-1, "Unrecognized Error."},
                                                  {10065, "Remote host is currently unreachable. "},
                                                  {30016, "SFTP subsystem on server unavailable."},
                                                  {12345, ""},
                                                  {static_cast<short>(Error::FipsLoadFailed), ""}};
    for (const auto& [code, text] : texts) EXPECT_EQ(Read("ErrorText", Variant::FromInt32(code)), text);
}

TEST_F(Properties, ARefusalComesWithErrorInformationOfTheClass) {
    const auto support = ComPtr<ISupportErrorInfo>::Query(m_sftp.Get());
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IkivSFTPCom), S_OK);
    // Error information is promised for the component's own interface and not for IDispatch.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    // Written as a number to pin down the form of the result: 0x800A in the upper half and the
    // error code in the lower, here 0x7557 or 30039.
    EXPECT_EQ(m_sftp->put_Compression(-1), static_cast<HRESULT>(0x800A7557));
    ComPtr<IErrorInfo> information;
    // GetErrorInfo takes the information away from the thread, so it is fetched once and then
    // examined.
    ASSERT_EQ(GetErrorInfo(0, information.Put()), S_OK);
    EXPECT_EQ(GetFrom(*information, &IErrorInfo::GetGUID), CLSID_kivSFTPCom);
    EXPECT_EQ(GetFrom(*information, &IErrorInfo::GetSource), "Tarvelin.kivSFTPCom.1");

    // Levels end at 9: the table of defaults sets that one, and 10 is refused like -1.
    EXPECT_EQ(m_sftp->put_Compression(10), Failure(Error::InvalidCompressionLevel));
    EXPECT_EQ(m_sftp->put_ItemSkip(VARIANT_TRUE), E_FAIL);
    // The refusal before this one had a description, which must not be left over to pass for that
    // of the E_FAIL.
    EXPECT_EQ(ErrorDescription(), "");
}

TEST_F(Properties, WhatShapesAConnectionIsLockedWhileItLasts) {
    const Peer server = StartPeer("openssh");
    Connect(server);
    ExpectRefusal(&Sftp::put_Hostname, "other", Error::HostnameLocked,
                  "Cannot change Hostname at this time. Use Disconnect first.");
    ExpectRefusal(&Sftp::put_Port, 1, Error::PortLocked, "Cannot change Port at this time. Use Disconnect first.");
    ExpectRefusal(&Sftp::put_Compression, 1, Error::CompressionLocked,
                  "Cannot set compression at this time. Use Disconnect first.");
    ExpectRefusal(&Sftp::put_FIPS, "", Error::FipsLocked, "Cannot change FIPS library at this time. Disconnect first.");
    // The refused values must not have been stored.
    EXPECT_EQ(Read("Hostname") + ":" + Read("Port") + ":" + Read("Compression"), "127.0.0.1:" + server["port"] + ":0");

    Require(m_sftp->Disconnect());
    EXPECT_EQ(Call(&Sftp::put_Port, 1), S_OK);
    // Now that nothing is connected the lock is gone, and it is the file that cannot be loaded.
    // The property stays empty.
    ExpectRefusal(&Sftp::put_FIPS, Local("missing.dll"), Error::FipsLoadFailed, "Unable to load FIPS library.");
    EXPECT_EQ(Read("FIPS"), "");
}

TEST_F(Properties, ChangingFipsDisturbsNoConnection) {
    // 300,000 bytes pass the limit of 64 KB more than four times, so new keys are exchanged during
    // the transfer, also after the library was changed.
    const Peer server = StartPeer("openssh", {{"config", "RekeyLimit 64K"}});
    const std::string content = RandomBytes(300'000);
    Remote("file").Write(content);
    const ComPtr<Sftp> other = CreateComponent();
    // The first pass switches the library on in mid-transfer, the second switches it off again.
    for (const std::string library : {kFipsStandIn, ""}) {
        SCOPED_TRACE(library);
        Connect(server);
        // It takes a second component to do this, since one that is connected refuses a change of
        // FIPS.
        m_events.Once("Progress",
                      [&](const LiveEvent& /*event*/) { Require(CallOn(*other, &Sftp::put_FIPS, library)); });
        EXPECT_EQ(Run(&Sftp::GetFile, Local("file"), "file"), Error::None);
        EXPECT_TRUE(Holds(Local("file"), content));
        EXPECT_EQ(GetFrom(*other, &Sftp::get_FIPS), library);
    }

    // The old connection outlives Disconnect, and is destroyed when the next one begins.
    for (const std::string library : {kFipsStandIn, ""}) {
        Require(m_sftp->Disconnect());
        Set(&Sftp::put_FIPS, library);
        Connect(server);
        EXPECT_EQ(Run(&Sftp::RealPath, "."), Error::None);
    }
}

TEST_F(Properties, BufferSizesThatCannotWorkAreRefusedAndTheSmallestOneWorks) {
    constexpr int32_t kSmallest = 37;
    Set(&Sftp::put_BufferSize, kSmallest);
    // 36 is just below the smallest size allowed; the extremes would catch a sum that overflows in
    // the check.
    for (const int32_t size : {1, kSmallest - 1, -1, INT32_MIN, INT32_MAX}) {
        ExpectRefusal(&Sftp::put_BufferSize, size, Error::InvalidBufferSize,
                      "Invalid buffer size. Use at least 8kb buffers.");
        // A refusal keeps the size that was set before.
        EXPECT_EQ(Get(&Sftp::get_BufferSize), kSmallest);
    }

    Connect();
    // Far more than one buffer of 37 bytes holds, so the transfer has to go on over many refills.
    const std::string content = RandomBytes(700);
    EXPECT_EQ(Run(&Sftp::GetFile, Local("file"), Remote("file").Write(content)), Error::None);
    EXPECT_EQ(Run(&Sftp::PutFile, Local("file"), "back"), Error::None);
    EXPECT_TRUE(Holds(Remote("back"), content));
}

TEST_F(Properties, BufferSizeMayChangeInTheMiddleOfATransfer) {
    Connect();
    // Alternates between a small and a large buffer as Progress events arrive, so the size both
    // shrinks and grows while data is on its way.
    m_events.On("Progress", [&](const LiveEvent& /*event*/) {
        Set(&Sftp::put_BufferSize, m_events.Count("Progress") % 2 == 0 ? 5000 : 100'000);
    });
    const std::string content = RandomBytes(3'000'000);
    EXPECT_EQ(Run(&Sftp::PutFile, Local("file").Write(content), "file"), Error::None);
    EXPECT_EQ(Run(&Sftp::GetFile, Local("back"), "file"), Error::None);
    EXPECT_TRUE(Holds(Local("back"), content));
}

TEST_F(Properties, PrivateKeyComesBackInTheFormItWasGiven) {
    const auto expectKey = [&](int type, const std::string& content) {
        const Variant key = Get(&Sftp::get_PrivateKey);
        EXPECT_EQ(key.Type(), type);
        EXPECT_EQ(ValueText(key.Get()), content);
    };
    // A key that was never set reads as VT_ERROR, and so does one that was cleared, as at the end.
    EXPECT_EQ(Get(&Sftp::get_PrivateKey).Type(), VT_ERROR);
    // The bytes 0 and 255 would not survive a detour through text.
    Set(&Sftp::put_PrivateKey, Variant::FromBytes(AsBytes("\0\xFF"s)));
    expectKey(VT_ARRAY | VT_UI1, "\0\xFF"s);
    Set(&Sftp::put_PrivateKey, "clé");
    expectKey(VT_BSTR, "clé");

    const std::string refusal = "Private key type could not be determined.";
    // Neither a number nor an object can be a key, and the refusal must leave the earlier key in
    // place.
    ExpectRefusal(&Sftp::put_PrivateKey, 5, Error::UnknownKeyType, refusal);
    ExpectRefusal(&Sftp::put_PrivateKey, Variant::FromObject(&m_events), Error::UnknownKeyType, refusal);
    expectKey(VT_BSTR, "clé");

    Set(&Sftp::put_PrivateKey, Variant());
    EXPECT_EQ(Get(&Sftp::get_PrivateKey).Type(), VT_ERROR);
}

// Stands in for the system function when memory has run out: it reports failure by a null array.
SAFEARRAY* WINAPI RefuseArray(VARTYPE /*type*/, LONG /*lowerBound*/, ULONG /*count*/) {
    return nullptr;
}

TEST_F(Properties, AKeyArrayThatCannotBeMadeIsTheSystemsOutOfMemory) {
    // The key goes in before the import is replaced, so that the refusal strikes when it is read.
    Set(&Sftp::put_PrivateKey, Variant::FromBytes(AsBytes("key"s)));
    const ImportOverride exhausted("SafeArrayCreateVector", RefuseArray);
    Variant key;
    EXPECT_EQ(m_sftp->get_PrivateKey(key.Address()), Failure(Error::OutOfMemory));
    // On failure the caller's variable stays empty, so there is nothing to release.
    EXPECT_EQ(key.Type(), VT_EMPTY);
    EXPECT_EQ(Get(&Sftp::get_LastError), static_cast<short>(Error::OutOfMemory));
    EXPECT_NE(ErrorDescription(), "");
}

TEST_F(Properties, TagAndNotificationHoldOneReferenceEach) {
    EventRecorder object;
    Variant variable = Variant::FromObject(&object);
    // A reference to a variable, as scripts pass them. The component has to copy what the variable
    // holds, for it is emptied before Tag is read.
    VARIANT reference{};
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = variable.Address();
    Set(&Sftp::put_Tag, reference);
    variable = Variant();
    EXPECT_EQ(Get(&Sftp::get_Tag).Get().pdispVal, &object);

    Require(m_sftp->putref_Notification(&object));
    // Setting the same object again must not add a second reference.
    Require(m_sftp->putref_Notification(&object));
    // The getter returns a reference of its own, which Adopt takes over and gives back, so it does
    // not distort the count below.
    EXPECT_EQ(ComPtr<IkivSFTPNotify>::Adopt(Get(&Sftp::get_Notification)).Get(), &object);
    // One for Tag and one for Notification; `variable` gave up its own when it was emptied.
    EXPECT_EQ(object.References(), 2U);
    m_sftp.Reset();
    // `object` lives on the stack, so the component must hold no reference to it once it is gone.
    EXPECT_EQ(object.References(), 0U);
}

TEST_F(Properties, LocalPathFollowsTheArgumentsAndRemotePathDoesNot) {
    Connect();
    Set(&Sftp::put_LocalPath, "set");
    Set(&Sftp::put_RemotePath, "set");
    EXPECT_EQ(Run(&Sftp::GetFile, Local("passed"), Remote("passed").Write("text")), Error::None);
    // The local argument of GetFile replaces the property that was set; the remote one serves that
    // call alone.
    EXPECT_EQ(Read("LocalPath"), Local("passed").Windows());
    EXPECT_EQ(Read("RemotePath"), "set");
}

}  // namespace
}  // namespace kiv::test
