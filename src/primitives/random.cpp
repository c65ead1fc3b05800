#include "primitives/random.h"

#include <array>
#include <bit>

namespace kiv {

bool FillRandom(const CryptoBinding& binding, std::span<uint8_t> destination) {
    // A generator may also fail with -1.
    return destination.empty() || binding->RAND_bytes(destination.data(), static_cast<int>(destination.size())) == 1;
}

std::optional<uint32_t> PseudoRandom(const CryptoBinding& binding) {
    std::array<uint8_t, sizeof(uint32_t)> bytes{};
    if (!FillRandom(binding, bytes)) return std::nullopt;
    return std::bit_cast<uint32_t>(bytes);
}

}  // namespace kiv
