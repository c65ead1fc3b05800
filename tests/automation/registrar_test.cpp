#include "automation/registrar.h"

#include <gtest/gtest.h>

#include "automation/handle.h"

namespace kiv::test {
namespace {

TEST(Registrar, AMalformedScriptChangesNothing) {
    for (const char* script :
         {"", "HKLM { Malformed }", "HKCR { Malformed", "HKCR { Malformed } more", "HKCR { Malformed = s 'unclosed }",
          "HKCR { Malformed = d '1' }", "HKCR { Malformed { ForceRemove '' } }", "HKCR { Malformed { val Name } }"}) {
        EXPECT_EQ(ApplyScript(script), E_INVALIDARG) << script;
    }
    UniqueHandle<HKEY, RegCloseKey> key;
    EXPECT_EQ(RegOpenKeyW(HKEY_CLASSES_ROOT, L"Malformed", key.Put()), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace kiv::test
