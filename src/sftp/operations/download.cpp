// Downloads: look at the source, open it, keep READs in flight, close it, and perhaps take over its dates.
#include <algorithm>

#include "com/component.h"
#include "primitives/text.h"
#include "sftp/paths.h"

namespace kiv {
namespace {

// Where a download to `local` goes: into a folder under the remote file's own name. Nothing when it can't go there.
std::optional<std::wstring> DownloadTarget(const std::wstring& local, LocalKind kind, std::string_view remote) {
    switch (kind) {
        case LocalKind::File: return local;
        case LocalKind::Missing:
            if (KindOf(std::wstring(SplitPath(local).folder)) == LocalKind::Missing) return std::nullopt;
            return local;
        case LocalKind::Folder: break;
    }
    // As in GetFiles, U+FFFD stands for what isn't UTF-8.
    const std::wstring name = FromUtf8(RemoteNameOf(remote));
    // These are folders on the server, and fail there. A name such as NUL would swallow the file and succeed.
    const bool isFolder = name.empty() || name == L"." || name == L"..";
    if (!isFolder && !IsLocalEntryName(name)) return std::nullopt;
    return WithTrailing(local, L'\\') + name;
}

}  // namespace

HRESULT CkivSFTPCom::GetFileImpl(const PathArguments& paths, const Operation& operation) {
    if (const HRESULT prepared = PrepareTransfer(*operation, paths, false); FAILED(prepared)) return prepared;
    const std::wstring& local = operation->m_localPath;
    const auto target =
        DownloadTarget(local, operation->m_localKind ? *operation->m_localKind : KindOf(local), m_workRemotePath);
    if (!target) return RaiseError(Error::InvalidLocalPath);
    m_workLocalPath = operation->m_localPath = *target;
    return LaunchTransfer(operation, Receiving);
}

HRESULT CkivSFTPCom::GetDataImpl(const PathArguments& paths) {
    const Operation operation = NewOperation(OperationKind::Download);
    const HRESULT prepared = PrepareTransfer(*operation, paths, true);
    return FAILED(prepared) ? prepared : LaunchTransfer(operation, Receiving);
}

void CkivSFTPCom::OnStatReply(TransferState& operation, const SftpReply& reply) {
    if (!reply.IsOk()) {
        operation.m_attributes = ParseFxpAttrs(reply.body);
        if (!reply.Is(SftpType::Attrs)) return FailAsInvalid(reply);
        // A FIFO may keep the OPEN waiting for ever, and a device such as /dev/zero has no end.
        if (!operation.m_attributes.MayBeRegularFile()) return Fail(Error::RemotePathIsDirectory);
    }
    SendFxpOpen(operation.m_remotePath, kOpenRead);
}

void CkivSFTPCom::BeginReading(TransferState& operation) {
    if (CloseIfAborted(operation)) return;
    const FileAttributes& source = operation.m_attributes;
    operation.m_total = source.size;
    if (operation.m_startAt == StartAt::Offset) {
        const uint64_t rest = source.size - std::min(source.size, operation.m_remoteOffset);
        operation.m_total = std::min<uint64_t>(rest, operation.m_totalCap);
    }

    const bool resume = operation.m_startAt == StartAt::WhereItStopped;
    operation.m_localFile = OpenForWriting(operation.m_localPath, resume ? OPEN_ALWAYS : CREATE_ALWAYS);
    if (!operation.m_localFile) return Fail(Error::CannotOpenLocalFile);
    uint64_t start = operation.m_remoteOffset;
    if (resume) {
        const auto length = FileSize(operation.m_localFile);
        if (!length || !Seek(operation.m_localFile, *length)) return Fail(Error::CannotOpenLocalFile);
        start = *length;
    }
    RestartClock();
    const auto size = source.Has(FileAttributes::kSize) ? std::optional(source.size) : std::nullopt;
    operation.m_readAhead = std::make_unique<ReadAhead>(start, size, m_readDepth);
    SendReads(operation);
}

void CkivSFTPCom::SendReads(TransferState& operation) {
    // An event that pumped messages may have seen the download to its CLOSE.
    if (!operation.m_remoteHandle) return;
    uint32_t blockSize = std::min(kMaxBlockSize, m_socket->LocalMaxPacket() - kReadMargin);
    if (m_bufferSize != 0) blockSize = std::min(blockSize, m_effectiveBufferSize);
    while (!RateLimitIsFilled(blockSize)) {
        const auto range = operation.m_readAhead->NextRequest(blockSize);
        if (!range) return;
        SendFxpRead(*operation.m_remoteHandle, *range);
    }
}

void CkivSFTPCom::OnReadReply(TransferState& operation, const SftpReply& reply) {
    if (CloseIfAborted(operation)) return;
    ReadAhead& readAhead = *operation.m_readAhead;
    const uint64_t before = readAhead.Position();
    if (reply.IsEndOfFile()) {
        readAhead.OnEndOfFile();
    } else {
        const ByteView data = AsBytes(reply.body.ReadString());
        if (!reply.Is(SftpType::Data)) return FailAsInvalid(reply);
        const Error error = readAhead.OnData(reply.request.range, data, [&operation](ByteView block) {
            return WriteAll(operation.m_localFile,
                            operation.m_lineEndings ? operation.m_lineEndings->ToLocal(block) : block);
        });
        if (error != Error::None) return Fail(error);
    }

    const uint64_t position = readAhead.Position() - operation.m_remoteOffset;
    if (readAhead.Finished()) {
        if (readAhead.Contradicted()) return FailAsInvalid(reply);
        if (ReportProgress(operation, position)) SendFxpClose(operation);
        return;
    }
    const bool advanced = readAhead.Position() != before;
    if (advanced && position < operation.m_total && !ReportProgress(operation, position)) return;
    SendReads(operation);
}

void CkivSFTPCom::FinishDownload(TransferState& operation) {
    if (operation.m_tempFile) {
        const auto content = operation.m_tempFile->Load();
        if (!content) return Fail(Error::CannotReadLocalFile);
        m_listItem = FromAnsi(AsText(*content));
        return Finish({});
    }
    if (!m_preserveDates) return Finish({});
    if (operation.m_run) {
        // The listing has told us the dates already, if the server has any.
        const FileTimes listed = operation.m_run->Current().times;
        return listed.atime != 0 && listed.mtime != 0 ? FinishWithLocalTimes(operation, listed) : Finish({});
    }
    if (SetState(SettingDate) && operation.Running()) SendRequest(SftpRequestKind::Attributes, operation.m_remotePath);
}

void CkivSFTPCom::FinishWithLocalTimes(const TransferState& operation, FileTimes times) {
    if (!SetLocalFileTimes(operation.m_localPath, times)) return Fail(Error::CannotSetFileTime);
    Finish({});
}

}  // namespace kiv
