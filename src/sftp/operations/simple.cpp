// The operations that are one request and one answer.
#include <tuple>

#include "com/component.h"
#include "primitives/text.h"

namespace kiv {

// Runs the operations that need a single request: StartSimple and StartRename check readiness,
// settle the paths and send it through Launch. OnSimpleReply accepts only an OK status, while
// OnRealPathReply takes a path from the answer and gives it to the run or the host.
HRESULT CkivSFTPCom::StartSimple(SftpRequestKind kind, const PathArguments& paths, const Run& run) {
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    UsePaths(paths);
    if (m_workRemotePath.empty()) return ReportFailure(E_INVALIDARG);
    const Operation operation = NewOperation(OperationKind::Simple, run);
    return Launch(operation, Executing, [&] {
        if (kind == SftpRequestKind::RealPath) m_listItem.clear();
        // MKDIR needs an attributes field after the path, which SendRequest doesn't write.
        if (kind == SftpRequestKind::MkDir) return SendWithAttributes(kind, operation->m_remotePath, {});
        SendRequest(kind, operation->m_remotePath);
    });
}

HRESULT CkivSFTPCom::StartRename(const std::string& newPath, const PathArguments& paths) {
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    UsePaths(paths);
    const Operation operation = NewOperation(OperationKind::Simple);
    return Launch(operation, Executing, [&] {
        SftpPacket request = BeginRequest(SftpRequestKind::Rename, operation->m_remotePath);
        request.body.WriteText(newPath);
        m_socket->SendSftpPacket(std::move(request));
    });
}

void CkivSFTPCom::OnSimpleReply(const SftpReply& reply) {
    if (!reply.IsOk()) return FailAsInvalid(reply);
    Finish({});
}

void CkivSFTPCom::OnRealPathReply(TransferState& operation, const SftpReply& reply) {
    const bool named = reply.body.ReadUint32() != 0;
    // If the reply counts no names, the path that was asked about stands as the answer.
    const std::string_view path = named ? reply.body.ReadString() : operation.m_remotePath;
    if (!reply.Is(SftpType::Name)) return FailAsInvalid(reply);
    if (operation.m_run) {
        // A run needs the path to examine a link, so it is stored there without an event for the
        // host.
        operation.m_run->m_resolved = path;
        return Finish({});
    }
    // Finish would raise Done straight after the state change, but here the host must receive the
    // path in between.
    ReleaseOperation({});
    if (!SetState(Connected)) return;
    m_listItem = FromRemoteName(path);
    if (NotifyListItems(m_listItem)) std::ignore = NotifyDone({});
}

}  // namespace kiv
