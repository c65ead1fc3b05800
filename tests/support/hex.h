// Bytes in hexadecimal, as published test vectors and protocol documents give them.
#pragma once

#include <string>
#include <string_view>

#include "primitives/bytes.h"

namespace kiv::test {

// Spaces are for the reader.
inline Bytes FromHex(std::string_view text) {
    std::string digits(text);
    std::erase(digits, ' ');
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string Hex(ByteView bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string digits;
    for (const uint8_t byte : bytes) digits += {kDigits[byte / 16], kDigits[byte % 16]};
    return digits;
}

}  // namespace kiv::test
