"""Loads, uses and unloads the DLL in cycles, as a long-lived host does. Usage: unload_test.py <x64|x86> [<unittest
argument>...]

The DLL must give back at each unload all that its load and its objects took. Only Wine and the C++ run-time library
keep a few bytes of their own, which a cycle that makes nothing but an SftpItem shows for the load itself.
"""

import sys
import unittest

from sandbox import BUILD
from shipped import run_client, sandbox_beside_wine

ARCH = sys.argv.pop(1)
CYCLES = 100
COUNTED = ("handles", "threads", "windows", "slots")
# Bytes of heap that a cycle leaves. Every x86 load leaves the 20 of the unwinder's lock; Wine keeps 64 or 32 for the
# thread that made a socket, and its security packages keep 158 or 102.
KEPT = {
    "x64": {"item": 0, "component": 64, "kerberos": 158},
    "x86": {"item": 20, "component": 52, "kerberos": 122},
}
# For what the system sets up once, late. Committed memory grows by whole pages.
ONCE = 1024
COMMITTED_PER_CYCLE = 1024


class UnloadingGivesBackAllThatTheCyclesTook(unittest.TestCase):
    def setUp(self):
        self.sandbox = self.enterContext(sandbox_beside_wine())
        self.server = self.sandbox.start("openssh")

    def growth(self, kind):
        result = run_client([BUILD / ARCH / "unload_cycles.exe"], self.server, CYCLES, kind)
        self.assertEqual(result.returncode, 0, result.stdout)
        return {measure: int(value) for measure, value in map(str.split, result.stdout.splitlines())}

    def runTest(self):
        grown = {kind: self.growth(kind) for kind in KEPT[ARCH]}
        for kind, growth in grown.items():
            with self.subTest(kind):
                self.assertEqual({measure: growth[measure] for measure in COUNTED}, dict.fromkeys(COUNTED, 0))
                self.assertLessEqual(growth["heap"], CYCLES * KEPT[ARCH][kind] + ONCE, growth)
                self.assertLess(growth["committed"], grown["item"]["committed"] + CYCLES * COMMITTED_PER_CYCLE, growth)


if __name__ == "__main__":
    unittest.main()
