#include "automation/module.h"

#include <atomic>

// The linker puts this symbol at the start of the image.
extern "C" IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier)

namespace kiv {
namespace {

std::atomic<long> g_lockCount = 0;

}  // namespace

HMODULE ThisModule() {
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

std::wstring ThisModulePath() {
    for (DWORD capacity = MAX_PATH;; capacity *= 2) {
        std::wstring path(capacity, L'\0');
        const DWORD length = GetModuleFileNameW(ThisModule(), path.data(), capacity);
        if (length == capacity) continue;
        path.resize(length);
        return path;
    }
}

void LockModule() {
    ++g_lockCount;
}

void UnlockModule() {
    --g_lockCount;
}

bool IsModuleLocked() {
    return g_lockCount != 0;
}

}  // namespace kiv
