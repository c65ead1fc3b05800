#include "automation/registrar.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/handle.h"
#include "automation/module.h"

namespace kiv {
namespace {

using UniqueKey = UniqueHandle<HKEY, RegCloseKey>;

enum class Removal { WhenEmpty, Never, Always };

struct Value {
    std::wstring name;
    std::wstring text;
};

struct Key {
    std::wstring name;
    Removal removal = Removal::WhenEmpty;
    std::vector<Value> values;
    std::vector<Key> subkeys;
};

class ScriptReader {
public:
    explicit ScriptReader(std::string_view script) : m_rest(script) {}

    std::optional<Key> ReadRoot() {
        Key root;
        Expect("HKCR");
        Expect("{");
        ReadBody(root);
        if (m_malformed || !Peek().empty()) return std::nullopt;
        return root;
    }

private:
    void ReadBody(Key& key) {
        while (!m_malformed && !Accept("}")) {
            if (Accept("val")) {
                std::wstring name = ReadWord();
                Expect("=");
                key.values.push_back({std::move(name), ReadText()});
            } else {
                key.subkeys.push_back(ReadKey());
            }
        }
    }

    Key ReadKey() {
        Key key;
        if (Accept("NoRemove")) key.removal = Removal::Never;
        if (Accept("ForceRemove")) key.removal = Removal::Always;
        key.name = ReadWord();
        // An empty name would stand for the parent, and remove that.
        if (key.name.empty()) m_malformed = true;
        if (Accept("=")) key.values.push_back({L"", ReadText()});
        if (Accept("{")) ReadBody(key);
        return key;
    }

    std::wstring ReadText() {
        Expect("s");
        return ReadWord();
    }

    std::wstring ReadWord() {
        std::string_view word = Peek();
        m_rest.remove_prefix(word.size());
        if (word.empty()) m_malformed = true;
        if (word.starts_with('\'')) word = word.substr(1, word.size() - 2);
        if (word == "%MODULE%") return ThisModulePath();
        if (word == "%PLATFORM%") return sizeof(void*) == sizeof(uint64_t) ? L"win64" : L"win32";
        return {word.begin(), word.end()};
    }

    void Expect(std::string_view word) {
        if (!Accept(word)) m_malformed = true;
    }

    bool Accept(std::string_view word) {
        if (Peek() != word) return false;
        m_rest.remove_prefix(word.size());
        return true;
    }

    // The next word, with its quotes; empty at the end and for a quote that is never closed.
    std::string_view Peek() {
        constexpr std::string_view kBlanks = " \t\r\n";
        m_rest.remove_prefix(std::min(m_rest.find_first_not_of(kBlanks), m_rest.size()));
        if (!m_rest.starts_with('\'')) return m_rest.substr(0, m_rest.find_first_of(kBlanks));
        const size_t closing = m_rest.find('\'', 1);
        if (closing != std::string_view::npos) return m_rest.substr(0, closing + 1);
        m_malformed = true;
        return {};
    }

    std::string_view m_rest;
    bool m_malformed = false;
};

LSTATUS UnlessMissing(LSTATUS status) {
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

LSTATUS RemoveTree(HKEY parent, const Key& key) {
    return UnlessMissing(RegDeleteTreeW(parent, key.name.c_str()));
}

LSTATUS WriteValue(HKEY key, const Value& value) {
    const auto size = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, value.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()), size);
}

// Stops at the first failure.
template <typename Entry>
LSTATUS ForEach(HKEY key, const std::vector<Entry>& entries, LSTATUS (*step)(HKEY, const Entry&)) {
    for (const Entry& entry : entries) {
        if (const LSTATUS status = step(key, entry)) return status;
    }
    return ERROR_SUCCESS;
}

LSTATUS WriteKey(HKEY parent, const Key& key) {
    if (key.removal == Removal::Always) {
        if (const LSTATUS status = RemoveTree(parent, key)) return status;
    }
    UniqueKey created;
    const LSTATUS opened = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_READ | KEY_WRITE, nullptr, created.Put(), nullptr);
    if (opened != ERROR_SUCCESS) return opened;
    if (const LSTATUS status = ForEach(created.Get(), key.values, WriteValue)) return status;
    return ForEach(created.Get(), key.subkeys, WriteKey);
}

LSTATUS RemoveKey(HKEY parent, const Key& key) {
    if (key.removal == Removal::Always) return RemoveTree(parent, key);
    UniqueKey existing;
    const LSTATUS opened = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, existing.Put());
    if (opened != ERROR_SUCCESS) return UnlessMissing(opened);
    if (const LSTATUS status = ForEach(existing.Get(), key.subkeys, RemoveKey)) return status;
    if (key.removal == Removal::Never) return ERROR_SUCCESS;

    DWORD subkeys = 0;
    const LSTATUS counted = RegQueryInfoKeyW(existing.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    if (counted != ERROR_SUCCESS || subkeys != 0) return counted;
    return RegDeleteKeyW(parent, key.name.c_str());
}

HRESULT Run(std::string_view script, LSTATUS (*step)(HKEY, const Key&)) {
    const std::optional<Key> root = ScriptReader(script).ReadRoot();
    if (!root) return E_INVALIDARG;
    const auto status = static_cast<DWORD>(ForEach(HKEY_CLASSES_ROOT, root->subkeys, step));
    return HRESULT_FROM_WIN32(status);
}

}  // namespace

HRESULT ApplyScript(std::string_view script) {
    return Run(script, WriteKey);
}

HRESULT UndoScript(std::string_view script) {
    return Run(script, RemoveKey);
}

std::string_view ScriptResource(WORD id) {
    HRSRC resource = FindResourceW(ThisModule(), MAKEINTRESOURCEW(id), L"REGISTRY");
    HGLOBAL loaded = resource ? LoadResource(ThisModule(), resource) : nullptr;
    if (!loaded) return {};
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(ThisModule(), resource)};
}

}  // namespace kiv
