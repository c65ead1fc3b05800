#include "sftp/time_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "primitives/bytes.h"

namespace kiv {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr int64_t kDateOf1970 = 25569;
constexpr DATE kLastDate = 2958465.0;  // the end of the year 9999

FILETIME ToFileTime(int64_t seconds) {
    const auto ticks = static_cast<uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
    return {LowDword(ticks), HighDword(ticks)};
}

int64_t ToSeconds(FILETIME time) {
    const uint64_t ticks = MakeUInt64(time.dwLowDateTime, time.dwHighDateTime);
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

SYSTEMTIME ToCalendar(int64_t seconds) {
    const FILETIME time = ToFileTime(seconds);
    SYSTEMTIME calendar{};
    FileTimeToSystemTime(&time, &calendar);
    return calendar;
}

// How many seconds the zone's clocks are ahead of UTC at that moment.
int64_t OffsetAt(int64_t seconds, Timezone zone) {
    if (zone != Timezone::Local) return 0;
    const SYSTEMTIME utc = ToCalendar(seconds);
    SYSTEMTIME local{};
    FILETIME time{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) || !SystemTimeToFileTime(&local, &time)) return 0;
    return ToSeconds(time) - seconds;
}

std::wstring Digits(unsigned number, size_t width) {
    const std::wstring text = std::to_wstring(number);
    return std::wstring(width - text.size(), L'0') + text;
}

}  // namespace

DATE UnixTimeToDate(uint32_t seconds, Timezone zone) {
    // The system's conversion gives the very bits that a host gets for the same date, so the two compare equal.
    SYSTEMTIME calendar = ToCalendar(seconds + OffsetAt(seconds, zone));
    DATE date = 0;
    SystemTimeToVariantTime(&calendar, &date);
    return date;
}

std::optional<uint32_t> DateToUnixTime(DATE date, Timezone zone) {
    if (std::isnan(date) || date < 0 || date > kLastDate) return std::nullopt;
    const int64_t clock = std::llround((date - kDateOf1970) * kSecondsPerDay);

    // The offset depends on the moment that we are looking for, so try those of the day before and the day after.
    const auto [standard, daylight] =
        std::minmax({OffsetAt(clock - kSecondsPerDay, zone), OffsetAt(clock + kSecondsPerDay, zone)});
    const auto holds = [&](int64_t offset) { return OffsetAt(clock - offset, zone) == offset; };
    const int64_t seconds = clock - (!holds(standard) && holds(daylight) ? daylight : standard);
    if (!std::in_range<uint32_t>(seconds)) return std::nullopt;
    return static_cast<uint32_t>(seconds);
}

std::wstring CompactTimeText(uint32_t seconds, Timezone zone) {
    const SYSTEMTIME time = ToCalendar(seconds + OffsetAt(seconds, zone));
    return Digits(time.wYear, 4) + Digits(time.wMonth, 2) + Digits(time.wDay, 2) + Digits(time.wHour, 2) +
           Digits(time.wMinute, 2) + Digits(time.wSecond, 2);
}

FILETIME UnixTimeToFileTime(uint32_t seconds) {
    return ToFileTime(seconds);
}

uint32_t FileTimeToUnixTime(FILETIME time) {
    const int64_t seconds = ToSeconds(time);
    if (seconds < 0 || !std::in_range<int32_t>(seconds)) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(seconds);
}

}  // namespace kiv
