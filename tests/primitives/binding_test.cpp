#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "automation/handle.h"
#include "checked/live_blocks.h"
#include "primitives/cipher.h"
#include "primitives/crypto_test.h"
#include "primitives/diffie_hellman.h"
#include "primitives/key.h"
#include "primitives/mac.h"
#include "support/peers.h"

namespace kiv::test {
namespace {

using Names = std::vector<std::string>;

// The stand-in shares these declarations, so it cannot tell when they are wrong. Windows has a 32-bit long.
constexpr bool kWide = sizeof(void*) == 8;
static_assert(offsetof(shape::Rsa, n) == (kWide ? 24 : 16) && offsetof(shape::Rsa, iqmp) == (kWide ? 80 : 44));
static_assert(offsetof(shape::Dsa, p) == (kWide ? 16 : 12) && offsetof(shape::Dsa, privateValue) == (kWide ? 48 : 28));
static_assert(offsetof(shape::Dh, p) == 8 && offsetof(shape::Dh, publicValue) == (kWide ? 32 : 20));
static_assert(sizeof(shape::EntryPoints) == 197 * sizeof(void*));

Names EmptySlots() {
    const CryptoBinding binding = CurrentCryptoBinding();
    Names names;
#define KIV_NOTE_IF_EMPTY(name, signature) \
    if (!binding->name) names.emplace_back(#name);
    KIV_CRYPTO_SLOTS(KIV_NOTE_IF_EMPTY)
    return names;
}

bool IsLoaded(const char* path) {
    return GetModuleHandleA(path) != nullptr;
}

// Holds an object of every kind, with everything that the library allocates for it.
class Objects {
public:
    explicit Objects(const CryptoBinding& binding)
        : m_cipher(MakeCipher(binding, "aes128-ctr")), m_mac(cryptoMAC::InitHmacSha1(binding)), m_group(binding) {
        for (const char* name : {"user_rsa", "user_dsa"}) {
            m_keys.push_back(LoadPrivateKey(binding, AsBytes(KeyFile(name).Read())));
        }
        m_cipher->SetKey(m_data);
        m_mac->SetKey(m_data);
    }

    bool Work() {
        const auto signs = [&](const auto& key) {
            return key->Verify(key->Sign(m_data, 0).value(), m_data, 0) == Verdict::Valid;
        };
        return m_cipher->Encrypt(m_data.data(), m_data) && m_mac->Compute(0, m_data) && DhMakeKeyPair(m_group, 80) &&
               m_group.SharedSecret(m_group.PublicValue().value()) && std::ranges::all_of(m_keys, signs);
    }

private:
    Bytes m_data = Bytes(32);
    std::unique_ptr<cryptoSSH2> m_cipher;
    std::unique_ptr<cryptoMAC> m_mac;
    cryptoDHGroup1 m_group;
    std::vector<std::unique_ptr<cryptoKEX>> m_keys;
};

class Binding : public testing::Test {
protected:
    void TearDown() override { LoadCryptoBinding(); }
};

TEST_F(Binding, SwitchesBetweenTheLinkedLibraryAndAFile) {
    EXPECT_FALSE(g_fipsMode);
    EXPECT_EQ(EmptySlots(), (Names{"FIPS_mode", "FIPS_mode_set"}));

    ASSERT_EQ(LoadCryptoBinding(kFipsStandIn), Error::None);
    EXPECT_TRUE(g_fipsMode);
    EXPECT_EQ(CurrentCryptoBinding()->FIPS_mode(), 1);
    EXPECT_EQ(EmptySlots(), (Names{"RC5_32_decrypt", "RC5_32_encrypt", "RC5_32_set_key"}));

    EXPECT_EQ(LoadCryptoBinding(""), Error::None);
    EXPECT_FALSE(g_fipsMode);
    EXPECT_FALSE(IsLoaded(kFipsStandIn));
}

TEST_F(Binding, ARefusedFileLeavesTheLinkedLibrary) {
    const std::pair<const char*, Error> refusals[] = {
        {"no_such_library.dll", Error::FipsLoadFailed},
        {"cabinet.dll", Error::FipsLoadFailed},
        {kIncompleteFipsStandIn, Error::FipsLoadFailed},
        {kFailingFipsStandIn, Error::FipsInitFailed},
    };
    for (const auto& [path, error] : refusals) {
        SCOPED_TRACE(path);
        ASSERT_EQ(LoadCryptoBinding(kFipsStandIn), Error::None);
        EXPECT_EQ(LoadCryptoBinding(path), error);
        EXPECT_FALSE(g_fipsMode || CurrentCryptoBinding()->IsFips());
        EXPECT_FALSE(IsLoaded(path));
    }
}

TEST_F(Binding, AFileAlreadyInFipsModeIsNotSwitchedAgain) {
    ASSERT_EQ(LoadCryptoBinding(kFipsStandIn), Error::None);
    EXPECT_EQ(LoadCryptoBinding(kFipsStandIn), Error::None);
    EXPECT_TRUE(g_fipsMode);
    EXPECT_TRUE(Objects(CurrentCryptoBinding()).Work());
}

TEST_F(Binding, ObjectsKeepTheirOwnLibraryUntilTheLastIsGone) {
    for (int load = 0; load < 2; ++load) {
        Objects linked(CurrentCryptoBinding());
        ASSERT_EQ(LoadCryptoBinding(kFipsStandIn), Error::None);
        std::optional<Objects> fromFile(CurrentCryptoBinding());
        BigNumber number(CurrentCryptoBinding(), FromHex("01"));
        EXPECT_TRUE(linked.Work());

        LoadCryptoBinding();
        EXPECT_TRUE(fromFile->Work());
        fromFile.reset();
        EXPECT_TRUE(IsLoaded(kFipsStandIn));
        number = BigNumber(CurrentCryptoBinding());
        EXPECT_FALSE(IsLoaded(kFipsStandIn));
    }
}

TEST_F(Binding, AFileHasLocksWhileItIsInUseAndKeepsThoseOfTheHost) {
    using Callback = void (*)(int mode, int lock, const char* file, int line);
    const UniqueModule file(LoadLibraryA(kLockingFipsStandIn));
    Callback (*installed)() = nullptr;
    void (*install)(Callback) = nullptr;
    ASSERT_TRUE(LookUp(file, "CRYPTO_get_locking_callback", installed));
    ASSERT_TRUE(LookUp(file, "CRYPTO_set_locking_callback", install));

    for (int load = 0; load < 2; ++load) ASSERT_EQ(LoadCryptoBinding(kLockingFipsStandIn), Error::None);
    ASSERT_NE(installed(), nullptr);
    constexpr int kLockToWrite = 9;
    constexpr int kUnlockFromWriting = 10;
    installed()(kLockToWrite, 38, "", 0);
    std::atomic<bool> entered = false;
    std::thread rival([&] {
        installed()(kLockToWrite, 38, "", 0);
        entered = true;
        installed()(kUnlockFromWriting, 38, "", 0);
    });
    Sleep(200);
    EXPECT_FALSE(entered);
    installed()(kUnlockFromWriting, 38, "", 0);
    rival.join();
    LoadCryptoBinding();
    EXPECT_EQ(installed(), nullptr);

    const Callback hosts = [](int, int, const char*, int) {};
    install(hosts);
    ASSERT_EQ(LoadCryptoBinding(kLockingFipsStandIn), Error::None);
    LoadCryptoBinding();
    EXPECT_EQ(installed(), hosts);
}

TEST_F(Binding, MayChangeWhileAnotherThreadWorks) {
    std::atomic<bool> finished = false;
    const std::jthread worker([&] {
        for (int round = 0; round < 200; ++round) {
            EXPECT_TRUE(Digest(CurrentCryptoBinding(), DigestKind::Sha1, {AsBytes("abc")}));
        }
        finished = true;
    });
    while (!finished) {
        EXPECT_EQ(LoadCryptoBinding(kFipsStandIn), Error::None);
        EXPECT_EQ(LoadCryptoBinding(), Error::None);
    }
}

TEST_F(Binding, ObjectsAndTheirThreadGiveBackAllTheyTook) {
    const auto workOnAThread = [] { std::thread([] { EXPECT_TRUE(Objects(CurrentCryptoBinding()).Work()); }).join(); };
    // The crypto and thread libraries fill their caches on first use.
    workOnAThread();
    const size_t before = kivLiveHeapBlocks();
    workOnAThread();
    EXPECT_EQ(kivLiveHeapBlocks(), before);
}

}  // namespace
}  // namespace kiv::test
