// Conversions between the UTF-16 of COM and the narrow text of the wire. NUL characters are converted like any other.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

std::string ToAnsi(std::wstring_view text);
std::string ToUtf8(std::wstring_view text);
std::wstring FromAnsi(std::string_view bytes);
std::wstring FromUtf8(std::string_view bytes);

// For protocol text, which must not change with the locale that the host has chosen.
template <typename Char>
constexpr Char AsciiLower(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
constexpr Char AsciiUpper(Char c) {
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

}  // namespace kiv
