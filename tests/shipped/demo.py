"""Shows the VBScript example at work against a throwaway OpenSSH server."""

import shutil
import sys

from shipped import ROOT, run_round_trip, sandbox_beside_wine

with sandbox_beside_wine() as sandbox:
    file = shutil.copy(ROOT / "README.md", sandbox.scratch / "local")
    result = run_round_trip("x64", sandbox.start("openssh"), file)
print("\n> cscript examples/round_trip.vbs", result.stdout, sep="\n", end="")
sys.exit(result.returncode)
