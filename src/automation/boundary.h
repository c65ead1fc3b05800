// Keeps C++ exceptions from crossing into the host.
#pragma once

#include <windows.h>

#include <new>
#include <stdexcept>

namespace kiv {

// The body returns an HRESULT.
template <typename Body>
HRESULT ComBoundary(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// A getter: checks the pointer, and leaves zero or null behind it when `produce` throws.
template <typename T, typename Produce>
HRESULT ReturnValue(T* result, Produce&& produce) noexcept {
    if (!result) return E_POINTER;
    *result = T{};
    return ComBoundary([&] {
        *result = produce();
        return S_OK;
    });
}

}  // namespace kiv
