// Connects, then times one blocking method of the registered component.
// Usage: bench_host <host> <port> <login> <BufferSize> <method> <local> <remote>, with the password in SFTP_PASSWORD.
// Prints the seconds, how many bytes the peak memory rose above that of the idle connection, and the lines listed.
#include <windows.h>

#include <kivSFTP.h>
#include <psapi.h>

#include <algorithm>
#include <string_view>

#include "automation/bstr.h"
#include "automation/com_ptr.h"
#include "automation/variant.h"
#include "measure.h"

namespace kiv::bench {
namespace {

enum Argument { kHost = 1, kPort, kLogin, kBufferSize, kMethod, kLocal, kRemote, kArgumentCount };

PROCESS_MEMORY_COUNTERS Memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    // The size passed along tells the system which version of the structure to fill.
    Require(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) && counters.WorkingSetSize > 0,
            "measure the memory");
    return counters;
}

ComPtr<IkivSFTPCom> Connect(wchar_t** arguments) {
    ComPtr<IkivSFTPCom> sftp;
    // The result isn't examined here, because a failure leaves the pointer null and the next line
    // tests that.
    CoCreateInstance(__uuidof(kivSFTPCom), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IkivSFTPCom), sftp.PutVoid());
    Require(sftp.Get(), "create the component");
    // The timing relies on this: a method that returned early would be measured before its work
    // was done.
    sftp->put_Blocking(VARIANT_TRUE);
    sftp->put_Login(Bstr(arguments[kLogin]).Get());
    sftp->put_Password(Bstr(_wgetenv(L"SFTP_PASSWORD")).Get());
    // A size of 0, or text that isn't a number, skips the call and leaves the component's own
    // setting in force.
    if (const long size = _wtol(arguments[kBufferSize])) Require(SUCCEEDED(sftp->put_BufferSize(size)), "set a size");
    const Variant host = Variant::FromString(arguments[kHost]);
    const Variant port = Variant::FromInt32(_wtoi(arguments[kPort]));
    Require(SUCCEEDED(sftp->Connect(host.Get(), port.Get())), "connect");
    return sftp;
}

// An unknown name yields E_NOTIMPL, which makes Measure end the program. ListDir has no use for
// the local path, but the command line must still supply one.
HRESULT Call(IkivSFTPCom& sftp, std::wstring_view method, const VARIANT& local, const VARIANT& remote) {
    if (method == L"GetFile") return sftp.GetFile(local, remote);
    if (method == L"PutFile") return sftp.PutFile(local, remote);
    if (method == L"GetFiles") return sftp.GetFiles(local, remote, Variant::Missing().Get());
    if (method == L"PutFiles") return sftp.PutFiles(local, remote, Variant::Missing().Get());
    if (method == L"ListDir") return sftp.ListDir(remote);
    return E_NOTIMPL;
}

void Measure(wchar_t** arguments) {
    const ComPtr<IkivSFTPCom> sftp = Connect(arguments);
    const Variant local = Variant::FromString(arguments[kLocal]);
    const Variant remote = Variant::FromString(arguments[kRemote]);
    // Taken after connecting, so that loading the component and logging in belong to the baseline.
    const size_t idle = Memory().WorkingSetSize;
    const double seconds = SecondsOf(
        [&] { Require(SUCCEEDED(Call(*sftp, arguments[kMethod], local.Get(), remote.Get())), "finish the method"); });
    // The peak covers the whole life of the process, so it is at least the idle size and the
    // difference can't wrap below zero. If connecting used more memory than the method, that
    // earlier peak is what counts.
    const size_t growth = Memory().PeakWorkingSetSize - idle;

    Bstr listing;
    sftp->get_ListItem(listing.Address());
    std::printf("%f %zu %td\n", seconds, growth, std::ranges::count(listing.View(), L'\n'));
    sftp->Disconnect();
}

}  // namespace
}  // namespace kiv::bench

int wmain(int count, wchar_t** arguments) {
    kiv::bench::Require(count == kiv::bench::kArgumentCount, "understand the arguments");
    CoInitialize(nullptr);
    // Measure holds its COM pointers in locals, so they are released before CoUninitialize runs.
    kiv::bench::Measure(arguments);
    CoUninitialize();
    return EXIT_SUCCESS;
}
