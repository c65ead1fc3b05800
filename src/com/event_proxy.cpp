#include "com/event_proxy.h"

namespace kiv {
namespace {

enum EventId : DISPID {
    kConnected = 1,
    kDisconnected = 2,
    kStateChange = 3,
    kHostFingerprint = 4,
    kProgress = 5,
    kListItems = 6,
    kDone = 7,
    kAttributes = 8,
    kCryptoInformation = 9,
    kProgress64 = 10,
    kAttributes64 = 11,
    kAttributesData = 12,
    kLoginChallenge = 13,
    kLoopItem = 14,
    kLoopError = 15,
    kRemoteData = 16,
    kExtendedCmdReply = 17,
};

}  // namespace

void CProxy_IkivSFTPComEvents::Fire_Connected(short errorCode, BSTR errorText) {
    Fire(kConnected, errorCode, errorText);
}

void CProxy_IkivSFTPComEvents::Fire_Disconnected() {
    Fire(kDisconnected);
}

void CProxy_IkivSFTPComEvents::Fire_StateChange(StatesEnum oldState) {
    Fire(kStateChange, static_cast<LONG>(oldState));
}

void CProxy_IkivSFTPComEvents::Fire_HostFingerprint(BSTR fingerprint, VARIANT_BOOL* accept) {
    Fire(kHostFingerprint, fingerprint, accept);
}

void CProxy_IkivSFTPComEvents::Fire_Progress(LONG position, LONG total) {
    Fire(kProgress, position, total);
}

void CProxy_IkivSFTPComEvents::Fire_ListItems(BSTR fileInfo) {
    Fire(kListItems, fileInfo);
}

void CProxy_IkivSFTPComEvents::Fire_Done(short errorCode, BSTR errorText) {
    Fire(kDone, errorCode, errorText);
}

void CProxy_IkivSFTPComEvents::Fire_Attributes(LONG size, LONG uid, LONG gid, LONG permissions, DATE accessTime,
                                               DATE modificationTime) {
    Fire(kAttributes, size, uid, gid, permissions, accessTime, modificationTime);
}

void CProxy_IkivSFTPComEvents::Fire_CryptoInformation(BSTR protocol, BSTR remoteName, BSTR serverCipher,
                                                      BSTR clientCipher, BSTR keys, VARIANT_BOOL* accept) {
    Fire(kCryptoInformation, protocol, remoteName, serverCipher, clientCipher, keys, accept);
}

void CProxy_IkivSFTPComEvents::Fire_Progress64(LONG positionLo, LONG positionHi, LONG totalLo, LONG totalHi) {
    Fire(kProgress64, positionLo, positionHi, totalLo, totalHi);
}

void CProxy_IkivSFTPComEvents::Fire_Attributes64(LONG sizeLo, LONG sizeHi, LONG uid, LONG gid, LONG permissions,
                                                 DATE accessTime, DATE modificationTime) {
    Fire(kAttributes64, sizeLo, sizeHi, uid, gid, permissions, accessTime, modificationTime);
}

void CProxy_IkivSFTPComEvents::Fire_AttributesData(ISftpItems* items) {
    Fire(kAttributesData, items);
}

void CProxy_IkivSFTPComEvents::Fire_LoginChallenge(BSTR challenge, BSTR* response) {
    Fire(kLoginChallenge, challenge, response);
}

void CProxy_IkivSFTPComEvents::Fire_LoopItem(BSTR* localFile, BSTR* remoteFile, DirItemTypes itemType,
                                             VARIANT_BOOL* skip) {
    Fire(kLoopItem, localFile, remoteFile, static_cast<LONG>(itemType), skip);
}

void CProxy_IkivSFTPComEvents::Fire_LoopError(BSTR localFile, BSTR remoteFile, DirItemTypes itemType, LONG* errorCode,
                                              BSTR errorText) {
    Fire(kLoopError, localFile, remoteFile, static_cast<LONG>(itemType), errorCode, errorText);
}

void CProxy_IkivSFTPComEvents::Fire_RemoteData(const VARIANT& data) {
    Fire(kRemoteData, data);
}

void CProxy_IkivSFTPComEvents::Fire_ExtendedCmdReply(const VARIANT& data) {
    Fire(kExtendedCmdReply, data);
}

}  // namespace kiv
