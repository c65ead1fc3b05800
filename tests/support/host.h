// What any host program does: enter an apartment, create the component, pass it arguments and pump messages.
#pragma once

#include <windows.h>

#include <kivSFTP.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>

#include "automation/com_ptr.h"
#include "automation/variant.h"
#include "primitives/error.h"
#include "primitives/text.h"
#include "support/files.h"

namespace kiv {

// Lets GoogleTest show an error by its number.
inline std::ostream& operator<<(std::ostream& stream, Error error) {
    return stream << static_cast<int32_t>(error);
}

}  // namespace kiv

namespace kiv::test {

using namespace std::chrono_literals;
using Sftp = IkivSFTPCom;

// Long enough for a machine that runs all the tests at once.
constexpr std::chrono::seconds kPatience = 60s;

class Apartment {
public:
    explicit Apartment(COINIT model = COINIT_APARTMENTTHREADED);
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() { CoUninitialize(); }
};

ComPtr<Sftp> CreateComponent();

// Dispatches this thread's messages until the condition holds; false if the time runs out first.
[[nodiscard]] bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience);
void PumpFor(std::chrono::milliseconds time);
// Dispatches the messages that are waiting, as DoEvents does.
void PumpWaiting();

// What a method returns when it fails with that error.
constexpr HRESULT Failure(Error error) {
    constexpr uint32_t kControlFacility = 0x800A0000;
    return static_cast<HRESULT>(kControlFacility | static_cast<uint32_t>(error));
}

// The description in this thread's error information, which reading it clears.
std::string ErrorDescription();

struct Omitted {};
constexpr Omitted kOmitted;

// A VT_DATE, from text such as "2013-06-11 09:05:03".
Variant Date(const std::string& text);

// A VARIANT or BSTR argument that lasts for one call. Narrow text is UTF-8, but for bytes that aren't part of it: those
// stand for themselves, as in the names that the component lists.
class Argument {
public:
    explicit Argument(Omitted /*none*/) : m_owned(Variant::Missing()) {}
    explicit Argument(std::wstring_view text) : m_owned(Variant::FromString(text)) {}
    explicit Argument(std::string_view text) : Argument(FromRemoteName(text)) {}
    explicit Argument(const Path& path) : Argument(path.Text()) {}
    explicit Argument(int32_t number) : m_owned(Variant::FromInt32(number)) {}
    explicit Argument(const VARIANT& value) : m_value(value) {}
    explicit Argument(const Variant& value) : m_value(value.Get()) {}

    operator VARIANT() const { return m_value; }
    operator BSTR() const { return StringOf(m_value).value_or(nullptr); }

private:
    Variant m_owned;
    VARIANT m_value = m_owned.Get();
};

template <typename Parameter, typename Value>
auto PassAs(const Value& value) {
    if constexpr (std::is_same_v<Parameter, VARIANT> || std::is_same_v<Parameter, BSTR>) {
        return Argument(value);
    } else if constexpr (std::is_same_v<Value, Omitted>) {
        return Parameter{};
    } else if constexpr (std::is_same_v<Value, bool>) {
        return ToVariantBool(value);
    } else {
        return static_cast<Parameter>(value);
    }
}

// Calls a member with plain values: CallOn(sftp, &Sftp::GetFile, Local("a"), "a"). Arguments left off the end are
// omitted VARIANTs, or else zeros.
template <typename Interface, typename... Parameters, typename... Values>
HRESULT CallOn(Interface& object, HRESULT (STDMETHODCALLTYPE Interface::*member)(Parameters...),
               const Values&... values) {
    if constexpr (sizeof...(Values) < sizeof...(Parameters)) {
        return CallOn(object, member, values..., kOmitted);
    } else {
        return (object.*member)(PassAs<Parameters>(values)...);
    }
}

// Throws, and so fails the test, unless the result is S_OK.
void Require(HRESULT result);

// Reads a property: GetFrom(sftp, &Sftp::get_State). Text comes back as Argument takes it.
template <typename Interface, typename Value>
auto GetFrom(Interface& object, HRESULT (STDMETHODCALLTYPE Interface::*getter)(Value*)) {
    Value value{};
    Require((object.*getter)(&value));
    if constexpr (std::is_same_v<Value, BSTR>) {
        return ToRemoteName(Bstr::Adopt(value).View());
    } else if constexpr (std::is_same_v<Value, VARIANT>) {
        Variant owner;
        *owner.Address() = value;
        return owner;
    } else {
        return value;
    }
}

}  // namespace kiv::test
