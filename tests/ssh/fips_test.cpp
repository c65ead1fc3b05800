/*
 * Runs connections whose cryptography comes from the library that the FIPS property binds. The
 * tests check that the fingerprint becomes SHA-1, that the offer leaves out single DES and MD5,
 * and that a connection stays with the library it began with.
 */
#include "fips_stand_in/paths.h"
#include "support/component_test.h"
#include "support/scripted_server.h"

namespace kiv::test {
namespace {

// Unbinds the library after each test, through a component of its own, so that later tests in the
// process start without it.
class Fips : public ComponentTest {
protected:
    // The binding belongs to the process.
    ~Fips() override { CallOn(*CreateComponent(), &Sftp::put_FIPS, ""); }
};

TEST_F(Fips, AConnectionWorksAndShowsTheSha1Fingerprint) {
    const Peer server = StartPeer("openssh");
    const std::string fingerprint = Shell("ssh-keygen -y -f " + server.File("host_key").Quoted() +
                                          " | cut -d' ' -f2 | base64 -d | openssl sha1 -c | cut -d' ' -f2");
    Set(&Sftp::put_FIPS, kFipsStandIn);
    Set(&Sftp::put_Authentication, authPubkey);
    Set(&Sftp::put_PrivateKey, KeyFile("user_rsa").Read());
    Connect(server);
    EXPECT_EQ(Get(&Sftp::get_Fingerprint), fingerprint);

    const std::string content = RandomBytes(100000);
    EXPECT_EQ(Run(&Sftp::GetFile, Local("a"), Remote("a").Write(content)), Error::None);
    EXPECT_TRUE(Holds(Local("a"), content));
}

TEST_F(Fips, TheOfferLeavesOutSingleDesAndMd5) {
    // Skips the 16 random bytes of the offer, then notes its first six lists: key exchange
    // methods, host key types, and ciphers and MACs for each direction.
    const Peer server = StartScriptedServer(
        "hello(); send(KEXINIT); offer = expect(KEXINIT); offer.take(16)\n"
        "for _ in range(6): note(offer.string().decode())");
    Set(&Sftp::put_FIPS, kFipsStandIn);
    AimAt(server);
    EXPECT_EQ(TryConnect(), Error::BadDhValue);

    const std::string ciphers =
        "aes192-cbc,aes192-ctr,3des-cbc,blowfish-cbc,aes128-cbc,aes128-ctr,aes256-cbc,aes256-ctr,rijndael128-cbc,"
        "rijndael192-cbc,rijndael256-cbc,rijndael-cbc@lysator.liu.se";
    EXPECT_THAT(MessagesSeenBy(server), testing::ElementsAre("20", testing::_, testing::_, ciphers, ciphers,
                                                             "hmac-sha1,none", "hmac-sha1,none"));
}

TEST_F(Fips, AConnectionKeepsItsLibraryWhateverOtherObjectsBind) {
    const Peer server = StartPeer("openssh", {{"config", "RekeyLimit 200K"}});
    const std::string content = RandomBytes(3000000);
    const ComPtr<Sftp> other = CreateComponent();
    // The first round takes the library away from under a connection that uses it, the second
    // binds it under one that does not.
    for (const auto& [mine, theirs] : {std::pair{kFipsStandIn, ""}, {"", kFipsStandIn}}) {
        Set(&Sftp::put_FIPS, mine);
        Connect(server);
        const std::string fingerprint = Get(&Sftp::get_Fingerprint);
        Require(CallOn(*other, &Sftp::put_FIPS, theirs));

        EXPECT_EQ(Run(&Sftp::PutFile, Local("a").Write(content), Remote("a")), Error::None);
        EXPECT_TRUE(Holds(Remote("a"), content));
        // New keys during the transfer raise this event again, and its fingerprint would change
        // form, from SHA-1 to MD5 or back, if the connection had switched libraries.
        EXPECT_EQ(m_events.Last("HostFingerprint").arguments[0], fingerprint);
        Require(m_sftp->Disconnect());
    }
}

}  // namespace
}  // namespace kiv::test
