// The platform's code page conversions, into whatever kind of container the caller keeps its text in.
#pragma once

#include <windows.h>

#include <string_view>
#include <utility>

namespace kiv {

// Both count when given no destination. No flags are passed, so bad input is replaced and not refused.
inline size_t NarrowInto(UINT codePage, std::wstring_view text, char* destination = nullptr, size_t size = 0) {
    if (text.empty() || !std::in_range<int>(text.size())) return 0;
    return static_cast<size_t>(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), destination,
                                                   static_cast<int>(size), nullptr, nullptr));
}

inline size_t WidenInto(UINT codePage, std::string_view bytes, wchar_t* destination = nullptr, size_t size = 0) {
    if (bytes.empty() || !std::in_range<int>(bytes.size())) return 0;
    return static_cast<size_t>(MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                   destination, static_cast<int>(size)));
}

}  // namespace kiv
