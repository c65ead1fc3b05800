// A heap whose blocks end at an inaccessible page, and stay inaccessible for a while after they are freed.
#pragma once

#include <cstddef>

namespace kiv::test::guard_heap {

// Gives null when the block is too large or too many are live. Alignment leaves a few bytes before the guard page;
// a write to those is noticed when the block is freed.
void* Allocate(size_t size, size_t alignment);
void Free(void* block);

size_t SizeOf(const void* block);
bool Contains(const void* address);

}  // namespace kiv::test::guard_heap
