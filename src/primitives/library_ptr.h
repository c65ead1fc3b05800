// The holder for objects that belong to a crypto library.
#pragma once

#include <memory>
#include <new>

namespace kiv {

// The deleter is a slot of the binding that made the object, so that binding must outlive the holder.
template <typename T>
using LibraryPtr = std::unique_ptr<T, void (*)(T*)>;

// Takes what a library's constructor returned; those fail only for lack of memory.
template <typename T>
LibraryPtr<T> OwnNew(T* object, void (*release)(T*)) {
    if (!object) throw std::bad_alloc();
    return {object, release};
}

}  // namespace kiv
