// Reads and changes the attributes of a remote file.
#include <array>
#include <cinttypes>
#include <cstdio>
#include <tuple>

#include "com/component.h"
#include "primitives/text.h"

namespace kiv {
namespace {

// Version 3 knows no creation time; the access time stands in its place.
std::wstring DescribeAttributes(const FileAttributes& file, Timezone zone) {
    std::array<char, 160> numbers{};
    std::ignore =
        std::snprintf(numbers.data(), numbers.size(),
                      "Size %" PRId64 "\r\nUid %u\r\nGid %u\r\nPermissions %X\r\nCreationDate %X\r\nModifyDate %X\r\n",
                      static_cast<int64_t>(file.size), file.uid, file.gid, file.permissions, file.atime, file.mtime);
    return FromAnsi(numbers.data()) + L"CreationFull " + CompactTimeText(file.atime, zone) + L"\r\nModifyFull " +
           CompactTimeText(file.mtime, zone) + L"\r\n";
}

}  // namespace

HRESULT CkivSFTPCom::StartGetAttributes(const PathArguments& paths, bool followLinks) {
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    UsePaths(paths);
    const Operation operation = NewOperation(OperationKind::GetAttributes);
    return Launch(operation, Executing, [&] {
        m_listItem.clear();
        SendRequest(followLinks ? SftpRequestKind::Attributes : SftpRequestKind::LinkAttributes,
                    operation->m_remotePath);
    });
}

HRESULT CkivSFTPCom::StartSetAttributes(const PathArguments& paths, AttributeChange change,
                                        std::optional<DATE> accessed, std::optional<DATE> modified) {
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    UsePaths(paths);
    if (accessed) change.atime = DateToUnixTime(*accessed, m_timezone);
    if (modified) change.mtime = DateToUnixTime(*modified, m_timezone);
    if ((accessed && !change.atime) || (modified && !change.mtime)) return RaiseError(Error::InvalidPropertyValue);
    if (change.Empty()) {
        std::ignore = NotifyDone({});
        return S_OK;
    }
    const Operation operation = NewOperation(OperationKind::SetAttributes);
    operation->m_change = change;
    return Launch(operation, Executing, [&] {
        // The wire can't set one id or one time alone, so the other is fetched first to be sent back unchanged.
        const auto complete = change.AppliedTo({});
        if (!complete) return SendRequest(SftpRequestKind::Attributes, operation->m_remotePath);
        SendWithAttributes(SftpRequestKind::SetStat, operation->m_remotePath, *complete);
    });
}

void CkivSFTPCom::OnAttrsReply(TransferState& operation, const SftpReply& reply) {
    const FileAttributes file = ParseFxpAttrs(reply.body);
    if (!reply.Is(SftpType::Attrs)) return FailAsInvalid(reply);

    if (operation.m_kind == OperationKind::Download) {
        if (!file.Has(FileAttributes::kTimes)) return Fail(Error::CannotSetFileTime);
        return FinishWithLocalTimes(operation, {file.atime, file.mtime});
    }
    if (operation.m_kind == OperationKind::SetAttributes) {
        const auto complete = operation.m_change.AppliedTo(file);
        if (!complete) return Fail(Error::InvalidSetStatResponse);
        return SendWithAttributes(SftpRequestKind::SetStat, operation.m_remotePath, *complete);
    }
    m_listItem = DescribeAttributes(file, m_timezone);
    if (NotifyAttributes(file) && operation.Running()) Finish({});
}

}  // namespace kiv
