#include "support/import_override.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace kiv::test {
namespace {

template <typename T>
T* At(HMODULE module, ULONG_PTR offset) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

}  // namespace

void** ImportOverride::FindSlot(const wchar_t* moduleName, std::string_view name) {
    const HMODULE module = GetModuleHandleW(moduleName);
    if (!module) throw std::runtime_error("the module is not loaded");
    const auto* headers = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew));
    const DWORD imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;

    for (const auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports); library->Name; ++library) {
        auto** slot = At<void*>(module, library->FirstThunk);
        for (const auto* entry = At<ULONG_PTR>(module, library->OriginalFirstThunk); *entry; ++entry, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(*entry)) continue;
            if (name == At<char>(module, *entry + offsetof(IMAGE_IMPORT_BY_NAME, Name))) return slot;
        }
    }
    throw std::runtime_error("the module does not import " + std::string(name));
}

void* ImportOverride::Exchange(void** slot, void* function) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection);
    void* previous = std::exchange(*slot, function);
    VirtualProtect(slot, sizeof(void*), protection, &protection);
    return previous;
}

}  // namespace kiv::test
