/*
 * Checks how the DLL behaves as a COM server: when it may be unloaded, what an unload leaves
 * behind, and how its objects work on several threads, through a proxy and inside an outer object.
 * Most tests share a fixture that does no more than open an apartment, and connect components of
 * their own through ConnectedComponent. Where the answer of the DLL itself matters, LibraryFile
 * calls its exports directly and keeps it loaded meanwhile.
 */
#include <condition_variable>
#include <future>
#include <mutex>

#include "automation/com_object.h"
#include "com/library_file.h"
#include "support/component_test.h"

namespace kiv::test {
namespace {

const auto kClasses = {CLSID_kivSFTPCom, CLSID_SftpItem, CLSID_SftpItems};

ComPtr<Sftp> ConnectedComponent(const Peer& server) {
    ComPtr<Sftp> sftp = CreateComponent();
    // With blocking on, Connect returns when the connection stands or has failed, so Require sees
    // its outcome.
    Require(CallOn(*sftp, &Sftp::put_Blocking, true));
    Require(CallOn(*sftp, &Sftp::put_Login, server["login"]));
    Require(CallOn(*sftp, &Sftp::put_Password, server["password"]));
    Require(CallOn(*sftp, &Sftp::Connect, "127.0.0.1", server.Port()));
    return sftp;
}

// Through IDispatch, which makes the module load its type library.
std::string LateBoundText(IDispatch& object, const wchar_t* property) {
    Bstr name(property);
    DISPID id = 0;
    DISPPARAMS none{};
    Variant value;
    Require(object.GetIDsOfNames(IID_NULL, name.Address(), 1, 0, &id));
    Require(object.Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value.Address(), nullptr, nullptr));
    return ValueText(value.Get());
}

class Module : public testing::Test {
protected:
    Apartment m_apartment;
};

TEST_F(Module, StaysLoadedForObjectsAndLocksAndNoLonger) {
    const LibraryFile library;
    const auto& canUnload = library.Export("DllCanUnloadNow");
    // The type comes from the system's own declaration, since the default signature of Export has
    // no parameters.
    const auto& getClassObject = library.Export<decltype(DllGetClassObject)>("DllGetClassObject");
    ComPtr<IClassFactory> factory;
    // An interface ID is no class the DLL knows.
    EXPECT_EQ(getClassObject(IID_IkivSFTPCom, IID_IClassFactory, factory.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);

    for (const CLSID& id : kClasses) {
        ComPtr<IUnknown> object;
        ASSERT_EQ(getClassObject(id, IID_IClassFactory, factory.PutVoid()), S_OK);
        // A creation that fails on the interface must not leave an object counted; the S_OK from
        // canUnload further down would show it.
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, object.PutVoid()), E_NOINTERFACE);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()), S_OK);
        // With the factory gone, the object alone must keep the DLL in use.
        factory.Reset();
        EXPECT_EQ(canUnload(), S_FALSE);
        object.Reset();
        EXPECT_EQ(canUnload(), S_OK);
    }
    // The lock belongs to the module and not to the factory: it holds after its factory is
    // released, and the second pass undoes it through another factory.
    for (const bool lock : {true, false}) {
        ASSERT_EQ(getClassObject(CLSID_SftpItem, IID_IClassFactory, factory.PutVoid()), S_OK);
        factory->LockServer(lock);
        factory.Reset();
        EXPECT_EQ(canUnload(), lock ? S_FALSE : S_OK);
    }
}

