#include "support/host.h"

#include <objbase.h>

#include <sstream>
#include <stdexcept>

namespace kiv::test {
namespace {

constexpr DWORD kNapMilliseconds = 5;

bool DispatchOne() {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    DispatchMessageW(&message);
    return true;
}

}  // namespace

Apartment::Apartment(COINIT model) {
    if (FAILED(CoInitializeEx(nullptr, model))) throw std::runtime_error("cannot start COM");
}

ComPtr<Sftp> CreateComponent() {
    CLSID id{};
    Require(CLSIDFromProgID(L"Tarvelin.kivSFTPCom", &id));
    ComPtr<Sftp> component;
    Require(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IkivSFTPCom, component.PutVoid()));
    return component;
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!DispatchOne()) MsgWaitForMultipleObjects(0, nullptr, FALSE, kNapMilliseconds, QS_ALLINPUT);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds time) {
    static_cast<void>(PumpUntil([] { return false; }, time));
}

void PumpWaiting() {
    while (DispatchOne()) {
    }
}

std::string ErrorDescription() {
    ComPtr<IErrorInfo> information;
    Bstr description;
    if (GetErrorInfo(0, information.Put()) == S_OK) information->GetDescription(description.Address());
    return ToUtf8(description.View());
}

Variant Date(const std::string& text) {
    SYSTEMTIME time{};
    char separator = 0;
    std::istringstream stream(text);
    stream >> time.wYear >> separator >> time.wMonth >> separator >> time.wDay >> time.wHour >> separator >>
        time.wMinute >> separator >> time.wSecond;
    Variant date;
    date.Address()->vt = VT_DATE;
    if (!stream || !SystemTimeToVariantTime(&time, &date.Address()->date)) throw std::invalid_argument(text);
    return date;
}

void Require(HRESULT result) {
    if (result == S_OK) return;
    std::ostringstream message;
    message << "the call failed with 0x" << std::hex << result << " " << ErrorDescription();
    throw std::runtime_error(message.str());
}

}  // namespace kiv::test
