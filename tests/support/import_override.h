// Stands in for one system function that a module imports, to bring about what cannot be arranged for real.
#pragma once

#include <string_view>

namespace kiv::test {

// Only the calls of one loaded module are affected: the component's, or with null those of the test program itself.
class ImportOverride {
public:
    template <typename Function>
    ImportOverride(std::string_view name, Function* replacement, const wchar_t* module = L"kivSFTP.dll")
        : m_slot(FindSlot(module, name)), m_original(Exchange(m_slot, reinterpret_cast<void*>(replacement))) {}
    ImportOverride(const ImportOverride&) = delete;
    ImportOverride& operator=(const ImportOverride&) = delete;
    ~ImportOverride() { Exchange(m_slot, m_original); }

private:
    static void** FindSlot(const wchar_t* moduleName, std::string_view name);
    static void* Exchange(void** slot, void* function);

    void** m_slot;
    void* m_original;
};

}  // namespace kiv::test
