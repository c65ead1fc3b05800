// Directory listings: open the folder, read it one batch at a time, close it.
#include "com/component.h"
#include "com/sftp_items.h"
#include "primitives/text.h"

namespace kiv {
namespace {

// Lists a remote folder batch by batch, as lines of text or as item objects. StartListing records
// the mode and asks for the folder to be opened, BeginListing requests the first batch, and
// OnReadDirReply passes each batch on and requests the next. Batches go to the run that the
// listing belongs to, or else to the host's events. End of file or an empty batch leads to the
// CLOSE.
std::wstring ListingText(const std::vector<DirectoryEntry>& entries, ListingMode mode) {
    std::wstring text;
    for (const DirectoryEntry& entry : entries) {
        const bool names = mode == ListingMode::Names;
        text += FromRemoteName(names ? entry.name : entry.longName);
        // In Names mode a folder "docs" becomes "docs/", but a name that already contains a slash
        // stays as it is.
        if (names && entry.attributes.HasDirectoryBit() && entry.name.find('/') == std::string_view::npos) text += L'/';
        text += L"\r\n";
    }
    return text;
}

ComPtr<SftpItems> ItemsOf(const std::vector<DirectoryEntry>& entries, Timezone zone) {
    auto items = MakeObject<SftpItems>();
    for (const auto& [name, longName, file] : entries) {
        items->Append({.name = Bstr(FromRemoteName(name)),
                       .additionalName = Bstr(FromRemoteName(longName)),
                       .size = file.size,
                       .uid = file.uid,
                       .gid = file.gid,
                       .permissions = file.permissions,
                       .accessTime = UnixTimeToDate(file.atime, zone),
                       .modificationTime = UnixTimeToDate(file.mtime, zone)});
    }
    return items;
}

}  // namespace

HRESULT CkivSFTPCom::StartListing(ListingMode mode, const PathArguments& paths, const Run& run) {
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    UsePaths(paths);
    if (m_workRemotePath.empty()) return ReportFailure(E_INVALIDARG);
    m_abort = false;
    RestartClock();
    const Operation operation = NewOperation(OperationKind::Listing, run);
    operation->m_listingMode = mode;
    return Launch(operation, Executing, [&] {
        // Cleared only once Launch has passed the state change, so a listing refused earlier
        // leaves the previous text in place.
        m_listItem.clear();
        SendRequest(SftpRequestKind::OpenDir, operation->m_remotePath);
    });
}

void CkivSFTPCom::BeginListing(TransferState& operation) {
    // From here on LoopStep takes a server error as a failed item. Before this, a refusal while
    // probing a link only means that it leads to no folder.
    if (operation.m_run) operation.m_run->m_listingOpened = true;
    if (m_abort) return Fail(Error::MethodAborted);
    m_listItem.clear();
    SendRequest(SftpRequestKind::ReadDir, *operation.m_remoteHandle);
}

void CkivSFTPCom::OnReadDirReply(TransferState& operation, const SftpReply& reply) {
    if (m_abort) return Fail(Error::MethodAborted);
    if (reply.IsEndOfFile()) return SendFxpClose(operation);
    if (reply.IsOk()) return FailWithStatus(reply.status);
    const auto entries = reply.type == SftpType::Name ? ParseFxpNames(reply.body) : std::nullopt;
    if (!entries) return FailAsInvalid(reply);

    const bool asItems = operation.m_listingMode == ListingMode::Attributes;
    if (operation.m_run) {
        operation.m_run->AddListed(*entries);
    } else if (asItems && (!NotifyAttributesData(ItemsOf(*entries, m_timezone).Get()) || !operation.Running())) {
        return;
    }
    // Taken as the end, since a server that kept sending empty batches would otherwise be asked
    // for ever.
    if (entries->empty()) return SendFxpClose(operation);

    const std::wstring text = ListingText(*entries, operation.m_listingMode);
    m_listItem += text;
    // A handler may end the operation, and its handle with it, so Running must be checked before
    // the next READDIR uses the handle.
    if (!asItems && (!NotifyListItems(text) || !operation.Running())) return;
    SendRequest(SftpRequestKind::ReadDir, *operation.m_remoteHandle);
}

}  // namespace kiv
