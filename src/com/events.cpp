// The state and the events. Each event gets copies of its texts, since the host may change the originals inside it.
#include "com/component.h"
#include "com/event_deferral.h"
#include "primitives/text.h"

namespace kiv {
namespace {

using Events = CProxy_IkivSFTPComEvents;

LONG Low(uint64_t value) {
    return static_cast<LONG>(LowDword(value));
}

LONG High(uint64_t value) {
    return static_cast<LONG>(HighDword(value));
}

}  // namespace

template <typename NotifyMethod, typename FireMethod, typename... Arguments>
bool CkivSFTPCom::Raise(Traffic traffic, NotifyMethod notify, FireMethod fire, Arguments... arguments) {
    const LifeGuard guard(m_lifetime);
    const std::weak_ptr<CProxySocket> connection = m_socket;
    try {
        const ComPtr<IkivSFTPCom> self(this);
        const EventDeferral deferral(traffic == Traffic::HeldBack ? m_socket : nullptr, true);
        if (const ComPtr<IkivSFTPNotify> notification = m_notification) {
            (notification.Get()->*notify)(self.Get(), arguments...);
        } else {
            (this->*fire)(arguments...);
        }
    } catch (...) {
        // The host has not heard or not answered, so nothing may go on. Every caller copes with a Disconnect here.
        // A connection that the host has made in the event since is none of this.
        if (guard.Alive() && IsCurrent(connection)) OnSocketClose(Error::OutOfMemory);
    }
    return guard.Alive();
}

bool CkivSFTPCom::SetState(StatesEnum state) {
    const StatesEnum old = std::exchange(m_state, state);
    return old == state || Raise(Traffic::Flows, &IkivSFTPNotify::StateChange, &Events::Fire_StateChange, old);
}

bool CkivSFTPCom::NotifyConnected(const Result& result) {
    if (result.error != Error::None) m_lastError = result.error;
    return Raise(Traffic::HeldBack, &IkivSFTPNotify::Connected, &Events::Fire_Connected,
                 static_cast<short>(result.error), Bstr(result.text).Get());
}

bool CkivSFTPCom::NotifyDisconnected() {
    return Raise(Traffic::HeldBack, &IkivSFTPNotify::Disconnected, &Events::Fire_Disconnected);
}

bool CkivSFTPCom::NotifyDone(const Result& result) {
    m_lastError = result.error;
    return Raise(Traffic::Flows, &IkivSFTPNotify::Done, &Events::Fire_Done, static_cast<short>(result.error),
                 Bstr(result.text).Get());
}

bool CkivSFTPCom::NotifyHostFingerprint(std::wstring_view fingerprint, bool& accept) {
    VARIANT_BOOL answer = ToVariantBool(accept);
    const bool alive = Raise(Traffic::HeldBack, &IkivSFTPNotify::HostFingerprint, &Events::Fire_HostFingerprint,
                             Bstr(fingerprint).Get(), &answer);
    accept = answer != VARIANT_FALSE;
    return alive;
}

bool CkivSFTPCom::NotifyCryptoInformation(std::string_view serverToClientCipher, std::string_view clientToServerCipher,
                                          bool& accept) {
    VARIANT_BOOL answer = ToVariantBool(accept);
    const bool alive = Raise(Traffic::HeldBack, &IkivSFTPNotify::CryptoInformation, &Events::Fire_CryptoInformation,
                             Bstr(L"SSH2").Get(), Bstr(m_remoteIdentification.View()).Get(),
                             Bstr(FromAnsi(serverToClientCipher)).Get(), Bstr(FromAnsi(clientToServerCipher)).Get(),
                             Bstr(m_hostKeyType.View()).Get(), &answer);
    accept = answer != VARIANT_FALSE;
    return alive;
}

bool CkivSFTPCom::NotifyLoginChallenge(std::wstring_view challenge, CComBSTR2& response) {
    return Raise(Traffic::HeldBack, &IkivSFTPNotify::LoginChallenge, &Events::Fire_LoginChallenge,
                 Bstr(challenge).Get(), response.Address());
}

bool CkivSFTPCom::NotifyProgress(uint64_t position, uint64_t total) {
    m_transferredBytes = position;
    m_lastProgressTick = GetTickCount();
    if (High(total) == 0) {
        return Raise(Traffic::Flows, &IkivSFTPNotify::Progress, &Events::Fire_Progress, Low(position), Low(total));
    }
    return Raise(Traffic::Flows, &IkivSFTPNotify::Progress64, &Events::Fire_Progress64, Low(position), High(position),
                 Low(total), High(total));
}

bool CkivSFTPCom::NotifyListItems(std::wstring_view text) {
    return Raise(Traffic::Flows, &IkivSFTPNotify::ListItems, &Events::Fire_ListItems, Bstr(text).Get());
}

bool CkivSFTPCom::NotifyAttributes(const FileAttributes& file) {
    const DATE accessed = UnixTimeToDate(file.atime, m_timezone);
    const DATE modified = UnixTimeToDate(file.mtime, m_timezone);
    if (High(file.size) == 0) {
        return Raise(Traffic::Flows, &IkivSFTPNotify::Attributes, &Events::Fire_Attributes, Low(file.size),
                     Low(file.uid), Low(file.gid), Low(file.permissions), accessed, modified);
    }
    return Raise(Traffic::Flows, &IkivSFTPNotify::Attributes64, &Events::Fire_Attributes64, Low(file.size),
                 High(file.size), Low(file.uid), Low(file.gid), Low(file.permissions), accessed, modified);
}

bool CkivSFTPCom::NotifyAttributesData(ISftpItems* items) {
    return Raise(Traffic::HeldBack, &IkivSFTPNotify::AttributesData, &Events::Fire_AttributesData, items);
}

bool CkivSFTPCom::NotifyLoopItem(Bstr& local, Bstr& remote, bool& skip) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    // Owned by this frame, so that ItemSkip finds the innermost event and nothing once that has ended.
    const auto itemSkip = std::make_shared<bool>(false);
    const auto outer = std::exchange(m_itemSkip, itemSkip);
    if (!Raise(Traffic::HeldBack, &IkivSFTPNotify::LoopItem, &Events::Fire_LoopItem, local.Address(), remote.Address(),
               m_loopItemType, &answer)) {
        return false;
    }
    m_itemSkip = outer;
    skip = *itemSkip || answer != VARIANT_FALSE;
    return true;
}

bool CkivSFTPCom::NotifyLoopError(Result& result) {
    m_lastError = result.error;
    auto code = static_cast<LONG>(result.error);
    const bool alive =
        Raise(Traffic::HeldBack, &IkivSFTPNotify::LoopError, &Events::Fire_LoopError, Bstr(m_loopLocalName).Get(),
              Bstr(m_loopRemoteName).Get(), m_loopItemType, &code, Bstr(result.text).Get());
    // Done has only 16 bits, in which a code such as 65536 would pass for success.
    if (code == 0 || static_cast<short>(code) != 0) result.error = Error{static_cast<short>(code)};
    return alive;
}

bool CkivSFTPCom::NotifyRemoteData(const Variant& data) {
    return Raise(Traffic::HeldBack, &IkivSFTPNotify::RemoteData, &Events::Fire_RemoteData, data.Get());
}

bool CkivSFTPCom::NotifyExtendedCmdReply(const Variant& data) {
    return Raise(Traffic::HeldBack, &IkivSFTPNotify::ExtendedCmdReply, &Events::Fire_ExtendedCmdReply, data.Get());
}

}  // namespace kiv
