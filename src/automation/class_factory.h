// Creates the objects of one class, plain or aggregated.
#pragma once

#include "automation/com_object.h"

namespace kiv {

// Lives as long as the module does, and locks it while it is referenced.
class ClassFactory final : public IClassFactory {
public:
    template <typename Class>
    static ClassFactory& For() {
        static constinit ClassFactory factory(Create<Class>);
        return factory;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** result) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** result);

    explicit constexpr ClassFactory(Creator create) : m_create(create) {}

    template <typename Class>
    static HRESULT Create(IUnknown* outer, REFIID iid, void** result) {
        ComPtr<Class> object = MakeObject<Class>();
        if (!outer) return object->QueryInterface(iid, result);
        *result = object.Detach()->AggregateInto(outer);
        return S_OK;
    }

    Creator m_create;
    AtomicCount m_count = 0;
};

}  // namespace kiv
