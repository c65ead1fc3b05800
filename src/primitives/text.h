// Conversions between the UTF-16 of COM and the narrow text of the wire. NUL characters are converted like any other.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

std::string ToAnsi(std::wstring_view text);
std::string ToUtf8(std::wstring_view text);
std::wstring FromAnsi(std::string_view bytes);
std::wstring FromUtf8(std::string_view bytes);

}  // namespace kiv
