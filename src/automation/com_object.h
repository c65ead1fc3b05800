// IUnknown, with aggregation, for a class put together from the interfaces it implements.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <utility>

#include "automation/com_ptr.h"
#include "automation/module.h"

namespace kiv {

// For an object that stays in one apartment, and for one that any thread may hold.
using PlainCount = ULONG;
using AtomicCount = std::atomic<ULONG>;

// The simplest base for ComObject: the class writes all the methods of the interface itself.
template <typename Interface>
class Implements : public Interface {
protected:
    void* Offer(REFIID iid) { return iid == __uuidof(Interface) ? static_cast<Interface*>(this) : nullptr; }
};

// Each base brings an interface and an `Offer` that answers QueryInterface for it. Objects are made by MakeObject or a
// ClassFactory, and lock the module while they exist.
template <typename Count, typename... Bases>
class ComObject : private ModuleLock, public Bases... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) final {
        return m_controller->QueryInterface(iid, result);
    }
    ULONG STDMETHODCALLTYPE AddRef() final { return m_controller->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() final { return m_controller->Release(); }

    // Hands the identity and lifetime of a new object to `outer`. The caller's reference becomes one on the result.
    IUnknown* AggregateInto(IUnknown* outer) {
        m_controller = outer;
        return &m_inner;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    // The IUnknown that does not delegate.
    class Inner final : public IUnknown {
    public:
        explicit Inner(ComObject& object) : m_object(object) {}

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
            if (!result) return E_POINTER;
            *result = iid == IID_IUnknown ? this : m_object.FindInterface(iid);
            if (!*result) return E_NOINTERFACE;
            static_cast<IUnknown*>(*result)->AddRef();
            return S_OK;
        }

        ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }

        ULONG STDMETHODCALLTYPE Release() override {
            const ULONG remaining = --m_count;
            if (remaining != 0) return remaining;
            // The destructor may take and drop references; they must neither destroy the object again nor reach an
            // outer object that is itself being destroyed.
            m_count = kWhileDestroying;
            m_object.m_controller = this;
            delete &m_object;
            return 0;
        }

    private:
        static constexpr ULONG kWhileDestroying = 1UL << 30;

        ComObject& m_object;
        Count m_count = 1;
    };

    void* FindInterface(REFIID iid) {
        void* found = nullptr;
        ((found = found ? found : Bases::Offer(iid)), ...);
        return found;
    }

    Inner m_inner{*this};
    IUnknown* m_controller = &m_inner;
};

// QueryInterface for an object that has one interface and whose lifetime is another's.
template <typename Interface>
HRESULT QuerySoleInterface(Interface* object, REFIID iid, void** result) {
    if (!result) return E_POINTER;
    *result = iid == IID_IUnknown || iid == __uuidof(Interface) ? object : nullptr;
    if (!*result) return E_NOINTERFACE;
    object->AddRef();
    return S_OK;
}

template <typename Class, typename... Arguments>
ComPtr<Class> MakeObject(Arguments&&... arguments) {
    return ComPtr<Class>::Adopt(new Class(std::forward<Arguments>(arguments)...));
}

}  // namespace kiv
