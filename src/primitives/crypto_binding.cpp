#include "primitives/crypto_binding.h"

#include <windows.h>

#include <mutex>
#include <string_view>
#include <utility>

#include "primitives/adapter/adapter.h"

namespace kiv {

std::atomic<bool> g_fipsMode = false;

namespace {

constexpr unsigned long kThisThread = 0;

std::mutex g_bindingMutex;
CryptoBinding g_currentBinding;

CryptoBinding LinkedBinding() {
    return std::make_shared<const CryptoBindingTable>(CryptoBindingTable{adapter::Start(), nullptr});
}

template <typename Function>
bool LookUp(HMODULE module, const char* name, Function*& slot) {
    // RC5 was patented, so builds of the library leave it out.
    if (std::string_view(name).starts_with("RC5_")) return true;
    slot = reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return slot != nullptr;
}

bool LookUpAll(HMODULE module, CryptoBindingTable& table) {
    bool complete = true;
#define KIV_LOOK_UP_SLOT(name, signature) complete &= LookUp(module, #name, table.name);
    KIV_CRYPTO_SLOTS(KIV_LOOK_UP_SLOT)
#undef KIV_LOOK_UP_SLOT
    return complete;
}

Error LoadFipsLibrary(const char* path, CryptoBindingTable& table) {
    HMODULE module = LoadLibraryA(path);
    if (!module) return Error::FipsLoadFailed;
    table.fipsModule = {module, FreeLibrary};

    const bool complete = LookUpAll(module, table);
    if (!table.FIPS_mode || !table.FIPS_mode_set) return Error::FipsLoadFailed;
    if (table.FIPS_mode() != 0) {
        adapter::Start().RAND_set_rand_method(nullptr);
    } else if (table.FIPS_mode_set(1) == 0) {
        return Error::FipsInitFailed;
    }
    return complete ? Error::None : Error::FipsLoadFailed;
}

// Returns the old binding, so that its library file is unloaded outside the lock.
CryptoBinding Exchange(CryptoBinding binding) {
    const std::lock_guard lock(g_bindingMutex);
    g_fipsMode = binding && binding->IsFips();
    return std::exchange(g_currentBinding, std::move(binding));
}

}  // namespace

CryptoBinding CurrentCryptoBinding() {
    const std::lock_guard lock(g_bindingMutex);
    if (!g_currentBinding) g_currentBinding = LinkedBinding();
    return {g_currentBinding.get(), [table = g_currentBinding](auto*) { table->ERR_remove_state(kThisThread); }};
}

Error LoadCryptoBinding(const char* path) {
    if (!path || *path == '\0') {
        Exchange(LinkedBinding());
        return Error::None;
    }
    const auto table = std::make_shared<CryptoBindingTable>();
    const Error error = LoadFipsLibrary(path, *table);
    Exchange(error == Error::None ? table : LinkedBinding());
    return error;
}

void UnloadCryptoBinding(bool processIsExiting) {
    // At exit the other threads were killed wherever they stood, perhaps holding a lock, and a library file has
    // already been told to shut down.
    if (processIsExiting) return;
    if (const CryptoBinding binding = Exchange(nullptr)) binding->CRYPTO_cleanup_all_ex_data();
    adapter::Stop();
}

}  // namespace kiv
