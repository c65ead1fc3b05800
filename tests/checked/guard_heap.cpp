/*
 * Serves blocks from a fixed arena, each placed so that its end meets a page that faults when
 * touched. Allocate takes a slot of the right size class and opens just the pages that the block
 * covers; Free checks the padding, closes those pages and puts the slot at the end of a queue,
 * from which it is reused only after enough others have followed. One lock covers the shared
 * state, and the helpers expect their caller to hold it.
 */
#include "checked/guard_heap.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "checked/crash_report.h"

namespace kiv::test::guard_heap {
namespace {

constexpr size_t kPageSize = 4096;
constexpr size_t kArenaPages = 32768;
constexpr size_t kSizeClasses = 11;
// The classes run from 1 to 1024 pages, so this is 4 MiB.
constexpr size_t kLargestBlock = kPageSize << (kSizeClasses - 1);
// Freed slots held back per class, counted in pages: 512 slots of one page, 2 of 256 pages, and at
// least 1 of the largest.
constexpr size_t kQuarantinePages = 512;
// Each live block costs two of the 65,530 mappings that Linux allows a process, and Wine needs its share.
constexpr size_t kMostLiveBlocks = 12000;
constexpr uint8_t kFiller = 0xCD;

// A run of pages, a power of two in number, and the guard page that follows them.
struct Slot {
    uint8_t* block;
    size_t size;
    Slot* nextFreed;
};

struct Quarantine {
    Slot* oldest;
    Slot* newest;
    size_t length;
};

// All of this is zeroed storage in the image: it is usable before any constructor has run, and it goes away when a
// DLL is unloaded.
alignas(kPageSize) std::array<uint8_t, kArenaPages * kPageSize> g_arena;
// A slot's index here is the number of its guard page, so GuardPageOf needs no stored address.
std::array<Slot, kArenaPages> g_slotByGuardPage;
std::array<Slot*, kArenaPages> g_slotByPage;
std::array<Quarantine, kSizeClasses> g_quarantines;
size_t g_pagesUsed;
size_t g_liveBlocks;
SRWLOCK g_lock;

struct Lock {
    Lock() { AcquireSRWLockExclusive(&g_lock); }
    ~Lock() { ReleaseSRWLockExclusive(&g_lock); }
};

// The class is the exponent of the page count: 0 to 4096 bytes give 0 (one page), 4097 gives 1
// (two pages), 9000 gives 2 (four pages).
size_t SizeClassOf(size_t size) {
    return std::bit_width((std::max<size_t>(size, 1) - 1) / kPageSize);
}

uint8_t* GuardPageOf(const Slot& slot) {
    return &g_arena[static_cast<size_t>(&slot - g_slotByGuardPage.data()) * kPageSize];
}

void Protect(uint8_t* begin, const uint8_t* end, DWORD protection) {
    DWORD previous = 0;
    // VirtualProtect refuses an empty range, which a block of size 0 produces. It changes whole
    // pages, so begin may lie inside one.
    if (begin != end && !VirtualProtect(begin, static_cast<size_t>(end - begin), protection, &previous)) {
        Crash("the guard heap cannot change a page's protection");
    }
}

Slot* NewSlot(size_t pages) {
    const size_t guardPage = g_pagesUsed + pages;
    if (guardPage >= kArenaPages) return nullptr;
    Slot& slot = g_slotByGuardPage[guardPage];
    // The guard page maps to the slot too, because a block of size 0 starts right on it and Free
    // must still find its slot.
    std::fill_n(&g_slotByPage[g_pagesUsed], pages + 1, &slot);
    Protect(&g_arena[g_pagesUsed * kPageSize], GuardPageOf(slot) + kPageSize, PAGE_NOACCESS);
    g_pagesUsed = guardPage + 1;
    return &slot;
}

Slot* TakeSlot(size_t sizeClass) {
    const size_t pages = size_t{1} << sizeClass;
    Quarantine& quarantine = g_quarantines[sizeClass];
    if (quarantine.length <= std::max<size_t>(kQuarantinePages / pages, 1)) return NewSlot(pages);
    Slot* slot = quarantine.oldest;
    // The test above leaves at least two slots in the queue here, so there is a next one and
    // newest stays valid.
    quarantine.oldest = slot->nextFreed;
    --quarantine.length;
    return slot;
}

void Retire(Slot& slot) {
    Quarantine& quarantine = g_quarantines[SizeClassOf(slot.size)];
    (quarantine.length++ == 0 ? quarantine.oldest : quarantine.newest->nextFreed) = &slot;
    quarantine.newest = &slot;
    // Clearing the block pointer makes a second free fail in LiveSlotOf. It must come last, as the
    // size selects the queue.
    slot = {};
}

Slot& LiveSlotOf(const void* block) {
    Slot* slot = g_slotByPage[static_cast<size_t>(static_cast<const uint8_t*>(block) - g_arena.data()) / kPageSize];
    if (!slot || slot->block != block) Crash("free of a block that is not live");
    return *slot;
}

}  // namespace

void* Allocate(size_t size, size_t alignment) {
    const Lock lock;
    if (size > kLargestBlock || g_liveBlocks == kMostLiveBlocks) return nullptr;
    Slot* slot = TakeSlot(SizeClassOf(size));
    if (!slot) return nullptr;
    ++g_liveBlocks;

    // With size 13 and alignment 16 this gives 16: the block starts 16 bytes before the guard
    // page, and 3 filler bytes follow its end for Free to compare.
    const size_t padded = (size + alignment - 1) / alignment * alignment;
    uint8_t* guardPage = GuardPageOf(*slot);
    *slot = {.block = guardPage - padded, .size = size};
    Protect(slot->block, guardPage, PAGE_READWRITE);
    std::memset(slot->block, kFiller, padded);
    return slot->block;
}

void Free(void* block) {
    const Lock lock;
    Slot& slot = LiveSlotOf(block);
    uint8_t* guardPage = GuardPageOf(slot);
    if (std::any_of(slot.block + slot.size, guardPage, [](uint8_t byte) { return byte != kFiller; })) {
        Crash("write past the end of a heap block");
    }
    Protect(slot.block, guardPage, PAGE_NOACCESS);
    Retire(slot);
    --g_liveBlocks;
}

size_t SizeOf(const void* block) {
    const Lock lock;
    return LiveSlotOf(block).size;
}

bool Contains(const void* address) {
    // An address below the arena wraps round to a huge offset, so one comparison covers both ends.
    // No lock is taken, so the exception handler can ask even while the faulting thread holds it.
    return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(g_arena.data()) < g_arena.size();
}

}  // namespace kiv::test::guard_heap
