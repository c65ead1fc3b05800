// Fires the component's events to every advised sink.
#pragma once

#include "automation/event_source.h"
#include "kivSFTP.h"

namespace kiv {

// A base for ComObject. Across each call the caller holds a reference on the object and keeps the arguments valid,
// whatever the sinks do.
class CProxy_IkivSFTPComEvents : public EventSource {
public:
    CProxy_IkivSFTPComEvents() : EventSource(__uuidof(_IkivSFTPComEvents)) {}

    void Fire_Connected(short errorCode, BSTR errorText);
    void Fire_Disconnected();
    void Fire_StateChange(StatesEnum oldState);
    void Fire_HostFingerprint(BSTR fingerprint, VARIANT_BOOL* accept);
    void Fire_Progress(LONG position, LONG total);
    void Fire_ListItems(BSTR fileInfo);
    void Fire_Done(short errorCode, BSTR errorText);
    void Fire_Attributes(LONG size, LONG uid, LONG gid, LONG permissions, DATE accessTime, DATE modificationTime);
    void Fire_CryptoInformation(BSTR protocol, BSTR remoteName, BSTR serverCipher, BSTR clientCipher, BSTR keys,
                                VARIANT_BOOL* accept);
    void Fire_Progress64(LONG positionLo, LONG positionHi, LONG totalLo, LONG totalHi);
    void Fire_Attributes64(LONG sizeLo, LONG sizeHi, LONG uid, LONG gid, LONG permissions, DATE accessTime,
                           DATE modificationTime);
    void Fire_AttributesData(ISftpItems* items);
    void Fire_LoginChallenge(BSTR challenge, BSTR* response);
    void Fire_LoopItem(BSTR* localFile, BSTR* remoteFile, DirItemTypes itemType, VARIANT_BOOL* skip);
    void Fire_LoopError(BSTR localFile, BSTR remoteFile, DirItemTypes itemType, LONG* errorCode, BSTR errorText);
    void Fire_RemoteData(const VARIANT& data);
    void Fire_ExtendedCmdReply(const VARIANT& data);
};

}  // namespace kiv
