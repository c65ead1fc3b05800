// The stand-ins for a FIPS library file. Linking kiv_fips_stand_ins builds them.
#pragma once

namespace kiv::test {

inline constexpr const char* kFipsStandIn = KIV_STAND_IN_FOLDER "\\fips_stand_in.dll";
// Also takes a function to lock with, as a genuine library does.
inline constexpr const char* kLockingFipsStandIn = KIV_STAND_IN_FOLDER "\\fips_stand_in_locking.dll";
// Lacks the last name of the table.
inline constexpr const char* kIncompleteFipsStandIn = KIV_STAND_IN_FOLDER "\\fips_stand_in_incomplete.dll";
// Cannot be switched into FIPS mode.
inline constexpr const char* kFailingFipsStandIn = KIV_STAND_IN_FOLDER "\\fips_stand_in_failing.dll";

}  // namespace kiv::test
