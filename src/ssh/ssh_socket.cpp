#include "ssh/ssh_socket.h"

#include <utility>

#include "primitives/text.h"

namespace kiv {
namespace {

// Every read costs a notification and a send, whatever its size.
constexpr size_t kReadSize = 0x40000;

// Hosts see 16 bits of a code, so a reason that does not fit could pass for success or for another error.
Error DisconnectError(uint32_t reason) {
    constexpr auto kBase = static_cast<uint32_t>(Error::DisconnectBase);
    return static_cast<Error>(reason < UINT16_MAX - kBase ? kBase + reason : kBase);
}

}  // namespace

CSSHSocket::CSSHSocket(ConnectionOwner& owner) : m_transport(owner, Life(), SendBacklog()) {}

void CSSHSocket::SendSftpPacket(SftpPacket packet) {
    if (ClosePosted()) return;
    m_transport.settings.m_idleSeconds = 0;
    const Error error = m_channel.SendSftpPacket(std::move(packet));
    if (error != Error::None || m_transport.packet.SendFailed()) return PostClose(Error::OutOfMemory);
    SendSoon();
}

bool CSSHSocket::SendKeepAlive() {
    Packet& packet = m_transport.packet;
    // Under a low rate limit they would be made faster than they leave.
    if (m_phase != Phase::Ready || packet.Holding() || !SendBacklog().Empty()) return false;
    packet.BeginMessage(SshMessage::Ignore).WriteText("");
    packet.SendMessage();
    if (packet.SendFailed()) PostClose(Error::OutOfMemory);
    FlushOutput();
    return !ClosePosted() && SendBacklog().Empty();
}

void CSSHSocket::ResumeInput() {
    AllowNesting();
    if (HasInput()) PostRead();
}

bool CSSHSocket::HasInput() {
    return m_channel.Incoming().HasBytes() || !m_transport.packet.Input().Empty();
}

void CSSHSocket::OnConnect(Error error) {
    if (m_connected) return;
    if (error != Error::None) return Fail(error);
    m_connected = true;
    m_receivedOnce = false;
}

void CSSHSocket::OnSend(Error error) {
    // A proxy may already have read the server's line along with its own reply, and then no FD_READ announces it.
    if (error == Error::None && !m_receivedOnce) return OnReceive(Error::None);
    if (m_phase >= Phase::Ready) m_transport.owner.OnSocketWritable();
}

void CSSHSocket::OnAccept(Error /*error*/) {
    m_transport.owner.OnSocketAccept();
}

void CSSHSocket::OnClose(Error error) {
    m_transport.owner.OnSocketClose(error);
}

void CSSHSocket::OnTimer(unsigned id) {
    // A host that pumps messages inside an event may be waiting for input that is stuck behind that event.
    if (HasInput()) PostRead();
    m_transport.owner.OnSocketTimer(id);
}

void CSSHSocket::OnUserMessage() {
    m_transport.owner.OnSocketUserMessage();
}

void CSSHSocket::OnTraffic() {
    m_transport.settings.m_idleSeconds = 0;
}

void CSSHSocket::Fail(Error error) {
    m_phase = Phase::Ended;
    m_transport.owner.OnSocketConnect(error);
}

void CSSHSocket::OnReceive(Error error) {
    if (!m_connected) {
        const LifeGuard guard(Life());
        OnConnect(error);
        if (!guard.Alive()) return;
    }
    m_receivedOnce = true;

    Error failure = ReadSocket();
    if (failure == Error::None && m_phase == Phase::Identifying) failure = Identify();
    if (failure != Error::None) return Fail(failure);
    DispatchInput();
}

// One read is enough: Windows Sockets announces what is left.
Error CSSHSocket::ReadSocket() {
    Buffer& input = m_transport.packet.Input();
    uint8_t* room = input.Extend(kReadSize);
    if (room == nullptr) return Error::OutOfMemory;
    input.TrimEnd(kReadSize - Receive({room, kReadSize}));
    return Error::None;
}

Error CSSHSocket::Identify() {
    ServerIdentification& server = m_transport.server;
    const Error error = ReadIdentification(m_transport.packet.Input(), server);
    if (server.line.empty()) return error;

    m_transport.settings.m_remoteIdentification = FromAnsi(server.line);
    if (server.readDepth != 0) m_transport.settings.m_readDepth = server.readDepth;
    m_phase = Phase::ExchangingFirstKeys;
    Send(AsBytes(std::string(kClientIdentification) + "\r\n"));
    return Error::None;
}

bool CSSHSocket::Listening() const {
    if (m_phase == Phase::Identifying || m_phase == Phase::Ended) return false;
    return m_phase == Phase::Closing || !ClosePosted();
}

// The host may pump messages during any step and so run this loop again inside it. All progress is therefore kept
// in members, and each run carries on from wherever the last one stopped.
void CSSHSocket::DispatchInput() {
    const LifeGuard guard(Life());
    Packet& packet = m_transport.packet;
    while (Listening()) {
        Error error = Error::None;
        if (m_channel.Incoming().HasBytes()) {
            error = HandOverSftpPacket();
        } else {
            const SshMessage type = packet.ReadMessage();
            if (type == SshMessage::None) return;
            error = Dispatch(type, packet.Message());
        }
        if (!guard.Alive()) return;
        if (error != Error::None) return Fail(error);
        if (packet.SendFailed()) return PostClose(Error::OutOfMemory);
    }
}

// Until the keys are active anyone on the path can forge a message, and could ask for the password with it.
bool CSSHSocket::IsInTurn(SshMessage type) const {
    switch (type) {
        case SshMessage::ServiceAccept: return m_phase == Phase::AwaitingService || m_phase == Phase::Authenticating;
        case SshMessage::UserAuthBanner: return m_phase >= Phase::AwaitingService;
        case SshMessage::UserAuthFailure:
        case SshMessage::UserAuthSuccess:
        case SshMessage::UserAuthMethodReply:
        case SshMessage::UserAuthGssapiToken:
        case SshMessage::UserAuthGssapiErrorToken: return m_phase == Phase::Authenticating;
        case SshMessage::ChannelOpenConfirmation:
        case SshMessage::ChannelOpenFailure: return m_phase == Phase::OpeningChannel;
        case SshMessage::ChannelSuccess: return m_phase >= Phase::OpeningChannel;
        case SshMessage::ChannelWindowAdjust:
        case SshMessage::ChannelData:
        case SshMessage::ChannelClose:
        case SshMessage::ChannelRequest:
        case SshMessage::ChannelFailure: return m_phase >= Phase::StartingSftp;
        default: return true;
    }
}

Error CSSHSocket::Dispatch(SshMessage type, Buffer& message) {
    if (type == SshMessage::Disconnect) return OnDisconnect(message);
    if (m_phase == Phase::Closing) {
        // The close is on its way already, but nothing can be read past a broken packet.
        if (type == SshMessage::Broken) m_phase = Phase::Ended;
        return Error::None;
    }
    if (type == SshMessage::Broken || !IsInTurn(type)) return Error::ProtocolError;
    switch (type) {
        case SshMessage::KexInit: return m_keyExchange.OnKexInit(message);
        case SshMessage::KexDhReply: return m_keyExchange.OnKexDhReply(message);
        case SshMessage::NewKeys: return OnNewKeys();
        default: return type < SshMessage::ChannelOpen ? DispatchLogin(type, message) : DispatchChannel(type, message);
    }
}

Error CSSHSocket::OnDisconnect(Buffer& message) {
    const Error error = DisconnectError(message.ReadUint32());
    if (m_phase < Phase::StartingSftp) return error;

    m_phase = Phase::Ended;
    PostClose(Error::None);
    m_transport.owner.OnServerDisconnect(error);
    return Error::None;
}

Error CSSHSocket::OnNewKeys() {
    const Error error = m_keyExchange.OnNewKeys();
    // There is always an error when the host has destroyed the connection.
    if (error != Error::None || m_phase != Phase::ExchangingFirstKeys) return error;
    m_phase = Phase::AwaitingService;
    m_authentication.RequestService();
    return Error::None;
}

Error CSSHSocket::DispatchLogin(SshMessage type, Buffer& message) {
    switch (type) {
        case SshMessage::ServiceAccept: m_phase = Phase::Authenticating; return m_authentication.SendUserAuthRequest();
        case SshMessage::UserAuthFailure: return m_authentication.OnFailure(message);
        case SshMessage::UserAuthMethodReply: return m_authentication.OnMethodReply(message);
        case SshMessage::UserAuthGssapiToken:
        case SshMessage::UserAuthGssapiErrorToken: return m_authentication.OnGssapiToken(type, message);
        case SshMessage::UserAuthSuccess:
            m_phase = Phase::OpeningChannel;
            m_transport.packet.StartDelayedCompression();
            m_channel.Open();
            return Error::None;
        default: return Error::None;
    }
}

Error CSSHSocket::DispatchChannel(SshMessage type, Buffer& message) {
    switch (type) {
        case SshMessage::ChannelOpenConfirmation:
            m_phase = Phase::StartingSftp;
            return m_channel.OnOpenConfirmation(message);
        case SshMessage::ChannelOpenFailure: return Error::CannotOpenChannel;
        case SshMessage::ChannelSuccess:
            if (m_phase != Phase::OpeningChannel) return m_channel.OnSuccess();
            m_phase = Phase::StartingSftp;
            m_channel.RequestSubsystem();
            return Error::None;
        case SshMessage::ChannelFailure: return m_channel.OnFailure();
        case SshMessage::ChannelRequest: return m_channel.OnRequest(message);
        case SshMessage::ChannelWindowAdjust: return m_channel.OnWindowAdjust(message);
        case SshMessage::ChannelData: return OnChannelData(message);
        case SshMessage::ChannelExtendedData:
            return m_phase >= Phase::StartingSftp ? m_channel.OnExtendedData(message) : Error::None;
        case SshMessage::ChannelClose:
            m_phase = Phase::Closing;
            PostClose(m_channel.OnClose());
            return Error::None;
        default: return Error::None;
    }
}

Error CSSHSocket::OnChannelData(Buffer& message) {
    const size_t waiting = SendBacklog().Available();
    const Error error = m_channel.OnData(message);
    // That was a window adjustment. The server is about to stall for it, so it does not wait for the rest of the input.
    if (SendBacklog().Available() != waiting) FlushOutput();
    return error;
}

// The session counts as ready as soon as the version reply has begun; its rest may follow like any other packet.
Error CSSHSocket::HandOverSftpPacket() {
    SftpAssembler& incoming = m_channel.Incoming();
    if (!incoming.AssembleSftpPacket()) return Error::ProtocolError;
    const bool becomesReady = m_phase == Phase::StartingSftp && incoming.Started();
    if (becomesReady) m_phase = Phase::Ready;

    const LifeGuard guard(Life());
    if (std::optional<SftpPacket> packet = incoming.Take()) {
        m_transport.owner.OnSftpPacket(*packet);
        if (!guard.Alive()) return Error::None;
        incoming.Recycle(std::move(*packet));
    }
    if (becomesReady) CompleteConnect();
    return Error::None;
}

void CSSHSocket::CompleteConnect() {
    const LifeGuard guard(Life());
    m_transport.owner.OnSocketConnect(Error::None);
    if (guard.Alive()) m_transport.owner.OnSocketWritable();
}

}  // namespace kiv
