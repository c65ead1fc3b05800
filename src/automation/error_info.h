// The description that goes with a failing HRESULT.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string_view>

#include "automation/com_object.h"

namespace kiv {

// A base for ComObject: tells hosts that the failures of one interface are described.
template <typename Interface>
class ErrorInfoFor : public Implements<ISupportErrorInfo> {
public:
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) final {
        return iid == __uuidof(Interface) ? S_OK : S_FALSE;
    }
};

// Sets the calling thread's error information, with the class's ProgID as its source. Returns `failure`, or
// E_OUTOFMEMORY when the description could not be stored.
HRESULT ReportFailure(HRESULT failure, REFCLSID source, std::wstring_view description) noexcept;

// For a failure without a description, so that the host doesn't find an earlier one. Returns `failure`.
HRESULT ReportFailure(HRESULT failure) noexcept;

}  // namespace kiv
