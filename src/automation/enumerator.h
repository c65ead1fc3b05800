// The IEnum interfaces, over a snapshot that outlives the collection it was taken from.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "automation/boundary.h"
#include "automation/com_object.h"
#include "automation/variant.h"

namespace kiv {

// `HandOut` turns a `Held` into the element that the caller will own. It must not throw.
template <typename Interface, typename Held, auto HandOut>
class Enumerator final : public ComObject<AtomicCount, Implements<Interface>> {
public:
    using Element = std::invoke_result_t<decltype(HandOut), const Held&>;
    using Snapshot = std::shared_ptr<const std::vector<Held>>;

    // Clones share the elements, which are const, and have only the position to themselves.
    Enumerator(Snapshot elements, size_t position) : m_elements(std::move(elements)), m_position(position) {}

    // The caller owns the result.
    static Interface* Over(std::vector<Held> elements) {
        return MakeObject<Enumerator>(std::make_shared<const std::vector<Held>>(std::move(elements)), 0U).Detach();
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, Element* elements, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        // Without `fetched` the caller couldn't tell how many elements arrived, so it may be null
        // only when at most one is wanted.
        if (!elements || (wanted > 1 && !fetched)) return E_POINTER;
        const auto taken = Advance(wanted);
        // Array entries beyond those taken are left untouched.
        std::ranges::transform(taken, elements, HandOut);
        if (fetched) *fetched = static_cast<ULONG>(taken.size());
        // With one element left and two wanted, one is handed out and the result is S_FALSE.
        return taken.size() == wanted ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Skip(ULONG wanted) override { return Advance(wanted).size() == wanted ? S_OK : S_FALSE; }

    HRESULT STDMETHODCALLTYPE Reset() override {
        m_position = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(Interface** result) override {
        // The clone starts at the current position, not at the beginning.
        return ReturnValue(result, [&] { return MakeObject<Enumerator>(m_elements, m_position.load()).Detach(); });
    }

private:
    // Moves past up to `wanted` elements and returns them as a view into the snapshot. At position
    // 2 of 5, wanting 2 gives 5 - 3 + 2 = 4, and wanting 10 takes the remaining 3 and stops at 5.
    // The position therefore never passes the end, where further calls yield an empty span.
    std::span<const Held> Advance(size_t wanted) {
        const auto rest = std::span(*m_elements).subspan(m_position);
        const auto taken = rest.first(std::min(wanted, rest.size()));
        m_position = m_elements->size() - rest.size() + taken.size();
        return taken;
    }

    Snapshot m_elements;
    std::atomic<size_t> m_position;
};

// The caller owns the VARIANT and has to clear it.
inline VARIANT HandOutObject(const ComPtr<IDispatch>& object) {
    return Variant::FromObject(object.Get()).Detach();
}

// What a For Each loop walks.
using VariantEnumerator = Enumerator<IEnumVARIANT, ComPtr<IDispatch>, HandOutObject>;

}  // namespace kiv
