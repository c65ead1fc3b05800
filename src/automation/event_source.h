// A connection point container with one connection point, whose sinks are called through IDispatch.
#pragma once

#include <windows.h>

#include <ocidl.h>

#include <array>
#include <span>
#include <vector>

#include "automation/com_object.h"
#include "automation/variant.h"

namespace kiv {

// An identity of its own, with the lifetime of its container.
class ConnectionPoint final : public IConnectionPoint {
public:
    struct Connection {
        ComPtr<IDispatch> sink;
        DWORD cookie = 0;
    };

    ConnectionPoint(IConnectionPointContainer& container, const IID& events)
        : m_container(container), m_events(events) {}

    [[nodiscard]] const IID& Events() const { return m_events; }

    // Unadvise empties a slot and never moves one, so that an event under way neither skips nor repeats a sink.
    [[nodiscard]] size_t SlotCount() const { return m_slots.size(); }
    [[nodiscard]] ComPtr<IDispatch> SinkIn(size_t slot) const { return m_slots[slot].sink; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return m_container.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_container.Release(); }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* result) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** result) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** result) override;

private:
    IConnectionPointContainer& m_container;
    IID m_events;
    std::vector<Connection> m_slots;
    DWORD m_lastCookie = 0;
};

// A base for ComObject.
class EventSource : public Implements<IConnectionPointContainer> {
public:
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** result) final;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID events, IConnectionPoint** result) final;

protected:
    explicit EventSource(const IID& events) : m_point(*this, events) {}

    // Each sink gets its own copy of the values; a pointer is passed by reference. What a sink returns is ignored.
    template <typename... Arguments>
    void Fire(DISPID event, const Arguments&... arguments) {
        const size_t slots = m_point.SlotCount();
        for (size_t slot = 0; slot < slots; ++slot) {
            const ComPtr<IDispatch> sink = m_point.SinkIn(slot);
            if (!sink) continue;
            std::array<Variant, sizeof...(Arguments)> values{ToArgument(arguments)...};
            Call(*sink, event, values);
        }
    }

private:
    static Variant ToArgument(short number);
    static Variant ToArgument(LONG number);
    static Variant ToArgument(double number);
    static Variant ToArgument(BSTR text);
    static Variant ToArgument(IDispatch* object);
    static Variant ToArgument(const VARIANT& value);
    static Variant ToArgument(VARIANT_BOOL* flag);
    static Variant ToArgument(LONG* number);
    static Variant ToArgument(BSTR* text);

    static void Call(IDispatch& sink, DISPID event, std::span<Variant> arguments);

    ConnectionPoint m_point;
};

}  // namespace kiv
