// A library file of the shape that the FIPS property asks for: the adapter, with an OpenSSL of its own.
#include <windows.h>

#include <cstdlib>

#include "primitives/adapter/adapter.h"

namespace {

kiv::shape::EntryPoints g_entryPoints;
int g_mode = 0;
void* g_lockingCallback = nullptr;

int Mode() {
    return g_mode;
}

// Refuses to be switched on twice, so that a caller who does not ask first is found out.
int SetMode(int mode) {
    if (!KIV_PASSES_SELF_TEST || (mode != 0 && g_mode != 0)) return 0;
    g_mode = mode;
    return 1;
}

// What a genuine library in FIPS mode does when it is given a key for a cipher that is not approved.
template <typename Schedule>
void EndTheProcess(Schedule* /*schedule*/, int /*length*/, const uint8_t* /*key*/) {
    std::abort();
}

}  // namespace

extern "C" int StandIn_CRYPTO_num_locks() {
    return 39;
}

extern "C" void* StandIn_CRYPTO_get_locking_callback() {
    return g_lockingCallback;
}

extern "C" void StandIn_CRYPTO_set_locking_callback(void* callback) {
    g_lockingCallback = callback;
}

// OpenSSL's own functions already have these names, so the export list renames the jumps.
#define KIV_DEFINE_JUMP(name, signature)                      \
    extern "C" __attribute__((naked)) void StandIn_##name() { \
        asm("jmp *%0" : : "m"(g_entryPoints.name));           \
    }
KIV_CRYPTO_SLOTS(KIV_DEFINE_JUMP)

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, void* processIsExiting) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_entryPoints = kiv::adapter::Start();
        g_entryPoints.FIPS_mode = Mode;
        g_entryPoints.FIPS_mode_set = SetMode;
        g_entryPoints.BF_set_key = EndTheProcess;
        g_entryPoints.CAST_set_key = EndTheProcess;
    } else if (reason == DLL_PROCESS_DETACH && !processIsExiting) {
        kiv::adapter::Stop();
    }
    return TRUE;
}
