// The DLL that this code is linked into, and the count that keeps it loaded.
#pragma once

#include <windows.h>

#include <string>

namespace kiv {

HMODULE ThisModule();

// Empty when the system can't tell.
std::wstring ThisModulePath();

void LockModule();
void UnlockModule();
bool IsModuleLocked();

class ModuleLock {
public:
    ModuleLock() { LockModule(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
    ~ModuleLock() { UnlockModule(); }
};

}  // namespace kiv
