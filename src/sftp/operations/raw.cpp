// Direct access to one remote file, and extended commands.
#include <algorithm>

#include "com/arguments.h"
#include "com/component.h"
#include "primitives/text.h"

namespace kiv {
namespace {

// Opens, reads, writes and closes a single remote file, and sends extended commands. The handle in
// m_rawHandle outlasts the operation that uses it: reads and writes borrow it, while a close or an
// aborted read moves it into the operation, which then closes it. Each request goes through
// Launch, and the replies drive the following pieces until Finish.
constexpr int32_t kMaxRawRead = 65535;
constexpr size_t kRawWritesInFlight = 30;

// Translates each permission bit on its own, so PermRead with PermCreate gives kOpenRead |
// kOpenCreate. If none of the four bits is set, the file is opened for reading.
uint32_t OpenFlags(RemotePermissions permission) {
    const auto flag = [&](RemotePermissions bit, uint32_t value) { return (permission & bit) != 0 ? value : 0; };
    const uint32_t flags = flag(PermRead, kOpenRead) | flag(PermWrite, kOpenWrite) | flag(PermCreate, kOpenCreate) |
                           flag(PermTruncate, kOpenTruncate);
    return flags != 0 ? flags : kOpenRead;
}

}  // namespace

// A connection that isn't ready is reported first; NoRawFile is returned only when nothing else
// stands in the way.
Error CkivSFTPCom::RawReadiness() const {
    const Error error = Readiness();
    return error == Error::None && !m_rawHandle ? Error::NoRawFile : error;
}

HRESULT CkivSFTPCom::StartRawOpen(const std::string& path, RemotePermissions permission) {
    // Closing the old file waits and raises events, in which the host may release this object. The
    // guard must be asked before any member is touched again.
    const LifeGuard guard(m_lifetime);
    // More than once if the host opens another file in the Done of the close.
    while (m_rawHandle) {
        if (const HRESULT closed = StartRawClose(); FAILED(closed)) return closed;
        if (!guard.Alive()) return E_FAIL;
    }
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    m_abort = false;
    RestartClock();
    return Launch(NewOperation(OperationKind::RawOpen), AccessingRawFile,
                  [&] { SendFxpOpen(path, OpenFlags(permission)); });
}

HRESULT CkivSFTPCom::StartRawClose() {
    if (!m_rawHandle) return S_OK;
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    const Operation operation = NewOperation(OperationKind::RawClose);
    // The handle leaves m_rawHandle before the CLOSE goes out, so a read or write started from now
    // on gets NoRawFile, even if the server refuses the close.
    operation->m_remoteHandle = std::exchange(m_rawHandle, std::nullopt);
    return Launch(operation, AccessingRawFile, [&] { SendFxpClose(*operation); });
}

HRESULT CkivSFTPCom::StartRawRead(uint64_t offset, int32_t count, int32_t type, VARIANT& result) {
    if (const Error error = RawReadiness(); error != Error::None) return RaiseError(error);
    if (count == 0) return S_OK;
    const Operation operation = NewOperation(OperationKind::RawRead);
    operation->m_remoteOffset = offset;
    operation->m_rawWanted = static_cast<uint32_t>(count);
    // VT_ARRAY is a flag bit above the plain types, so the comparison also catches combinations
    // such as VT_ARRAY | VT_UI1 (0x2011).
    operation->m_rawAsBytes = type == VT_UI1 || type >= VT_ARRAY;
    const HRESULT status = Launch(operation, AccessingRawFile, [&] {
        // Only a blocking call collects the data for its result, which is text even when the
        // events deliver bytes. Otherwise the events are the only way the data reaches the host.
        operation->m_rawGathered = m_blocking;
        SendFxpRead(*m_rawHandle, {offset, static_cast<uint32_t>(std::min(count, kMaxRawRead))});
    });
    if (SUCCEEDED(status) && operation->m_rawGathered) {
        result = Variant::FromString(FromAnsi(AsText(operation->m_data))).Detach();
    }
    return status;
}

void CkivSFTPCom::OnRawReadReply(TransferState& operation, const SftpReply& reply) {
    // CloseIfAborted closes the handle held by the operation, so the raw handle is moved there
    // first. An aborted read therefore also closes the raw file.
    if (m_abort) operation.m_remoteHandle = std::exchange(m_rawHandle, std::nullopt);
    if (CloseIfAborted(operation)) return;
    // The end of the file arrives as a status, so a read may succeed with fewer bytes than were
    // asked for.
    if (reply.type == SftpType::Status) return Finish({});
    const std::string_view data = reply.body.ReadString();
    // A reply longer than its request is refused, which keeps the subtraction from m_rawWanted
    // below from going past zero.
    if (!reply.Is(SftpType::Data) || data.size() > reply.request.range.length) return FailAsInvalid(reply);
    // Asking again at the same offset could go on for ever, so a reply without data ends the read.
    if (data.empty()) return Finish({});

    if (operation.m_rawGathered) operation.m_data.insert(operation.m_data.end(), data.begin(), data.end());
    operation.m_remoteOffset += data.size();
    operation.m_rawWanted -= static_cast<uint32_t>(data.size());
    const Variant chunk =
        operation.m_rawAsBytes ? Variant::FromBytes(AsBytes(data)) : Variant::FromString(FromAnsi(data));
    if (!NotifyRemoteData(chunk) || !operation.Running()) return;
    if (operation.m_rawWanted == 0) return Finish({});
    // A read of 150000 bytes asks for 65535, 65535 and 18930 if each reply is full. After a short
    // reply the next request starts where the data really ended.
    SendFxpRead(*m_rawHandle, {operation.m_remoteOffset, std::min<uint32_t>(operation.m_rawWanted, kMaxRawRead)});
}

HRESULT CkivSFTPCom::RemoteWriteImpl(const VARIANT& data, uint64_t offset) {
    auto bytes = VariantToBytes(data);
    if (!bytes) return RaiseError(Error::UnknownVariantType);
    if (const Error error = RawReadiness(); error != Error::None) return RaiseError(error);
    // An empty write returns before Launch, which would otherwise clear the last error.
    m_lastError = Error::None;
    if (bytes->empty()) return S_OK;
    // The later pieces would wrap round to the beginning of the file.
    if (offset + bytes->size() < offset) return ReportFailure(E_INVALIDARG);
    const Operation operation = NewOperation(OperationKind::RawWrite);
    // The operation owns the bytes, because later blocks are sent after this call may have
    // returned.
    operation->m_data = std::move(*bytes);
    operation->m_remoteOffset = offset;
    return Launch(operation, AccessingRawFile, [&] { ContinueRawWrite(*operation); });
}

// Tops up the pipeline to kRawWritesInFlight blocks and keeps its place in m_localPosition, which
// counts bytes sent, not acknowledged. The write is finished only when nothing is left to send and
// no reply is due.
void CkivSFTPCom::ContinueRawWrite(TransferState& operation) {
    ByteView rest = ByteView(operation.m_data).subspan(static_cast<size_t>(operation.m_localPosition));
    if (rest.empty() && m_requests.Outstanding() == 0) return Finish({});
    while (!rest.empty() && m_requests.Outstanding() < kRawWritesInFlight) {
        const ByteView block = rest.first(std::min<size_t>(rest.size(), kMaxBlockSize));
        // m_remoteOffset stays at the start of the write, so adding the bytes already sent gives
        // the position of this block.
        SendFxpWrite(*m_rawHandle, operation.m_remoteOffset + operation.m_localPosition, block);
        operation.m_localPosition += block.size();
        rest = rest.subspan(block.size());
    }
}

HRESULT CkivSFTPCom::StartExtendedCmd(const std::string& command, const VARIANT& data) {
    constexpr size_t kHeaderSize = 13;  // length, type, id, and the length of the command
    Buffer serialised;
    if (!VariantToBuffer(data, serialised)) return RaiseError(Error::UnknownVariantType);
    // Checked before anything is sent: a 20-byte command with 100 bytes of data counts as 13 + 20
    // + 100 = 133.
    if (serialised.Refused() || kHeaderSize + command.size() + serialised.Available() >= Buffer::kMaxReservation) {
        return RaiseError(Error{ERROR_INSUFFICIENT_BUFFER});
    }
    if (const Error error = Readiness(); error != Error::None) return RaiseError(error);
    return Launch(NewOperation(OperationKind::Extended), Executing, [&] {
        SftpPacket request = BeginRequest(SftpRequestKind::Extended, command);
        // Appended without a length of its own, since the layout of this data is a matter for the
        // command.
        request.body.Append(serialised.View());
        m_socket->SendSftpPacket(std::move(request));
    });
}

void CkivSFTPCom::OnExtendedReply(TransferState& operation, const SftpReply& reply) {
    // A command may be answered by a bare status instead of data, and OnSimpleReply then decides
    // the outcome.
    if (!reply.Is(SftpType::ExtendedReply)) return OnSimpleReply(reply);
    if (NotifyExtendedCmdReply(Variant::FromBytes(reply.body.View())) && operation.Running()) Finish({});
}

}  // namespace kiv
