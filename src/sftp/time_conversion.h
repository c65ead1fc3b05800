// Converts between the Unix seconds of SFTP, the DATE of Automation and the times of local files.
#pragma once

#include <windows.h>

#include <wtypes.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kiv {

// The numbers are those of the type library. Any other number counts as Utc.
enum class Timezone : int32_t { Local, Utc };

DATE UnixTimeToDate(uint32_t seconds, Timezone zone);

// The inverse, to the nearest second. Nothing for a date outside 1970 to 2106, which the wire can't carry.
// A local time that the change of the clocks repeats or skips is read as standard time.
std::optional<uint32_t> DateToUnixTime(DATE date, Timezone zone);

// Year to second as 14 digits.
std::wstring CompactTimeText(uint32_t seconds, Timezone zone);

FILETIME UnixTimeToFileTime(uint32_t seconds);

// 0xFFFFFFFF for a time that does not fit a signed 32-bit time_t.
uint32_t FileTimeToUnixTime(FILETIME time);

}  // namespace kiv
