// The attribute block of SFTP, and the directory entries that carry one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "primitives/buffer.h"

namespace kiv {

// An attribute that the block lacks reads as 0. Times are seconds since 1970 in UTC.
struct FileAttributes {
    static constexpr uint32_t kSize = 0x1;
    static constexpr uint32_t kOwner = 0x2;
    static constexpr uint32_t kPermissions = 0x4;
    static constexpr uint32_t kTimes = 0x8;
    static constexpr uint32_t kExtended = 0x80000000;

    static constexpr uint32_t kTypeBits = 0xF000;
    static constexpr uint32_t kRegularFileType = 0x8000;
    static constexpr uint32_t kDirectoryBit = 0x4000;

    [[nodiscard]] bool Has(uint32_t flag) const { return (flags & flag) != 0; }
    [[nodiscard]] bool HasDirectoryBit() const { return (permissions & kDirectoryBit) != 0; }
    // Not a folder, FIFO, device or socket, as far as the block tells: some servers send no type bits, or none at all.
    [[nodiscard]] bool MayBeRegularFile() const {
        const uint32_t type = permissions & kTypeBits;
        return !Has(kPermissions) || type == 0 || type == kRegularFileType;
    }

    uint32_t flags = 0;
    uint64_t size = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t permissions = 0;
    uint32_t atime = 0;
    uint32_t mtime = 0;
};

// The caller checks Overrun().
FileAttributes ParseFxpAttrs(Buffer& reply);
void WriteFxpAttrs(Buffer& request, const FileAttributes& attributes);

// What a host asks to change. The wire has one flag for both ids and one for both times.
struct AttributeChange {
    [[nodiscard]] bool Empty() const { return !size && !uid && !gid && !permissions && !atime && !mtime; }
    // Completes half pairs from `current`; nothing when it lacks them.
    [[nodiscard]] std::optional<FileAttributes> AppliedTo(const FileAttributes& current) const;

    std::optional<uint64_t> size;
    std::optional<uint32_t> uid;
    std::optional<uint32_t> gid;
    std::optional<uint32_t> permissions;
    std::optional<uint32_t> atime;
    std::optional<uint32_t> mtime;
};

// The names point into the reply.
struct DirectoryEntry {
    std::string_view name;
    std::string_view longName;
    FileAttributes attributes;
};

// The body of a NAME reply after its id; nothing when it is cut short.
std::optional<std::vector<DirectoryEntry>> ParseFxpNames(Buffer& reply);

}  // namespace kiv
