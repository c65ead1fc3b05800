// Base64 of RFC 4648 section 4, with padding and without line breaks.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "primitives/buffer.h"

namespace kiv {

// Writes the text and a NUL and returns the text's length; nothing when the two don't fit.
std::optional<size_t> Base64EncodeImpl(ByteView bytes, std::span<char> destination);

// The text comes in a Buffer, which wipes it, because it may spell a password. Check Refused().
Buffer Base64Encode(ByteView bytes);

// Skips white space and is strict otherwise: no foreign characters, exact padding, no stray bits.
std::optional<Bytes> Base64Decode(std::string_view text);

}  // namespace kiv
