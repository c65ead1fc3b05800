// Runs over a tree, one item at a time. A step starts at most one operation, whose end brings the next step; a step
// that starts none posts a message instead, so that the stack stays flat however many items are skipped or fail.
#include <tuple>

#include "com/arguments.h"
#include "com/component.h"
#include "primitives/text.h"
#include "sftp/paths.h"

namespace kiv {

using Stage = LoopFrame::Stage;

HRESULT CkivSFTPCom::StartRun(LoopMode mode, const PathArguments& paths, const VARIANT& maxLevel) {
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    const bool hasLocalSide = LoopFrame::HasLocalSide(mode);
    // Started between two items of another run, whose end leaves its folders as the working paths.
    const Run previous = m_loopFrame;
    const std::wstring& localPath =
        previous && LoopFrame::HasLocalSide(previous->Mode()) ? previous->m_localFolder : m_workLocalPath;
    const std::string& remotePath = previous ? previous->m_remoteFolder : m_workRemotePath;
    const Run run = std::make_shared<LoopFrame>(mode, IntegerArgument(maxLevel).value_or(LoopFrame::kDefaultMaxLevel),
                                                hasLocalSide ? paths.local.value_or(localPath) : L"",
                                                paths.remote.value_or(remotePath));
    const LoopEntry& base = run->Current();
    // An empty path would mean the host's current folder, or the login's home on the server.
    if (hasLocalSide && base.local.empty()) return RaiseError(Error::InvalidLocalPath);
    if (base.remote.empty()) return ReportFailure(E_INVALIDARG);

    // The new run takes the old one's place and its Done.
    if (previous) EndRun(*previous, Failure(Error::MethodAborted));
    m_loopFrame = run;
    m_lastError = Error::None;

    const LifeGuard guard(m_lifetime);
    // A base that fails is reported under its own names, not those of what an earlier run handled last.
    RememberItem(base);
    if (mode != LoopMode::PutFiles) {
        ListForRun(run, base.remote);
    } else if (run->CollectLocalDirectory()) {
        LoopStep(run, {});
    } else {
        LoopStep(run, Failure(Error::InvalidLocalPath));
    }
    return guard.Alive() ? WaitFor(run->m_outcome) : ResultAfterRelease(run->m_outcome);
}

void CkivSFTPCom::OnSocketUserMessage() {
    const Run run = m_loopFrame;
    if (!run) return;
    if (const auto result = std::exchange(run->m_postedStep, std::nullopt)) LoopStep(run, *result);
}

void CkivSFTPCom::PostStep(const Run& run, Error error) {
    run->m_postedStep = error == Error::None ? Result() : Failure(error);
    if (!m_socket->PostUserMessage()) FinishRun(*run, Failure(Error::OutOfMemory));
}

// An operation that refuses to start is an item that failed.
void CkivSFTPCom::Started(const Run& run, HRESULT status) {
    if (FAILED(status) && run->Running()) PostStep(run, Error{HRESULT_CODE(status)});
}

void CkivSFTPCom::FinishRun(LoopFrame& run, const Result& result) {
    EndRun(run, result);
    m_loopFrame.reset();
    std::ignore = NotifyDone(result);
}

// The items have moved the working paths along. A path that a later call leaves out must mean the run's folder.
void CkivSFTPCom::EndRun(LoopFrame& run, Result result) noexcept {
    run.m_outcome = std::move(result);
    if (LoopFrame::HasLocalSide(run.Mode())) m_workLocalPath = std::move(run.m_localFolder);
    m_workRemotePath = std::move(run.m_remoteFolder);
}

void CkivSFTPCom::LoopStep(const Run& run, Result result) {
    // For the steps that examine a link, a refusal by the server is an answer like any other.
    const bool answered = result.error == Error::None || (result.error == Error::ServerError && !run->m_listingOpened);
    if (run->m_stage != Stage::Item && answered) return ContinueLink(run, result.error == Error::None);

    if (result.error != Error::None) {
        if (!NotifyLoopError(result) || !run->Running()) return;
        if (result.error != Error::None) return FinishRun(*run, result);
        m_lastError = Error::None;
    }
    if (!run->Advance()) return FinishRun(*run, {});
    StartItem(run);
}

void CkivSFTPCom::RememberItem(const LoopEntry& entry) {
    m_loopLocalName = entry.local;
    m_loopRemoteName = FromRemoteName(entry.remote);
    m_loopItemType = static_cast<DirItemTypes>(entry.type);
}

void CkivSFTPCom::StartItem(const Run& run) {
    const LoopEntry& entry = run->Current();
    RememberItem(entry);
    // The host never sees such a name in LoopItem, where it might act on it.
    if (entry.refused) return PostStep(run, Error::InvalidLocalPath);
    if (entry.emptied) return Started(run, StartSimple(SftpRequestKind::RmDir, {.remote = entry.remote}, run));

    Bstr local(m_loopLocalName);
    Bstr remote(m_loopRemoteName);
    bool skip = false;
    if (!NotifyLoopItem(local, remote, skip) || !run->Running()) return;
    if (skip) return PostStep(run, Error::None);

    run->m_chosenLocal = PathOf(local.Get());
    run->m_chosenRemote = ToRemoteName(PathOf(remote.Get()));
    if (run->LocalPathIsTaken()) return PostStep(run, Error::InvalidLocalPath);

    switch (entry.type) {
        case ItemType::File: return StartFileItem(run);
        case ItemType::Directory: return StartFolderItem(run);
        case ItemType::Symlink: return StartLinkItem(run);
    }
}

void CkivSFTPCom::StartFileItem(const Run& run) {
    const PathArguments paths{run->m_chosenLocal, run->m_chosenRemote};
    switch (run->Mode()) {
        case LoopMode::LoopFiles: return PostStep(run, Error::None);
        case LoopMode::DeleteFiles:
            return Started(run, StartSimple(SftpRequestKind::Remove, {.remote = paths.remote}, run));
        case LoopMode::PutFiles: return Started(run, PutFileImpl(paths, {}, run));
        case LoopMode::GetFiles:
            // Looked up once for both: under Wine each look-up of a missing name reads its whole folder.
            const LocalKind kind = KindOf(run->m_chosenLocal);
            // A file would go inside a folder of its own name, unless the host sent it there.
            if (!run->LocalRenamed() && kind == LocalKind::Folder) return PostStep(run, Error::InvalidLocalPath);
            const std::wstring folder(SplitPath(run->Current().local).folder);
            if (!CreateLocalDirectoryTree(folder)) return PostStep(run, Error::InvalidLocalPath);
            const Operation operation = NewOperation(OperationKind::Download, run);
            operation->m_localKind = kind;
            return Started(run, GetFileImpl(paths, operation));
    }
}

void CkivSFTPCom::StartFolderItem(const Run& run) {
    if (run->Mode() == LoopMode::PutFiles) {
        if (run->MayEnter() && !run->CollectLocalDirectory()) return PostStep(run, Error::InvalidLocalPath);
        return Started(run, StartSimple(SftpRequestKind::MkDir, {.remote = run->m_chosenRemote}, run));
    }
    if (!run->MirrorFolder()) return PostStep(run, Error::InvalidLocalPath);
    if (run->Mode() == LoopMode::DeleteFiles) run->RemoveWhenEmptied();
    if (!run->MayEnter()) return PostStep(run, Error::None);
    ListForRun(run, run->m_chosenRemote);
}

// Only a listing tells a link to a folder from one to a file. Without MaxLevel to end a cycle, we first ask where
// the link is and where it leads.
void CkivSFTPCom::StartLinkItem(const Run& run) {
    if (!run->Unlimited()) {
        run->m_stage = Stage::Probe;
        return ListForRun(run, run->m_chosenRemote);
    }
    const std::string& link = run->m_chosenRemote;
    ResolveForRun(run, Stage::ResolveFolder, link.substr(0, link.rfind('/') + 1) + '.');
}

void CkivSFTPCom::ContinueLink(const Run& run, bool succeeded) {
    m_lastError = Error::None;
    const Stage stage = std::exchange(run->m_stage, Stage::Item);
    if (stage == Stage::ResolveFolder) {
        run->SetLinkFolder(run->m_resolved);
        return ResolveForRun(run, Stage::ResolveLink, run->m_chosenRemote);
    }
    if (stage == Stage::ResolveLink) {
        run->SetLinkTarget(run->m_resolved);
        if (run->HasTooManyLinks()) return PostStep(run, Error::InvalidLocalPath);
        run->m_stage = Stage::Probe;
        return ListForRun(run, run->m_chosenRemote);
    }
    if (!succeeded) run->RequeueAsFile();
    PostStep(run, succeeded && !run->MirrorFolder() ? Error::InvalidLocalPath : Error::None);
}

void CkivSFTPCom::ResolveForRun(const Run& run, Stage stage, const std::string& path) {
    run->m_stage = stage;
    run->m_resolved.clear();
    Started(run, StartSimple(SftpRequestKind::RealPath, {.remote = path}, run));
}

void CkivSFTPCom::ListForRun(const Run& run, const std::string& path) {
    Started(run, StartListing(ListingMode::Attributes, {.remote = path}, run));
}

}  // namespace kiv
