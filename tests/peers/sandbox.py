"""A scratch folder and the servers that run in it; nothing of either outlives the `with` block.

A kind of peer is a module in this folder with a function `start(sandbox, **options)`. Its options are strings, and it
returns the facts that a client needs (at least `port`) as a dictionary.
"""

import contextlib
import ctypes
import importlib
import itertools
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

BUILD = Path(__file__).resolve().parents[2] / "build"
LOOPBACK = "127.0.0.1"
PR_SET_CHILD_SUBREAPER = 36
POLL_SECONDS = 0.02


def make_scratch():
    parent = BUILD / "scratch"
    parent.mkdir(parents=True, exist_ok=True)
    scratch = Path(tempfile.mkdtemp(dir=parent, prefix=""))
    for name in ("local", "remote", "temp", "peers"):
        (scratch / name).mkdir()
    return scratch


def program(name):
    """The full path of a program, also of one that is not on an ordinary user's PATH."""
    path = shutil.which(name, path=os.environ["PATH"] + ":/usr/sbin:/sbin")
    if not path:
        raise FileNotFoundError(f"{name} is not installed")
    return path


def in_background(function, *arguments):
    thread = threading.Thread(target=function, args=arguments, daemon=True)
    thread.start()
    return thread


def serve(handle, address=LOOPBACK):
    """Calls `handle(connection)` on a thread of its own for each client, and returns the port."""
    listener = socket.create_server((address, 0), family=socket.AF_INET6 if ":" in address else socket.AF_INET)

    def attend(connection):
        with connection, contextlib.suppress(ConnectionError):
            handle(connection)

    def accept():
        while True:
            in_background(attend, listener.accept()[0])

    in_background(accept)
    return listener.getsockname()[1]


@contextlib.contextmanager
def reserved_port():
    """A port that the system gives to nobody else, but that a server can still bind by its number."""
    with socket.socket() as holder:
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind((LOOPBACK, 0))
        yield holder.getsockname()[1]


def child_processes():
    for pid in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(OSError, IndexError):  # The process has ended meanwhile.
            if int(Path("/proc", pid, "stat").read_bytes().rpartition(b")")[2].split()[1]) == os.getpid():
                yield int(pid)


class Sandbox:
    """Takes charge of every child of this process: all are killed at the end."""

    def __init__(self):
        self.scratch = make_scratch()
        self.remote = self.scratch / "remote"
        self._numbers = itertools.count(1)

    def __enter__(self):
        # A server that detaches itself then becomes our child instead of init's, and cannot be missed.
        ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        return self

    def __exit__(self, *_):
        while children := list(child_processes()):
            for child in children:
                with contextlib.suppress(ProcessLookupError, ChildProcessError):
                    os.kill(child, signal.SIGKILL)
                    os.waitpid(child, 0)
        shutil.rmtree(self.scratch, ignore_errors=True)
        if self.scratch.exists():
            subprocess.run(["chmod", "-R", "u+rwx", self.scratch], check=False)
            shutil.rmtree(self.scratch)

    def start(self, kind, **options):
        return importlib.import_module(kind).start(self, **options)

    def folder(self, kind):
        """A new folder for one peer. Its files named *.log are shown when a test fails."""
        folder = self.scratch / "peers" / f"{next(self._numbers)}-{kind}"
        folder.mkdir()
        return folder

    def spawn(self, command, log, env=None, connection=subprocess.DEVNULL):
        """Starts a program. Its standard input and output are `connection` if given; all else goes to `log`."""
        with open(log, "ab") as output:
            return subprocess.Popen(
                command,
                stdin=connection,
                stdout=output if connection is subprocess.DEVNULL else connection,
                stderr=output,
                cwd=self.scratch,
                env={**os.environ, **(env or {})},
            )

    def spawn_per_client(self, command, log, env=None, address=LOOPBACK):
        """Runs a server as inetd would. The port is ours from the start: no race for it, and no start-up to wait for."""

        def run(connection):
            server = self.spawn(command, log, env, connection)
            connection.close()
            server.wait()

        return serve(run, address)

    def spawn_listening(self, command, log, port, env=None):
        """Starts a server that listens by itself, on a reserved port, and waits until it does."""
        server = self.spawn(command, log, env)
        while server.poll() is None:
            with contextlib.suppress(ConnectionError), socket.create_connection((LOOPBACK, port)):
                return
            time.sleep(POLL_SECONDS)
        raise RuntimeError(f"{command[0]} has ended: {log.read_text()}")

    def logs(self):
        return sorted((self.scratch / "peers").glob("*/*.log"))
