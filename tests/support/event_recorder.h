// Hears all 17 events, as a dispatch sink or as the Notification object, writes them down, and lets a test act in them.
#pragma once

#include <windows.h>

#include <kivSFTP.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kiv::test {

// An event as it arrived. Arguments are counted from 0 in the order of the type library.
struct Event {
    std::string name;
    // Numbers in decimal, BOOL as true or false, dates as 2013-06-11 09:05:03, text as Argument takes it, byte arrays
    // as they are.
    std::vector<std::string> arguments;
    std::vector<VARTYPE> types;
    // Only an event that came through IkivSFTPNotify has one.
    IkivSFTPCom* owner = nullptr;

    [[nodiscard]] int64_t Number(size_t index) const { return std::stoll(arguments.at(index)); }
    // Such as Done(30018, "Server returned an error: Permission denied") or Disconnected().
    [[nodiscard]] std::string Line() const;
};

// An event that is still being raised.
struct LiveEvent : Event {
    std::span<const VARIANT> values;

    // These write to an argument that is passed by reference.
    void AnswerText(size_t index, std::string_view text) const;
    void AnswerBool(size_t index, bool value) const;
    void AnswerNumber(size_t index, int32_t value) const;
};

// References are counted but own nothing: the recorder must outlive the component that it listens to.
class EventRecorder final : public IkivSFTPNotify {
public:
    using Hook = std::function<void(const LiveEvent&)>;
    using Names = std::vector<std::string>;

    // In the order of their dispids.
    static const Names& EventNames();

    // Connects the recorder as a dispatch sink and returns the cookie.
    DWORD Advise(IUnknown* component);

    // Replaces the event's hook. Once() removes its hook just before it runs.
    void On(const std::string& name, Hook hook);
    void Once(const std::string& name, Hook hook);

    // The events so far, or only those with one of the names.
    [[nodiscard]] std::vector<std::string> Log(const Names& names = {}) const;
    [[nodiscard]] Names Order(const Names& names = {}) const;
    [[nodiscard]] std::vector<Event> All(const std::string& name) const;
    [[nodiscard]] size_t Count(const std::string& name) const;
    // Throws when there was none.
    [[nodiscard]] Event Last(const std::string& name) const;
    // Forgets the events and keeps the hooks.
    void Clear();

    [[nodiscard]] ULONG References() const { return m_references; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override { return --m_references; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*) override;

private:
    STDMETHODIMP Connected(IkivSFTPCom* owner, short code, BSTR text) override;
    STDMETHODIMP Disconnected(IkivSFTPCom* owner) override;
    STDMETHODIMP StateChange(IkivSFTPCom* owner, StatesEnum oldState) override;
    STDMETHODIMP HostFingerprint(IkivSFTPCom* owner, BSTR fingerprint, VARIANT_BOOL* accept) override;
    STDMETHODIMP Progress(IkivSFTPCom* owner, LONG position, LONG total) override;
    STDMETHODIMP ListItems(IkivSFTPCom* owner, BSTR text) override;
    STDMETHODIMP Done(IkivSFTPCom* owner, short code, BSTR text) override;
    STDMETHODIMP Attributes(IkivSFTPCom* owner, LONG size, LONG uid, LONG gid, LONG permissions, DATE accessed,
                            DATE modified) override;
    STDMETHODIMP CryptoInformation(IkivSFTPCom* owner, BSTR protocol, BSTR remoteName, BSTR inCipher, BSTR outCipher,
                                   BSTR keys, VARIANT_BOOL* accept) override;
    STDMETHODIMP Progress64(IkivSFTPCom* owner, LONG positionLo, LONG positionHi, LONG totalLo, LONG totalHi) override;
    STDMETHODIMP Attributes64(IkivSFTPCom* owner, LONG sizeLo, LONG sizeHi, LONG uid, LONG gid, LONG permissions,
                              DATE accessed, DATE modified) override;
    STDMETHODIMP AttributesData(IkivSFTPCom* owner, ISftpItems* items) override;
    STDMETHODIMP LoginChallenge(IkivSFTPCom* owner, BSTR challenge, BSTR* response) override;
    STDMETHODIMP LoopItem(IkivSFTPCom* owner, BSTR* local, BSTR* remote, DirItemTypes type,
                          VARIANT_BOOL* skip) override;
    STDMETHODIMP LoopError(IkivSFTPCom* owner, BSTR local, BSTR remote, DirItemTypes type, LONG* code,
                           BSTR text) override;
    STDMETHODIMP RemoteData(IkivSFTPCom* owner, VARIANT data) override;
    STDMETHODIMP ExtendedCmdReply(IkivSFTPCom* owner, VARIANT data) override;

    HRESULT Record(const std::string& name, IkivSFTPCom* owner, const std::vector<VARIANT>& values);
    [[nodiscard]] std::vector<Event> Select(const Names& names) const;

    std::vector<Event> m_events;
    std::map<std::string, size_t> m_counts;
    std::map<std::string, Hook> m_hooks;
    ULONG m_references = 0;
};

std::string DateText(DATE date);
// An argument or a result, in the form that Event::arguments has.
std::string ValueText(const VARIANT& value);

}  // namespace kiv::test
