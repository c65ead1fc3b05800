// Random values from the crypto library's generator. When it fails there is no substitute: the caller must fail too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "primitives/crypto_binding.h"

namespace kiv {

[[nodiscard]] bool FillRandom(const CryptoBinding& binding, std::span<uint8_t> destination);
std::optional<uint32_t> PseudoRandom(const CryptoBinding& binding);

}  // namespace kiv
