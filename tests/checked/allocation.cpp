// Sends new and malloc to the guard heap. The linker's --wrap redirects the static libraries' calls as well as ours.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "checked/guard_heap.h"
#include "checked/live_blocks.h"

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* block);

namespace kiv::test {
namespace {

constexpr size_t kFullAlignment = 16;

constinit std::atomic<size_t> g_liveBlocks = 0;

void* Allocate(size_t size, size_t alignment) {
    void* block = guard_heap::Allocate(size, alignment);
    if (!block) block = __real_malloc(size);
    if (block) ++g_liveBlocks;
    return block;
}

void Free(void* block) {
    if (!block) return;
    --g_liveBlocks;
    guard_heap::Contains(block) ? guard_heap::Free(block) : __real_free(block);
}

}  // namespace

size_t kivLiveHeapBlocks() {
    return g_liveBlocks;
}

// C code may put a header and odd-sized data in one block, so malloc keeps the full alignment.
extern "C" void* __wrap_malloc(size_t size) {
    return Allocate(size, kFullAlignment);
}

extern "C" void* __wrap_calloc(size_t count, size_t elementSize) {
    size_t size = 0;
    if (__builtin_mul_overflow(count, elementSize, &size)) return nullptr;
    void* block = __wrap_malloc(size);
    return block ? std::memset(block, 0, size) : nullptr;
}

// Always moves the block, so that a pointer kept across the call is caught.
extern "C" void* __wrap_realloc(void* block, size_t size) {
    void* moved = __wrap_malloc(size);
    if (!moved || !block) return moved;
    std::memcpy(moved, block, std::min(size, guard_heap::Contains(block) ? guard_heap::SizeOf(block) : _msize(block)));
    Free(block);
    return moved;
}

extern "C" void __wrap_free(void* block) {
    Free(block);
}

}  // namespace kiv::test

// A type's alignment divides its size, so these blocks can touch the guard page: even a read one byte too far faults.
void* operator new(size_t size) {
    void* block = kiv::test::Allocate(size, size_t{1} << std::countr_zero(size | kiv::test::kFullAlignment));
    if (!block) throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept {
    kiv::test::Free(block);
}

void operator delete(void* block, size_t /*size*/) noexcept {
    kiv::test::Free(block);
}
