#include "support/component_test.h"
#include "support/import_override.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Size 1234, owner 1000, group 4000000000, mode 100644, accessed 2013-06-11 09:05:03, modified 1970-01-01 00:00:01.
constexpr const char* kKnownAttributes =
    "reply 105 0000000f 00000000000004d2 000003e8 ee6b2800 000081a4 51b6e83f 00000001";

class Attributes : public BothModesTest {
protected:
    Attributes() { Set(&Sftp::put_Timezone, ZoneUTC); }

    Error SetOwner(const char* path, const Variant& uid, const Variant& gid) {
        return Run(&Sftp::SetAttributes, path, kOmitted, uid, gid);
    }
    HRESULT CallSetTimes(const Variant& accessed, const Variant& modified) {
        return Call(&Sftp::SetAttributes, "a", kOmitted, kOmitted, kOmitted, kOmitted, accessed, modified);
    }
};
KIV_IN_BOTH_MODES(Attributes);

TEST_P(Attributes, ArriveAsAnEventAndAsText) {
    Connect(StartFilteredServer(std::string("LSTAT#1 ") + kKnownAttributes + "\nLSTAT#2 strip 0xf"));
    Remote("a").Write("abc");

    EXPECT_EQ(Run(&Sftp::GetAttributes, "a"), Error::None);
    EXPECT_THAT(m_events.Log(),
                ElementsAre("StateChange(3)",
                            "Attributes(1234, 1000, -294967296, 33188, 2013-06-11 09:05:03, 1970-01-01 00:00:01)",
                            "StateChange(6)", R"(Done(0, ""))"));
    EXPECT_EQ(Get(&Sftp::get_ListItem),
              "Size 1234\r\nUid 1000\r\nGid 4000000000\r\nPermissions 81A4\r\nCreationDate 51B6E83F\r\nModifyDate 1\r\n"
              "CreationFull 20130611090503\r\nModifyFull 19700101000001\r\n");

    EXPECT_EQ(Run(&Sftp::GetAttributes, "a"), Error::None);
    EXPECT_EQ(m_events.Last("Attributes").Line(), "Attributes(0, 0, 0, 0, 1970-01-01 00:00:00, 1970-01-01 00:00:00)");
}

// Size 3, and a count of extensions that is negative as a signed number: there are none.
constexpr const char* kNoExtensions = "reply 105 80000001 0000000000000003 ffffffff";

TEST_P(Attributes, ANegativeCountOfExtensionsMeansThatThereAreNone) {
    Connect(StartFilteredServer(std::string("LSTAT#1 ") + kNoExtensions + "\nSTAT#1 " + kNoExtensions +
                                "\nREADDIR#1 reply 104 00000002 0000000161 0000000161 80000000 ffffffff "
                                "0000000162 0000000162 00000001 0000000000000009"));
    Remote("a").Write("abc");

    EXPECT_EQ(Run(&Sftp::GetAttributes, "a"), Error::None);
    EXPECT_EQ(m_events.Last("Attributes").Number(0), 3);
    EXPECT_EQ(Run(&Sftp::GetFile, Local("copy"), "a"), Error::None);
    EXPECT_TRUE(Holds(Local("copy"), "abc"));
    EXPECT_EQ(Run(&Sftp::ListNames, "."), Error::None);
    EXPECT_THAT(SplitLines(Get(&Sftp::get_ListItem)), testing::IsSupersetOf({"a", "b"}));
}

BOOL WINAPI ToIndianTime(const TIME_ZONE_INFORMATION* /*zone*/, const SYSTEMTIME* utc, SYSTEMTIME* local) {
    const TIME_ZONE_INFORMATION india{.Bias = -330};
    return SystemTimeToTzSpecificLocalTime(&india, utc, local);
}

TEST_P(Attributes, TimesAreLocalUnlessTheHostAsksForUtc) {
    Connect();
    Remote("a").Write("abc");
    const ImportOverride zone("SystemTimeToTzSpecificLocalTime", ToIndianTime);
    const Variant date = Date("2001-09-09 07:16:40");

    for (const auto& [timezone, times] :
         {std::pair{ZoneLocal, "1000000000 1000000000"}, std::pair{ZoneUTC, "1000019800 1000019800"}}) {
        Set(&Sftp::put_Timezone, timezone);
        Await([&] { return CallSetTimes(date, date); });
        EXPECT_EQ(Times(Remote("a")), times);
        Run(&Sftp::GetAttributes, "a");
        EXPECT_EQ(m_events.Last("Attributes").arguments[5], "2001-09-09 07:16:40");
        EXPECT_THAT(Get(&Sftp::get_ListItem), testing::EndsWith("ModifyFull 20010909071640\r\n"));
    }
}

