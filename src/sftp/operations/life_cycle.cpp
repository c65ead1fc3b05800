// How every operation starts and ends.
#include <tuple>

#include "com/component.h"

namespace kiv {

Error CkivSFTPCom::Readiness() const {
    // After the server's DISCONNECT the connection lives on only until its close is handled.
    if (m_state < Connected || !m_socket || m_socket->Ended()) return Error::NotConnected;
    // Inside the HostFingerprint of a later key exchange, nothing can go out before the host has returned.
    if (m_blocking && m_socket->WaitsForHost()) return Error::Busy;
    return m_state == Connected ? Error::None : Error::Busy;
}

void CkivSFTPCom::UsePaths(const PathArguments& paths) {
    if (paths.local) m_workLocalPath = *paths.local;
    if (paths.remote) m_workRemotePath = *paths.remote;
}

CkivSFTPCom::Operation CkivSFTPCom::NewOperation(OperationKind kind, const Run& run) {
    return std::make_shared<TransferState>(kind, run);
}

HRESULT CkivSFTPCom::Launch(const Operation& operation, StatesEnum state, const std::function<void()>& sendFirst) {
    operation->m_remotePath = m_workRemotePath;
    m_transfer = operation;
    m_lastError = Error::None;
    if (!SetState(state)) return E_FAIL;
    if (operation->Running()) {
        try {
            sendFirst();
        } catch (...) {
            // No reply will come to end it.
            ReleaseOperation({Error::OutOfMemory});
            m_state = Connected;
            throw;
        }
        // The host may be calling from an event and go on to wait there, so the request can't wait for company.
        m_socket->FlushOutput();
    }
    if (operation->m_run) return S_OK;
    return state == AccessingRawFile ? WaitFor(operation->m_outcome) : WaitForCompletion(operation->m_outcome);
}

// The checks that every transfer starts with.
HRESULT CkivSFTPCom::PrepareTransfer(TransferState& operation, const PathArguments& paths, bool inMemory) {
    if (m_resume && operation.m_startAt != StartAt::Beginning) return RaiseError(Error::ResumeNotAllowed);
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    UsePaths(paths);
    m_abort = false;
    RestartClock();
    if (inMemory) operation.m_tempFile = std::make_unique<TemporaryFile>();
    operation.m_localPath = inMemory ? operation.m_tempFile->Path() : m_workLocalPath;
    if (operation.m_localPath.empty()) {
        return RaiseError(inMemory ? Error::CannotCreateTemporaryFile : Error::InvalidLocalPath);
    }
    return m_workRemotePath.empty() ? ReportFailure(E_INVALIDARG) : S_OK;
}

// What uploads and downloads do alike once their local path is settled.
HRESULT CkivSFTPCom::LaunchTransfer(const Operation& operation, StatesEnum state) {
    if (m_transferMode != Binary) operation->m_lineEndings.emplace();
    // Converted and unconverted offsets differ, so an AscII transfer can only start afresh.
    if (m_resume && m_transferMode == Binary) operation->m_startAt = StartAt::WhereItStopped;
    m_socket->SetRateLimit(m_maxTransferRate);
    return Launch(operation, state, [&] { SendRequest(SftpRequestKind::Stat, operation->m_remotePath); });
}

// Ends the operation without any event, so that the host may start the next in the first one that follows.
CkivSFTPCom::Operation CkivSFTPCom::ReleaseOperation(const Result& result) {
    Operation operation = std::move(m_transfer);
    if (operation->m_remoteHandle) SendFxpClose(*operation);
    m_requests.Forget();
    // An Abort is used up by the operation that it ends. One that came during another kind waits for the next reply
    // that can act on it, such as a raw read's.
    if (result.error == Error::MethodAborted) m_abort = false;
    m_lastError = result.error;
    operation->End(result);
    return operation;
}

void CkivSFTPCom::Finish(const Result& result) {
    const Operation operation = ReleaseOperation(result);
    if (!SetState(Connected)) return;
    if (!operation->m_run) {
        std::ignore = NotifyDone(result);
    } else if (operation->m_run->Running()) {
        LoopStep(operation->m_run, result);
    }
}

void CkivSFTPCom::Fail(Error error) {
    Finish(Failure(error));
}

Result CkivSFTPCom::StatusFailure(SftpStatus status) {
    m_serverErrorCode = static_cast<int16_t>(status);
    m_serverErrorText = StatusText(status);
    return {Error::ServerError, L"Server returned an error: " + m_serverErrorText};
}

Result CkivSFTPCom::InvalidReplyFailure(const SftpReply& reply) {
    switch (reply.request.kind) {
        case SftpRequestKind::StatParent: return Failure(Error::RemotePathNotWritable);
        case SftpRequestKind::SetStat: return Failure(Error::InvalidSetStatResponse);
        default:
            return {Error::InvalidResponse,
                    std::wstring(L"Server returned invalid response to FXP_") + RequestName(reply.request.kind)};
    }
}

void CkivSFTPCom::FailWithStatus(SftpStatus status) {
    Finish(StatusFailure(status));
}

void CkivSFTPCom::FailAsInvalid(const SftpReply& reply) {
    Finish(InvalidReplyFailure(reply));
}

// Returns whether the operation goes on.
bool CkivSFTPCom::ReportProgress(const TransferState& operation, uint64_t position) {
    return NotifyProgress(position, operation.m_total) && operation.Running();
}

// All that is in flight must pass the limit before an Abort or a failure is over, and a full pipeline can take hours.
bool CkivSFTPCom::RateLimitIsFilled(size_t blockSize) const {
    const size_t blocks = m_requests.Outstanding();
    return blocks > 1 && !m_socket->PassesInASecond(blocks * blockSize);
}

bool CkivSFTPCom::CloseIfAborted(TransferState& operation) {
    if (!m_abort) return false;
    operation.m_aborted = true;
    SendFxpClose(operation);
    return true;
}

}  // namespace kiv
