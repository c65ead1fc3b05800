// Makes and releases objects of the registered DLL in cycles, lets COM unload the DLL after each cycle, and tells what
// the cycles left behind, as a host that runs for months would see it.
// Usage: unload_cycles <host> <port> <login> <cycles> <item|component|kerberos>, with the password in SFTP_PASSWORD
// An item cycle makes one SftpItem. A component cycle makes one component that stays idle, one that connects without
// Blocking and runs PutData, and one that connects with Blocking and runs ListDir. A Kerberos cycle makes a component
// that looks for Kerberos credentials, which there are none of. After a warm-up, prints a line "<measure> <growth>" for
// each measure.
#include <windows.h>

#include <kivSFTP.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "automation/bstr.h"
#include "automation/com_ptr.h"
#include "automation/variant.h"

// MinGW's headers lack it.
extern "C" void __cdecl SetOaNoCache();

namespace kiv::test {
namespace {

constexpr int kWarmUpCycles = 10;
constexpr DWORD kPatienceMilliseconds = 60'000;

[[noreturn]] void Fail(const char* what, HRESULT result = S_OK) {
    std::fprintf(stderr, "Could not %s (%08lx)\n", what, static_cast<unsigned long>(result));
    std::exit(EXIT_FAILURE);
}

void Check(HRESULT result, const char* what) {
    if (FAILED(result)) Fail(what, result);
}

// What PagefileUsage counts: the private memory that the process has committed.
size_t CommittedBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) Fail("measure the memory");
    return counters.PagefileUsage;
}

// Blocks that are never written to may never be committed, so they are counted here too.
size_t HeapBytes() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    size_t bytes = 0;
    for (const HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(heap, &entry);) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return bytes;
}

// The system's handle table, because Wine's GetProcessHandleCount always says 0.
size_t Handles() {
    struct Entry {
        ULONG process;
        UCHAR type;
        UCHAR flags;
        USHORT handle;
        void* object;
        ACCESS_MASK access;
    };
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    constexpr auto kSystemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
    constexpr ULONG kBytes = 1U << 24;
    static const auto table = static_cast<Table*>(VirtualAlloc(nullptr, kBytes, MEM_COMMIT, PAGE_READWRITE));
    const auto query = reinterpret_cast<decltype(&NtQuerySystemInformation)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!table || !query || query(kSystemHandleInformation, table, kBytes, nullptr) != 0) Fail("read the handles");
    size_t count = 0;
    for (ULONG index = 0; index < table->count; ++index)
        count += table->entries[index].process == GetCurrentProcessId();
    return count;
}

size_t Threads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) Fail("list the threads");
    size_t count = 0;
    THREADENTRY32 thread{.dwSize = sizeof thread};
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
        count += thread.th32OwnerProcessID == GetCurrentProcessId();
    }
    CloseHandle(snapshot);
    return count;
}

BOOL CALLBACK CountWindow(HWND /*window*/, LPARAM counter) {
    ++*reinterpret_cast<size_t*>(counter);
    return TRUE;
}

size_t Windows() {
    size_t count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// A process has about a thousand of them, and a library that finds none left may end the process.
size_t FreeThreadLocalSlots() {
    std::vector<DWORD> taken;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
    for (const DWORD slot : taken) TlsFree(slot);
    return taken.size();
}

struct Usage {
    size_t committed = CommittedBytes();
    size_t heap = HeapBytes();
    size_t handles = Handles();
    size_t threads = Threads();
    size_t windows = Windows();
    size_t freeSlots = FreeThreadLocalSlots();
};

void Print(const char* measure, size_t before, size_t after) {
    std::printf("%s %lld\n", measure, static_cast<long long>(after) - static_cast<long long>(before));
}

template <typename Done>
void PumpUntil(Done done) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > kPatienceMilliseconds) Fail("finish in time");
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&message);
    }
}

StatesEnum State(IkivSFTPCom& sftp) {
    StatesEnum state = Disconnected;
    Check(sftp.get_State(&state), "read the state");
    return state;
}

class Cycles {
public:
    Cycles(wchar_t** server, std::wstring_view kind) : m_server(server), m_kind(kind) {}

    void Run() {
        if (m_kind == L"component") return RunComponents();
        if (m_kind == L"kerberos") return LookForKerberos();
        ComPtr<IUnknown> item;
        Check(CoCreateInstance(__uuidof(SftpItem), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, item.PutVoid()),
              "make an item");
    }

private:
    enum Server { kHost, kPort, kLogin };

