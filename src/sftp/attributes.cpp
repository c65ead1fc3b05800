#include "sftp/attributes.h"

namespace kiv {

FileAttributes ParseFxpAttrs(Buffer& reply) {
    FileAttributes attributes;
    attributes.flags = reply.ReadUint32();
    if (attributes.Has(FileAttributes::kSize)) attributes.size = reply.ReadUint64();
    if (attributes.Has(FileAttributes::kOwner)) {
        attributes.uid = reply.ReadUint32();
        attributes.gid = reply.ReadUint32();
    }
    if (attributes.Has(FileAttributes::kPermissions)) attributes.permissions = reply.ReadUint32();
    if (attributes.Has(FileAttributes::kTimes)) {
        attributes.atime = reply.ReadUint32();
        attributes.mtime = reply.ReadUint32();
    }
    if (attributes.Has(FileAttributes::kExtended)) {
        // A count that is negative as a signed number means no pairs, and the block is complete without them.
        for (auto pairs = static_cast<int32_t>(reply.ReadUint32()); pairs > 0 && !reply.Overrun(); --pairs) {
            reply.ReadString();
            reply.ReadString();
        }
    }
    return attributes;
}

void WriteFxpAttrs(Buffer& request, const FileAttributes& attributes) {
    request.WriteUint32(attributes.flags);
    if (attributes.Has(FileAttributes::kSize)) request.WriteUint64(attributes.size);
    if (attributes.Has(FileAttributes::kOwner)) {
        request.WriteUint32(attributes.uid);
        request.WriteUint32(attributes.gid);
    }
    if (attributes.Has(FileAttributes::kPermissions)) request.WriteUint32(attributes.permissions);
    if (attributes.Has(FileAttributes::kTimes)) {
        request.WriteUint32(attributes.atime);
        request.WriteUint32(attributes.mtime);
    }
}

std::optional<FileAttributes> AttributeChange::AppliedTo(const FileAttributes& current) const {
    if (uid.has_value() != gid.has_value() && !current.Has(FileAttributes::kOwner)) return std::nullopt;
    if (atime.has_value() != mtime.has_value() && !current.Has(FileAttributes::kTimes)) return std::nullopt;
    return FileAttributes{
        .flags = (size ? FileAttributes::kSize : 0) | (uid || gid ? FileAttributes::kOwner : 0) |
                 (permissions ? FileAttributes::kPermissions : 0) | (atime || mtime ? FileAttributes::kTimes : 0),
        .size = size.value_or(0),
        .uid = uid.value_or(current.uid),
        .gid = gid.value_or(current.gid),
        .permissions = permissions.value_or(0),
        .atime = atime.value_or(current.atime),
        .mtime = mtime.value_or(current.mtime),
    };
}

std::optional<std::vector<DirectoryEntry>> ParseFxpNames(Buffer& reply) {
    std::vector<DirectoryEntry> entries;
    for (uint32_t count = reply.ReadUint32(); count > 0 && !reply.Overrun(); --count) {
        const auto name = reply.ReadString();
        const auto longName = reply.ReadString();
        entries.push_back({name, longName, ParseFxpAttrs(reply)});
    }
    if (reply.Overrun()) return std::nullopt;
    return entries;
}

}  // namespace kiv
