// Uploads: look at the target, open it, keep WRITEs in flight, close it, and perhaps set its dates.
#include <algorithm>
#include <tuple>

#include "com/component.h"
#include "primitives/text.h"
#include "sftp/paths.h"

namespace kiv {
namespace {

// An acknowledgement that leaves fewer than kRefillBelow in flight starts up to kRefillCount more.
constexpr size_t kRefillBelow = 30;
constexpr int kRefillCount = 20;

constexpr uint32_t kBufferGrowthMargin = 128;

}  // namespace

HRESULT CkivSFTPCom::PutFileImpl(const PathArguments& paths, UploadStart start, const Run& run) {
    const Operation operation = NewUpload(start, run);
    const HRESULT prepared = PrepareTransfer(*operation, paths, false);
    return FAILED(prepared) ? prepared : LaunchUpload(operation);
}

HRESULT CkivSFTPCom::PutDataImpl(BSTR data, const PathArguments& paths, UploadStart start) {
    const Operation operation = NewUpload(start, nullptr);
    if (const HRESULT prepared = PrepareTransfer(*operation, paths, true); FAILED(prepared)) return prepared;
    if (!operation->m_tempFile->Store(AsBytes(ToAnsi(ViewOf(data))))) {
        return RaiseError(Error::CannotCreateTemporaryFile);
    }
    return LaunchUpload(operation);
}

CkivSFTPCom::Operation CkivSFTPCom::NewUpload(UploadStart start, const Run& run) {
    Operation operation = NewOperation(OperationKind::Upload, run);
    operation->m_startAt = start.at;
    operation->m_remoteOffset = start.offset;
    return operation;
}

HRESULT CkivSFTPCom::LaunchUpload(const Operation& operation) {
    {
        const UniqueFile file = OpenForReading(operation->m_localPath);
        if (!file) return RaiseError(Error::LocalFileMissing);
        const auto size = FileSize(file);
        if (!size) return RaiseError(Error::CannotReadLocalFile);
        operation->m_total = *size;
    }
    return LaunchTransfer(operation, Sending);
}

// Until the OPEN, an Abort ends the upload at the next reply and leaves the target as it was: an OPEN that replaces
// would already empty it.
void CkivSFTPCom::OnTargetStatReply(TransferState& operation, const SftpReply& reply) {
    if (m_abort) return Fail(Error::MethodAborted);
    if (reply.type == SftpType::Status) {
        if (reply.IsOk()) return OpenTarget(operation);
        return SendRequest(SftpRequestKind::StatParent, RemoteFolderOf(operation.m_remotePath));
    }
    const FileAttributes target = ParseFxpAttrs(reply.body);
    if (!reply.Is(SftpType::Attrs)) return FailAsInvalid(reply);

    if (target.HasDirectoryBit() && !std::exchange(operation.m_targetWasFolder, true)) {
        // A file goes into a folder under its own name. In a run the path is that already, unless the host has chosen
        // another; and data has no name, since that of its temporary file is one that no caller could know.
        const bool runsOwnPath = operation.m_run && !operation.m_run->RemoteRenamed();
        if (runsOwnPath || operation.m_tempFile) return Fail(Error::RemotePathIsDirectory);
        operation.m_remotePath =
            WithTrailing(operation.m_remotePath, '/') + ToRemoteName(SplitPath(operation.m_localPath).name);
        m_workRemotePath = operation.m_remotePath;
        if (operation.NeedsRemoteSize()) return SendRequest(SftpRequestKind::Stat, operation.m_remotePath);
    } else if (operation.NeedsRemoteSize()) {
        // Appending or resuming at 0 would overwrite the file.
        if (!target.Has(FileAttributes::kSize)) return FailAsInvalid(reply);
        operation.m_remoteOffset = target.size;
        operation.m_targetSized = true;
    }
    OpenTarget(operation);
}

void CkivSFTPCom::OnParentStatReply(TransferState& operation, const SftpReply& reply) {
    if (m_abort) return Fail(Error::MethodAborted);
    if (reply.type != SftpType::Status) {
        const FileAttributes folder = ParseFxpAttrs(reply.body);
        if (!reply.Is(SftpType::Attrs) || !folder.HasDirectoryBit()) return Fail(Error::RemotePathNotWritable);
    } else if (!reply.IsOk() && reply.status != SftpStatus::NoSuchFile && !m_socket->FolderStatMayFail()) {
        return FailWithStatus(reply.status);
    }
    OpenTarget(operation);
}

// Another client may make or delete the target after its STAT. We append or resume at the end that the STAT gave,
// which is right only for that file, and at 0 without a size, which is right only for a file that we make: hence EXCL.
// Some servers follow a link that leads to nothing even then, and make a file wherever it leads; so the entry itself
// is asked for first, and one that exists is refused as OpenSSH refuses the EXCL.
void CkivSFTPCom::OpenTarget(const TransferState& operation) {
    if (operation.NeedsRemoteSize() && !operation.m_targetSized) {
        return SendRequest(SftpRequestKind::TargetEntry, operation.m_remotePath);
    }
    uint32_t flags = kOpenWrite | kOpenCreate;
    if (operation.m_startAt == StartAt::Beginning) flags |= kOpenTruncate;
    if (operation.NeedsRemoteSize()) flags &= ~kOpenCreate;
    SendFxpOpen(operation.m_remotePath, flags);
}

// A refusal is no description: EXCL still keeps whatever may be there.
void CkivSFTPCom::OnTargetEntryReply(const TransferState& operation, const SftpReply& reply) {
    if (m_abort) return Fail(Error::MethodAborted);
    if (reply.type == SftpType::Status) {
        return SendFxpOpen(operation.m_remotePath, kOpenWrite | kOpenCreate | kOpenExclusive);
    }
    std::ignore = ParseFxpAttrs(reply.body);
    if (!reply.Is(SftpType::Attrs)) return FailAsInvalid(reply);
    FailWithStatus(SftpStatus::Failure);
}

void CkivSFTPCom::BeginWriting(TransferState& operation) {
    if (operation.m_startAt == StartAt::WhereItStopped) operation.m_localPosition = operation.m_remoteOffset;
    operation.m_written.Start(operation.m_remoteOffset);
    if (CloseIfAborted(operation)) return;
    if (operation.m_localPosition >= operation.m_total) return SendFxpClose(operation);

    operation.m_localFile = OpenForReading(operation.m_localPath);
    if (!operation.m_localFile) return Fail(Error::CannotOpenLocalFile);
    if (!Seek(operation.m_localFile, operation.m_localPosition)) return Fail(Error::CannotReadLocalFile);
    RestartClock();
    if (operation.m_localPosition == 0 && !ReportProgress(operation, 0)) return;
    std::ignore = SendNextWrite(operation);
}

// Returns whether the operation goes on and has more to send.
bool CkivSFTPCom::SendNextWrite(TransferState& operation) {
    if (!operation.m_remoteHandle || operation.m_ending) return false;
    if (m_abort) {
        operation.m_aborted = true;
        operation.m_ending = Failure(Error::MethodAborted);
        EndUpload(operation);
        return false;
    }
    if (operation.m_localPosition >= operation.m_total) {
        if (m_requests.Outstanding() == 0) SendFxpClose(operation);
        return false;
    }
    operation.m_data.resize(NextWriteSize(operation.m_total - operation.m_localPosition));
    ByteView block = ReadSome(operation.m_localFile, operation.m_data);
    if (block.empty()) {
        operation.m_ending = Failure(Error::CannotReadLocalFile);
        EndUpload(operation);
        return false;
    }
    operation.m_localPosition += block.size();
    operation.m_progressQueue.push_back(operation.m_localPosition);
    if (operation.m_lineEndings) {
        block = operation.m_lineEndings->ToRemote(block, operation.m_localPosition == operation.m_total);
    }
    const uint32_t id = SendFxpWrite(*operation.m_remoteHandle, operation.m_remoteOffset, block);
    operation.m_written.Sent(id, {operation.m_remoteOffset, static_cast<uint32_t>(block.size())});
    operation.m_remoteOffset += block.size();
    return true;
}

uint32_t CkivSFTPCom::NextWriteSize(uint64_t remaining) {
    const uint32_t limit = m_bufferSize != 0 ? m_effectiveBufferSize : m_socket->RemoteMaxPacket();
    const auto size = static_cast<uint32_t>(std::min<uint64_t>(remaining, limit));
    // The automatic buffer size, and with it our window, follows the server's packet size.
    if (size > m_effectiveBufferSize) m_effectiveBufferSize = size + kBufferGrowthMargin;
    return std::min(size, kMaxBlockSize);
}

// Every reply to a WRITE comes here, whatever it says and however it is broken.
void CkivSFTPCom::OnWriteReply(TransferState& operation, const SftpReply& reply) {
    const bool written = reply.Is(SftpType::Status) && reply.IsOk();
    operation.m_written.Answered(reply.request.id, written);
    if (!written && !operation.m_ending) {
        operation.m_ending = reply.Is(SftpType::Status) ? StatusFailure(reply.status) : InvalidReplyFailure(reply);
    }
    if (operation.m_ending) return EndUpload(operation);
    OnWriteAcknowledged(operation);
}

// An upload that fails or is aborted while WRITEs are in flight waits for their replies (as far as HeardOut can tell),
// since the server may have written blocks after one that failed. It then cuts the file back to what was confirmed
// without a gap, so that a later Resume starts from a true beginning. A write at a given position never shortens the
// file it writes into.
void CkivSFTPCom::EndUpload(TransferState& operation) {
    if (!HeardOut(operation)) return;
    const bool cut = operation.m_written.Broken() && operation.m_startAt != StartAt::Offset;
    if (!cut) return SendFxpClose(operation);
    SendWithAttributes(SftpRequestKind::Truncate, *operation.m_remoteHandle, CutBackTo(operation));
}

// A packet without an id may have stood for any one reply that is due. So once no more are due than such packets have
// come, those still due count as failed (a WRITE among them as a block not written): waiting for them could be
// waiting for ever.
bool CkivSFTPCom::HeardOut(TransferState& operation) {
    if (m_requests.Outstanding() > operation.m_unnamedReplies) return false;
    for (const PendingRequest& request : m_requests.TakeAll()) operation.m_written.Answered(request.id, false);
    operation.m_unnamedReplies = 0;
    return true;
}

FileAttributes CkivSFTPCom::CutBackTo(const TransferState& operation) {
    return {.flags = FileAttributes::kSize, .size = operation.m_written.End()};
}

// A server without FSETSTAT may still take a SETSTAT. If neither works, the upload has at least failed.
void CkivSFTPCom::OnCutBack(TransferState& operation, const SftpReply& reply) {
    ContinueCutBack(operation, reply.request.kind, reply.Is(SftpType::Status) && reply.IsOk());
}

void CkivSFTPCom::ContinueCutBack(TransferState& operation, SftpRequestKind step, bool done) {
    if (!done && step == SftpRequestKind::Truncate) {
        return SendWithAttributes(SftpRequestKind::TruncatePath, operation.m_remotePath, CutBackTo(operation));
    }
    SendFxpClose(operation);
}

void CkivSFTPCom::OnWriteAcknowledged(TransferState& operation) {
    // The oldest position, not this WRITE's own, so that progress never runs backwards.
    const uint64_t position = operation.m_progressQueue.front();
    operation.m_progressQueue.pop_front();
    if (!ReportProgress(operation, position) || m_requests.Outstanding() >= kRefillBelow) return;
    for (int count = 0; count < kRefillCount; ++count) {
        // With nothing in flight no later reply would bring us back here, so then the request may queue.
        if (m_socket->RemoteWindow() == 0 && m_requests.Outstanding() != 0) return;
        if (RateLimitIsFilled(operation.m_data.size()) || !SendNextWrite(operation)) return;
    }
}

void CkivSFTPCom::FinishUpload(TransferState& operation) {
    // Data from memory has no dates.
    if (!m_preserveDates || operation.m_tempFile) return Finish({});
    // A file that can no longer be opened has arrived all the same, but without the dates that the host asked for.
    UniqueFile file = OpenForReading(operation.m_localPath);
    const auto times = file ? GetLocalFileTimes(file) : std::nullopt;
    file.Reset();
    if (!times) return Fail(Error::CannotSetFileTime);
    if (!SetState(SettingDate) || !operation.Running()) return;
    SendWithAttributes(SftpRequestKind::SetStat, operation.m_remotePath,
                       {.flags = FileAttributes::kTimes, .atime = times->atime, .mtime = times->mtime});
}

// The times are the last step of the upload, which an Abort can end until its Done.
void CkivSFTPCom::OnRemoteTimesSet(const SftpReply& reply) {
    if (!reply.IsOk()) return FailAsInvalid(reply);
    if (m_abort) return Fail(Error::MethodAborted);
    Finish({});
}

}  // namespace kiv
