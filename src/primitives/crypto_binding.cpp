#include "primitives/crypto_binding.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "primitives/adapter/adapter.h"
#include "primitives/library_file.h"

namespace kiv {

std::atomic<bool> g_fipsMode = false;

namespace {

constexpr unsigned long kThisThread = 0;

std::mutex g_bindingMutex;
CryptoBinding g_currentBinding;

template <typename Function>
bool FillSlot(const UniqueModule& module, const char* name, Function*& slot) {
    // RC5 was patented, so builds of the library leave it out.
    return std::string_view(name).starts_with("RC5_") || LookUp(module, name, slot);
}

bool LookUpAll(const UniqueModule& module, CryptoBindingTable& table) {
    bool complete = true;
#define KIV_LOOK_UP_SLOT(name, signature) complete &= FillSlot(module, #name, table.name);
    KIV_CRYPTO_SLOTS(KIV_LOOK_UP_SLOT)
#undef KIV_LOOK_UP_SLOT
    return complete;
}

Error LoadFipsLibrary(const char* path, CryptoBindingTable& table) {
    UniqueModule module(LoadLibraryA(path));
    if (!module) return Error::FipsLoadFailed;
    const bool complete = LookUpAll(module, table);
    if (!table.FIPS_mode || !table.FIPS_mode_set) return Error::FipsLoadFailed;

    table.fipsModule = std::make_shared<LibraryFile>(std::move(module));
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
    if (!g_currentBinding) g_currentBinding = LinkedCryptoBinding();
    return {g_currentBinding.get(), [table = g_currentBinding](auto*) { table->ERR_remove_state(kThisThread); }};
}

CryptoBinding LinkedCryptoBinding() {
    return std::make_shared<const CryptoBindingTable>(CryptoBindingTable{adapter::Start(), nullptr});
}

Error LoadCryptoBinding(const char* path) {
    if (!path || *path == '\0') {
        Exchange(LinkedCryptoBinding());
        return Error::None;
    }
    const auto table = std::make_shared<CryptoBindingTable>();
    const Error error = LoadFipsLibrary(path, *table);
    Exchange(error == Error::None ? table : LinkedCryptoBinding());
    return error;
}

void UnloadCryptoBinding() {
    if (const CryptoBinding binding = Exchange(nullptr)) binding->CRYPTO_cleanup_all_ex_data();
    adapter::Stop();
}

}  // namespace kiv
