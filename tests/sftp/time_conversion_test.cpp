/*
 * Checks the conversion between 32-bit Unix seconds and the DATE type, in UTC and in local time.
 * The fixture redirects the system function for local time to a zone held in s_zone, so the
 * results do not depend on the machine. Each test has to set s_zone before it converts anything
 * local.
 */
#include "sftp/time_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/event_recorder.h"
#include "support/host.h"
#include "support/import_override.h"

namespace kiv::test {
namespace {

constexpr uint32_t kHour = 3600;
constexpr uint32_t kStartOf2021 = 1'609'459'200;
constexpr uint32_t kStartOf2022 = 1'640'995'200;

constexpr SYSTEMTIME Sunday(WORD week, WORD month, WORD hour) {
    // With the year left at zero, Windows reads this as a yearly rule: the day is the number of
    // the week in the month, where 5 means the last, and the weekday of zero is Sunday.
    return {.wMonth = month, .wDay = week, .wHour = hour};
}

// The biases are minutes behind UTC.
constexpr TIME_ZONE_INFORMATION Zone(LONG bias, SYSTEMTIME forward = {}, SYSTEMTIME back = {}, LONG shift = -60) {
    // The shift is added to the bias in summer, so Berlin goes from -60 to -120. A zone without
    // change dates keeps month 0, which means no summer time.
    return {.Bias = bias, .StandardDate = back, .DaylightDate = forward, .DaylightBias = shift};
}

constexpr auto kBerlin = Zone(-60, Sunday(5, 3, 2), Sunday(5, 10, 3));
constexpr auto kNewYork = Zone(300, Sunday(2, 3, 2), Sunday(1, 11, 2));
constexpr auto kSydney = Zone(-600, Sunday(1, 10, 2), Sunday(1, 4, 3));
// The clocks move by only half an hour here, which catches code that assumes a full one.
constexpr auto kLordHowe = Zone(-630, Sunday(1, 10, 2), Sunday(1, 4, 2), -30);
constexpr auto kIndia = Zone(-330);

// Has the system convert times for a zone of the test's choice in place of the machine's.
class TimeConversion : public testing::Test {
protected:
    static inline TIME_ZONE_INFORMATION s_zone;

    static std::optional<uint32_t> FromLocal(const char* text) {
        return DateToUnixTime(Date(text).Get().date, Timezone::Local);
    }

private:
    static constexpr const char* kFunction = "SystemTimeToTzSpecificLocalTime";

    static BOOL WINAPI ToChosenZone(const TIME_ZONE_INFORMATION* /*zone*/, const SYSTEMTIME* utc, SYSTEMTIME* local) {
        // Fetches the real function from kernel32 itself, so the call does not go through the
        // import that is overridden.
        static const auto convert = reinterpret_cast<decltype(&ToChosenZone)>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), kFunction)));
        return convert(&s_zone, utc, local);
    }

    ImportOverride m_override{kFunction, ToChosenZone, nullptr};
};

TEST_F(TimeConversion, LocalTimeFollowsTheClocksOfBothHemispheres) {
    struct Case {
        TIME_ZONE_INFORMATION zone;
        uint32_t seconds;
        const char* local;
    };
    for (const auto& [zone, seconds, local] : std::initializer_list<Case>{
             {kBerlin, 1'616'893'199, "2021-03-28 01:59:59"},
             {kBerlin, 1'616'893'200, "2021-03-28 03:00:00"},
             {kBerlin, 1'635'642'000, "2021-10-31 02:00:00"},
             {kNewYork, 0, "1969-12-31 19:00:00"},
             {kSydney, kStartOf2021, "2021-01-01 11:00:00"},
             {kSydney, 1'625'097'600, "2021-07-01 10:00:00"},
             {kIndia, UINT32_MAX, "2106-02-07 11:58:15"},
         }) {
        s_zone = zone;
        EXPECT_EQ(DateText(UnixTimeToDate(seconds, Timezone::Local)), local);
        EXPECT_EQ(FromLocal(local), seconds) << local;
    }
}

TEST_F(TimeConversion, EveryMomentOfAYearComesBackExceptThoseThatTheClocksRepeat) {
    constexpr uint32_t kStep = kHour / 2;
    for (const auto& zone : {kBerlin, kNewYork, kSydney, kLordHowe, kIndia}) {
        SCOPED_TRACE(zone.Bias);
        s_zone = zone;
        int repeated = 0;
        for (uint32_t seconds = kStartOf2021 + 7; seconds < kStartOf2022; seconds += kStep) {
            ASSERT_EQ(DateToUnixTime(UnixTimeToDate(seconds, Timezone::Utc), Timezone::Utc), seconds);
            const DATE local = UnixTimeToDate(seconds, Timezone::Local);
            // A refused date becomes 0 and so fails the comparison on the next line.
            const uint32_t back = DateToUnixTime(local, Timezone::Local).value_or(0);
            ASSERT_EQ(UnixTimeToDate(back, Timezone::Local), local) << seconds;
            if (back != seconds) ++repeated;
        }
        // Of a repeated stretch only the later pass comes back unchanged. With a sample every 30
        // minutes, an hour gives 2 mismatches, Lord Howe 1 and India none.
        EXPECT_EQ(repeated, zone.DaylightDate.wMonth == 0 ? 0 : -zone.DaylightBias / 30);
    }
}

TEST_F(TimeConversion, ADateOutsideTheFieldIsRefused) {
    s_zone = kBerlin;
    // In UTC this is one second before 1970, and the next date is 2^32 seconds after it, so both
    // miss the range by a single second.
    EXPECT_EQ(FromLocal("1970-01-01 00:59:59"), std::nullopt);
    EXPECT_EQ(FromLocal("2106-02-07 07:28:16"), std::nullopt);
    for (const DATE date : {-1.0, 1.0, 1e300, std::nan("")}) {
        EXPECT_EQ(DateToUnixTime(date, Timezone::Local), std::nullopt) << date;
    }
}

}  // namespace
}  // namespace kiv::test
