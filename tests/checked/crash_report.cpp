/*
 * Turns a fault in this module or in the guard heap's arena into a message on stderr and an exit
 * with a fixed code. A vectored handler, registered for as long as a global object lives, picks
 * out the faults it knows and passes the others on. Crash makes the same report for code that has
 * found a fault itself, and so has no faulting instruction to name.
 */
#include "checked/crash_report.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <span>

#include "checked/guard_heap.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace kiv::test {
namespace {

constexpr UINT kCrashExitCode = 70;
constexpr size_t kMostFrames = 32;

// The pages of a loaded image share its base as their AllocationBase, so one comparison places an
// address. Null fails it, which is why Crash can pass null as the instruction.
bool IsInThisModule(const void* address) {
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(address, &region, sizeof region) != 0 && region.AllocationBase == &__ImageBase;
}

void PrintIfOurs(const void* address) {
    if (IsInThisModule(address)) std::fprintf(stderr, " %p", address);
}

[[noreturn]] void CrashAt(const void* instruction, const char* reason) {
    std::array<char, MAX_PATH> module{};
    GetModuleFileNameA(reinterpret_cast<HMODULE>(&__ImageBase), module.data(), MAX_PATH);
    std::fprintf(stderr, "Checked build: %s\nin %s at", reason, module.data());
    PrintIfOurs(instruction);
    std::array<void*, kMostFrames> frames{};
    const size_t depth = CaptureStackBackTrace(0, kMostFrames, frames.data(), nullptr);
    for (const void* frame : std::span(frames).first(depth)) PrintIfOurs(frame);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // No destructors or exit handlers run this way; they could free blocks and wait for the heap
    // lock, which Free still holds when it calls Crash.
    TerminateProcess(GetCurrentProcess(), kCrashExitCode);
    __builtin_unreachable();
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    const void* instruction = record.ExceptionAddress;
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        const auto* touched = reinterpret_cast<const void*>(record.ExceptionInformation[1]);
        // The arena comes first and whatever the instruction's module, because a library may be
        // the one that touches a block.
        if (guard_heap::Contains(touched)) CrashAt(instruction, "heap overrun or use after free");
        if (IsInThisModule(instruction)) CrashAt(instruction, "access violation");
    }
    if (record.ExceptionCode == EXCEPTION_ILLEGAL_INSTRUCTION && IsInThisModule(instruction)) {
        CrashAt(instruction, "undefined behaviour");
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The system swallows exceptions in some window and timer callbacks, so they must be seen before it does.
class FirstChanceHandler {
public:
    // Once a DLL is unloaded, a handler left registered would be a call into unmapped code.
    ~FirstChanceHandler() { RemoveVectoredExceptionHandler(m_handle); }

private:
    void* m_handle = AddVectoredExceptionHandler(TRUE, OnException);
} g_handler;

}  // namespace

void Crash(const char* reason) {
    CrashAt(nullptr, reason);
}

}  // namespace kiv::test
