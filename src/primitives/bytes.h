// Views of raw bytes, and containers that wipe secrets before they give their memory back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kiv {

using ByteView = std::span<const uint8_t>;
using Bytes = std::vector<uint8_t>;

inline ByteView AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline void Wipe(void* memory, size_t size, uint8_t filler = 0) {
    if (size == 0) return;
    std::memset(memory, filler, size);
    // The optimiser must assume that the bytes are read here, so it cannot drop the memset as a dead store.
    asm volatile("" : : "r"(memory) : "memory");
}

template <typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <typename U>
    explicit WipingAllocator(const WipingAllocator<U>& /*other*/) {}

    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* memory, size_t count) {
        Wipe(memory, count * sizeof(T));
        std::allocator<T>().deallocate(memory, count);
    }
    bool operator==(const WipingAllocator&) const = default;
};

using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

constexpr uint64_t MakeUInt64(uint32_t low, uint32_t high) {
    return uint64_t{high} << 32 | low;
}

constexpr uint32_t LowDword(uint64_t value) {
    return static_cast<uint32_t>(value);
}

constexpr uint32_t HighDword(uint64_t value) {
    return static_cast<uint32_t>(value >> 32);
}

constexpr std::array<uint8_t, sizeof(uint32_t)> BigEndian(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

}  // namespace kiv
