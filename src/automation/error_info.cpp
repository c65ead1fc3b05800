/*
 * Replaces or clears the calling thread's COM error object on the way to returning a failure code.
 * The old object goes first, so that it can't survive if building the new one fails.
 */
#include "automation/error_info.h"

#include "automation/boundary.h"
#include "automation/bstr.h"
#include "automation/handle.h"

namespace kiv {

HRESULT ReportFailure(HRESULT failure, REFCLSID source, std::wstring_view description) noexcept {
    SetErrorInfo(0, nullptr);
    return ComBoundary([&] {
        ComPtr<ICreateErrorInfo> record;
        if (FAILED(CreateErrorInfo(record.Put()))) return failure;
        record->SetGUID(source);
        UniqueHandle<LPOLESTR, CoTaskMemFree> progId;
        // The source is optional: a class without a registered ProgID still gets its description.
        if (SUCCEEDED(ProgIDFromCLSID(source, progId.Put()))) record->SetSource(progId.Get());
        if (FAILED(record->SetDescription(Bstr(description).Get()))) return E_OUTOFMEMORY;
        SetErrorInfo(0, ComPtr<IErrorInfo>::Query(record.Get()).Get());
        return failure;
    });
}

HRESULT ReportFailure(HRESULT failure) noexcept {
    SetErrorInfo(0, nullptr);
    return failure;
}

}  // namespace kiv
