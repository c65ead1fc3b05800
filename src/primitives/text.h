// Conversions between the UTF-16 of COM and the narrow text of the wire. NUL characters are converted like any other.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

std::string ToAnsi(std::wstring_view text);
std::string ToUtf8(std::wstring_view text);
std::wstring FromAnsi(std::string_view bytes);
std::wstring FromUtf8(std::string_view bytes);

// A remote name is bytes, which need not be UTF-8. Each byte that isn't part of valid UTF-8 comes through as the lone
// surrogate U+DC00 + byte, and goes back as that byte, so that a listed name, passed back, names the same file.
// Valid UTF-8 reads as FromUtf8 reads it, and other lone surrogates go out as U+FFFD, as ToUtf8 sends them.
std::wstring FromRemoteName(std::string_view bytes);
std::string ToRemoteName(std::wstring_view text);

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
