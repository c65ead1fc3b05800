// Owns one reference to a COM object.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <utility>

namespace kiv {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes a reference of its own.
    explicit ComPtr(T* object) : m_object(object) {
        if (m_object) m_object->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_object) {}
    ComPtr(ComPtr&& other) noexcept : m_object(other.Detach()) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Takes over the caller's reference.
    static ComPtr Adopt(T* object) {
        ComPtr owner;
        owner.m_object = object;
        return owner;
    }

    // Null when there is no object or it lacks the interface.
    static ComPtr Query(IUnknown* object, REFIID iid = __uuidof(T)) {
        void* found = nullptr;
        if (!object || FAILED(object->QueryInterface(iid, &found))) return {};
        return Adopt(static_cast<T*>(found));
    }

    [[nodiscard]] T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Release can run foreign code, which must find this holder already empty.
    void Reset() {
        if (T* object = Detach()) object->Release();
    }

    // For an [out] parameter.
    [[nodiscard]] T** Put() {
        Reset();
        return &m_object;
    }
    [[nodiscard]] void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // The caller owns the result of these two.
    [[nodiscard]] T* Detach() { return std::exchange(m_object, nullptr); }
    [[nodiscard]] T* Copy() const { return ComPtr(*this).Detach(); }

private:
    T* m_object = nullptr;
};

}  // namespace kiv
