#include "support/event_recorder.h"

#include <gtest/gtest.h>
#include <ocidl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "automation/com_ptr.h"
#include "automation/variant.h"
#include "primitives/bytes.h"
#include "primitives/text.h"

namespace kiv::test {
namespace {

// The argument as a dispatch sink would get it. The VARIANT owns nothing.
template <typename T>
VARIANT Borrow(VARTYPE type, T value) {
    VARIANT variant{};
    variant.vt = type;
    std::memcpy(&variant.llVal, &value, sizeof(T));
    return variant;
}

VARIANT Wrap(short value) {
    return Borrow(VT_I2, value);
}
VARIANT Wrap(LONG value) {
    return Borrow(VT_I4, value);
}
VARIANT Wrap(DATE value) {
    return Borrow(VT_R8, value);
}
VARIANT Wrap(BSTR value) {
    return Borrow(VT_BSTR, value);
}
VARIANT Wrap(IDispatch* value) {
    return Borrow(VT_DISPATCH, value);
}
VARIANT Wrap(VARIANT_BOOL* value) {
    return Borrow(VT_BYREF | VT_BOOL, value);
}
VARIANT Wrap(LONG* value) {
    return Borrow(VT_BYREF | VT_I4, value);
}
VARIANT Wrap(BSTR* value) {
    return Borrow(VT_BYREF | VT_BSTR, value);
}

template <typename... Values>
std::vector<VARIANT> WrapAll(Values... values) {
    return {Wrap(values)...};
}

const std::string& Known(const std::string& name) {
    if (std::ranges::count(EventRecorder::EventNames(), name) == 0) throw std::invalid_argument("no event " + name);
    return name;
}

const VARIANT& Answerable(const LiveEvent& event, size_t index, VARTYPE type) {
    if (event.types.at(index) != (VT_BYREF | type)) throw std::invalid_argument("no such answer in " + event.name);
    return event.values[index];
}

}  // namespace

std::string DateText(DATE date) {
    SYSTEMTIME time{};
    if (!VariantTimeToSystemTime(date, &time)) return "invalid date";
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    return text.data();
}

std::string ValueText(const VARIANT& value) {
    if (const auto text = StringOf(value)) return ToRemoteName(ViewOf(*text));
    if (const auto bytes = BytesOf(value)) return std::string(AsText(*bytes));
    switch (value.vt) {
        case VT_I2: return std::to_string(value.iVal);
        case VT_I4: return std::to_string(value.lVal);
        case VT_BYREF | VT_I4: return std::to_string(*value.plVal);
        case VT_BYREF | VT_BOOL: return *value.pboolVal ? "true" : "false";
        case VT_R8: return DateText(value.dblVal);
        case VT_DISPATCH: return "object";
        default: return "type " + std::to_string(value.vt);
    }
}

std::string Event::Line() const {
    std::string line = name + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ", ";
        line += (types[i] & VT_TYPEMASK) == VT_BSTR ? '"' + arguments[i] + '"' : arguments[i];
    }
    return line + ")";
}

void LiveEvent::AnswerText(size_t index, std::string_view text) const {
    BSTR& answer = *Answerable(*this, index, VT_BSTR).pbstrVal;
    const Bstr previous = Bstr::Adopt(std::exchange(answer, Bstr(FromRemoteName(text)).Detach()));
}

void LiveEvent::AnswerBool(size_t index, bool value) const {
    *Answerable(*this, index, VT_BOOL).pboolVal = ToVariantBool(value);
}

void LiveEvent::AnswerNumber(size_t index, int32_t value) const {
    *Answerable(*this, index, VT_I4).plVal = value;
}

const EventRecorder::Names& EventRecorder::EventNames() {
    static const Names names = {
        "Connected",      "Disconnected", "StateChange",       "HostFingerprint", "Progress",        "ListItems",
        "Done",           "Attributes",   "CryptoInformation", "Progress64",      "Attributes64",    "AttributesData",
        "LoginChallenge", "LoopItem",     "LoopError",         "RemoteData",      "ExtendedCmdReply"};
    return names;
}

DWORD EventRecorder::Advise(IUnknown* component) {
    const auto container = ComPtr<IConnectionPointContainer>::Query(component);
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (!container || FAILED(container->FindConnectionPoint(DIID__IkivSFTPComEvents, point.Put())) ||
        FAILED(point->Advise(this, &cookie))) {
        throw std::runtime_error("cannot advise the event sink");
    }
    return cookie;
}

void EventRecorder::On(const std::string& name, Hook hook) {
    m_hooks[Known(name)] = std::move(hook);
}

void EventRecorder::Once(const std::string& name, Hook hook) {
    On(name, [this, hook = std::move(hook)](const LiveEvent& event) {
        m_hooks.erase(event.name);
        hook(event);
    });
}

std::vector<Event> EventRecorder::Select(const Names& names) const {
    if (names.empty()) return m_events;
    std::ranges::for_each(names, Known);
    std::vector<Event> selected;
    std::ranges::copy_if(m_events, std::back_inserter(selected),
                         [&](const Event& event) { return std::ranges::count(names, event.name) > 0; });
    return selected;
}

std::vector<std::string> EventRecorder::Log(const Names& names) const {
    std::vector<std::string> lines;
    for (const Event& event : Select(names)) lines.push_back(event.Line());
    return lines;
}

EventRecorder::Names EventRecorder::Order(const Names& names) const {
    Names order;
    for (const Event& event : Select(names)) order.push_back(event.name);
    return order;
}

