// How a method waits for its own result when Blocking is set.
#include "com/component.h"
#include "com/event_deferral.h"
#include "com/message_pump.h"

namespace kiv {

bool CkivSFTPCom::PumpUntil(const std::function<bool()>& finished) {
    // A message may release the object and then have COM unload the libraries that are not in use.
    const kiv::ModuleLock running;
    const LifeGuard guard(m_lifetime);
    const std::function<bool()> stop = [&] { return !guard.Alive() || finished(); };
    {
        // The call may come from inside an event. Then the answer could be held back for that event's sake, or lie
        // unread behind the packet that raised it.
        const EventDeferral lifted(m_socket, false);
        if (m_socket) m_socket->ResumeInput();
        MessagePump pump;
        while (!stop()) pump.PumpMessagesOnce(stop);
    }
    return guard.Alive();
}

HRESULT CkivSFTPCom::WaitFor(const Outcome& outcome) {
    if (!m_blocking) return S_OK;
    if (!PumpUntil([&] { return outcome.has_value(); })) return ResultAfterRelease(outcome);
    return Succeeded(outcome) ? S_OK : RaiseError(ErrorOf(outcome));
}

HRESULT CkivSFTPCom::WaitForCompletion(const Outcome& outcome) {
    // A host that clears Blocking in an event gets the call back at the connection's next sign of life.
    while (m_blocking && !outcome) {
        m_waitFlag = false;
        if (!PumpUntil([&] { return outcome || m_waitFlag; })) return ResultAfterRelease(outcome);
    }
    if (!m_blocking || !outcome || Succeeded(outcome)) return S_OK;
    return outcome->error == Error::ServerError ? SetError(outcome->error, outcome->text) : RaiseError(outcome->error);
}

HRESULT CkivSFTPCom::ResultAfterRelease(const Outcome& outcome) {
    return Succeeded(outcome) ? S_OK : E_FAIL;
}

void CkivSFTPCom::OnSocketWritable() {
    m_waitFlag = true;
}

void CkivSFTPCom::OnSocketAccept() {
    m_waitFlag = true;
}

STDMETHODIMP CkivSFTPCom::Abort() {
    m_abort = true;
    return S_OK;
}

}  // namespace kiv