    // All three live until the end of the cycle.
    void RunComponents() {
        const ComPtr<IkivSFTPCom> idle = Make();
        const ComPtr<IkivSFTPCom> withEvents = RunPutDataWithoutBlocking();
        const ComPtr<IkivSFTPCom> blocking = RunListDirBlocking();
    }

    static ComPtr<IkivSFTPCom> Make() {
        ComPtr<IkivSFTPCom> sftp;
        Check(CoCreateInstance(__uuidof(kivSFTPCom), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IkivSFTPCom),
                               sftp.PutVoid()),
              "make a component");
        return sftp;
    }

    HRESULT StartConnecting(IkivSFTPCom& sftp) {
        const Variant host = Variant::FromString(m_server[kHost]);
        const Variant port = Variant::FromInt32(_wtoi(m_server[kPort]));
        return sftp.Connect(host.Get(), port.Get());
    }

    ComPtr<IkivSFTPCom> Connect(bool blocking) {
        ComPtr<IkivSFTPCom> sftp = Make();
        Check(sftp->put_Blocking(blocking ? VARIANT_TRUE : VARIANT_FALSE), "set Blocking");
        Check(sftp->put_Login(Bstr(m_server[kLogin]).Get()), "set Login");
        Check(sftp->put_Password(Bstr(_wgetenv(L"SFTP_PASSWORD")).Get()), "set Password");
        Check(StartConnecting(*sftp), "connect");
        PumpUntil([&] { return State(*sftp) != Connecting; });
        if (State(*sftp) != Connected) Fail("finish connecting");
        return sftp;
    }

    ComPtr<IkivSFTPCom> RunPutDataWithoutBlocking() {
        ComPtr<IkivSFTPCom> sftp = Connect(false);
        Check(sftp->PutData(Bstr(L"text").Get(), Variant::FromString(L"cycle.txt").Get()), "start PutData");
        PumpUntil([&] { return State(*sftp) == Connected; });
        short error = 0;
        Check(sftp->get_LastError(&error), "read LastError");
        if (error != 0) Fail("finish PutData", error);
        return sftp;
    }

    ComPtr<IkivSFTPCom> RunListDirBlocking() {
        ComPtr<IkivSFTPCom> sftp = Connect(true);
        Check(sftp->ListDir(Variant::FromString(L".").Get()), "run ListDir");
        return sftp;
    }

    // Through the system's security packages, which come and go with the DLL.
    void LookForKerberos() {
        constexpr HRESULT kNoTicket = static_cast<HRESULT>(0x800A0000 | 30049);
        const ComPtr<IkivSFTPCom> sftp = Make();
        Check(sftp->put_Blocking(VARIANT_TRUE), "set Blocking");
        Check(sftp->put_Authentication(authGSSAPI), "set Authentication");
        if (const HRESULT result = StartConnecting(*sftp); result != kNoTicket) Fail("be refused Kerberos", result);
    }

    wchar_t** m_server;
    std::wstring_view m_kind;
};

void RunCycle(Cycles& cycles) {
    cycles.Run();
    CoFreeUnusedLibrariesEx(0, 0);
    if (GetModuleHandleW(L"kivSFTP.dll")) Fail("unload the DLL");
    if (GetModuleHandleW(L"secur32.dll")) Fail("unload secur32.dll");
}

}  // namespace
}  // namespace kiv::test

int wmain(int count, wchar_t** arguments) {
    using namespace kiv::test;
    enum Argument { kHost = 1, kPort, kLogin, kCycles, kKind, kArgumentCount };
    const std::wstring_view kind = count == kArgumentCount ? arguments[kKind] : L"";
    if (kind != L"item" && kind != L"component" && kind != L"kerberos") Fail("understand the arguments");
    const int cycles = _wtoi(arguments[kCycles]);

    // Or freed strings would stay in a cache and count as growth.
    SetOaNoCache();
    Check(CoInitialize(nullptr), "enter an apartment");
    Cycles cycle(&arguments[kHost], kind);
    // The system keeps some of what the first cycles, and the first measures, make it set up.
    for (int round = 0; round < kWarmUpCycles; ++round) RunCycle(cycle);
    (void)Usage{};
    const Usage before;
    for (int round = 0; round < cycles; ++round) RunCycle(cycle);
    const Usage after;

    Print("committed", before.committed, after.committed);
    Print("heap", before.heap, after.heap);
    Print("handles", before.handles, after.handles);
    Print("threads", before.threads, after.threads);
    Print("windows", before.windows, after.windows);
    Print("slots", after.freeSlots, before.freeSlots);
    CoUninitialize();
    return EXIT_SUCCESS;
}