TEST_P(Attributes, LinksAreFollowedOnlyOnRequest) {
    Connect();
    Remote("target").Write("abc");
    Shell("ln -s target remote/link");

    Run(&Sftp::GetAttributes, "link", false);
    EXPECT_EQ(m_events.Last("Attributes").Number(3), 0120777);
    Run(&Sftp::GetAttributes, "link", true);
    EXPECT_EQ(m_events.Last("Attributes").Number(0), 3);
    EXPECT_EQ(Run(&Sftp::GetAttributes, "missing"), Error::ServerError);
}

TEST_P(Attributes, SizesFromFourGigabytesOnTakeTheWideForms) {
    Connect();
    Remote("a").Write("");

    EXPECT_EQ(Run(&Sftp::SetAttributes64, "a", -1, 0), Error::None);
    EXPECT_EQ(Remote("a").Size(), kFourGigabytes - 1);
    Run(&Sftp::GetAttributes, "a");
    EXPECT_EQ(m_events.Last("Attributes").Number(0), -1);

    EXPECT_EQ(Run(&Sftp::SetAttributes64, "a", 5, 1), Error::None);
    EXPECT_EQ(Remote("a").Size(), kFourGigabytes + 5);
    Run(&Sftp::GetAttributes, "a");
    EXPECT_THAT(m_events.Log({"Attributes", "Attributes64"}), ElementsAre(testing::StartsWith("Attributes64(5, 1, ")));
    EXPECT_THAT(Get(&Sftp::get_ListItem), testing::StartsWith("Size 4294967301\r\n"));
}

TEST_P(Attributes, AreSetOnTheServer) {
    Connect();
    Remote("a").Write("abcdef");
    EXPECT_EQ(Run(&Sftp::SetAttributes, "a", 3, kOmitted, kOmitted, 0604, Date("2004-11-09 11:33:20"),
                  Date("2100-01-01 00:00:00")),
              Error::None);
    EXPECT_EQ(Shell("stat -c '%s %a %X %Y' remote/a"), "3 604 1100000000 4102444800");
}

TEST_P(Attributes, NothingToSetIsDoneAtOnce) {
    Connect();
    EXPECT_EQ(Call(&Sftp::SetAttributes, "missing"), S_OK);
    EXPECT_THAT(m_events.Log(), ElementsAre(R"(Done(0, ""))"));
}

TEST_P(Attributes, SettingOneTimeKeepsTheOther) {
    Connect();
    SetTimes(Remote("a").Write("abc"), 1, 2);

    EXPECT_EQ(Await([&] { return CallSetTimes(Variant::Missing(), Date("2001-09-09 01:46:40")); }), Error::None);
    EXPECT_EQ(Times(Remote("a")), "1 1000000000");
    EXPECT_EQ(Await([&] { return CallSetTimes(Date("2004-11-09 11:33:20"), Variant::Missing()); }), Error::None);
    EXPECT_EQ(Times(Remote("a")), "1100000000 1000000000");
}

// Only root may really give a file away, so the requests are judged instead.
TEST_P(Attributes, SettingTheOwnerOrTheGroupKeepsTheOther) {
    const Peer server = StartFilteredServer(std::string("STAT:a ") + kKnownAttributes + "\nSETSTAT status 0");
    Connect(server);

    EXPECT_EQ(SetOwner("a", Variant::FromInt32(7), Variant::Missing()), Error::None);
    EXPECT_EQ(SetOwner("a", Variant::Missing(), Variant::FromInt32(8)), Error::None);
    EXPECT_EQ(SetOwner("a", Variant(), Variant::FromString(L"9")), Error::None);
    EXPECT_THAT(Requests(server, "SETSTAT"),
                ElementsAre("SETSTAT a 0x2 7 4000000000", "SETSTAT a 0x2 1000 8", "SETSTAT a 0x2 0 9"));
}

TEST_P(Attributes, NothingIsSetWhenTheOtherHalfCannotBeHad) {
    const Peer server = StartFilteredServer("STAT:a strip 0xa");
    Connect(server);
    Remote("a").Write("abc");

    EXPECT_EQ(SetOwner("missing", Variant::FromInt32(7), Variant::Missing()), Error::ServerError);
    EXPECT_NE(SetOwner("a", Variant::FromInt32(7), Variant::Missing()), Error::None);
    EXPECT_NE(Await([&] { return CallSetTimes(Variant::Missing(), Date("2001-09-09 01:46:40")); }), Error::None);
    EXPECT_THAT(Requests(server, "SETSTAT"), IsEmpty());
}

TEST_P(Attributes, ADateThatTheProtocolCannotHoldIsRefused) {
    Connect();
    SetTimes(Remote("a").Write("abc"), 1, 2);
    for (const char* date : {"1969-12-31 23:59:59", "2106-02-07 06:28:16"}) {
        EXPECT_EQ(CallSetTimes(Date("2001-09-09 01:46:40"), Date(date)), Failure(Error::InvalidPropertyValue)) << date;
    }
    EXPECT_THAT(m_events.Log(), IsEmpty());
    EXPECT_EQ(Times(Remote("a")), "1 2");
}

}  // namespace
}  // namespace kiv::test
