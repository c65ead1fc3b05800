// IDispatch for a dual interface, answered from the module's type library.
#pragma once

#include "automation/com_ptr.h"
#include "automation/type_library.h"

namespace kiv {

// A base for ComObject.
template <typename Interface>
class Dual : public Interface {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) final {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID /*locale*/, ITypeInfo** result) final {
        if (!result) return E_POINTER;
        *result = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return WithTypeInfo([&](ITypeInfo& info) {
            *result = ComPtr(&info).Detach();
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID /*reserved*/, LPOLESTR* names, UINT count, LCID /*locale*/,
                                            DISPID* ids) final {
        if (!names || !ids) return E_POINTER;
        return WithTypeInfo([&](ITypeInfo& info) { return info.GetIDsOfNames(names, count, ids); });
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID /*reserved*/, LCID /*locale*/, WORD kind,
                                     DISPPARAMS* arguments, VARIANT* result, EXCEPINFO* exception,
                                     UINT* badArgument) final {
        if (!arguments) return E_POINTER;
        // The host may drop its last reference in an event that the member raises.
        const ComPtr<Interface> self(this);
        // An earlier failure's description must not be taken for this call's.
        SetErrorInfo(0, nullptr);
        return WithTypeInfo([&](ITypeInfo& info) {
            return info.Invoke(self.Get(), member, kind, arguments, result, exception, badArgument);
        });
    }

protected:
    void* Offer(REFIID iid) {
        return iid == __uuidof(Interface) || iid == IID_IDispatch ? static_cast<Interface*>(this) : nullptr;
    }

private:
    template <typename Use>
    static HRESULT WithTypeInfo(Use use) {
        ITypeInfo* info = nullptr;
        const HRESULT loaded = s_typeInfo.Get(__uuidof(Interface), info);
        return FAILED(loaded) ? loaded : use(*info);
    }

    static inline constinit TypeInfoCache s_typeInfo;
};

}  // namespace kiv
