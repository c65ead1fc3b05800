// Construction, destruction and error reporting.
#include "com/component.h"

#include "com/error_table.h"
#include "primitives/random.h"
#include "primitives/text.h"

namespace kiv {

std::atomic<uint32_t> g_language;

// Ids need only differ between objects; nothing secret rests on them.
CkivSFTPCom::CkivSFTPCom() : m_requests(PseudoRandom(CurrentCryptoBinding()).value_or(0)) {
    g_language = GetUserDefaultLCID();
    const auto local = CkivWinSocket::LookUpLocalHost();
    m_myHostname = FromAnsi(local.name);
    m_myIP = FromAnsi(local.address);
}

CkivSFTPCom::~CkivSFTPCom() {
    m_lifetime.End();
    // Frames further up the stack may be waiting for what is ended here. No event is raised.
    DropConnection(Error::None);
    m_state = Disconnected;
    // Releasing these runs the host's code, which must still find whole fields.
    m_notification.Reset();
    m_tag = {};
}

HRESULT CkivSFTPCom::SetError(Error error, std::wstring_view text) {
    constexpr uint32_t kControlFailure = 0x800A0000;
    m_lastError = error;
    return ReportFailure(static_cast<HRESULT>(kControlFailure | static_cast<uint32_t>(error)), __uuidof(kivSFTPCom),
                         text);
}

HRESULT CkivSFTPCom::RaiseError(Error error) {
    return SetError(error, DescribeError(error));
}

Result CkivSFTPCom::Failure(Error error) {
    const char* text = FindErrorText(error);
    // Events carry a code in 16 bits, and LastError keeps it as they gave it.
    return {Error{static_cast<int16_t>(error)}, text ? FromAnsi(text) : L""};
}

}  // namespace kiv
