// The local files and folders that transfers read and write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "automation/handle.h"
#include "primitives/bytes.h"

namespace kiv {

// Seconds since 1970 in UTC.
struct FileTimes {
    uint32_t atime = 0;
    uint32_t mtime = 0;
};

// Both leave the file open to other readers and writers.
UniqueFile OpenForReading(const std::wstring& path);
UniqueFile OpenForWriting(const std::wstring& path, DWORD disposition);

std::optional<uint64_t> FileSize(const UniqueFile& file);
[[nodiscard]] bool Seek(const UniqueFile& file, uint64_t position);
// The bytes that were read into `room`: none at the end of the file or on an error.
ByteView ReadSome(const UniqueFile& file, std::span<uint8_t> room);
[[nodiscard]] bool WriteAll(const UniqueFile& file, ByteView bytes);

std::optional<FileTimes> GetLocalFileTimes(const UniqueFile& file);
[[nodiscard]] bool SetLocalFileTimes(const std::wstring& path, FileTimes times);

enum class LocalKind { Missing, File, Folder };
LocalKind KindOf(const std::wstring& path);

// Whether the path reaches an existing entry by its 8.3 alias, as REPORT~1.DOC may reach "Report final.doc".
bool IsShortNameOfAnother(const std::wstring& path);
// Other systems can leave names such as "nul" or "a." on a disk, by which Windows opens a device or the file "a".
bool IsMisread(const std::wstring& path);

// True when the folder exists afterwards.
[[nodiscard]] bool CreateLocalDirectoryTree(const std::wstring& path);

struct LocalEntry {
    std::wstring name;
    bool isFolder = false;
    bool isLink = false;
};

// `folder` is empty or ends with a separator. Nothing when it can't be read to its end.
std::optional<std::vector<LocalEntry>> ListLocalFolder(const std::wstring& folder);

// The same text for every path that leads to this folder; empty when the system can't tell.
std::string FolderIdentity(const std::wstring& folder);

// An empty file in the user's temporary folder, deleted with its holder.
class TemporaryFile {
public:
    TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Empty when no file could be made.
    [[nodiscard]] const std::wstring& Path() const { return m_path; }

    [[nodiscard]] bool Store(ByteView content) const;
    [[nodiscard]] std::optional<Bytes> Load() const;

private:
    std::wstring m_path;
};

}  // namespace kiv
