// Which libcrypto does the work: the linked one, or a FIPS library file that the host names.
#pragma once

#include <atomic>
#include <memory>

#include "primitives/crypto_table.h"
#include "primitives/error.h"

namespace kiv {

struct CryptoBindingTable : shape::EntryPoints {
    // The library file, which stays loaded for as long as a table points into it. Null for the linked library.
    std::shared_ptr<void> fipsModule;

    [[nodiscard]] bool IsFips() const { return fipsModule != nullptr; }
};

// A table never changes. Every crypto object keeps the one it was made with, so a new binding, on whatever thread,
// affects only the objects made after it. Objects that work together must share one binding.
using CryptoBinding = std::shared_ptr<const CryptoBindingTable>;

// Whether the current binding is a library file. Code that holds a binding asks that one instead.
extern std::atomic<bool> g_fipsMode;

// Never null: the linked library until another is bound. Nobody tells the library when a host's thread ends, so what it
// keeps for the thread is freed along with the last copy of the result.
CryptoBinding CurrentCryptoBinding();
CryptoBinding LinkedCryptoBinding();

// Binds the file at an ANSI path, or the linked library when there is no path. A failure (FipsLoadFailed,
// FipsInitFailed) leaves the linked library bound.
Error LoadCryptoBinding(const char* path = nullptr);

// For the moment when the module is unloaded. Nothing cryptographic may be done afterwards.
void UnloadCryptoBinding();

}  // namespace kiv
