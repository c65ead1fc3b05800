#include "primitives/bytes.h"
#include "support/component_test.h"
#include "support/scripted_server.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// A key object of another component. Only the thirteenth of its own methods is ever called.
class ExternalKey final : public IDispatch {
public:
    ExternalKey(LONG keyType, std::string bytes) : m_keyType(keyType), m_bytes(std::move(bytes)) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        constexpr IID kExternalKey{0x9DEAF8CA, 0xC0BC, 0x410E, {0x87, 0x9F, 0xD1, 0x64, 0x11, 0x25, 0x74, 0xD0}};
        *object = iid == kExternalKey ? this : nullptr;
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    virtual void Slot1() {}
    virtual void Slot2() {}
    virtual void Slot3() {}
    virtual void Slot4() {}
    virtual void Slot5() {}
    virtual void Slot6() {}
    virtual void Slot7() {}
    virtual void Slot8() {}
    virtual void Slot9() {}
    virtual void Slot10() {}
    virtual void Slot11() {}
    virtual void Slot12() {}
    virtual STDMETHODIMP ExportPrivateKey(LONG keyType, SAFEARRAY** array) {
        if (keyType != m_keyType) return E_FAIL;
        return SafeArrayCopy(Variant::FromBytes(AsBytes(m_bytes)).Get().parray, array);
    }

    ULONG references = 0;

private:
    LONG m_keyType;
    std::string m_bytes;
};

class Login : public ComponentTest {
protected:
    static std::string OwnBlob(const std::string& kind) {
        return StartPeer("key_blob", {{"algorithm", kind}}).File("file").Read();
    }

    template <typename Key>
    Error TryKey(const Peer& server, const Key& key) {
        Require(m_sftp->Disconnect());
        AimAt(server);
        Set(&Sftp::put_Password, "");
        Set(&Sftp::put_Authentication, authPubkey);
        Set(&Sftp::put_PrivateKey, key);
        return TryConnect();
    }

    // The methods that the client tries with a server that lists them all and lets nobody in.
    std::vector<std::string> MethodsTried(AuthenticationsEnum authentication, const std::string& key) {
        const Peer server = StartScriptedServer(
            "login()\n"
            "while True: refuse(b'keyboard-interactive,password,user@example.com,publickey,gssapi-with-mic')");
        AimAt(server);
        Set(&Sftp::put_Authentication, authentication);
        Set(&Sftp::put_PrivateKey, key);
        EXPECT_EQ(TryConnect(), Error::LoginRejected);

        std::vector<std::string> methods;
        for (const std::string& message : MessagesSeenBy(server)) {
            if (message.starts_with("50 ")) methods.push_back(message.substr(3));
        }
        return methods;
    }
};

TEST_F(Login, PemKeysAreAcceptedByEveryServer) {
    for (const std::string server : {"openssh", "dropbear", "proftpd"}) {
        EXPECT_EQ(TryKey(StartPeer(server), KeyFile("user_rsa").Read()), Error::None) << server;
    }
    for (const std::string server : {"openssh", "asyncssh_server"}) {
        EXPECT_EQ(TryKey(StartPeer(server), KeyFile("user_dsa").Read()), Error::None) << server;
    }
}

TEST_F(Login, AKeyMayBeAByteArrayOrComeFromAKeyObject) {
    const Peer server = StartPeer("openssh");
    for (const auto& [kind, keyType] : {std::pair{"rsa", 0}, {"dsa", 1}}) {
        const std::string blob = OwnBlob(kind);
        EXPECT_EQ(TryKey(server, Variant::FromBytes(AsBytes(blob))), Error::None) << kind;

        Set(&Sftp::put_PrivateKey, kOmitted);
        ExternalKey object(keyType, blob);
        VARIANT key{};
        key.vt = VT_DISPATCH;
        key.pdispVal = &object;
        EXPECT_EQ(TryKey(server, key), Error::None) << kind;
        EXPECT_EQ(object.references, 0U);
    }
}

TEST_F(Login, ThePasswordFollowsAKeyThatTheServerDoesNotKnow) {
    const Peer server = StartPeer("openssh");
    EXPECT_EQ(TryKey(server, KeyFile("host_rsa").Read()), Error::LoginRejected);
    AimAt(server);
    Set(&Sftp::put_Authentication, authBoth);
    EXPECT_EQ(TryConnect(), Error::None);
}

TEST_F(Login, AuthenticationDecidesWhichMethodsAreTried) {
    const std::pair<AuthenticationsEnum, std::vector<std::string>> cases[] = {
        {authBoth, {"none", "publickey", "password", "keyboard-interactive"}},
        {authPassword, {"none", "password", "keyboard-interactive"}},
        {authPubkey, {"none", "publickey"}},
        {authSecurID, {"none", "user@example.com"}},
        {authKeyboardInteractive, {"none", "keyboard-interactive"}},
    };
    for (const auto& [authentication, methods] : cases) {
        EXPECT_THAT(MethodsTried(authentication, KeyFile("user_rsa").Read()), ElementsAreArray(methods));
    }
}