TEST_F(Module, CanBeUnloadedAfterAConnectionAndLoadedAgain) {
    const Peer server = StartPeer("openssh");
    for (int round = 0; round < 3; ++round) {
        ComPtr<Sftp> sftp = ConnectedComponent(server);
        EXPECT_THAT(LateBoundText(*sftp, L"RemoteIdentification"), testing::StartsWith("SSH-2.0-OpenSSH"));
        // GetModuleHandleW adds no reference, so this does not keep the DLL loaded. After the
        // unload the value serves only to look up the window class.
        HMODULE module = GetModuleHandleW(LibraryFile::kName);
        sftp.Reset();

        // A delay of 0 unloads at once; otherwise COM may keep an unused DLL for minutes.
        CoFreeUnusedLibrariesEx(0, 0);

        ASSERT_EQ(GetModuleHandleW(LibraryFile::kName), nullptr);
        WNDCLASSW windowClass;
        // A class still registered under the old handle would point to a window procedure that is
        // no longer in memory.
        EXPECT_FALSE(GetClassInfoW(module, L"CkivWinSocketWindowClass", &windowClass));
        // At the first load, a system library that comes along starts Windows Sockets for itself and stays.
        EXPECT_TRUE(WSACleanup() == SOCKET_ERROR || round == 0) << "Windows Sockets was left running";
        PumpWaiting();
    }
}

// The exit status of the test program is the second half of this test.
TEST_F(Module, TheProcessEndsCleanlyWithAConnectionThatWasNeverReleased) {
    // Detach gives up the pointer without a Release, so the object keeps its last reference until
    // the process ends.
    Sftp* forgotten = ConnectedComponent(StartPeer("openssh")).Detach();
    EXPECT_EQ(LateBoundText(*forgotten, L"State"), "3");
    // Without an apartment left open, COM would unload the DLL under the object before the process ends.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
}

// Lets threads go only once all have come. A latch would do, but this toolchain's atomic waits can lose a wake-up.
class StartGate {
public:
    // The number must match the callers exactly: with fewer, those that came wait for ever.
    explicit StartGate(uint32_t threads) : m_missing(threads) {}

