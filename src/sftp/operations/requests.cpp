// Builds and sends the requests.
#include "com/component.h"

namespace kiv {

// Builds the SFTP requests and hands them to the socket. BeginRequest registers a new id and
// writes it with the subject, which is a path, a handle or a command; the senders then append the
// remaining fields in the order the protocol fixes. A request counts as outstanding from
// BeginRequest on, before it is sent.
SftpPacket CkivSFTPCom::BeginRequest(SftpRequestKind kind, std::string_view subject, FileRange range) {
    SftpPacket request = SftpPacket::Create(static_cast<uint8_t>(RequestType(kind)));
    request.body.WriteUint32(m_requests.Add(kind, range));
    request.body.WriteText(subject);
    return request;
}

void CkivSFTPCom::SendRequest(SftpRequestKind kind, std::string_view subject) {
    m_socket->SendSftpPacket(BeginRequest(kind, subject));
}

void CkivSFTPCom::SendFxpOpen(std::string_view path, uint32_t flags) {
    SftpPacket request = BeginRequest(SftpRequestKind::Open, path);
    request.body.WriteUint32(flags);
    // OPEN carries an attributes field even when there is nothing to set.
    WriteFxpAttrs(request.body, {});
    m_socket->SendSftpPacket(std::move(request));
}

void CkivSFTPCom::SendFxpRead(std::string_view handle, FileRange range) {
    SftpPacket request = BeginRequest(SftpRequestKind::Read, handle, range);
    request.body.WriteUint64(range.offset);
    request.body.WriteUint32(range.length);
    m_socket->SendSftpPacket(std::move(request));
}

uint32_t CkivSFTPCom::SendFxpWrite(std::string_view handle, uint64_t offset, ByteView data) {
    SftpPacket request = BeginRequest(SftpRequestKind::Write, handle);
    // Read while this WRITE is still the newest request; uploads use the id to match its reply to
    // the block.
    const uint32_t id = m_requests.NewestId();
    request.body.WriteUint64(offset);
    request.body.WriteString(data);
    m_socket->SendSftpPacket(std::move(request));
    return id;
}

void CkivSFTPCom::SendWithAttributes(SftpRequestKind kind, std::string_view path, const FileAttributes& attributes) {
    SftpPacket request = BeginRequest(kind, path);
    WriteFxpAttrs(request.body, attributes);
    m_socket->SendSftpPacket(std::move(request));
}

// From here on only the reply to the CLOSE matters.
void CkivSFTPCom::SendFxpClose(TransferState& operation) {
    // Must come before the CLOSE is registered, or its own reply would be forgotten too.
    m_requests.Forget();
    operation.m_localFile.Reset();
    SendRequest(SftpRequestKind::Close, std::exchange(operation.m_remoteHandle, std::nullopt).value_or(""));
}

}  // namespace kiv
