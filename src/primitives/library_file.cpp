#include "primitives/library_file.h"

#include <array>
#include <map>
#include <mutex>
#include <utility>

namespace kiv {
namespace {

constexpr int kAcquire = 1;
// The library asks for about 40.
constexpr int kLockCount = 64;

std::array<SRWLOCK, kLockCount> g_locks{};

void LockOrUnlock(int mode, int lock, const char* /*file*/, int /*line*/) {
    SRWLOCK* chosen = &g_locks[static_cast<size_t>(lock)];
    (mode & kAcquire) != 0 ? AcquireSRWLockExclusive(chosen) : ReleaseSRWLockExclusive(chosen);
}

}  // namespace

// Binding the same file again gives a second object for the one library.
struct LibraryFile::Holders {
    std::mutex mutex;
    std::map<HMODULE, size_t> counts;
};

const std::shared_ptr<LibraryFile::Holders> LibraryFile::kHolders = std::make_shared<Holders>();

LibraryFile::LibraryFile(UniqueModule module) : m_module(std::move(module)) {
    int (*lockCount)() = nullptr;
    const bool takesLocks = LookUp(m_module, "CRYPTO_num_locks", lockCount) && lockCount() <= kLockCount &&
                            LookUp(m_module, "CRYPTO_get_locking_callback", m_getCallback) &&
                            LookUp(m_module, "CRYPTO_set_locking_callback", m_setCallback);
    if (!takesLocks) return;

    const std::lock_guard lock(m_holders->mutex);
    ++m_holders->counts[m_module.Get()];
    if (!m_getCallback()) m_setCallback(LockOrUnlock);
}

LibraryFile::~LibraryFile() {
    if (!m_setCallback) return;
    const std::lock_guard lock(m_holders->mutex);
    const auto entry = m_holders->counts.find(m_module.Get());
    if (--entry->second != 0) return;
    m_holders->counts.erase(entry);
    // The host may keep the library loaded for longer than our module.
    if (m_getCallback() == LockOrUnlock) m_setCallback(nullptr);
}

}  // namespace kiv
