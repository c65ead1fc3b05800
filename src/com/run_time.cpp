#include "com/run_time.h"

#include <windows.h>

#include <pthread.h>

#include <atomic>

// The C++ library's way of freeing the reserve that it throws from when memory runs out. No header declares it.
namespace __gnu_cxx {
void __freeres();
}

namespace kiv {

void ReleaseRunTime() {
    __gnu_cxx::__freeres();
}

}  // namespace kiv

// The module is linked to call this in place of the threads library's pthread_once, which the x86 unwinder calls at
// every load. That one gives the calling thread a record with two handles, which lasts until the thread ends, and takes
// a thread-local slot for good. A process has about a thousand slots, and the library ends it when none is left.
extern "C" int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) {
    enum : pthread_once_t { kNotRun = PTHREAD_ONCE_INIT, kDone, kRunning };
    std::atomic_ref<pthread_once_t> state(*once);
    for (;;) {
        pthread_once_t expected = kNotRun;
        if (state.compare_exchange_strong(expected, kRunning)) break;
        if (expected == kDone) return 0;
        // Only threads that come while another runs the routine wait, and only once for each flag.
        Sleep(1);
    }
    try {
        routine();
    } catch (...) {
        // As if it had never been called, so that the next caller runs it.
        state.store(kNotRun);
        throw;
    }
    state.store(kDone);
    return 0;
}
