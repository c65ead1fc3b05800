// Downloads one file, but only from the server whose host key has the given fingerprint, and shows the progress.
// Usage: pinned_download <host> <port> <login> <fingerprint> <remote file> <local file>, with the password in
// SFTP_PASSWORD. The fingerprint is what "ssh-keygen -l -E md5" prints, without the "MD5:".
#include <windows.h>

#include <comdef.h>
#include <kivSFTP.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Hears the component's events as plain virtual calls. It must outlive the component, so it counts no references.
class Listener final : public IkivSFTPNotify {
public:
    // Keeps a view and no copy, so the text must outlive the listener. The comparison is exact, so
    // letter case and colons have to match what the component reports.
    explicit Listener(std::wstring_view fingerprint) : m_fingerprint(fingerprint) {}

    // This comes before the password is sent, and again whenever the server changes keys.
    STDMETHODIMP HostFingerprint(IkivSFTPCom*, BSTR fingerprint, VARIANT_BOOL* accept) override {
        *accept = m_fingerprint == fingerprint ? VARIANT_TRUE : VARIANT_FALSE;
        if (!*accept) std::fprintf(stderr, "Unknown host key %ls\n", fingerprint);
        return S_OK;
    }

    // The 32-bit event is passed on with high halves of 0, so that both events share one
    // calculation.
    STDMETHODIMP Progress(IkivSFTPCom* owner, LONG position, LONG total) override {
        return Progress64(owner, position, 0, total, 0);
    }

    STDMETHODIMP Progress64(IkivSFTPCom*, LONG positionLo, LONG positionHi, LONG totalLo, LONG totalHi) override {
        const uint64_t total = Join(totalLo, totalHi);
        // An empty file counts as complete, which also avoids dividing by zero. Multiplying before
        // dividing keeps the fraction: 512 of 2048 bytes gives 51200 / 2048, or 25.
        const int percent = total == 0 ? 100 : static_cast<int>(Join(positionLo, positionHi) * 100 / total);
        // The carriage return overwrites the previous figure, and equal percentages are not
        // printed again.
        if (percent != m_percent) std::printf("\r%3d%%", percent);
        // Without a newline the text could stay in the buffer, so it is pushed out here.
        std::fflush(stdout);
        m_percent = percent;
        return S_OK;
    }

    // The events from here on need no reaction. S_OK reports them as handled, and their output
    // parameters keep whatever value the component put there.
    STDMETHODIMP Connected(IkivSFTPCom*, short, BSTR) override { return S_OK; }
    STDMETHODIMP Disconnected(IkivSFTPCom*) override { return S_OK; }
    STDMETHODIMP StateChange(IkivSFTPCom*, StatesEnum) override { return S_OK; }
    STDMETHODIMP ListItems(IkivSFTPCom*, BSTR) override { return S_OK; }
    STDMETHODIMP Done(IkivSFTPCom*, short, BSTR) override { return S_OK; }
    STDMETHODIMP Attributes(IkivSFTPCom*, LONG, LONG, LONG, LONG, DATE, DATE) override { return S_OK; }
    STDMETHODIMP Attributes64(IkivSFTPCom*, LONG, LONG, LONG, LONG, LONG, DATE, DATE) override { return S_OK; }
    STDMETHODIMP AttributesData(IkivSFTPCom*, ISftpItems*) override { return S_OK; }
    STDMETHODIMP CryptoInformation(IkivSFTPCom*, BSTR, BSTR, BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return S_OK; }
    STDMETHODIMP LoginChallenge(IkivSFTPCom*, BSTR, BSTR*) override { return S_OK; }
    STDMETHODIMP LoopItem(IkivSFTPCom*, BSTR*, BSTR*, DirItemTypes, VARIANT_BOOL*) override { return S_OK; }
    STDMETHODIMP LoopError(IkivSFTPCom*, BSTR, BSTR, DirItemTypes, LONG*, BSTR) override { return S_OK; }
    STDMETHODIMP RemoteData(IkivSFTPCom*, VARIANT) override { return S_OK; }
    STDMETHODIMP ExtendedCmdReply(IkivSFTPCom*, VARIANT) override { return S_OK; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        // The interfaces form a single line of inheritance, so one pointer answers for all three.
        // No reference is added, because none are counted.
        const bool known = iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IkivSFTPNotify);
        *object = known ? this : nullptr;
        return known ? S_OK : E_NOINTERFACE;
    }
    // A constant count means that Release never deletes the listener, which lives on the stack of
    // Download.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // The component never calls this interface by name.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

private:
    static uint64_t Join(LONG low, LONG high) {
        // Going through ULONG stops a low half with its top bit set from being sign-extended over
        // the high half. A low of -1 and a high of 0 give 4294967295, and a low of 0 and a high of
        // 1 give 4294967296.
        return uint64_t{static_cast<ULONG>(high)} << 32 | static_cast<ULONG>(low);
    }

    std::wstring_view m_fingerprint;
    // No real percentage equals -1, so the first event prints even when it stands at 0.
    int m_percent = -1;
};

// A method that fails leaves its reason in the thread's error object.
void Check(HRESULT result) {
    if (SUCCEEDED(result)) return;
    IErrorInfo* reason = nullptr;
    // This moves the error object out of the thread, and the pointer stays null if there is none.
    GetErrorInfo(0, &reason);
    // _com_error takes over the reference, so it must not be released here.
    throw _com_error(result, reason);
}

enum Argument { kHost = 1, kPort, kLogin, kFingerprint, kRemoteFile, kLocalFile, kArgumentCount };

void Download(wchar_t** arguments) {
    // Declared before the component pointer and therefore destroyed after it, as the listener has
    // to outlive the component.
    Listener listener(arguments[kFingerprint]);
    Microsoft::WRL::ComPtr<IkivSFTPCom> sftp;
    Check(CoCreateInstance(__uuidof(kivSFTPCom), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(sftp.GetAddressOf())));
    // Must be set before Connect, during which the host key is put to the listener.
    Check(sftp->putref_Notification(&listener));
    Check(sftp->put_Blocking(VARIANT_TRUE));
    Check(sftp->put_Login(_bstr_t(arguments[kLogin])));
    Check(sftp->put_Password(_bstr_t(_wgetenv(L"SFTP_PASSWORD"))));
    Check(sftp->Connect(_variant_t(arguments[kHost]), _variant_t(_wtol(arguments[kPort]))));
    // The local path comes first here, the reverse of the order on the command line.
    Check(sftp->GetFile(_variant_t(arguments[kLocalFile]), _variant_t(arguments[kRemoteFile])));
    Check(sftp->Disconnect());
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
    if (count != kArgumentCount) {
        std::fputs("Usage: pinned_download <host> <port> <login> <fingerprint> <remote file> <local file>\n", stderr);
        return EXIT_FAILURE;
    }
    int status = EXIT_SUCCESS;
    CoInitialize(nullptr);
    try {
        Download(arguments);
        std::puts(" done");
    } catch (const _com_error& error) {
        const _bstr_t reason = error.Description();
        // An empty _bstr_t may hold a null pointer, which must not reach %ls.
        std::fprintf(stderr, "Error %08lx: %ls\n", error.Error(),
                     reason.length() ? static_cast<wchar_t*>(reason) : L"");
        status = EXIT_FAILURE;
    }
    // By now Download has released the component, on success or by unwinding, and the caught error
    // has released its error object. COM must not be shut down before that.
    CoUninitialize();
    return status;
}
