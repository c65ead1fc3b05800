// The platform's code page conversions, into whatever kind of container the caller keeps its text in.
#pragma once

#include <windows.h>

#include <new>
#include <string_view>
#include <utility>

namespace kiv {

// Text that is too long for the platform must not pass for no text.
inline int CountOf(size_t size) {
    if (!std::in_range<int>(size)) throw std::bad_alloc();
    return static_cast<int>(size);
}

// Both count when given no destination. No flags are passed, so bad input is replaced and not refused.
inline size_t NarrowInto(UINT codePage, std::wstring_view text, char* destination = nullptr, size_t size = 0) {
    if (text.empty()) return 0;
    return static_cast<size_t>(WideCharToMultiByte(codePage, 0, text.data(), CountOf(text.size()), destination,
                                                   CountOf(size), nullptr, nullptr));
}

inline size_t WidenInto(UINT codePage, std::string_view bytes, wchar_t* destination = nullptr, size_t size = 0) {
    if (bytes.empty()) return 0;
    return static_cast<size_t>(
        MultiByteToWideChar(codePage, 0, bytes.data(), CountOf(bytes.size()), destination, CountOf(size)));
}

}  // namespace kiv
