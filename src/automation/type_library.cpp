#include "automation/type_library.h"

#include "automation/boundary.h"
#include "automation/bstr.h"
#include "automation/com_ptr.h"
#include "automation/module.h"

namespace kiv {
namespace {

HRESULT Load(ComPtr<ITypeLib>& library) {
    return ComBoundary([&] { return LoadTypeLibEx(ThisModulePath().c_str(), REGKIND_NONE, library.Put()); });
}

}  // namespace

HRESULT RegisterTypeLibrary() {
    ComPtr<ITypeLib> library;
    if (const HRESULT loaded = Load(library); FAILED(loaded)) return loaded;
    std::wstring path = ThisModulePath();
    std::wstring helpFolder = path.substr(0, path.rfind(L'\\'));
    return RegisterTypeLib(library.Get(), path.data(), helpFolder.data());
}

HRESULT UnregisterTypeLibrary() {
    ComPtr<ITypeLib> library;
    if (const HRESULT loaded = Load(library); FAILED(loaded)) return loaded;
    TLIBATTR* borrowed = nullptr;
    if (const HRESULT read = library->GetLibAttr(&borrowed); FAILED(read)) return read;
    const TLIBATTR about = *borrowed;
    library->ReleaseTLibAttr(borrowed);

    // Removing what isn't there is no failure, but UnRegisterTypeLib reports it as one.
    BSTR path = nullptr;
    const HRESULT found = QueryPathOfRegTypeLib(about.guid, about.wMajorVerNum, about.wMinorVerNum, about.lcid, &path);
    const Bstr pathOwner = Bstr::Adopt(path);
    if (found == TYPE_E_LIBNOTREGISTERED) return S_OK;
    return UnRegisterTypeLib(about.guid, about.wMajorVerNum, about.wMinorVerNum, about.lcid, about.syskind);
}

TypeInfoCache::~TypeInfoCache() {
    ComPtr<ITypeInfo>::Adopt(m_info.exchange(nullptr)).Reset();
}

HRESULT TypeInfoCache::Get(REFIID iid, ITypeInfo*& result) noexcept {
    result = m_info;
    if (result) return S_OK;

    ComPtr<ITypeLib> library;
    ComPtr<ITypeInfo> info;
    if (const HRESULT loaded = Load(library); FAILED(loaded)) return loaded;
    if (const HRESULT found = library->GetTypeInfoOfGuid(iid, info.Put()); FAILED(found)) return found;
    // When another thread was quicker, this leaves its description in `result`.
    if (m_info.compare_exchange_strong(result, info.Get())) result = info.Detach();
    return S_OK;
}

}  // namespace kiv
