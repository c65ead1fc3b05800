"""Checks what the headers of the DLL promise to the loader. Usage: image_test.py <objdump> <dll>"""

import re
import subprocess
import sys
import unittest

ENTRY_POINTS = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}
SYSTEM_LIBRARIES = {"advapi32", "bcrypt", "crypt32", "kernel32", "msvcrt", "ole32", "oleaut32", "secur32", "user32",
                    "ws2_32"}


class Image(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        objdump, dll = sys.argv[1:]
        cls.headers = subprocess.check_output([objdump, "--private-headers", dll], text=True, env={"LC_ALL": "C"})

    def test_imports_only_system_libraries(self):
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)\.dll", self.headers, re.IGNORECASE)}
        self.assertIn("kernel32", imported)
        self.assertEqual(imported - SYSTEM_LIBRARIES, set())

    def test_exports_only_the_undecorated_entry_points(self):
        table = self.headers.partition("[Ordinal/Name Pointer] Table\n")[2].partition("\n\n")[0]
        self.assertEqual(set(re.findall(r"\] (\S+)", table)), ENTRY_POINTS)

    def test_has_aslr_and_dep(self):
        for mark in ("DYNAMIC_BASE", "NX_COMPAT", "PE File Base Relocations"):
            self.assertTrue(mark in self.headers, mark)
        self.assertEqual("HIGH_ENTROPY_VA" in self.headers, "PE32+" in self.headers)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
