// The property values of the component, in groups. Those of the connection and the proxy live with their layers.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "automation/variant.h"
#include "kivSFTP.h"
#include "primitives/com_bstr2.h"
#include "primitives/error.h"
#include "sftp/time_conversion.h"

namespace kiv {

struct SessionSettings {
    CComBSTR2 m_myIP;
    CComBSTR2 m_fipsPath;
    int32_t m_port = 22;
    int16_t m_timeout = 120;
    int16_t m_keepAlives = 0;
    bool m_useIPv6 = false;
    bool m_keyIsText = true;
    bool m_blocking = false;
    Variant m_tag;
};

struct TransferSettings {
    // What a method uses when its argument is left out: the property, or the argument of an earlier method.
    std::wstring m_workLocalPath;
    std::string m_workRemotePath;
    CComBSTR2 m_remotePath;
    int32_t m_maxTransferRate = 0;
    int32_t m_bufferSize = 0;  // 0: automatic
    TransferModesEnum m_transferMode = Binary;
    Timezone m_timezone = Timezone::Local;
    bool m_resume = false;
    bool m_preserveDates = false;
};

// What the host reads after an operation.
struct LastResults {
    Error m_lastError = Error::None;
    int16_t m_serverErrorCode = 0;
    std::wstring m_serverErrorText;
    std::wstring m_extensions;
    std::wstring m_listItem;
};

// The source of TransferTime and TransferRate.
struct TransferClock {
    void RestartClock() {
        m_startTick = m_lastProgressTick = GetTickCount();
        m_transferredBytes = 0;
    }

    uint32_t m_startTick = 0;
    uint32_t m_lastProgressTick = 0;
    uint64_t m_transferredBytes = 0;
};

// The item of a run that LoopError would name.
struct LoopItemFields {
    std::wstring m_loopLocalName;
    std::wstring m_loopRemoteName;
    DirItemTypes m_loopItemType = typeDirectory;
    std::weak_ptr<bool> m_itemSkip;  // only while LoopItem is being raised
};

}  // namespace kiv
