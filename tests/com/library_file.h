// The DLL beside the test program, loaded without the help of COM.
#pragma once

#include <windows.h>

#include <array>
#include <stdexcept>
#include <string>

#include "automation/handle.h"

namespace kiv::test {

class LibraryFile {
public:
    static constexpr const wchar_t* kName = L"kivSFTP.dll";

    LibraryFile() {
        // The member initializer has already tried to load the DLL when this runs.
        if (!m_module) throw std::runtime_error("cannot load the DLL");
    }

    [[nodiscard]] std::wstring FullPath() const {
        // The array starts out zeroed, so a failed call gives an empty path.
        std::array<wchar_t, 4096> path{};
        GetModuleFileNameW(m_module.Get(), path.data(), path.size());
        return path.data();
    }

    // Nothing checks the signature, so the caller must name the right one. The default fits
    // DllCanUnloadNow. The reference is good only while the DLL stays loaded.
    template <typename Function = HRESULT WINAPI()>
    [[nodiscard]] Function& Export(const char* name) const {
        const FARPROC address = GetProcAddress(m_module.Get(), name);
        if (!address) throw std::runtime_error(std::string("the DLL does not export ") + name);
        return *reinterpret_cast<Function*>(reinterpret_cast<void*>(address));
    }

private:
    UniqueModule m_module{LoadLibraryW(kName)};
};

}  // namespace kiv::test
