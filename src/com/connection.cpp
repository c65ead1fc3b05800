// Connect, Disconnect, and the ways in which a connection reports its end.
#include <tuple>

#include "automation/boundary.h"
#include "com/arguments.h"
#include "com/component.h"
#include "primitives/crypto_binding.h"

namespace kiv {
namespace {

constexpr int kIdleTimer = 1;

// The others end with the connection and raise no Done.
bool OwesDone(const TransferState& operation) {
    switch (operation.m_kind) {
        case OperationKind::Simple:
        case OperationKind::Upload:
        case OperationKind::Download:
        case OperationKind::Listing:
        case OperationKind::SetAttributes: return true;
        default: return false;
    }
}

}  // namespace

STDMETHODIMP CkivSFTPCom::Connect(VARIANT hostname, VARIANT port) {
    return ComBoundary([&] {
        const Error error = PrepareConnect(hostname, port);
        return error == Error::None ? StartConnection() : RaiseError(error);
    });
}

Error CkivSFTPCom::PrepareConnect(const VARIANT& hostname, const VARIANT& port) {
    if (!m_fipsPath.Empty() && !g_fipsMode) return Error::FipsLoadFailed;
    m_fingerprint = CComBSTR2();
    m_extensions.clear();
    m_abort = false;
    m_idleSeconds = 0;
    RestartClock();

    if (m_state != Disconnected) return Error::AlreadyConnected;
    if (m_encryption == Encryption::Des) return Error::SingleDes;
    if (!HasCredentials()) return Error::MissingCredentials;
    if (const auto name = StringOf(hostname)) m_hostname = ViewOf(*name);
    if (m_hostname.Empty()) return Error::MissingHostname;
    m_port = NumberArgument(port).value_or(m_port);
    if (m_useIPv6 && m_proxyType != ProxyType::None) return Error::IPv6WithProxy;
    return Error::None;
}

bool CkivSFTPCom::HasCredentials() const {
    if (m_authentication == Authentication::Gssapi) return true;
    const bool both = m_authentication == Authentication::Both;
    const bool needsPassword =
        both || m_authentication == Authentication::Password || m_authentication == Authentication::SecurId;
    const bool needsKey = both || m_authentication == Authentication::PublicKey;
    return !m_login.Empty() && !(needsPassword && m_password.Empty()) && !(needsKey && m_keyBytes.empty());
}

HRESULT CkivSFTPCom::StartConnection() {
    m_remoteIdentification = CComBSTR2();
    const auto attempt = std::make_shared<Outcome>();
    auto socket =
        std::make_shared<CProxySocket>(static_cast<ConnectionOwner&>(*this), static_cast<ProxySettings&>(*this));
    if (m_authentication == Authentication::Gssapi && !socket->SspiAcquireCredentials()) {
        return RaiseError(Error::GssapiUnavailable);
    }
    m_socket = std::move(socket);
    m_attempt = attempt;
    m_readDepth = kDefaultReadDepth;
    m_lastError = Error::None;
    m_serverErrorCode = 0;
    m_serverErrorText.clear();
    m_socket->SetRateLimit(m_maxTransferRate);
    m_socket->SetTimer(1, kIdleTimer);

    if (!SetState(Connecting)) return E_FAIL;
    if (!*attempt) {
        const Error error = m_socket->Connect(m_hostname.View(), m_port, m_useIPv6);
        if (error != Error::None) return CancelConnect(error);
    }
    if (!m_blocking) return S_OK;
    if (!PumpUntil([&] { return *attempt || m_abort; })) return ResultAfterRelease(*attempt);
    if (*attempt) return Succeeded(*attempt) ? S_OK : RaiseError(ErrorOf(*attempt));
    m_abort = false;
    return CancelConnect(Error::AbortedByUser);
}

HRESULT CkivSFTPCom::CancelConnect(Error error) {
    DropConnection(error);
    return SetState(Disconnected) ? RaiseError(error) : E_FAIL;
}

STDMETHODIMP CkivSFTPCom::Disconnect() {
    return ComBoundary([&] {
        if (m_socket) return CloseConnection(Error::None) ? S_OK : E_FAIL;
        // Inside the events of a connection that has failed. Those that are left will still be raised.
        m_state = Disconnected;
        return S_OK;
    });
}

void CkivSFTPCom::OnSocketConnect(Error error) {
    if (error != Error::None) {
        const Result failure = Failure(error);
        const Interrupted work = DropConnection(failure.error);
        // The host may have connected anew by now.
        if (NotifyConnected(failure) && ReportDisconnected(work) && !m_socket) std::ignore = SetState(Disconnected);
        return;
    }
    const ComPtr<IkivSFTPCom> self(this);
    *m_attempt = Result();
    const std::weak_ptr<CProxySocket> socket = m_socket;
    if (SetState(Connected) && !socket.expired()) std::ignore = NotifyConnected({});
}

void CkivSFTPCom::OnSocketClose(Error error) {
    std::ignore = CloseConnection(error);
}

// The connection stays while the host hears why, so that a Disconnect in that Done is one like any other, and a
// Connect there hears nothing more of the old connection.
void CkivSFTPCom::OnServerDisconnect(Error error) {
    const Result failure = Failure(error);
    const std::weak_ptr<CProxySocket> connection = m_socket;
    Interrupted work = EndWork(failure.error, failure.error);
    // The reason reaches the host in a Done even when nothing was running.
    if (!work.run) work.operation = true;
    if (!ReportInterrupted(work, failure)) return;
    // Its close is posted already. Handled now, it comes before a blocking method returns, as any other close would.
    // No reference may be held across it: the connection must be gone before StateChange and Disconnected, or a host
    // that pumps messages in them would be handed its posted close as well, and take it for that of the next one.
    if (IsCurrent(connection)) std::ignore = CloseConnection(Error::None);
}

// Whether that connection is still the one, neither let go of nor replaced. The reference taken to ask ends here.
bool CkivSFTPCom::IsCurrent(const std::weak_ptr<CProxySocket>& connection) const {
    return m_socket && connection.lock() == m_socket;
}

void CkivSFTPCom::OnSocketTimer(unsigned /*id*/) {
    ++m_idleSeconds;
    if (m_keepAlives > 0 && std::cmp_equal(m_idleSeconds, m_keepAlives) && m_socket->SendKeepAlive()) m_idleSeconds = 0;
    if (m_timeout == 0 || std::cmp_less(m_idleSeconds, m_timeout)) return;
    if (m_state == Connecting) return OnSocketConnect(Error::Timeout);
    OnSocketClose(Error::Timeout);
}

// Returns whether the object outlived the change of state.
bool CkivSFTPCom::CloseConnection(Error cause) {
    if (cause != Error::None) m_lastError = cause;
    const Interrupted work = DropConnection(cause);
    if (!SetState(Disconnected)) return false;
    std::ignore = ReportDisconnected(work);
    return true;
}

// Lets go of everything before any event is raised, so that the host may connect again in the first of them.
// Allocates nothing: the destructor comes here, and so does a connection that has run out of memory.
CkivSFTPCom::Interrupted CkivSFTPCom::DropConnection(Error cause, Error serversReason) noexcept {
    m_socket.reset();
    return EndWork(cause, serversReason);
}

// Ends what runs on the connection, and leaves the connection itself alone.
CkivSFTPCom::Interrupted CkivSFTPCom::EndWork(Error cause, Error serversReason) noexcept {
    m_requests.Forget();
    m_rawHandle.reset();
    if (m_attempt && !*m_attempt) *m_attempt = Result{cause != Error::None ? cause : Error::Unrecognized};

    const bool explained = serversReason != Error::None;
    const Error cutShort = explained ? serversReason : Error::DisconnectedWhileBusy;
    Interrupted work;
    if (const Run run = std::move(m_loopFrame)) {
        EndRun(*run, Result{cutShort});
        work.run = true;
    }
    if (const Operation operation = std::move(m_transfer)) {
        const bool reported = explained || OwesDone(*operation);
        operation->End({reported || cause == Error::None ? cutShort : cause});
        work.operation = reported && !operation->m_run;
    }
    return work;
}

bool CkivSFTPCom::ReportInterrupted(Interrupted work, const Result& result) {
    if (work.operation && !NotifyDone(result)) return false;
    // Without a connection there is no going on, whatever the host answers.
    Result answer = result;
    return !work.run || (NotifyLoopError(answer) && NotifyDone(result));
}

bool CkivSFTPCom::ReportDisconnected(Interrupted work) {
    return ReportInterrupted(work, Failure(Error::DisconnectedWhileBusy)) && NotifyDisconnected();
}

}  // namespace kiv
