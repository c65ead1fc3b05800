/*
 * Path splitting looks for the last separator, and name checks share one normal form:
 * IsLocalEntryName asks IsDeviceName, which compares the key from LocalNameKey. RemoteFolderOf
 * relies on RemoteNameOf for how much to cut off the end. No state is kept, and the returned views
 * point into the caller's text, which must outlive them.
 */
#include "sftp/paths.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace kiv {
namespace {

template <typename Char>
size_t DriveLength(std::basic_string_view<Char> path) {
    // Any character before the colon counts as a drive, so SplitPath takes "C:a.txt" apart into
    // "C:" and "a.txt".
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// Windows sees a device in "nul.txt" and "com1 .c" as well.
bool IsDeviceName(std::wstring_view name) {
    static constexpr std::array kDevices{L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    static constexpr std::wstring_view kPortDigits = L"123456789\u00B9\u00B2\u00B3";
    // Cut at the first dot before trimming: "com1 .c" becomes "com1 " and then "COM1".
    const std::wstring stem = LocalNameKey(name.substr(0, name.find(L'.')));
    if (std::ranges::find(kDevices, stem) != kDevices.end()) return true;
    return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) &&
           kPortDigits.find(stem.back()) != std::wstring_view::npos;
}

}  // namespace

std::wstring ToBackslashes(std::wstring path) {
    std::ranges::replace(path, L'/', L'\\');
    return path;
}

std::string ToForwardSlashes(std::string path) {
    std::ranges::replace(path, '\\', '/');
    return path;
}

LocalPathParts SplitPath(std::wstring_view path) {
    const size_t separator = path.find_last_of(L"\\/");
    const size_t nameStart = separator == std::wstring_view::npos ? DriveLength(path) : separator + 1;
    return {path.substr(0, nameStart), path.substr(nameStart)};
}

std::string RemoteFolderOf(std::string_view path) {
    path.remove_prefix(DriveLength(path));
    path = path.substr(0, path.find(':'));
    path.remove_suffix(RemoteNameOf(path).size());
    return ToForwardSlashes(std::string(path));
}

std::string_view RemoteNameOf(std::string_view path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool IsRemoteEntryName(std::string_view name) {
    return !name.empty() && std::ranges::none_of(name, [](char c) { return c == '/' || c == '\0'; });
}

bool IsLocalEntryName(std::wstring_view name) {
    if (name.find_first_of(L"\\/:") != std::wstring_view::npos) return false;
    return name.find_first_not_of(L". ") != std::wstring_view::npos && !IsDeviceName(name);
}

// Dots and blanks alone give an empty key, because npos + 1 wraps to 0.
std::wstring LocalNameKey(std::wstring_view name) {
    // Windows drops dots and blanks at the end of a name.
    std::wstring key(name.substr(0, name.find_last_not_of(L". ") + 1));
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

}  // namespace kiv