std::vector<Event> EventRecorder::All(const std::string& name) const {
    return Select({name});
}

size_t EventRecorder::Count(const std::string& name) const {
    const auto found = m_counts.find(Known(name));
    return found == m_counts.end() ? 0 : found->second;
}

Event EventRecorder::Last(const std::string& name) const {
    const auto found = std::ranges::find(m_events.rbegin(), m_events.rend(), name, &Event::name);
    if (found == m_events.rend()) throw std::runtime_error(name + " was not raised");
    return *found;
}

void EventRecorder::Clear() {
    m_events.clear();
    m_counts.clear();
}

HRESULT EventRecorder::Record(const std::string& name, IkivSFTPCom* owner, const std::vector<VARIANT>& values) {
    LiveEvent event{{.name = name, .owner = owner}, values};
    for (const VARIANT& value : values) {
        event.arguments.push_back(ValueText(value));
        event.types.push_back(value.vt);
    }
    m_events.push_back(static_cast<const Event&>(event));
    ++m_counts[name];

    // A copy, because a hook may replace itself. What it throws must not travel through the component.
    const Hook hook = m_hooks[name];
    try {
        if (hook) hook(event);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "in " << event.Line() << ": " << error.what();
    }
    return S_OK;
}

HRESULT EventRecorder::QueryInterface(REFIID iid, void** object) {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IkivSFTPNotify && iid != DIID__IkivSFTPComEvents) {
        return E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return S_OK;
}

HRESULT EventRecorder::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*) {
    const std::span lastFirst(parameters->rgvarg, parameters->cArgs);
    return Record(EventNames().at(static_cast<size_t>(id - 1)), nullptr, {lastFirst.rbegin(), lastFirst.rend()});
}

HRESULT EventRecorder::Connected(IkivSFTPCom* owner, short code, BSTR text) {
    return Record("Connected", owner, WrapAll(code, text));
}

HRESULT EventRecorder::Disconnected(IkivSFTPCom* owner) {
    return Record("Disconnected", owner, {});
}

HRESULT EventRecorder::StateChange(IkivSFTPCom* owner, StatesEnum oldState) {
    return Record("StateChange", owner, WrapAll(static_cast<LONG>(oldState)));
}

HRESULT EventRecorder::HostFingerprint(IkivSFTPCom* owner, BSTR fingerprint, VARIANT_BOOL* accept) {
    return Record("HostFingerprint", owner, WrapAll(fingerprint, accept));
}

HRESULT EventRecorder::Progress(IkivSFTPCom* owner, LONG position, LONG total) {
    return Record("Progress", owner, WrapAll(position, total));
}

HRESULT EventRecorder::ListItems(IkivSFTPCom* owner, BSTR text) {
    return Record("ListItems", owner, WrapAll(text));
}

HRESULT EventRecorder::Done(IkivSFTPCom* owner, short code, BSTR text) {
    return Record("Done", owner, WrapAll(code, text));
}

HRESULT EventRecorder::Attributes(IkivSFTPCom* owner, LONG size, LONG uid, LONG gid, LONG permissions, DATE accessed,
                                  DATE modified) {
    return Record("Attributes", owner, WrapAll(size, uid, gid, permissions, accessed, modified));
}

HRESULT EventRecorder::CryptoInformation(IkivSFTPCom* owner, BSTR protocol, BSTR remoteName, BSTR inCipher,
                                         BSTR outCipher, BSTR keys, VARIANT_BOOL* accept) {
    return Record("CryptoInformation", owner, WrapAll(protocol, remoteName, inCipher, outCipher, keys, accept));
}

HRESULT EventRecorder::Progress64(IkivSFTPCom* owner, LONG positionLo, LONG positionHi, LONG totalLo, LONG totalHi) {
    return Record("Progress64", owner, WrapAll(positionLo, positionHi, totalLo, totalHi));
}

HRESULT EventRecorder::Attributes64(IkivSFTPCom* owner, LONG sizeLo, LONG sizeHi, LONG uid, LONG gid, LONG permissions,
                                    DATE accessed, DATE modified) {
    return Record("Attributes64", owner, WrapAll(sizeLo, sizeHi, uid, gid, permissions, accessed, modified));
}

HRESULT EventRecorder::AttributesData(IkivSFTPCom* owner, ISftpItems* items) {
    return Record("AttributesData", owner, WrapAll(items));
}

HRESULT EventRecorder::LoginChallenge(IkivSFTPCom* owner, BSTR challenge, BSTR* response) {
    return Record("LoginChallenge", owner, WrapAll(challenge, response));
}

HRESULT EventRecorder::LoopItem(IkivSFTPCom* owner, BSTR* local, BSTR* remote, DirItemTypes type, VARIANT_BOOL* skip) {
    return Record("LoopItem", owner, WrapAll(local, remote, static_cast<LONG>(type), skip));
}

HRESULT EventRecorder::LoopError(IkivSFTPCom* owner, BSTR local, BSTR remote, DirItemTypes type, LONG* code,
                                 BSTR text) {
    return Record("LoopError", owner, WrapAll(local, remote, static_cast<LONG>(type), code, text));
}

HRESULT EventRecorder::RemoteData(IkivSFTPCom* owner, VARIANT data) {
    return Record("RemoteData", owner, {data});
}

HRESULT EventRecorder::ExtendedCmdReply(IkivSFTPCom* owner, VARIANT data) {
    return Record("ExtendedCmdReply", owner, {data});
}

}  // namespace kiv::test
