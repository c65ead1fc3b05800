// The type library that this module carries as a resource.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <atomic>

namespace kiv {

HRESULT RegisterTypeLibrary();
HRESULT UnregisterTypeLibrary();

// The description of one interface: loaded at its first use, from any thread, without the registry.
class TypeInfoCache {
public:
    constexpr TypeInfoCache() = default;
    TypeInfoCache(const TypeInfoCache&) = delete;
    TypeInfoCache& operator=(const TypeInfoCache&) = delete;
    ~TypeInfoCache();

    // The cache keeps owning the result.
    HRESULT Get(REFIID iid, ITypeInfo*& result) noexcept;

private:
    std::atomic<ITypeInfo*> m_info = nullptr;
};

}  // namespace kiv
