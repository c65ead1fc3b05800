/*
 * Keeps the sinks that listen to an object and passes events to them through IDispatch. Advise
 * stores a sink in a slot under a new cookie, Unadvise empties that slot, and a later Advise may
 * fill it again. The enumerators work on copies, so later changes to the slots don't reach them.
 * The ToArgument overloads build the Variants that Call hands to a sink: pointers to variables go
 * by reference, so that the sink can write its answer into them.
 */
#include "automation/event_source.h"

#include <olectl.h>

#include <algorithm>
#include <iterator>

#include "automation/boundary.h"
#include "automation/enumerator.h"

namespace kiv {
namespace {

using Connection = ConnectionPoint::Connection;

// The copy carries a reference of its own, which the caller of Next must release.
CONNECTDATA HandOutConnection(const Connection& connection) {
    return {connection.sink.Copy(), connection.cookie};
}

IConnectionPoint* HandOutPoint(const ComPtr<IConnectionPoint>& point) {
    return point.Copy();
}

using ConnectionEnumerator = Enumerator<IEnumConnections, Connection, HandOutConnection>;
using PointEnumerator = Enumerator<IEnumConnectionPoints, ComPtr<IConnectionPoint>, HandOutPoint>;

bool InUse(const Connection& slot) {
    return static_cast<bool>(slot.sink);
}

// The Variant only points at the variable, which must outlive it. Clearing a VARIANT with VT_BYREF
// frees nothing.
Variant Reference(VARTYPE type, void* variable) {
    Variant made;
    made.Address()->vt = static_cast<VARTYPE>(type | VT_BYREF);
    made.Address()->byref = variable;
    return made;
}

}  // namespace

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** result) {
    return QuerySoleInterface<IConnectionPoint>(this, iid, result);
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* result) {
    return ReturnValue(result, [&] { return m_events; });
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** result) {
    return ReturnValue(result, [&] { return ComPtr(&m_container).Detach(); });
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie) *cookie = 0;
    if (!sink || !cookie) return E_POINTER;
    // The sink is asked for the event interface itself but held as IDispatch, since Call needs
    // only Invoke.
    auto events = ComPtr<IDispatch>::Query(sink, m_events);
    if (!events) return CONNECT_E_CANNOTCONNECT;
    return ReturnValue(cookie, [&] {
        const auto vacant = std::ranges::find_if_not(m_slots, InUse);
        Connection& slot = vacant == m_slots.end() ? m_slots.emplace_back() : *vacant;
        // A refilled slot gets a new cookie. If the sink with cookie 1 has left and its slot now
        // holds cookie 2, a late Unadvise(1) can't disconnect the newcomer.
        slot = {std::move(events), ++m_lastCookie};
        return slot.cookie;
    });
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    const auto slot = std::ranges::find(m_slots, cookie, &Connection::cookie);
    // An emptied slot keeps its cookie, so a second Unadvise may still find it and has to be
    // refused.
    if (slot == m_slots.end() || !InUse(*slot)) return CONNECT_E_NOCONNECTION;
    // The slot is emptied rather than erased, which leaves the other slots in their places.
    slot->sink.Reset();
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** result) {
    return ReturnValue(result, [&] {
        std::vector<Connection> connections;
        std::ranges::copy_if(m_slots, std::back_inserter(connections), InUse);
        return ConnectionEnumerator::Over(std::move(connections));
    });
}

HRESULT EventSource::EnumConnectionPoints(IEnumConnectionPoints** result) {
    return ReturnValue(result, [&] { return PointEnumerator::Over({ComPtr<IConnectionPoint>(&m_point)}); });
}

HRESULT EventSource::FindConnectionPoint(REFIID events, IConnectionPoint** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (events != m_point.Events()) return CONNECT_E_NOCONNECTION;
    *result = ComPtr(&m_point).Detach();
    return S_OK;
}

Variant EventSource::ToArgument(short number) {
    Variant made;
    made.Address()->vt = VT_I2;
    made.Address()->iVal = number;
    return made;
}

Variant EventSource::ToArgument(LONG number) {
    return Variant::FromInt32(number);
}

Variant EventSource::ToArgument(double number) {
    Variant made;
    made.Address()->vt = VT_R8;
    made.Address()->dblVal = number;
    return made;
}

Variant EventSource::ToArgument(BSTR text) {
    // Copied byte for byte, so a null string reaches the sink as null.
    return Variant::FromString(Bstr::CopyOf(text));
}

Variant EventSource::ToArgument(IDispatch* object) {
    return Variant::FromObject(object);
}

Variant EventSource::ToArgument(const VARIANT& value) {
    // This plain copy of the structure owns nothing and must not be cleared. VariantCopy makes the
    // copy that the Variant owns.
    VARIANT source = value;
    Variant copy;
    if (VariantCopy(copy.Address(), &source) == E_OUTOFMEMORY) throw std::bad_alloc();
    return copy;
}

Variant EventSource::ToArgument(VARIANT_BOOL* flag) {
    return Reference(VT_BOOL, flag);
}

Variant EventSource::ToArgument(LONG* number) {
    return Reference(VT_I4, number);
}

Variant EventSource::ToArgument(BSTR* text) {
    return Reference(VT_BSTR, static_cast<void*>(text));
}

void EventSource::Call(IDispatch& sink, DISPID event, std::span<Variant> arguments) {
    // A sink may convert an argument in place, so it is given the very VARIANTs that will be cleared.
    static_assert(sizeof(Variant) == sizeof(VARIANT));
    // Invoke expects the last argument first, so (a, b, c) is passed as c, b, a. The caller's own
    // span is reversed, and using it for another call would turn the order back.
    std::ranges::reverse(arguments);
    DISPPARAMS parameters{};
    parameters.rgvarg = arguments.empty() ? nullptr : arguments.front().Address();
    parameters.cArgs = static_cast<UINT>(arguments.size());
    // The result is ignored, so a sink that fails doesn't disturb the object that raised the
    // event.
    sink.Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
}

}  // namespace kiv
