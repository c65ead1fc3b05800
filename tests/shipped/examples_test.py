"""Runs the examples against OpenSSH. Usage: examples_test.py <x64|x86> [<unittest argument>...]"""

import os
import subprocess
import sys
import unittest

from sandbox import BUILD
from shipped import run_client, run_round_trip, sandbox_beside_wine, windows_path

ARCH = sys.argv.pop(1)


class Example(unittest.TestCase):
    def setUp(self):
        self.sandbox = self.enterContext(sandbox_beside_wine())
        self.server = self.sandbox.start("openssh")
        self.local = self.sandbox.scratch / "local/report.txt"
        self.remote = self.sandbox.remote / "report.txt"


class ScriptMakesARoundTrip(Example):
    def runTest(self):
        content = os.urandom(100_000).hex("\n", 32).encode()
        self.local.write_bytes(content)

        refused = run_round_trip(ARCH, self.server | {"password": "wrong"}, self.local)
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertRegex(refused.stdout, r"^Could not connect: \w+")

        result = run_round_trip(ARCH, self.server, self.local)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertRegex(result.stdout, rf"(?s) {len(content)} [^\n]* report\.txt\n.*The copy is identical")
        self.assertEqual(self.remote.read_bytes(), content)
        self.assertEqual(self.local.with_suffix(".txt.copy").read_bytes(), content)


class HostDownloadsOnlyFromThePinnedServer(Example):
    def download(self, fingerprint):
        program = [BUILD / ARCH / "pinned_download.exe"]
        return run_client(program, self.server, fingerprint, self.remote.name, windows_path(self.local))

    def runTest(self):
        content = os.urandom(3_000_000)
        self.remote.write_bytes(content)
        listing = subprocess.check_output(["ssh-keygen", "-l", "-E", "md5", "-f", self.server["host_key"]], text=True)
        fingerprint = listing.split()[1].removeprefix("MD5:")

        refused = self.download(fingerprint[::-1])
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertIn(f"Unknown host key {fingerprint}", refused.stdout)
        self.assertNotIn("Accepted password", self.server["log"].read_text())

        result = self.download(fingerprint)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertRegex(result.stdout, r"(?s) 5\d%.*100% done")
        self.assertEqual(self.local.read_bytes(), content)


if __name__ == "__main__":
    unittest.main()
