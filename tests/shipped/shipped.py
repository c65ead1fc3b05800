"""Runs Windows programs against the optimised DLLs, which must be registered already."""

import contextlib
import os
import subprocess

from sandbox import BUILD, LOOPBACK, Sandbox

ROOT = BUILD.parent
WINE = [ROOT / "cmake/wine.sh", BUILD / "wine/optimised"]
SYSTEM_FOLDERS = {"x64": "C:/windows/system32", "x86": "C:/windows/syswow64"}


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


@contextlib.contextmanager
def sandbox_beside_wine():
    # Wine's server is shared with others. Started from inside the sandbox, it would be killed with it.
    subprocess.run([*WINE, "cmd", "/c", "exit"], check=True)
    with Sandbox() as sandbox:
        yield sandbox


def run_client(program, server, *arguments):
    """Runs a program that takes a host, a port and a login first, and the password from its environment."""
    command = [*WINE, *program, LOOPBACK, str(server["port"]), server["login"], *map(str, arguments)]
    environment = {**os.environ, "SFTP_PASSWORD": server["password"]}
    return subprocess.run(
        command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False
    )


def run_round_trip(arch, server, file):
    script = [f"{SYSTEM_FOLDERS[arch]}/cscript.exe", "//nologo", windows_path(ROOT / "examples/round_trip.vbs")]
    return run_client(script, server, windows_path(file))
