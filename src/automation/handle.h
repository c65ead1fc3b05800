// Owns a handle of the system.
#pragma once

#include <windows.h>

#include <type_traits>
#include <utility>

namespace kiv {

// Some calls report failure with null and others with INVALID_HANDLE_VALUE; here both mean "no handle".
template <typename Handle, auto Close>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : m_handle(IsInvalid(handle) ? Handle{} : handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.Detach()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        const UniqueHandle previous(std::exchange(m_handle, other.Detach()));
        return *this;
    }
    ~UniqueHandle() { Reset(); }

    [[nodiscard]] Handle Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != Handle{}; }

    void Reset() {
        if (*this) Close(Detach());
    }

    // For an [out] parameter.
    [[nodiscard]] Handle* Put() {
        Reset();
        return &m_handle;
    }

    [[nodiscard]] Handle Detach() { return std::exchange(m_handle, Handle{}); }

private:
    static bool IsInvalid([[maybe_unused]] Handle handle) {
        if constexpr (std::is_same_v<Handle, HANDLE>) return handle == INVALID_HANDLE_VALUE;
        return false;
    }

    Handle m_handle{};
};

using UniqueFile = UniqueHandle<HANDLE, CloseHandle>;
using UniqueFind = UniqueHandle<HANDLE, FindClose>;
using UniqueModule = UniqueHandle<HMODULE, FreeLibrary>;

// Sets the entry to an exported function or variable, or to null.
template <typename Pointer>
bool LookUp(const UniqueModule& module, const char* name, Pointer& entry) {
    entry = reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(module.Get(), name)));
    return entry != nullptr;
}

}  // namespace kiv
