// The file methods of IkivSFTPCom. Each only reads its arguments; the work is in sftp/operations.
#include "automation/boundary.h"
#include "com/arguments.h"
#include "com/component.h"
#include "primitives/text.h"

namespace kiv {
namespace {

PathArguments Remote(const VARIANT& remote) {
    const auto path = PathArgument(remote);
    return {.remote = path ? std::optional(ToRemoteName(*path)) : std::nullopt};
}

PathArguments Paths(const VARIANT& local, const VARIANT& remote) {
    return {PathArgument(local), Remote(remote).remote};
}

uint64_t Position(LONG low, LONG high) {
    return MakeUInt64(static_cast<uint32_t>(low), static_cast<uint32_t>(high));
}

std::optional<uint64_t> SizeArgument(const VARIANT& sizeLo, const VARIANT& sizeHi) {
    const auto low = NumberArgument(sizeLo);
    if (!low) return std::nullopt;
    return Position(*low, NumberArgument(sizeHi).value_or(*low < 0 ? -1 : 0));
}

}  // namespace

STDMETHODIMP CkivSFTPCom::PutFile(VARIANT localFile, VARIANT remotePath) {
    return ComBoundary([&] { return PutFileImpl(Paths(localFile, remotePath), {}); });
}

STDMETHODIMP CkivSFTPCom::AppendFile(VARIANT localFile, VARIANT remotePath) {
    return ComBoundary([&] { return PutFileImpl(Paths(localFile, remotePath), {StartAt::End}); });
}

STDMETHODIMP CkivSFTPCom::PutFileAt(VARIANT localFile, VARIANT remotePath, LONG remotePosLo, LONG remotePosHi) {
    const UploadStart start{StartAt::Offset, Position(remotePosLo, remotePosHi)};
    return ComBoundary([&] { return PutFileImpl(Paths(localFile, remotePath), start); });
}

STDMETHODIMP CkivSFTPCom::PutData(BSTR data, VARIANT remoteFile) {
    return ComBoundary([&] { return PutDataImpl(data, Remote(remoteFile), {}); });
}

STDMETHODIMP CkivSFTPCom::AppendData(BSTR data, VARIANT remoteFile) {
    return ComBoundary([&] { return PutDataImpl(data, Remote(remoteFile), {StartAt::End}); });
}

STDMETHODIMP CkivSFTPCom::PutDataAt(BSTR data, VARIANT remoteFile, LONG remotePosLo, LONG remotePosHi) {
    const UploadStart start{StartAt::Offset, Position(remotePosLo, remotePosHi)};
    return ComBoundary([&] { return PutDataImpl(data, Remote(remoteFile), start); });
}

STDMETHODIMP CkivSFTPCom::GetFile(VARIANT localFile, VARIANT remoteFile) {
    return ComBoundary(
        [&] { return GetFileImpl(Paths(localFile, remoteFile), NewOperation(OperationKind::Download)); });
}

STDMETHODIMP CkivSFTPCom::GetFileAt(VARIANT localPath, VARIANT remoteFile, LONG remotePosLo, LONG remotePosHi,
                                    LONG size) {
    return ComBoundary([&] {
        if (size == 0) return RaiseError(Error::ZeroSize);
        const Operation operation = NewOperation(OperationKind::Download);
        operation->m_startAt = StartAt::Offset;
        operation->m_remoteOffset = Position(remotePosLo, remotePosHi);
        operation->m_totalCap = static_cast<uint32_t>(size);
        return GetFileImpl(Paths(localPath, remoteFile), operation);
    });
}

STDMETHODIMP CkivSFTPCom::GetData(VARIANT remoteFile) {
    return ComBoundary([&] { return GetDataImpl(Remote(remoteFile)); });
}

STDMETHODIMP CkivSFTPCom::MakeDir(VARIANT remotePath) {
    return ComBoundary([&] { return StartSimple(SftpRequestKind::MkDir, Remote(remotePath)); });
}

STDMETHODIMP CkivSFTPCom::RemoveDir(VARIANT remotePath) {
    return ComBoundary([&] { return StartSimple(SftpRequestKind::RmDir, Remote(remotePath)); });
}

STDMETHODIMP CkivSFTPCom::DeleteFile(VARIANT remotePath) {
    return ComBoundary([&] { return StartSimple(SftpRequestKind::Remove, Remote(remotePath)); });
}

STDMETHODIMP CkivSFTPCom::RealPath(VARIANT remotePath) {
    return ComBoundary([&] { return StartSimple(SftpRequestKind::RealPath, Remote(remotePath)); });
}

STDMETHODIMP CkivSFTPCom::Rename(BSTR newRemotePath, VARIANT oldRemotePath) {
    return ComBoundary([&] { return StartRename(ToRemoteName(PathOf(newRemotePath)), Remote(oldRemotePath)); });
}

STDMETHODIMP CkivSFTPCom::ListDir(VARIANT remotePath) {
    return ComBoundary([&] { return StartListing(ListingMode::LongLines, Remote(remotePath)); });
}

STDMETHODIMP CkivSFTPCom::ListNames(VARIANT remotePath) {
    return ComBoundary([&] { return StartListing(ListingMode::Names, Remote(remotePath)); });
}

STDMETHODIMP CkivSFTPCom::ListAttributes(VARIANT remotePath) {
    return ComBoundary([&] { return StartListing(ListingMode::Attributes, Remote(remotePath)); });
}

STDMETHODIMP CkivSFTPCom::GetAttributes(VARIANT remotePath, VARIANT_BOOL followSymLink) {
    return ComBoundary([&] { return StartGetAttributes(Remote(remotePath), followSymLink != VARIANT_FALSE); });
}

STDMETHODIMP CkivSFTPCom::SetAttributes(VARIANT remotePath, VARIANT size, VARIANT uid, VARIANT gid, VARIANT permissions,
                                        VARIANT accessTime, VARIANT modificationTime) {
    return SetAttributes64(remotePath, size, Variant::Missing().Get(), uid, gid, permissions, accessTime,
                           modificationTime);
}

STDMETHODIMP CkivSFTPCom::SetAttributes64(VARIANT remotePath, VARIANT sizeLo, VARIANT sizeHi, VARIANT uid, VARIANT gid,
                                          VARIANT permissions, VARIANT accessTime, VARIANT modificationTime) {
    return ComBoundary([&] {
        const AttributeChange change{.size = SizeArgument(sizeLo, sizeHi),
                                     .uid = NumberArgument(uid),
                                     .gid = NumberArgument(gid),
                                     .permissions = NumberArgument(permissions)};
        return StartSetAttributes(Remote(remotePath), change, DateArgument(accessTime), DateArgument(modificationTime));
    });
}

STDMETHODIMP CkivSFTPCom::GetFiles(VARIANT localPath, VARIANT remotePath, VARIANT maxLevel) {
    return ComBoundary([&] { return StartRun(LoopMode::GetFiles, Paths(localPath, remotePath), maxLevel); });
}

STDMETHODIMP CkivSFTPCom::PutFiles(VARIANT localPath, VARIANT remotePath, VARIANT maxLevel) {
    return ComBoundary([&] { return StartRun(LoopMode::PutFiles, Paths(localPath, remotePath), maxLevel); });
}

STDMETHODIMP CkivSFTPCom::DeleteFiles(VARIANT remotePath, VARIANT maxLevel) {
    return ComBoundary([&] { return StartRun(LoopMode::DeleteFiles, Remote(remotePath), maxLevel); });
}

STDMETHODIMP CkivSFTPCom::LoopFiles(VARIANT remotePath, VARIANT maxLevel) {
    return ComBoundary([&] { return StartRun(LoopMode::LoopFiles, Remote(remotePath), maxLevel); });
}

STDMETHODIMP CkivSFTPCom::RemoteOpen(BSTR remoteFile, RemotePermissions permission) {
    return ComBoundary([&] { return StartRawOpen(ToRemoteName(PathOf(remoteFile)), permission); });
}

STDMETHODIMP CkivSFTPCom::RemoteRead(LONG remotePosLo, LONG remotePosHi, LONG count, VARIANT type, VARIANT* result) {
    if (!result) return E_POINTER;
    VariantInit(result);
    return ComBoundary([&] {
        return StartRawRead(Position(remotePosLo, remotePosHi), count, NumberArgument(type).value_or(VT_BSTR), *result);
    });
}

STDMETHODIMP CkivSFTPCom::RemoteWrite(VARIANT data, LONG remotePosLo, LONG remotePosHi) {
    return ComBoundary([&] { return RemoteWriteImpl(data, Position(remotePosLo, remotePosHi)); });
}

STDMETHODIMP CkivSFTPCom::RemoteClose() {
    return ComBoundary([&] { return StartRawClose(); });
}

STDMETHODIMP CkivSFTPCom::ExtendedCmd(BSTR command, VARIANT data) {
    return ComBoundary([&] { return StartExtendedCmd(ToAnsi(PathOf(command)), data); });
}

STDMETHODIMP CkivSFTPCom::About() {
    return S_OK;
}

}  // namespace kiv
