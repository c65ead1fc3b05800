/*
 * Hands out references to a class factory, each of which also locks the module, and leaves the
 * making of objects to the function that the factory was built with.
 */
#include "automation/class_factory.h"

#include "automation/boundary.h"

namespace kiv {

HRESULT ClassFactory::QueryInterface(REFIID iid, void** result) {
    return QuerySoleInterface<IClassFactory>(this, iid, result);
}

ULONG ClassFactory::AddRef() {
    LockModule();
    return ++m_count;
}

ULONG ClassFactory::Release() {
    // Kept in a local, so that the factory isn't touched once the module is unlocked.
    const ULONG remaining = --m_count;
    UnlockModule();
    return remaining;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    // An outer object needs the inner IUnknown that doesn't delegate, so it may ask for nothing
    // else.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return ComBoundary([&] { return m_create(outer, iid, result); });
}

HRESULT ClassFactory::LockServer(BOOL lock) {
    if (lock) {
        LockModule();
    } else {
        UnlockModule();
    }
    return S_OK;
}

}  // namespace kiv
