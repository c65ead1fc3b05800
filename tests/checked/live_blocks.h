// Counts the blocks that new and malloc have handed out and not got back, for tests that look for leaks.
#pragma once

#include <windows.h>

#include <cstddef>
#include <stdexcept>

namespace kiv::test {

// The count of the calling unit test program. The checked DLL exports its own; the optimised one has none.
extern "C" __declspec(dllexport) size_t kivLiveHeapBlocks();

inline size_t LiveHeapBlocksOfDll() {
    const FARPROC count = GetProcAddress(GetModuleHandleW(L"kivSFTP.dll"), "kivLiveHeapBlocks");
    if (!count) throw std::runtime_error("the checked DLL is not loaded");
    return reinterpret_cast<decltype(&kivLiveHeapBlocks)>(reinterpret_cast<void*>(count))();
}

}  // namespace kiv::test
