// Ends the process at the first fault, and says where it happened.
#pragma once

namespace kiv::test {

// Prints the reason and the call stack. addr2line -Cfipe <module> turns the addresses into lines.
[[noreturn]] void Crash(const char* reason);

}  // namespace kiv::test
