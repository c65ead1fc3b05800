// A loaded OpenSSL 0.9.8, which is safe on several threads only when its user supplies the locks.
#pragma once

#include <memory>

#include "automation/handle.h"

namespace kiv {

// The library has our locks for as long as any object holds it, unless the host has given it locks of its own.
class LibraryFile {
public:
    explicit LibraryFile(UniqueModule module);
    LibraryFile(const LibraryFile&) = delete;
    LibraryFile& operator=(const LibraryFile&) = delete;
    ~LibraryFile();

private:
    using LockingCallback = void(int mode, int lock, const char* file, int line);

    struct Holders;

    // Shared, because at exit a static object that holds a file may be destroyed after the static of this class.
    static const std::shared_ptr<Holders> kHolders;
    std::shared_ptr<Holders> m_holders = kHolders;
    UniqueModule m_module;
    // Null when the library can't be given locks.
    LockingCallback* (*m_getCallback)() = nullptr;
    void (*m_setCallback)(LockingCallback*) = nullptr;
};

}  // namespace kiv