    void ArriveAndWait() {
        std::unique_lock lock(m_mutex);
        // The last to arrive wakes the others and does not wait itself.
        if (--m_missing == 0) return m_allHere.notify_all();
        // The predicate guards against wake-ups without cause and against a notification sent
        // before the wait began.
        m_allHere.wait(lock, [&] { return m_missing == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_allHere;
    uint32_t m_missing;
};

TEST_F(Module, SeveralApartmentsWorkAtOnce) {
    constexpr uint32_t kThreads = 6;
    constexpr size_t kSize = 500'000;
    const Peer server = StartPeer("openssh");
    StartGate start(kThreads);
    const auto roundTrip = [&](uint32_t number) {
        const std::string name = std::to_string(number);
        // Waiting before the apartment is opened makes the threads meet in the setup of COM and
        // the loading of the DLL as well, not just in the transfers.
        start.ArriveAndWait();
        const Apartment apartment;
        const ComPtr<Sftp> sftp = ConnectedComponent(server);
        EXPECT_EQ(LateBoundText(*sftp, L"Login"), server["login"]);
        // The thread's number seeds the content and names the files, so threads do not touch each
        // other's files and the expected bytes can be made again for the comparison.
        Require(CallOn(*sftp, &Sftp::PutFile, Local(name).Write(RandomBytes(kSize, number)), name));
        Require(CallOn(*sftp, &Sftp::GetFile, Local("back" + name), name));
        EXPECT_TRUE(Holds(Local("back" + name), RandomBytes(kSize, number)));
    };
    std::vector<std::future<void>> threads;
    for (uint32_t number = 0; number < kThreads; ++number) {
        threads.push_back(std::async(std::launch::async, roundTrip, number));
    }
    // get rethrows what a thread threw, so a failed Require is not lost.
    for (auto& thread : threads) thread.get();
}

// As in a .NET program whose threads are not single-threaded apartments: COM makes one, and hands out a proxy.
TEST_F(Module, AHostInTheMultithreadedApartmentWorksThroughAProxy) {
    const Peer server = StartPeer("openssh");
    EventRecorder events;
    // A new thread is needed because the fixture has already chosen the apartment of this one.
    std::async(std::launch::async, [&] {
        const Apartment apartment(COINIT_MULTITHREADED);
        const ComPtr<Sftp> sftp = ConnectedComponent(server);
        Require(sftp->putref_Notification(&events));
        Require(CallOn(*sftp, &Sftp::PutData, "text", "file"));
        EXPECT_EQ(CallOn(*sftp, &Sftp::GetData, "missing"), Failure(Error::ServerError));
        // Gives back the reference to `events`, which lives on the stack of the test.
        Require(sftp->putref_Notification(nullptr));
    }).get();
    EXPECT_TRUE(Holds(Remote("file"), "text"));
    // One for each operation, the failed GetData included.
    EXPECT_EQ(events.Count("Done"), 2U);
}

// Offers IPersist as a marker: when a query on the inner object finds it, the query must have
// reached the outer one.
class Outer final : public ComObject<PlainCount, Implements<IPersist>> {
public:
    STDMETHODIMP GetClassID(CLSID* /*id*/) override { return E_NOTIMPL; }

    // Release returns the count that remains, so the pair reads it and leaves it unchanged.
    ULONG References() {
        AddRef();
        return Release();
    }
};

TEST_F(Module, AnAggregatedObjectTakesItsIdentityAndLifetimeFromTheOuterOne) {
    const LibraryFile library;
    const auto outer = MakeObject<Outer>();
    for (const CLSID& id : kClasses) {
        ComPtr<IUnknown> inner;
        // An aggregated object may be asked for nothing but IUnknown at its creation.
        EXPECT_EQ(CoCreateInstance(id, outer.Get(), CLSCTX_INPROC_SERVER, IID_IDispatch, inner.PutVoid()),
                  CLASS_E_NOAGGREGATION);
        ASSERT_EQ(CoCreateInstance(id, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, inner.PutVoid()), S_OK);
        // The inner object must not count itself on the outer one, or the two would keep each
        // other alive.
        EXPECT_EQ(outer->References(), 1U);

        auto dispatch = ComPtr<IDispatch>::Query(inner.Get());
        // Interfaces other than the inner IUnknown count on the outer object.
        EXPECT_EQ(outer->References(), 2U);
        EXPECT_EQ(ComPtr<IPersist>::Query(dispatch.Get()).Get(), outer.Get());
        // The inner IUnknown answers for itself and does not pass queries on, hence no IPersist
        // below.
        EXPECT_EQ(ComPtr<IUnknown>::Query(inner.Get()).Get(), inner.Get());
        EXPECT_FALSE(ComPtr<IPersist>::Query(inner.Get()));

        // Goes first, because its reference counts on the outer object and does not keep the inner
        // one alive.
        dispatch.Reset();
        inner.Reset();
        EXPECT_EQ(outer->References(), 1U);
        EXPECT_EQ(library.Export("DllCanUnloadNow")(), S_OK);
    }
}

class Aggregated : public ComponentTest {};

TEST_F(Aggregated, TheComponentTransfersAndRaisesItsEvents) {
    const auto outer = MakeObject<Outer>();
    ComPtr<IUnknown> inner;
    Require(CoCreateInstance(CLSID_kivSFTPCom, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, inner.PutVoid()));
    // Replaces the fixture's component, so that its helpers work on the aggregated one.
    m_sftp = ComPtr<Sftp>::Query(inner.Get());
    m_events.Advise(inner.Get());
    Connect();
    Local("folder/file").Write("text");

    EXPECT_EQ(Run(&Sftp::PutFiles, Local(), Remote()), Error::None);

    EXPECT_TRUE(Holds(Remote("folder/file"), "text"));
    // m_sftp would outlive `inner`, which owns the component, so it has to be released before the
    // test returns.
    m_sftp.Reset();
    EXPECT_EQ(outer->References(), 1U);
}

}  // namespace
}  // namespace kiv::test
