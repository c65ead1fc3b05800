// What the system and COM call: the loading of the module, its class factories and its registration.
#include <windows.h>

#include <olectl.h>

#include <array>

#include "automation/boundary.h"
#include "automation/class_factory.h"
#include "automation/registrar.h"
#include "automation/type_library.h"
#include "com/component.h"
#include "com/resources/ids.h"
#include "com/run_time.h"
#include "com/sftp_items.h"
#include "primitives/crypto_binding.h"
#include "ssh/gssapi_library.h"
#include "ssh/sspi.h"
#include "ssh/window_socket.h"

namespace kiv {
namespace {

struct ClassEntry {
    const CLSID* id;
    // A function and not an object, so that the table can be constexpr and a factory is reached
    // only when its class is asked for.
    ClassFactory& (*factory)();
};

constexpr auto kClassTable = std::to_array<ClassEntry>({
    {&CLSID_kivSFTPCom, ClassFactory::For<CkivSFTPCom>},
    {&CLSID_SftpItem, ClassFactory::For<SftpItem>},
    {&CLSID_SftpItems, ClassFactory::For<SftpItems>},
});

constexpr auto kScripts =
    std::to_array<WORD>({IDR_COMPONENT_SCRIPT, IDR_ITEM_SCRIPT, IDR_ITEMS_SCRIPT, IDR_TYPE_LIBRARY_SCRIPT});

// Stops at the first failure and undoes nothing, so the scripts before it stay applied. The type
// library comes last in both directions.
HRESULT ChangeRegistration(HRESULT (*runScript)(std::string_view), HRESULT (*changeTypeLibrary)()) {
    return ComBoundary([&] {
        for (const WORD script : kScripts) {
            if (const HRESULT result = runScript(ScriptResource(script)); FAILED(result)) return result;
        }
        return changeTypeLibrary();
    });
}

// Runs inside DllMain, under the loader lock, so nothing here may wait for another thread.
void DetachModule() {
    CkivWinSocket::ModuleCleanup();
    UnloadCryptoBinding();
    UnloadGssapiLibrary();
    UnloadSspiLibrary();
    ReleaseRunTime();
}

}  // namespace
}  // namespace kiv

// On detach the last argument is null after FreeLibrary and non-null at process exit; only the
// first case cleans up.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* processIsExiting) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    // At exit the other threads were killed wherever they stood, and the libraries that we would call may be gone.
    if (reason == DLL_PROCESS_DETACH && !processIsExiting) kiv::DetachModule();
    return TRUE;
}

// S_FALSE keeps the module loaded while it is locked.
STDAPI DllCanUnloadNow() {
    return kiv::IsModuleLocked() ? S_FALSE : S_OK;
}

// The result is nulled before the search, so an unknown class leaves no stray pointer. The
// reference that QueryInterface adds belongs to the caller.
STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    for (const kiv::ClassEntry& entry : kiv::kClassTable) {
        if (*entry.id == classId) return entry.factory().QueryInterface(iid, result);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllRegisterServer() {
    return kiv::ChangeRegistration(kiv::ApplyScript, kiv::RegisterTypeLibrary);
}

STDAPI DllUnregisterServer() {
    return kiv::ChangeRegistration(kiv::UndoScript, kiv::UnregisterTypeLibrary);
}
