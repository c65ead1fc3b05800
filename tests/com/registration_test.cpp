#include <array>
#include <map>

#include "com/library_file.h"
#include "support/component_test.h"

namespace kiv::test {
namespace {

using ::testing::IsEmpty;
using UniqueKey = UniqueHandle<HKEY, RegCloseKey>;
// A key's path gives its default value, and path:name any other.
using Entries = std::map<std::string, std::string>;

constexpr DWORD kLongestText = 4096;

void Collect(HKEY parent, const std::wstring& name, const std::string& path, Entries& entries) {
    UniqueKey key;
    if (RegOpenKeyW(parent, name.c_str(), key.Put()) != ERROR_SUCCESS) return;
    entries[path] = "";
    std::array<wchar_t, kLongestText> found{};
    for (DWORD index = 0;; ++index) {
        std::array<wchar_t, kLongestText> text{};
        DWORD length = kLongestText;
        DWORD size = kLongestText;
        auto* bytes = reinterpret_cast<BYTE*>(text.data());
        if (RegEnumValueW(key.Get(), index, found.data(), &length, nullptr, nullptr, bytes, &size) != 0) break;
        entries[length == 0 ? path : path + ":" + ToUtf8(found.data())] = ToUtf8(text.data());
    }
    for (DWORD index = 0; RegEnumKeyW(key.Get(), index, found.data(), kLongestText) == ERROR_SUCCESS; ++index) {
        Collect(key.Get(), found.data(), (path.empty() ? "" : path + "/") + ToUtf8(found.data()), entries);
    }
}

// Gives this process an empty HKEY_CLASSES_ROOT, so that the tests running beside it keep their registration.
class Registration : public testing::Test {
protected:
    Registration() {
        RegCreateKeyW(HKEY_CURRENT_USER, m_rootName.c_str(), m_root.Put());
        if (!m_root || RegOverridePredefKey(HKEY_CLASSES_ROOT, m_root.Get()) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot replace HKEY_CLASSES_ROOT");
        }
    }

    ~Registration() override {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_rootName.c_str());
    }

    void AddKey(const wchar_t* path) const {
        UniqueKey key;
        RegCreateKeyW(m_root.Get(), path, key.Put());
    }

    [[nodiscard]] Entries Under(std::initializer_list<std::string_view> prefixes) const {
        Entries entries;
        Collect(HKEY_CURRENT_USER, m_rootName, "", entries);
        std::erase_if(entries, [&](const auto& entry) {
            return std::ranges::none_of(prefixes, [&](auto prefix) { return entry.first.starts_with(prefix); });
        });
        return entries;
    }

    LibraryFile m_library;
    std::wstring m_rootName = L"Software\\kivSFTP test " + std::to_wstring(GetCurrentProcessId());
    UniqueKey m_root;
};

TEST_F(Registration, WritesTheThreeClassesAndTheTypeLibrary) {
    const std::string library = "{48FBC284-E1B7-413B-B77F-336CFEB61BDC}";
    const std::string component = "{79731811-6B9A-4DF0-92CF-991C37D2BCED}";
    const std::string file = ToUtf8(m_library.FullPath());
    Entries expected = {{"Tarvelin.kivSFTPCom/CurVer", "Tarvelin.kivSFTPCom.1"},
                        {"CLSID/" + component + "/Programmable", ""},
                        {"CLSID/" + component + "/TypeLib", library}};
    const auto expectClass = [&](const std::string& name, const char* version, const std::string& id,
                                 const char* model) {
        const std::string progId = "Tarvelin." + name;
        const std::string key = "CLSID/" + id;
        expected[progId] = expected[progId + version] = expected[key] = name + " Class";
        expected[progId + "/CLSID"] = expected[progId + version + "/CLSID"] = id;
        expected[key + "/ProgID"] = progId + version;
        expected[key + "/VersionIndependentProgID"] = progId;
        expected[key + "/InprocServer32"] = file;
        expected[key + "/InprocServer32:ThreadingModel"] = model;
    };
    expectClass("kivSFTPCom", ".1", component, "Apartment");
    expectClass("SftpItem", ".2", "{A7C59DF3-1EEA-4709-9836-982D8294C771}", "both");
    expectClass("SftpItems", ".2", "{4DBEF771-4AC9-4B62-97D9-CCA4D7610361}", "both");
    AddKey(L"CLSID\\{79731811-6B9A-4DF0-92CF-991C37D2BCED}\\Left by an older version");

    ASSERT_EQ(m_library.Export("DllRegisterServer")(), S_OK);

    EXPECT_EQ(Under({"Tarvelin", "CLSID/"}), expected);
    EXPECT_THAT(Under({"Typelib/" + library + "/1.0/", "TypeLib/" + library + "/1.0/"}),
                testing::Contains(testing::Pair(testing::EndsWith(sizeof(void*) == 8 ? "win64" : "win32"), file)));
}

TEST_F(Registration, RemovalLeavesOnlyWhatBelongsToOthersAndCanBeRepeated) {
    ASSERT_EQ(m_library.Export("DllRegisterServer")(), S_OK);
    AddKey(L"Tarvelin.SftpItem\\Foreign");

    EXPECT_EQ(m_library.Export("DllUnregisterServer")(), S_OK);
    EXPECT_EQ(m_library.Export("DllUnregisterServer")(), S_OK);

    EXPECT_EQ(Under({"Tarvelin", "CLSID"}),
              (Entries{{"CLSID", ""}, {"Tarvelin.SftpItem", "SftpItem Class"}, {"Tarvelin.SftpItem/Foreign", ""}}));
    EXPECT_THAT(Under({"Typelib/", "TypeLib/", "Interface/"}), IsEmpty());
}

TEST(VersionResource, NamesTheProductAndMarksItSelfRegistering) {
    const std::wstring file = LibraryFile().FullPath();
    std::vector<uint8_t> block(GetFileVersionInfoSizeW(file.c_str(), nullptr));
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
    const auto text = [&](const std::wstring& name) -> std::wstring {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring path = L"\\StringFileInfo\\040904B0\\" + name;
        if (!VerQueryValueW(block.data(), path.c_str(), &value, &length)) return L"missing";
        return length == 0 ? L"" : static_cast<const wchar_t*>(value);
    };
    EXPECT_EQ(text(L"FileVersion"), L"3, 6, 3, 148");
    EXPECT_EQ(text(L"ProductName"), L"kivSFTP Component");
    EXPECT_EQ(text(L"OLESelfRegister"), L"");
}

}  // namespace
}  // namespace kiv::test
