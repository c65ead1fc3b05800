"""Loads, uses and unloads the DLL in cycles, as a long-lived host does. Usage: unload_test.py <x64|x86> [<unittest
argument>...]

The DLL must give back at each unload all that its load and its objects took. What a cycle with only an SftpItem leaves
behind is the control: it is what Wine keeps of the system libraries that come and go with the DLL.
"""

import sys
import unittest

from sandbox import BUILD
from shipped import run_client, sandbox_beside_wine

ARCH = sys.argv.pop(1)
CYCLES = 100
COUNTED = ("handles", "threads", "windows", "slots")
# In bytes. A load may leave the 20 bytes of the x86 unwinder's lock, and Wine keeps 64 bytes on x64 and 32 on x86 for
# a thread that made a socket. Committed memory grows by whole pages.
CONTROL_HEAP_PER_CYCLE = 32
CONNECTING_HEAP_PER_CYCLE = 128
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
        control = self.growth("item")
        components = self.growth("component")
        for measure in COUNTED:
            with self.subTest(measure):
                self.assertEqual(control[measure], 0)
                self.assertEqual(components[measure], 0)
        self.assertLess(control["heap"], CYCLES * CONTROL_HEAP_PER_CYCLE, control)
        self.assertLess(components["heap"], control["heap"] + CYCLES * CONNECTING_HEAP_PER_CYCLE, components)
        self.assertLess(components["committed"], control["committed"] + CYCLES * COMMITTED_PER_CYCLE, components)


if __name__ == "__main__":
    unittest.main()
