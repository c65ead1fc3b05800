// The COM object that a host creates.
#pragma once

#include "proxy/proxy_socket.h"

#include <atomic>
#include <functional>
#include <memory>

#include "automation/com_object.h"
#include "automation/dual.h"
#include "automation/error_info.h"
#include "com/component_fields.h"
#include "com/event_proxy.h"
#include "sftp/loop_frame.h"
#include "sftp/pending_requests.h"
#include "sftp/transfer_state.h"

namespace kiv {

// The Language property, which all objects share.
extern std::atomic<uint32_t> g_language;

// In any event the host may release the object, disconnect, connect again, start the next operation or pump messages.
// So whatever ends is let go of before the first event tells of it, and a function that reaches the host either is
// the last thing its caller does or returns whether the object is still alive. An operation or a run that is still
// Running() vouches for both the object and the connection.
class CkivSFTPCom final
    : public ComObject<PlainCount, Dual<IkivSFTPCom>, ErrorInfoFor<IkivSFTPCom>, CProxy_IkivSFTPComEvents>,
      private ConnectionOwner,
      private ConnectionSettings,
      private ProxySettings,
      private SessionSettings,
      private TransferSettings,
      private LastResults,
      private TransferClock,
      private LoopItemFields {
public:
    CkivSFTPCom();

    STDMETHODIMP get_Authentication(AuthenticationsEnum* result) override;
    STDMETHODIMP put_Authentication(AuthenticationsEnum value) override;
    STDMETHODIMP get_Blocking(VARIANT_BOOL* result) override;
    // m_blocking is read late, after the change to Connecting has been told and the socket has
    // begun to connect. A host that sets this property inside that event therefore decides whether
    // the very same Connect waits.
    STDMETHODIMP put_Blocking(VARIANT_BOOL value) override;
    STDMETHODIMP get_BufferSize(LONG* result) override;
    STDMETHODIMP put_BufferSize(LONG value) override;
    STDMETHODIMP get_Compression(short* result) override;
    STDMETHODIMP put_Compression(short value) override;
    STDMETHODIMP get_Encryption(EncryptionsEnum* result) override;
    STDMETHODIMP put_Encryption(EncryptionsEnum value) override;
    STDMETHODIMP get_ErrorText(short errorNum, BSTR* result) override;
    STDMETHODIMP get_Extensions(BSTR* result) override;
    STDMETHODIMP get_Fingerprint(BSTR* result) override;
    STDMETHODIMP get_FIPS(BSTR* result) override;
    STDMETHODIMP put_FIPS(BSTR value) override;
    STDMETHODIMP get_Hostname(BSTR* result) override;
    // A name given to Connect overwrites this one and so also serves the next Connect without an
    // argument. The port works the same way, starting from 22.
    STDMETHODIMP put_Hostname(BSTR value) override;
    STDMETHODIMP put_ItemSkip(VARIANT_BOOL value) override;
    STDMETHODIMP get_KeepAlives(short* result) override;
    // With KeepAlives at 30 and Timeout at 120, the idle count returns to 0 at 30 once the
    // keep-alive is sent, and the timeout is not reached that way. The test is for equality: if
    // sending fails at 30, the count runs on to 120 and the connection ends. Zero sends none.
    STDMETHODIMP put_KeepAlives(short value) override;
    STDMETHODIMP get_Language(LanguageEnum* result) override;
    STDMETHODIMP put_Language(LanguageEnum value) override;
    STDMETHODIMP get_LastError(short* result) override;
    STDMETHODIMP get_ListItem(BSTR* result) override;
    STDMETHODIMP put_ListItem(BSTR value) override;
    STDMETHODIMP get_LocalPath(BSTR* result) override;
    STDMETHODIMP put_LocalPath(BSTR value) override;
    STDMETHODIMP get_Login(BSTR* result) override;
    STDMETHODIMP put_Login(BSTR value) override;
    STDMETHODIMP get_MaxTransferRate(LONG* result) override;
    STDMETHODIMP put_MaxTransferRate(LONG value) override;
    STDMETHODIMP get_MyHostname(BSTR* result) override;
    STDMETHODIMP put_MyHostname(BSTR value) override;
    STDMETHODIMP get_MyIP(BSTR* result) override;
    STDMETHODIMP put_MyIP(BSTR value) override;
    STDMETHODIMP get_Notification(IkivSFTPNotify** result) override;
    STDMETHODIMP putref_Notification(IkivSFTPNotify* value) override;
    STDMETHODIMP get_Password(BSTR* result) override;
    STDMETHODIMP put_Password(BSTR value) override;
    STDMETHODIMP get_Port(LONG* result) override;
    STDMETHODIMP put_Port(LONG value) override;
    STDMETHODIMP get_PreserveDates(VARIANT_BOOL* result) override;
    STDMETHODIMP put_PreserveDates(VARIANT_BOOL value) override;
    STDMETHODIMP get_PrivateKey(VARIANT* result) override;
    STDMETHODIMP put_PrivateKey(VARIANT value) override;
    STDMETHODIMP get_ProxyHostname(BSTR* result) override;
    STDMETHODIMP put_ProxyHostname(BSTR value) override;
    STDMETHODIMP get_ProxyLogin(BSTR* result) override;
    STDMETHODIMP put_ProxyLogin(BSTR value) override;
    STDMETHODIMP get_ProxyPassword(BSTR* result) override;
    STDMETHODIMP put_ProxyPassword(BSTR value) override;
    STDMETHODIMP get_ProxyPort(LONG* result) override;
    STDMETHODIMP put_ProxyPort(LONG value) override;
    STDMETHODIMP get_ProxyType(ProxyTypes* result) override;
    STDMETHODIMP put_ProxyType(ProxyTypes value) override;
    STDMETHODIMP get_RemoteIdentification(BSTR* result) override;
    STDMETHODIMP get_RemotePath(BSTR* result) override;
    STDMETHODIMP put_RemotePath(BSTR value) override;
    STDMETHODIMP get_Resume(VARIANT_BOOL* result) override;
    STDMETHODIMP put_Resume(VARIANT_BOOL value) override;
    // StartConnection clears the code, its text and LastError together, once an attempt has passed
    // its checks. After a Connect refused by PrepareConnect, the code and text of the previous
    // connection can still be read.
    STDMETHODIMP get_ServerErrorCode(short* result) override;
    STDMETHODIMP get_ServerErrorText(BSTR* result) override;
    STDMETHODIMP get_State(StatesEnum* result) override;
    STDMETHODIMP get_StateText(VARIANT state, BSTR* result) override;
    STDMETHODIMP get_Tag(VARIANT* result) override;
    STDMETHODIMP put_Tag(VARIANT value) override;
    STDMETHODIMP get_Timeout(short* result) override;
    STDMETHODIMP put_Timeout(short value) override;
    STDMETHODIMP get_Timezone(TimezonesEnum* result) override;
    STDMETHODIMP put_Timezone(TimezonesEnum value) override;
    STDMETHODIMP get_TransferMode(TransferModesEnum* result) override;
    STDMETHODIMP put_TransferMode(TransferModesEnum value) override;
    STDMETHODIMP get_TransferRate(LONG* result) override;
    // The clock's ticks come from GetTickCount, which wraps after about 49.7 days. A duration
    // across the wrap comes out right only as an unsigned 32-bit difference: from 4294967000 to
    // 200 is 496 ms.
    STDMETHODIMP get_TransferTime(LONG* result) override;
    STDMETHODIMP get_UseIPv6(VARIANT_BOOL* result) override;
    // The clash with a proxy is judged in PrepareConnect, which answers IPv6WithProxy, because it
    // depends on two properties that the host may set in either order.
    STDMETHODIMP put_UseIPv6(VARIANT_BOOL value) override;
    STDMETHODIMP get_Version(BSTR* result) override;
    STDMETHODIMP put_Version(BSTR value) override;

    // Without Blocking, S_OK means that the attempt has begun, not that it succeeded; the outcome
    // comes through NotifyConnected. With Blocking the call pumps messages until the attempt has
    // an outcome or is aborted, so events arrive while it is still on the stack.
    STDMETHODIMP Connect(VARIANT hostname, VARIANT port) override;
    // With a socket this is a full CloseConnection, and E_FAIL means that the object did not
    // outlive the change of state. Without one it raises no event and just sets the state, which
    // lets the host connect again from inside the remaining events.
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP PutFile(VARIANT localFile, VARIANT remotePath) override;
    STDMETHODIMP AppendFile(VARIANT localFile, VARIANT remotePath) override;
    STDMETHODIMP PutFileAt(VARIANT localFile, VARIANT remotePath, LONG remotePosLo, LONG remotePosHi) override;
    STDMETHODIMP PutData(BSTR data, VARIANT remoteFile) override;
    STDMETHODIMP AppendData(BSTR data, VARIANT remoteFile) override;
    STDMETHODIMP PutDataAt(BSTR data, VARIANT remoteFile, LONG remotePosLo, LONG remotePosHi) override;
    STDMETHODIMP GetFile(VARIANT localFile, VARIANT remoteFile) override;
    STDMETHODIMP GetFileAt(VARIANT localPath, VARIANT remoteFile, LONG remotePosLo, LONG remotePosHi,
                           LONG size) override;
    STDMETHODIMP GetData(VARIANT remoteFile) override;
    STDMETHODIMP MakeDir(VARIANT remotePath) override;
    STDMETHODIMP RemoveDir(VARIANT remotePath) override;
    // windows.h makes DeleteFile a macro for DeleteFileW or DeleteFileA. This declaration and the
    // one in the interface must both be seen with the macro or both without it, or override finds
    // nothing to override.
    STDMETHODIMP DeleteFile(VARIANT remotePath) override;
    STDMETHODIMP RealPath(VARIANT remotePath) override;
    STDMETHODIMP Rename(BSTR newRemotePath, VARIANT oldRemotePath) override;
    STDMETHODIMP ListDir(VARIANT remotePath) override;
    STDMETHODIMP ListNames(VARIANT remotePath) override;
    STDMETHODIMP ListAttributes(VARIANT remotePath) override;
    STDMETHODIMP GetAttributes(VARIANT remotePath, VARIANT_BOOL followSymLink) override;
    STDMETHODIMP SetAttributes(VARIANT remotePath, VARIANT size, VARIANT uid, VARIANT gid, VARIANT permissions,
                               VARIANT accessTime, VARIANT modificationTime) override;
    STDMETHODIMP SetAttributes64(VARIANT remotePath, VARIANT sizeLo, VARIANT sizeHi, VARIANT uid, VARIANT gid,
                                 VARIANT permissions, VARIANT accessTime, VARIANT modificationTime) override;
    STDMETHODIMP GetFiles(VARIANT localPath, VARIANT remotePath, VARIANT maxLevel) override;
    STDMETHODIMP PutFiles(VARIANT localPath, VARIANT remotePath, VARIANT maxLevel) override;
    STDMETHODIMP DeleteFiles(VARIANT remotePath, VARIANT maxLevel) override;
    STDMETHODIMP LoopFiles(VARIANT remotePath, VARIANT maxLevel) override;
    STDMETHODIMP RemoteOpen(BSTR remoteFile, RemotePermissions permission) override;
    STDMETHODIMP RemoteRead(LONG remotePosLo, LONG remotePosHi, LONG count, VARIANT type, VARIANT* result) override;
    STDMETHODIMP RemoteWrite(VARIANT data, LONG remotePosLo, LONG remotePosHi) override;
    STDMETHODIMP RemoteClose() override;
    STDMETHODIMP ExtendedCmd(BSTR command, VARIANT data) override;
    STDMETHODIMP About() override;

private:
    using Operation = std::shared_ptr<TransferState>;
    using Run = std::shared_ptr<LoopFrame>;

    // What the end of a connection has cut short, and the host has yet to hear of.
    struct Interrupted {
        // Stays false for an operation that belongs to a run, because the run reports for it. If
        // an upload inside a run is cut short, the host gets one LoopError and one Done, not a
        // second Done for the file.
        bool operation = false;
        // Costs the host two events, LoopError and then Done, and the second is raised only if the
        // object outlived the first.
        bool run = false;
    };

    // What becomes of the connection's notifications if the host pumps messages inside an event.
    enum class Traffic { Flows, HeldBack };

    // Private, so that code outside the class can neither delete the object directly nor put it on
    // the stack. It ends through its base, whose destructor is virtual.
    ~CkivSFTPCom() override;

    // component.cpp
    HRESULT SetError(Error error, std::wstring_view text);
    // Gives the HRESULT that a method returns to the host. It uses the object, so after SetState
    // or PumpUntil it may be called only if they returned true; otherwise the callers return
    // E_FAIL or ResultAfterRelease.
    HRESULT RaiseError(Error error);
    // Builds the Result that events carry. Callers take the error back out of it to end the work,
    // so that the host and whoever waits on an Outcome learn of the same error.
    static Result Failure(Error error);

    // events.cpp
    template <typename NotifyMethod, typename FireMethod, typename... Arguments>
    [[nodiscard]] bool Raise(Traffic traffic, NotifyMethod notify, FireMethod fire, Arguments... arguments);
    // True means that the object is alive, and says nothing of the connection: the host may have
    // disconnected in the event. OnSocketConnect therefore also checks a weak pointer to its
    // socket before it goes on to NotifyConnected.
    [[nodiscard]] bool SetState(StatesEnum state);
    // On success it follows the change to Connected. On failure it comes first, with the socket
    // already gone but the state still Connecting, and the state becomes Disconnected last, unless
    // the host has connected anew.
    [[nodiscard]] bool NotifyConnected(const Result& result);
    [[nodiscard]] bool NotifyDisconnected();
    [[nodiscard]] bool NotifyDone(const Result& result);
    // Gives two separate answers: the return value tells whether the caller may go on at all, and
    // accept holds the host's decision. Look at the return value first.
    [[nodiscard]] bool NotifyHostFingerprint(std::wstring_view fingerprint, bool& accept) override;
    [[nodiscard]] bool NotifyCryptoInformation(std::string_view serverToClientCipher,
                                               std::string_view clientToServerCipher, bool& accept) override;
    [[nodiscard]] bool NotifyLoginChallenge(std::wstring_view challenge, CComBSTR2& response) override;
    [[nodiscard]] bool NotifyProgress(uint64_t position, uint64_t total);
    [[nodiscard]] bool NotifyListItems(std::wstring_view text);
    [[nodiscard]] bool NotifyAttributes(const FileAttributes& file);
    [[nodiscard]] bool NotifyAttributesData(ISftpItems* items);
    [[nodiscard]] bool NotifyLoopItem(Bstr& local, Bstr& remote, bool& skip);
    // The result is passed by reference because the host's answer can change it. ReportInterrupted
    // hands in a copy, so that the Done that follows still carries the original error.
    [[nodiscard]] bool NotifyLoopError(Result& result);
    [[nodiscard]] bool NotifyRemoteData(const Variant& data);
    [[nodiscard]] bool NotifyExtendedCmdReply(const Variant& data);

    // waiting.cpp
    [[nodiscard]] bool PumpUntil(const std::function<bool()>& finished);
    HRESULT WaitFor(const Outcome& outcome);
    HRESULT WaitForCompletion(const Outcome& outcome);
    // Static because it is called when PumpUntil has returned false and no member may be read. The
    // Outcome is all that is left to derive the HRESULT from.
    static HRESULT ResultAfterRelease(const Outcome& outcome);
    void OnSocketWritable() override;
    void OnSocketAccept() override;

    // connection.cpp
    ConnectionSettings& Settings() override { return *this; }
    // Returns the first failure, so the order decides which error the host sees. Hostname and port
    // are stored before the last check: a Connect refused with IPv6WithProxy leaves its arguments
    // behind as the new values.
    [[nodiscard]] Error PrepareConnect(const VARIANT& hostname, const VARIANT& port);
    // Gssapi needs nothing here; the other methods need a login. Both needs the password and the
    // key: with a login and a password but no key bytes the answer is false, and Connect fails
    // with MissingCredentials.
    [[nodiscard]] bool HasCredentials() const;
    // The local share of the Outcome tells this attempt from a later one. If the host disconnects
    // while Connecting is being told, EndWork fills in the outcome and m_socket is null, so the
    // test of the outcome must precede the call on the socket. When waiting ends, an outcome wins
    // over an abort.
    HRESULT StartConnection();
    // For an attempt that ends inside Connect itself. The method's return value carries the error,
    // so NotifyConnected is not called.
    HRESULT CancelConnect(Error error);
    // The outcome is set before the first event, so that a host that disconnects in it cannot turn
    // a successful attempt into a failed one: EndWork fills in only an empty outcome. The local
    // ComPtr keeps the object alive through both events.
    void OnSocketConnect(Error error) override;
    void OnSocketClose(Error error) override;
    // Passes the reason to EndWork both as cause and as the server's reason, so interrupted work
    // ends with that error and not with DisconnectedWhileBusy. The CloseConnection that follows
    // has no cause and leaves m_lastError alone.
    void OnServerDisconnect(Error error) override;
    // Each tick adds one to the idle count. With Timeout at 120 the tick that makes it 120 ends
    // the connection; 0 turns the limit off. While Connecting, the timeout takes the path of a
    // failed connect, so that the host hears of it through NotifyConnected.
    void OnSocketTimer(unsigned id) override;
    // Takes a weak pointer because a shared one held by the caller would keep the old socket alive
    // after DropConnection. The test for null matters too: an expired pointer equals an empty
    // m_socket.
    [[nodiscard]] bool IsCurrent(const std::weak_ptr<CProxySocket>& connection) const;
    // The result covers the change of state only. What ReportDisconnected returns is dropped, so a
    // caller must not use the object afterwards, even after true.
    [[nodiscard]] bool CloseConnection(Error cause);
    // The caller must pass the returned value on to ReportInterrupted or ReportDisconnected, since
    // by then nothing in the object remembers what was cut short.
    Interrupted DropConnection(Error cause, Error serversReason = Error::None) noexcept;
    // Chooses the error by kind. On a timeout, an upload ends with DisconnectedWhileBusy and owes
    // a Done, while a kind that OwesDone does not list ends with Timeout and owes none. A server's
    // reason overrides both and makes a Done due for either, unless the operation belongs to a
    // run.
    Interrupted EndWork(Error cause, Error serversReason) noexcept;
    // Stops at the first event that the object does not outlive, and returns false then. With
    // nothing interrupted it raises nothing and returns true.
    [[nodiscard]] bool ReportInterrupted(Interrupted work, const Result& result);
    [[nodiscard]] bool ReportDisconnected(Interrupted work);

    // sftp/operations/life_cycle.cpp
    [[nodiscard]] Error Readiness() const;
    void UsePaths(const PathArguments& paths);
    // A null run marks an operation that the host started itself. EndWork relies on m_run to tell
    // the two apart when it decides who reports the end.
    static Operation NewOperation(OperationKind kind, const Run& run = nullptr);
    HRESULT Launch(const Operation& operation, StatesEnum state, const std::function<void()>& sendFirst);
    HRESULT PrepareTransfer(TransferState& operation, const PathArguments& paths, bool inMemory);
    HRESULT LaunchTransfer(const Operation& operation, StatesEnum state);
    [[nodiscard]] bool ReportProgress(const TransferState& operation, uint64_t position);
    [[nodiscard]] bool CloseIfAborted(TransferState& operation);
    [[nodiscard]] bool RateLimitIsFilled(size_t blockSize) const;
    Operation ReleaseOperation(const Result& result);
    void Finish(const Result& result);
    void Fail(Error error);
    Result StatusFailure(SftpStatus status);
    static Result InvalidReplyFailure(const SftpReply& reply);
    void FailWithStatus(SftpStatus status);
    void FailAsInvalid(const SftpReply& reply);

    // sftp/operations/requests.cpp
    SftpPacket BeginRequest(SftpRequestKind kind, std::string_view subject, FileRange range = {});
    void SendRequest(SftpRequestKind kind, std::string_view subject);
    void SendWithAttributes(SftpRequestKind kind, std::string_view path, const FileAttributes& attributes);
    void SendFxpOpen(std::string_view path, uint32_t flags);
    void SendFxpRead(std::string_view handle, FileRange range);
    uint32_t SendFxpWrite(std::string_view handle, uint64_t offset, ByteView data);
    void SendFxpClose(TransferState& operation);

    // sftp/operations/dispatch.cpp
    void OnSftpPacket(SftpPacket& packet) override;
    void OnReplyWithoutId(TransferState& operation);
    // The handlers borrow the operation and own no share of it. A Disconnect inside an event
    // empties m_transfer, so the reference stays good only while someone up the stack holds a
    // share.
    void Dispatch(TransferState& operation, const SftpReply& reply);
    void OnHandleReply(TransferState& operation, const SftpReply& reply);
    void OnCloseReply(TransferState& operation, const SftpReply& reply);

    // sftp/operations/simple.cpp
    HRESULT StartSimple(SftpRequestKind kind, const PathArguments& paths, const Run& run = nullptr);
    HRESULT StartRename(const std::string& newPath, const PathArguments& paths);
    void OnSimpleReply(const SftpReply& reply);
    void OnRealPathReply(TransferState& operation, const SftpReply& reply);

    // sftp/operations/upload.cpp
    HRESULT PutFileImpl(const PathArguments& paths, UploadStart start, const Run& run = nullptr);
    HRESULT PutDataImpl(BSTR data, const PathArguments& paths, UploadStart start);
    static Operation NewUpload(UploadStart start, const Run& run);
    HRESULT LaunchUpload(const Operation& operation);
    void OnTargetStatReply(TransferState& operation, const SftpReply& reply);
    void OnParentStatReply(TransferState& operation, const SftpReply& reply);
    void OnTargetEntryReply(const TransferState& operation, const SftpReply& reply);
    void OpenTarget(const TransferState& operation);
    void BeginWriting(TransferState& operation);
    [[nodiscard]] bool SendNextWrite(TransferState& operation);
    uint32_t NextWriteSize(uint64_t remaining);
    void OnWriteReply(TransferState& operation, const SftpReply& reply);
    void OnWriteAcknowledged(TransferState& operation);
    void EndUpload(TransferState& operation);
    [[nodiscard]] bool HeardOut(TransferState& operation);
    static FileAttributes CutBackTo(const TransferState& operation);
    void OnCutBack(TransferState& operation, const SftpReply& reply);
    void ContinueCutBack(TransferState& operation, SftpRequestKind step, bool done);
    void FinishUpload(TransferState& operation);
    void OnRemoteTimesSet(const SftpReply& reply);

    // sftp/operations/download.cpp
    HRESULT GetFileImpl(const PathArguments& paths, const Operation& operation);
    HRESULT GetDataImpl(const PathArguments& paths);
    void OnStatReply(TransferState& operation, const SftpReply& reply);
    void BeginReading(TransferState& operation);
    void SendReads(TransferState& operation);
    void OnReadReply(TransferState& operation, const SftpReply& reply);
    void FinishDownload(TransferState& operation);
    void FinishWithLocalTimes(const TransferState& operation, FileTimes times);

    // sftp/operations/listing.cpp
    HRESULT StartListing(ListingMode mode, const PathArguments& paths, const Run& run = nullptr);
    void BeginListing(TransferState& operation);
    void OnReadDirReply(TransferState& operation, const SftpReply& reply);

    // sftp/operations/attributes.cpp
    HRESULT StartGetAttributes(const PathArguments& paths, bool followLinks);
    // An empty optional stands for a time left out. No number could, because a DATE of 0 is a real
    // date, 30 December 1899.
    HRESULT StartSetAttributes(const PathArguments& paths, AttributeChange change, std::optional<DATE> accessed,
                               std::optional<DATE> modified);
    void OnAttrsReply(TransferState& operation, const SftpReply& reply);

    // sftp/operations/trees.cpp
    HRESULT StartRun(LoopMode mode, const PathArguments& paths, const VARIANT& maxLevel);
    void OnSocketUserMessage() override;
    void PostStep(const Run& run, Error error);
    void Started(const Run& run, HRESULT status);
    void FinishRun(LoopFrame& run, const Result& result);
    // Called from EndWork, where an exception would end the process. m_loopFrame is already empty
    // by then, and the frame lives through the caller's local share.
    void EndRun(LoopFrame& run, Result result) noexcept;
    // The reference is to the caller's pointer. If that were m_loopFrame itself, a Disconnect in
    // an event would turn it null in the middle of the step, since EndWork moves the member away.
    void LoopStep(const Run& run, Result result);
    void RememberItem(const LoopEntry& entry);
    void StartItem(const Run& run);
    void StartFileItem(const Run& run);
    void StartFolderItem(const Run& run);
    void StartLinkItem(const Run& run);
    void ContinueLink(const Run& run, bool succeeded);
    void ResolveForRun(const Run& run, LoopFrame::Stage stage, const std::string& path);
    void ListForRun(const Run& run, const std::string& path);

    // sftp/operations/raw.cpp
    [[nodiscard]] Error RawReadiness() const;
    HRESULT StartRawOpen(const std::string& path, RemotePermissions permission);
    HRESULT StartRawClose();
    HRESULT StartRawRead(uint64_t offset, int32_t count, int32_t type, VARIANT& result);
    void OnRawReadReply(TransferState& operation, const SftpReply& reply);
    HRESULT RemoteWriteImpl(const VARIANT& data, uint64_t offset);
    void ContinueRawWrite(TransferState& operation);
    HRESULT StartExtendedCmd(const std::string& command, const VARIANT& data);
    void OnExtendedReply(TransferState& operation, const SftpReply& reply);

    Lifetime m_lifetime;
    ComPtr<IkivSFTPNotify> m_notification;
    // PrepareConnect accepts nothing but Disconnected. While a failed attempt is being told, this
    // is still Connecting, so the host must call Disconnect before it can connect again there.
    StatesEnum m_state = Disconnected;
    // PrepareConnect clears it, and so does a blocking Connect that gives up because of it, before
    // it cancels with AbortedByUser. Otherwise the abort would carry over to later work.
    bool m_abort = false;
    bool m_waitFlag = false;

    // These last no longer than the connection. Its pointer is shared only so that it can be watched weakly.
    std::shared_ptr<CProxySocket> m_socket;
    // Shared with the Connect that waits on it, which may outlast this object or see a newer
    // attempt put in its place. It is empty inside until the attempt is decided.
    std::shared_ptr<Outcome> m_attempt;
    PendingRequests m_requests;
    // EndWork moves it to a local before ending it, so the member is already null when the host
    // hears of the end and may start the next operation.
    Operation m_transfer;
    Run m_loopFrame;
    // A handle means something only to the session that issued it, so EndWork drops it with the
    // other work.
    std::optional<std::string> m_rawHandle;
};

}  // namespace kiv