TEST_F(Login, AnUnusableKeyReleasesThePasswordOnlyIfThatIsAllowed) {
    const std::string lockedKey = Shell("openssl rsa -aes128 -passout pass:secret -in " + KeyFile("user_rsa").Quoted());
    EXPECT_THAT(MethodsTried(authPubkey, lockedKey), ElementsAre("none"));
    EXPECT_THAT(MethodsTried(authBoth, "no key at all"), ElementsAre("none", "password", "keyboard-interactive"));
}

TEST_F(Login, OnlyTheKeyThatWasOfferedIsSignedWith) {
    const Peer server = StartScriptedServer(
        "login(); refuse(b'publickey'); other = Key('host', 'rsa'); send(USERAUTH_PK_OK, other.name, other.blob)");
    EXPECT_EQ(TryKey(server, KeyFile("user_rsa").Read()), Error::LoginRejected);
    EXPECT_THAT(MessagesSeenBy(server), ElementsAre("20", "30", "21", "5", "50 none", "50 publickey"));
}

TEST_F(Login, AnExpiredPasswordIsChangedThroughTheChallenge) {
    AimAt(StartPeer("asyncssh_server", {{"new_password", "fresh"}}));
    m_events.On("LoginChallenge", [](const LiveEvent& event) { event.AnswerText(1, "fresh"); });
    EXPECT_EQ(TryConnect(), Error::None);
    EXPECT_THAT(m_events.Log({"LoginChallenge"}), ElementsAre(R"(LoginChallenge("Your password has expired.", ""))"));
}

TEST_F(Login, TheLinesOfThePasswordAnswerThePromptsUnlessTheHostDoes) {
    AimAt(StartPeer("asyncssh_server", {{"prompts", "A=one\nB=two\n\nC=from the host\n\nD=two"}}));
    Set(&Sftp::put_Authentication, authKeyboardInteractive);
    Set(&Sftp::put_Password, "one\r\ntwo");
    m_events.On("LoginChallenge", [](const LiveEvent& event) {
        if (event.arguments[0] == "C") event.AnswerText(1, "from the host");
    });
    EXPECT_EQ(TryConnect(), Error::None);
    EXPECT_THAT(m_events.Log({"LoginChallenge"}),
                ElementsAre(R"(LoginChallenge("A", "one"))", R"(LoginChallenge("B", "two"))",
                            R"(LoginChallenge("C", "two"))", R"(LoginChallenge("D", "two"))"));
}

TEST_F(Login, SecurIdSendsThePasscodeAndAsksTheHostForTheNext) {
    AimAt(
        StartScriptedServer("login()\n"
                            "send(53, b'A banner', b'')\n"
                            "assert refuse(b'password,user@example.com').rest() == encode(False, b'123456')\n"
                            "send(60, b'', b'', b'', 1, b'Next token', False)\n"
                            "assert expect(61).rest() == encode(1, b'654321')\n"
                            "accept()"));
    Set(&Sftp::put_Authentication, authSecurID);
    Set(&Sftp::put_Password, "123456");
    m_events.On("LoginChallenge", [](const LiveEvent& event) { event.AnswerText(1, "654321"); });
    EXPECT_EQ(TryConnect(), Error::None);
    EXPECT_THAT(m_events.Log({"LoginChallenge"}), ElementsAre(R"(LoginChallenge("Next token", ""))"));
}

TEST_F(Login, PromptsThatAreOnlyDeclaredAreNotPutToTheHost) {
    AimAt(StartScriptedServer("login(); send(60, b'', b'', b'', 0xFFFFFFFF, b'The only one', False)"));
    EXPECT_EQ(TryConnect(), Error::ProtocolError);
    EXPECT_EQ(m_events.Count("LoginChallenge"), 0U);
}

TEST_F(Login, TheQuirksOfOldServersAreHumoured) {
    const std::string oldExchange = "kexinit(); reply(bare_signature=True); newkeys(mac_key_size=16); service(); ";
    const std::string key = KeyFile("user_dsa").Read();
    EXPECT_EQ(TryKey(StartScriptedServer("hello(b'SSH-2.0-2.0.13'); " + oldExchange + "accept()", "dsa"), key),
              Error::None);
    EXPECT_EQ(TryKey(StartScriptedServer(
                         "hello(b'SSH-1.99-2.1.0 x'); " + oldExchange + "demand_old_dss_login(); accept()", "dsa"),
                     key),
              Error::None);
    EXPECT_EQ(TryKey(StartScriptedServer("hello(); " + oldExchange, "dsa"), key), Error::BadSignature);
}

}  // namespace
}  // namespace kiv::test
