// The properties of IkivSFTPCom.
#include <algorithm>
#include <array>
#include <limits>

#include "automation/boundary.h"
#include "com/arguments.h"
#include "com/component.h"
#include "com/private_key_value.h"
#include "com/version.h"
#include "primitives/crypto_binding.h"
#include "primitives/text.h"

namespace kiv {
namespace {

constexpr uint32_t kMillisecondsPerSecond = 1000;

// Text goes out as a new BSTR that the caller must free. Empty text goes out as a null pointer,
// which COM reads as an empty string, so nothing is allocated for it.
HRESULT Get(BSTR* result, std::wstring_view text) {
    return ReturnValue(result, [&] { return text.empty() ? nullptr : Bstr(text).Detach(); });
}

HRESULT Get(BSTR* result, const CComBSTR2& text) {
    return Get(result, text.View());
}

HRESULT Get(VARIANT_BOOL* result, bool value) {
    return ReturnValue(result, [&] { return ToVariantBool(value); });
}

// The cast is not checked, so a value must already fit the property's type. get_TransferRate caps
// its number for this reason.
template <typename Result, typename Number>
HRESULT GetNumber(Result* result, Number value) {
    return ReturnValue(result, [&] { return static_cast<Result>(value); });
}

// Copying the text may run out of memory, and no C++ exception may cross into a COM host, so the
// assignment runs inside ComBoundary.
template <typename Text>
HRESULT PutText(Text& field, BSTR value) {
    return ComBoundary([&] {
        field = ViewOf(value);
        return S_OK;
    });
}

// Has no ComBoundary of its own, so a caller whose assignment can throw must supply one, as
// put_LocalPath does. Where the field is a bool, any nonzero VARIANT_BOOL becomes true, be it -1
// or 1.
template <typename Field, typename Number>
HRESULT Put(Field& field, Number value) {
    field = static_cast<Field>(value);
    return S_OK;
}

// The order of the texts is the numbering of the states, from 0 for the first to 8 for the last.
std::wstring_view TextOfState(int32_t state) {
    static constexpr std::array kTexts{
        L"Disconnected from server",    L"Connecting to server",       L"Sending authentication data",
        L"Connected to server - idle",  L"Receiving data from server", L"Sending data to server",
        L"Executing command on server", L"Accessing raw remote file",  L"Setting file date/time",
    };
    // A negative state becomes a huge index, so one comparison rejects both ends: -1 and 9 both
    // give the unknown text.
    const auto index = static_cast<size_t>(state);
    return index < kTexts.size() ? kTexts[index] : L"Unknown state";
}

}  // namespace

// clang-format off
STDMETHODIMP CkivSFTPCom::get_Authentication(AuthenticationsEnum* result) { return GetNumber(result, m_authentication); }
STDMETHODIMP CkivSFTPCom::get_Blocking(VARIANT_BOOL* result) { return Get(result, m_blocking); }
STDMETHODIMP CkivSFTPCom::get_BufferSize(LONG* result) { return GetNumber(result, m_bufferSize); }
STDMETHODIMP CkivSFTPCom::get_Compression(short* result) { return GetNumber(result, m_compression); }
STDMETHODIMP CkivSFTPCom::get_Encryption(EncryptionsEnum* result) { return GetNumber(result, m_encryption); }
STDMETHODIMP CkivSFTPCom::get_Extensions(BSTR* result) { return Get(result, m_extensions); }
STDMETHODIMP CkivSFTPCom::get_Fingerprint(BSTR* result) { return Get(result, m_fingerprint); }
STDMETHODIMP CkivSFTPCom::get_FIPS(BSTR* result) { return Get(result, m_fipsPath); }
STDMETHODIMP CkivSFTPCom::get_Hostname(BSTR* result) { return Get(result, m_hostname); }
STDMETHODIMP CkivSFTPCom::get_KeepAlives(short* result) { return GetNumber(result, m_keepAlives); }
// g_language is not a member: a language put through one object is read back through the others
// too.
STDMETHODIMP CkivSFTPCom::get_Language(LanguageEnum* result) { return GetNumber(result, g_language.load()); }
STDMETHODIMP CkivSFTPCom::get_LastError(short* result) { return GetNumber(result, m_lastError); }
STDMETHODIMP CkivSFTPCom::get_ListItem(BSTR* result) { return Get(result, m_listItem); }
// Reads the work path, which put_LocalPath fills with the result of PathOf and not with the text
// as the host wrote it.
STDMETHODIMP CkivSFTPCom::get_LocalPath(BSTR* result) { return Get(result, m_workLocalPath); }
STDMETHODIMP CkivSFTPCom::get_Login(BSTR* result) { return Get(result, m_login); }
STDMETHODIMP CkivSFTPCom::get_MaxTransferRate(LONG* result) { return GetNumber(result, m_maxTransferRate); }
STDMETHODIMP CkivSFTPCom::get_MyHostname(BSTR* result) { return Get(result, m_myHostname); }
STDMETHODIMP CkivSFTPCom::get_MyIP(BSTR* result) { return Get(result, m_myIP); }
STDMETHODIMP CkivSFTPCom::get_Password(BSTR* result) { return Get(result, m_password); }
STDMETHODIMP CkivSFTPCom::get_Port(LONG* result) { return GetNumber(result, m_port); }
STDMETHODIMP CkivSFTPCom::get_PreserveDates(VARIANT_BOOL* result) { return Get(result, m_preserveDates); }
STDMETHODIMP CkivSFTPCom::get_ProxyHostname(BSTR* result) { return Get(result, m_proxyHostname); }
STDMETHODIMP CkivSFTPCom::get_ProxyLogin(BSTR* result) { return Get(result, m_proxyLogin); }
STDMETHODIMP CkivSFTPCom::get_ProxyPassword(BSTR* result) { return Get(result, m_proxyPassword); }
STDMETHODIMP CkivSFTPCom::get_ProxyPort(LONG* result) { return GetNumber(result, m_proxyPort); }
STDMETHODIMP CkivSFTPCom::get_ProxyType(ProxyTypes* result) { return GetNumber(result, m_proxyType); }
STDMETHODIMP CkivSFTPCom::get_RemoteIdentification(BSTR* result) { return Get(result, m_remoteIdentification); }
STDMETHODIMP CkivSFTPCom::get_RemotePath(BSTR* result) { return Get(result, m_remotePath); }
STDMETHODIMP CkivSFTPCom::get_Resume(VARIANT_BOOL* result) { return Get(result, m_resume); }
STDMETHODIMP CkivSFTPCom::get_ServerErrorCode(short* result) { return GetNumber(result, m_serverErrorCode); }
STDMETHODIMP CkivSFTPCom::get_ServerErrorText(BSTR* result) { return Get(result, m_serverErrorText); }
STDMETHODIMP CkivSFTPCom::get_State(StatesEnum* result) { return GetNumber(result, m_state); }
STDMETHODIMP CkivSFTPCom::get_Timeout(short* result) { return GetNumber(result, m_timeout); }
STDMETHODIMP CkivSFTPCom::get_Timezone(TimezonesEnum* result) { return GetNumber(result, m_timezone); }
STDMETHODIMP CkivSFTPCom::get_TransferMode(TransferModesEnum* result) { return GetNumber(result, m_transferMode); }
STDMETHODIMP CkivSFTPCom::get_UseIPv6(VARIANT_BOOL* result) { return Get(result, m_useIPv6); }
STDMETHODIMP CkivSFTPCom::get_Version(BSTR* result) { return Get(result, KIV_VERSION_TEXT); }

STDMETHODIMP CkivSFTPCom::put_Authentication(AuthenticationsEnum value) { return Put(m_authentication, value); }
STDMETHODIMP CkivSFTPCom::put_Blocking(VARIANT_BOOL value) { return Put(m_blocking, value); }
STDMETHODIMP CkivSFTPCom::put_Encryption(EncryptionsEnum value) { return Put(m_encryption, value); }
STDMETHODIMP CkivSFTPCom::put_KeepAlives(short value) { return Put(m_keepAlives, value); }
STDMETHODIMP CkivSFTPCom::put_ListItem(BSTR value) { return PutText(m_listItem, value); }
STDMETHODIMP CkivSFTPCom::put_Login(BSTR value) { return PutText(m_login, value); }
STDMETHODIMP CkivSFTPCom::put_MyHostname(BSTR value) { return PutText(m_myHostname, value); }
STDMETHODIMP CkivSFTPCom::put_MyIP(BSTR value) { return PutText(m_myIP, value); }
STDMETHODIMP CkivSFTPCom::put_Password(BSTR value) { return PutText(m_password, value); }
STDMETHODIMP CkivSFTPCom::put_PreserveDates(VARIANT_BOOL value) { return Put(m_preserveDates, value); }
STDMETHODIMP CkivSFTPCom::put_ProxyHostname(BSTR value) { return PutText(m_proxyHostname, value); }
STDMETHODIMP CkivSFTPCom::put_ProxyLogin(BSTR value) { return PutText(m_proxyLogin, value); }
STDMETHODIMP CkivSFTPCom::put_ProxyPassword(BSTR value) { return PutText(m_proxyPassword, value); }
STDMETHODIMP CkivSFTPCom::put_ProxyPort(LONG value) { return Put(m_proxyPort, value); }
STDMETHODIMP CkivSFTPCom::put_ProxyType(ProxyTypes value) { return Put(m_proxyType, value); }
STDMETHODIMP CkivSFTPCom::put_Resume(VARIANT_BOOL value) { return Put(m_resume, value); }
STDMETHODIMP CkivSFTPCom::put_Timeout(short value) { return Put(m_timeout, value); }
STDMETHODIMP CkivSFTPCom::put_Timezone(TimezonesEnum value) { return Put(m_timezone, value); }
STDMETHODIMP CkivSFTPCom::put_TransferMode(TransferModesEnum value) { return Put(m_transferMode, value); }
STDMETHODIMP CkivSFTPCom::put_UseIPv6(VARIANT_BOOL value) { return Put(m_useIPv6, value); }
// A host that assigns the property gets no error, but get_Version still answers with the built-in
// text.
STDMETHODIMP CkivSFTPCom::put_Version(BSTR /*value*/) { return S_OK; }
// clang-format on

STDMETHODIMP CkivSFTPCom::put_Hostname(BSTR value) {
    // The name may change only while disconnected. In any other state the field stays as it was
    // and the host gets HostnameLocked.
    return ComBoundary(
        [&] { return m_state == Disconnected ? PutText(m_hostname, value) : RaiseError(Error::HostnameLocked); });
}

STDMETHODIMP CkivSFTPCom::put_Port(LONG value) {
    return ComBoundary([&] { return m_state == Disconnected ? Put(m_port, value) : RaiseError(Error::PortLocked); });
}

STDMETHODIMP CkivSFTPCom::put_Compression(short value) {
    constexpr short kHighestLevel = 9;
    return ComBoundary([&] {
        // The state is tested before the range, so a level of 12 reports the lock during a
        // connection and the bad level only when disconnected.
        if (m_state != Disconnected) return RaiseError(Error::CompressionLocked);
        if (value < 0 || value > kHighestLevel) return RaiseError(Error::InvalidCompressionLevel);
        return Put(m_compression, value);
    });
}

STDMETHODIMP CkivSFTPCom::put_FIPS(BSTR value) {
    return ComBoundary([&] {
        if (m_state != Disconnected) return RaiseError(Error::FipsLocked);
        // The binding is loaded first and the path stored only on success, so after a failure
        // get_FIPS still returns the earlier path.
        const Error error = LoadCryptoBinding(ToAnsi(ViewOf(value)).c_str());
        return error == Error::None ? PutText(m_fipsPath, value) : RaiseError(error);
    });
}

STDMETHODIMP CkivSFTPCom::put_BufferSize(LONG value) {
    // A READ must have room for one byte, and the window of sixteen buffers must suit a server's signed 32 bits.
    constexpr LONG kSmallest = kReadMargin + 1;
    // Sixteen times 0x4000000 is 0x40000000, or 1,073,741,824, which fits below 2,147,483,647. A
    // limit twice as large would give 0x80000000 and no longer fit.
    constexpr LONG kLargest = 0x4000000;
    return ComBoundary([&] {
        if (value != 0 && (value < kSmallest || value > kLargest)) return RaiseError(Error::InvalidBufferSize);
        // Zero asks for the default. m_bufferSize keeps the zero for get_BufferSize to return,
        // while m_effectiveBufferSize holds the size that zero stands for.
        m_effectiveBufferSize = value != 0 ? static_cast<uint32_t>(value) : kDefaultBufferSize;
        return Put(m_bufferSize, value);
    });
}

STDMETHODIMP CkivSFTPCom::put_MaxTransferRate(LONG value) {
    m_maxTransferRate = value;
    // Without a socket the rate is only stored. An existing one is told at once, so the limit need
    // not wait for the next connection.
    if (m_socket) m_socket->SetRateLimit(value);
    return S_OK;
}

STDMETHODIMP CkivSFTPCom::put_LocalPath(BSTR value) {
    return ComBoundary([&] { return Put(m_workLocalPath, PathOf(value)); });
}

STDMETHODIMP CkivSFTPCom::put_RemotePath(BSTR value) {
    return ComBoundary([&] {
        // Two forms are kept: the converted name to work with, and the host's own text for
        // get_RemotePath. The conversion comes first, so if it throws, neither field has changed.
        m_workRemotePath = ToRemoteName(PathOf(value));
        return PutText(m_remotePath, value);
    });
}

STDMETHODIMP CkivSFTPCom::put_Language(LanguageEnum value) {
    g_language = value;
    return S_OK;
}

STDMETHODIMP CkivSFTPCom::put_ItemSkip(VARIANT_BOOL value) {
    // m_itemSkip does not keep the flag alive. Once the flag's owner has let it go, lock gives
    // null and the call fails.
    const auto skip = m_itemSkip.lock();
    // VARIANT_FALSE fails too and leaves the flag alone: a skip can be asked for here but not
    // taken back.
    return skip && value ? Put(*skip, true) : ReportFailure(E_FAIL);
}

STDMETHODIMP CkivSFTPCom::get_PrivateKey(VARIANT* result) {
    if (!result) return S_OK;
    const HRESULT status = ReturnValue(result, [&] { return PrivateKeyToVariant(m_keyBytes, m_keyIsText).Detach(); });
    // Text runs out as every other string does; an array that can't be made has the system's own code.
    if (status != E_OUTOFMEMORY || m_keyIsText) return status;
    return ComBoundary([&] { return RaiseError(Error::OutOfMemory); });
}

STDMETHODIMP CkivSFTPCom::put_PrivateKey(VARIANT value) {
    return ComBoundary([&] {
        const ComPtr<IkivSFTPCom> self(this);  // a key object is the host's code
        auto key = PrivateKeyFromVariant(value);
        // A refused value returns before the members change, so the old key stays. A value that
        // clears the key is not refused: it arrives as empty bytes with isText true.
        if (!key) return RaiseError(Error::UnknownKeyType);
        m_keyBytes = std::move(key->bytes);
        return Put(m_keyIsText, key->isText);
    });
}

STDMETHODIMP CkivSFTPCom::get_Tag(VARIANT* result) {
    if (!result) return E_POINTER;
    // VariantCopyInd clears its destination before it writes. The host's VARIANT may be
    // uninitialised, and stray bits in it would then be freed as a string or an object.
    VariantInit(result);
    return VariantCopyInd(result, m_tag.Address());
}

STDMETHODIMP CkivSFTPCom::put_Tag(VARIANT value) {
    // VariantCopyInd follows the reference, so a by-reference variant must have an address.
    if ((value.vt & VT_BYREF) != 0 && !value.byref) return E_POINTER;
    Variant copy;
    const HRESULT result = VariantCopyInd(copy.Address(), &value);
    // The copy is made aside, so a failure leaves the old tag in place.
    if (SUCCEEDED(result)) m_tag = std::move(copy);
    return result;
}

STDMETHODIMP CkivSFTPCom::get_Notification(IkivSFTPNotify** result) {
    if (result) *result = m_notification.Copy();
    return S_OK;
}

STDMETHODIMP CkivSFTPCom::putref_Notification(IkivSFTPNotify* value) {
    m_notification = ComPtr(value);
    return S_OK;
}

STDMETHODIMP CkivSFTPCom::get_StateText(VARIANT state, BSTR* result) {
    const int32_t current = m_state;
    // When the argument yields no number, the current state is described. An argument of 3 gives
    // "Connected to server - idle" whatever the current state is.
    return Get(result, TextOfState(NumberArgument(state).value_or(current)));
}

STDMETHODIMP CkivSFTPCom::get_ErrorText(short errorNum, BSTR* result) {
    // The Failure temporary lives until the end of this expression, so its text is still there
    // while Get copies it. Keep both in one statement.
    return ComBoundary([&] { return Get(result, Failure(Error{errorNum}).text); });
}

STDMETHODIMP CkivSFTPCom::get_TransferTime(LONG* result) {
    // Whole seconds, rounded down: 2,999 milliseconds give 2.
    return GetNumber(result, (m_lastProgressTick - m_startTick) / kMillisecondsPerSecond);
}

STDMETHODIMP CkivSFTPCom::get_TransferRate(LONG* result) {
    // Fractions of a second count here, unlike in get_TransferTime: 1,500,000 bytes in 1,500
    // milliseconds are divided by 1.5 and give 1,000,000 bytes a second.
    const float seconds = static_cast<float>(m_lastProgressTick - m_startTick) / kMillisecondsPerSecond;
    // Before any time has passed the rate is zero, which avoids a division by zero.
    const double rate = seconds > 0 ? static_cast<float>(m_transferredBytes) / seconds : 0;
    // Converting a double above the range of LONG is undefined, so faster transfers show
    // 2,147,483,647.
    return GetNumber(result, std::min<double>(rate, std::numeric_limits<LONG>::max()));
}

}  // namespace kiv
