// Takes local and remote paths apart and judges names. Nothing here touches a disk.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

std::wstring ToBackslashes(std::wstring path);
std::string ToForwardSlashes(std::string path);

// The path with `separator` at its end, unless it is empty.
template <typename Char>
std::basic_string<Char> WithTrailing(std::basic_string<Char> path, Char separator) {
    if (!path.empty() && path.back() != separator) path += separator;
    return path;
}

// The folder keeps its drive and its last separator, so folder + name is the path.
struct LocalPathParts {
    std::wstring_view folder;
    std::wstring_view name;
};
LocalPathParts SplitPath(std::wstring_view path);

// Both take '\' for a separator too, since a host on Windows may have written one.
std::string RemoteFolderOf(std::string_view path);
std::string_view RemoteNameOf(std::string_view path);

// Whether a name from a listing denotes one entry of the listed folder on the server.
bool IsRemoteEntryName(std::string_view name);

// Whether Windows would take the name for one entry of a folder: not for a path, a stream or a device.
bool IsLocalEntryName(std::wstring_view name);

// Equal for two names that Windows takes for the same entry.
std::wstring LocalNameKey(std::wstring_view name);

}  // namespace kiv
