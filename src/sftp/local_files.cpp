#include "sftp/local_files.h"

#include <algorithm>
#include <array>
#include <limits>

#include "sftp/paths.h"
#include "sftp/time_conversion.h"

namespace kiv {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr size_t kLargestTransfer = 0x100000;

// Windows passes a path with this prefix on as it stands.
constexpr std::wstring_view kVerbatim = LR"(\\?\)";

// What Windows makes of the path before it looks at the disk.
std::wstring FullPath(const std::wstring& path) {
    if (path.starts_with(kVerbatim)) return path;
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    return full;
}

// Windows refuses a long path unless it is absolute and carries the \\?\ prefix.
std::wstring SystemPath(const std::wstring& path) {
    constexpr size_t kLongestFolder = MAX_PATH - 13;
    if (path.size() < kLongestFolder || path.starts_with(kVerbatim)) return path;
    const std::wstring full = FullPath(path);
    return std::wstring(kVerbatim) + (full.starts_with(LR"(\\)") ? L"UNC" + full.substr(1) : full);
}

UniqueFile Open(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return UniqueFile(CreateFileW(SystemPath(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr));
}

}  // namespace

UniqueFile OpenForReading(const std::wstring& path) {
    return Open(path, GENERIC_READ, OPEN_EXISTING);
}

UniqueFile OpenForWriting(const std::wstring& path, DWORD disposition) {
    return Open(path, GENERIC_WRITE, disposition);
}

std::optional<uint64_t> FileSize(const UniqueFile& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) return std::nullopt;
    return size.QuadPart;
}

bool Seek(const UniqueFile& file, uint64_t position) {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(file.Get(), distance, nullptr, FILE_BEGIN) != FALSE;
}

ByteView ReadSome(const UniqueFile& file, std::span<uint8_t> room) {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min(room.size(), kLargestTransfer));
    if (!ReadFile(file.Get(), room.data(), wanted, &count, nullptr)) return {};
    return room.first(count);
}

bool WriteAll(const UniqueFile& file, ByteView bytes) {
    while (!bytes.empty()) {
        DWORD count = 0;
        const auto piece = static_cast<DWORD>(std::min(bytes.size(), kLargestTransfer));
        if (!WriteFile(file.Get(), bytes.data(), piece, &count, nullptr) || count != piece) return false;
        bytes = bytes.subspan(piece);
    }
    return true;
}

std::optional<FileTimes> GetLocalFileTimes(const UniqueFile& file) {
    FILETIME accessed{};
    FILETIME written{};
    if (!GetFileTime(file.Get(), nullptr, &accessed, &written)) return std::nullopt;
    return FileTimes{FileTimeToUnixTime(accessed), FileTimeToUnixTime(written)};
}

bool SetLocalFileTimes(const std::wstring& path, FileTimes times) {
    const UniqueFile file = OpenForWriting(path, OPEN_EXISTING);
    const FILETIME accessed = UnixTimeToFileTime(times.atime);
    const FILETIME written = UnixTimeToFileTime(times.mtime);
    return file && SetFileTime(file.Get(), &written, &accessed, &written);
}

LocalKind KindOf(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LocalKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? LocalKind::Folder : LocalKind::File;
}

bool IsShortNameOfAnother(const std::wstring& path) {
    const std::wstring_view name = SplitPath(path).name;
    if (name.find(L'~') == std::wstring_view::npos) return false;
    WIN32_FIND_DATAW found{};
    const UniqueFind search(FindFirstFileW(SystemPath(path).c_str(), &found));
    return search && LocalNameKey(found.cFileName) != LocalNameKey(name);
}

bool IsMisread(const std::wstring& path) {
    const std::wstring full = FullPath(path);
    const LocalPathParts parts = SplitPath(full);
    return parts.folder == LR"(\\.\)" || parts.name != SplitPath(path).name;
}

bool CreateLocalDirectoryTree(const std::wstring& path) {
    if (KindOf(path) == LocalKind::Folder) return true;
    // A drive, a share or a folder that exists fails harmlessly here; only the outcome counts.
    for (size_t end = 0; end != std::wstring::npos;) {
        end = path.find_first_of(L"\\/", end + 1);
        CreateDirectoryW(SystemPath(path.substr(0, end)).c_str(), nullptr);
    }
    return KindOf(path) == LocalKind::Folder;
}

std::optional<std::vector<LocalEntry>> ListLocalFolder(const std::wstring& folder) {
    std::vector<LocalEntry> entries;
    WIN32_FIND_DATAW found{};
    const UniqueFind search(FindFirstFileW(SystemPath(folder + L'*').c_str(), &found));
    if (!search) {
        // The root of an empty drive has not even "." in it.
        if (GetLastError() == ERROR_FILE_NOT_FOUND && KindOf(folder) == LocalKind::Folder) return entries;
        return std::nullopt;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({std::wstring(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (FindNextFileW(search.Get(), &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
    return entries;
}

std::string FolderIdentity(const std::wstring& folder) {
    const UniqueFile handle = Open(folder + L'.', FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !GetFileInformationByHandle(handle.Get(), &information)) return {};
    const uint64_t index = MakeUInt64(information.nFileIndexLow, information.nFileIndexHigh);
    if (index == 0) return {};
    return std::to_string(information.dwVolumeSerialNumber) + ':' + std::to_string(index);
}

TemporaryFile::TemporaryFile() {
    std::array<wchar_t, MAX_PATH + 1> folder{};
    std::array<wchar_t, MAX_PATH> path{};
    m_path.reserve(path.size());  // so that nothing can throw once the file exists
    const DWORD length = GetTempPathW(folder.size(), folder.data());
    if (length == 0 || length >= folder.size()) return;
    if (GetTempFileNameW(folder.data(), L"kiv", 0, path.data()) != 0) m_path = path.data();
}

TemporaryFile::~TemporaryFile() {
    if (!m_path.empty()) DeleteFileW(m_path.c_str());
}

bool TemporaryFile::Store(ByteView content) const {
    const UniqueFile file = OpenForWriting(m_path, OPEN_EXISTING);
    return file && WriteAll(file, content);
}

std::optional<Bytes> TemporaryFile::Load() const {
    const UniqueFile file = OpenForReading(m_path);
    const auto size = FileSize(file);
    // Twice this is all that a string can hold.
    if (!size || *size > std::numeric_limits<int32_t>::max() / sizeof(wchar_t)) return std::nullopt;
    Bytes content(static_cast<size_t>(*size));
    for (std::span rest(content); !rest.empty();) {
        const size_t count = ReadSome(file, rest).size();
        if (count == 0) return std::nullopt;
        rest = rest.subspan(count);
    }
    return content;
}

}  // namespace kiv
