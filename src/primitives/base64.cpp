/*
 * Turns bytes into Base64 text and back. Encoding takes up to three bytes at a time, packs them
 * into 24 bits and cuts those into four characters. Decoding works as a running bit store instead,
 * taking six bits in per character and giving a byte out whenever eight are there, so white space
 * may fall anywhere.
 */
#include "primitives/base64.h"

#include <algorithm>

namespace kiv {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr char kPad = '=';
constexpr size_t kGroupBytes = 3;
constexpr size_t kGroupCharacters = 4;
constexpr size_t kBitsPerCharacter = 6;
constexpr size_t kBitsPerByte = 8;

size_t EncodedLength(size_t byteCount) {
    return (byteCount + kGroupBytes - 1) / kGroupBytes * kGroupCharacters;
}

// Missing bytes count as zero, and n bytes fill n + 1 characters before padding starts. The single
// byte 0x4D becomes 0x4D0000, whose digits 19 and 16 give "TQ", followed by "==".
void EncodeGroup(ByteView bytes, std::span<char> characters) {
    uint32_t bits = 0;
    for (size_t i = 0; i < kGroupBytes; ++i) bits = bits << kBitsPerByte | (i < bytes.size() ? bytes[i] : 0U);
    for (size_t i = 0; i < kGroupCharacters; ++i) {
        const size_t digit = (bits >> (kBitsPerCharacter * (kGroupCharacters - 1 - i))) % kAlphabet.size();
        characters[i] = i <= bytes.size() ? kAlphabet[digit] : kPad;
    }
}

}  // namespace

std::optional<size_t> Base64EncodeImpl(ByteView bytes, std::span<char> destination) {
    const size_t length = EncodedLength(bytes.size());
    // Equality is refused too, because the NUL needs a place: three bytes make four characters and
    // need room for five.
    if (length >= destination.size()) return std::nullopt;
    while (!bytes.empty()) {
        const size_t count = std::min(bytes.size(), kGroupBytes);
        EncodeGroup(bytes.first(count), destination);
        bytes = bytes.subspan(count);
        destination = destination.subspan(kGroupCharacters);
    }
    destination.front() = '\0';
    return length;
}

Buffer Base64Encode(ByteView bytes) {
    Buffer text;
    const size_t size = EncodedLength(bytes.size()) + 1;
    auto* room = reinterpret_cast<char*>(text.Extend(size));
    // Trims only the NUL. If Extend gave no room, the text stays empty and its refusal flag tells
    // the caller.
    if (room && Base64EncodeImpl(bytes, {room, size})) text.TrimEnd(1);
    return text;
}

std::optional<Bytes> Base64Decode(std::string_view text) {
    Bytes bytes;
    size_t bits = 0;
    size_t bitCount = 0;
    size_t padCount = 0;
    for (const char character : text) {
        if (kWhiteSpace.find(character) != std::string_view::npos) continue;
        if (character == kPad) {
            ++padCount;
            continue;
        }
        const size_t digit = kAlphabet.find(character);
        // Once a pad was seen only pads and white space may follow, so two padded texts in a row
        // are refused.
        if (digit == std::string_view::npos || padCount > 0) return std::nullopt;
        bits = bits << kBitsPerCharacter | digit;
        bitCount += kBitsPerCharacter;
        if (bitCount < kBitsPerByte) continue;
        bitCount -= kBitsPerByte;
        bytes.push_back(static_cast<uint8_t>(bits >> bitCount));
        // Drops the bits already given out, so the store stays small however long the text is. For
        // "TQ==", 1232 >> 4 gives 77 and the four bits left are zero, matching two pads.
        bits &= (size_t{1} << bitCount) - 1;
    }
    // Each pad character stands for two bits left over. A whole character left over is a group cut short.
    if (bitCount == kBitsPerCharacter || bitCount != 2 * padCount || bits != 0) return std::nullopt;
    return bytes;
}

}  // namespace kiv
