// Takes each reply to the handler of the request that it answers.
#include "com/component.h"
#include "primitives/text.h"

namespace kiv {
namespace {

// The failing statuses that a handler judges itself. Every other one ends the operation.
bool IsExpected(const TransferState& operation, const SftpReply& reply) {
    switch (reply.request.kind) {
        case SftpRequestKind::Stat:
        case SftpRequestKind::StatParent:
        case SftpRequestKind::TargetEntry: return operation.m_kind == OperationKind::Upload;
        case SftpRequestKind::Read: return operation.m_kind == OperationKind::Download || reply.IsEndOfFile();
        case SftpRequestKind::ReadDir: return reply.IsEndOfFile();
        default: return false;
    }
}

// Once an upload has failed, nothing that comes after changes what it reports. An aborted one still hears how its
// CLOSE went.
bool HasFailed(const TransferState& operation) {
    return operation.m_ending && operation.m_ending->error != Error::MethodAborted;
}

// An upload judges every reply to its WRITEs and to its cutting back itself, broken ones too.
bool IsJudgedByUpload(const TransferState& operation, SftpRequestKind kind) {
    if (operation.m_kind != OperationKind::Upload) return false;
    return kind == SftpRequestKind::Write || kind == SftpRequestKind::Truncate ||
           kind == SftpRequestKind::TruncatePath || HasFailed(operation);
}

// Extension data need not be text (a vendor-id is made of strings), and a host may read the lines as C strings.
std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::wstring DescribeVersion(Buffer& body) {
    std::string text = "sftp " + std::to_string(body.ReadUint32());
    while (!body.Empty()) {
        const auto name = UpToNul(body.ReadString());
        const auto data = UpToNul(body.ReadString());
        if (body.Overrun()) break;
        text.append("\r\n").append(name).append(" ").append(data);
    }
    return FromAnsi(text);
}

}  // namespace

void CkivSFTPCom::OnSftpPacket(SftpPacket& packet) {
    const ComPtr<IkivSFTPCom> self(this);
    m_idleSeconds = 0;
    const SftpType type{packet.type};
    if (type == SftpType::Version) {
        m_extensions = DescribeVersion(packet.body);
        return;
    }
    const Operation operation = m_transfer;
    if (m_requests.Outstanding() == 0) return;

    const uint32_t id = packet.body.ReadUint32();
    if (packet.body.Overrun()) return OnReplyWithoutId(*operation);
    const auto request = m_requests.Take(id);
    if (!request) return;

    const SftpStatus status{type == SftpType::Status ? packet.body.ReadUint32() : 0};
    const SftpReply reply{*request, type, status, packet.body};
    if (!IsJudgedByUpload(*operation, request->kind)) {
        if (packet.body.Overrun()) return FailAsInvalid(reply);
        if (status != SftpStatus::Ok && !IsExpected(*operation, reply)) return FailWithStatus(status);
    }
    Dispatch(*operation, reply);
}

// It answers no request that we could name. An upload that has blocks in flight, or is winding down, hears the rest
// out all the same: the server may still write those blocks, and only the replies tell where the file can be cut.
void CkivSFTPCom::OnReplyWithoutId(TransferState& operation) {
    const bool winding = operation.m_kind == OperationKind::Upload &&
                         (operation.m_remoteHandle || operation.m_ending || operation.m_aborted || m_abort);
    if (!winding) return Fail(Error::InvalidResponseId);
    if (!operation.m_ending) {
        operation.m_aborted = operation.m_aborted || m_abort;
        operation.m_ending = Failure(operation.m_aborted ? Error::MethodAborted : Error::InvalidResponseId);
    }
    ++operation.m_unnamedReplies;
    // It may have stood for the last reply that is due, which then never comes.
    const SftpRequestKind step = m_requests.OldestKind();
    if (!HeardOut(operation)) return;
    switch (step) {
        case SftpRequestKind::Write: return EndUpload(operation);
        case SftpRequestKind::Truncate:
        case SftpRequestKind::TruncatePath: return ContinueCutBack(operation, step, false);
        // Behind the CLOSE the file is as it stays, and before the OPEN's reply there is nothing to cut back.
        default: return Finish(*operation.m_ending);
    }
}

void CkivSFTPCom::Dispatch(TransferState& operation, const SftpReply& reply) {
    const OperationKind kind = operation.m_kind;
    switch (reply.request.kind) {
        case SftpRequestKind::Stat:
            return kind == OperationKind::Upload ? OnTargetStatReply(operation, reply) : OnStatReply(operation, reply);
        case SftpRequestKind::StatParent: return OnParentStatReply(operation, reply);
        case SftpRequestKind::TargetEntry: return OnTargetEntryReply(operation, reply);
        case SftpRequestKind::Open:
        case SftpRequestKind::OpenDir: return OnHandleReply(operation, reply);
        case SftpRequestKind::Write:
            if (kind == OperationKind::Upload) return OnWriteReply(operation, reply);
            if (!reply.IsOk()) return FailAsInvalid(reply);
            return ContinueRawWrite(operation);
        case SftpRequestKind::Read:
            return kind == OperationKind::Download ? OnReadReply(operation, reply) : OnRawReadReply(operation, reply);
        case SftpRequestKind::Close: return OnCloseReply(operation, reply);
        case SftpRequestKind::MkDir:
        case SftpRequestKind::RmDir:
        case SftpRequestKind::Rename:
        case SftpRequestKind::Remove: return OnSimpleReply(reply);
        case SftpRequestKind::SetStat:
            return kind == OperationKind::Upload ? OnRemoteTimesSet(reply) : OnSimpleReply(reply);
        case SftpRequestKind::Truncate:
        case SftpRequestKind::TruncatePath: return OnCutBack(operation, reply);
        case SftpRequestKind::Attributes:
        case SftpRequestKind::LinkAttributes: return OnAttrsReply(operation, reply);
        case SftpRequestKind::RealPath: return OnRealPathReply(operation, reply);
        case SftpRequestKind::ReadDir: return OnReadDirReply(operation, reply);
        case SftpRequestKind::Extended: return OnExtendedReply(operation, reply);
    }
}

void CkivSFTPCom::OnHandleReply(TransferState& operation, const SftpReply& reply) {
    const auto handle = reply.body.ReadString();
    if (!reply.Is(SftpType::Handle) || handle.size() > kMaxHandleLength) return FailAsInvalid(reply);
    if (operation.m_kind == OperationKind::RawOpen) {
        m_rawHandle = handle;
        return Finish({});
    }
    operation.m_remoteHandle = handle;
    if (operation.m_kind == OperationKind::Upload) return BeginWriting(operation);
    if (operation.m_kind == OperationKind::Download) return BeginReading(operation);
    BeginListing(operation);
}

void CkivSFTPCom::OnCloseReply(TransferState& operation, const SftpReply& reply) {
    if (HasFailed(operation)) return Finish(*operation.m_ending);
    if (!reply.IsOk()) return FailAsInvalid(reply);
    if (operation.m_aborted || m_abort) return Fail(Error::MethodAborted);
    if (operation.m_kind == OperationKind::Upload) return FinishUpload(operation);
    if (operation.m_kind == OperationKind::Download) return FinishDownload(operation);
    Finish({});
}

}  // namespace kiv
