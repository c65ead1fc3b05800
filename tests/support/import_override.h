// Stands in for one system function that the component imports, to cause failures that no real file can be made to.
#pragma once

#include <string_view>

namespace kiv::test {

// The component must be loaded. The test program's own calls still reach the system.
class ImportOverride {
public:
    template <typename Function>
    ImportOverride(std::string_view name, Function* replacement)
        : m_slot(FindSlot(name)), m_original(Exchange(m_slot, reinterpret_cast<void*>(replacement))) {}
    ImportOverride(const ImportOverride&) = delete;
    ImportOverride& operator=(const ImportOverride&) = delete;
    ~ImportOverride() { Exchange(m_slot, m_original); }

private:
    static void** FindSlot(std::string_view name);
    static void* Exchange(void** slot, void* function);

    void** m_slot;
    void* m_original;
};

}  // namespace kiv::test
