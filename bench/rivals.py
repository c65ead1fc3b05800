"""The three clients of the benchmark. Each copies `source` to `target` and returns the seconds, without connecting."""

import collections
import os
import shutil
import subprocess
import time

import keys
from sandbox import BUILD, LOOPBACK, serve
from shipped import WINE, run_client, windows_path

PIECE = 1 << 20

Report = collections.namedtuple("Report", "seconds memory lines")


class Component:
    def __init__(self, server, buffer_size=0):
        self.server = server
        self.buffer_size = buffer_size

    def call(self, method, local, remote):
        host = [BUILD / "x64/bench_host.exe"]
        result = run_client(host, self.server, self.buffer_size, method, windows_path(local), remote)
        if result.returncode != 0:
            raise RuntimeError(f"{method}: {result.stdout}")
        return Report(*map(float, result.stdout.split()))

    def upload(self, source, target):
        return self.call(self.prepare("PutFile", source, target), source, target).seconds

    def download(self, source, target):
        return self.call(self.prepare("GetFile", source, target), target, source).seconds

    @staticmethod
    def prepare(method, source, target):
        """The methods for trees copy what is in one folder into another that exists."""
        if source.is_file():
            return method
        target.mkdir()
        return method + "s"


class NativeSftp:
    def __init__(self, server):
        options = {
            "Port": server["port"],
            "IdentityFile": f'"{keys.key("user", "rsa")}"',
            "IdentityAgent": "none",
            "KexAlgorithms": "diffie-hellman-group14-sha1",
            "HostKeyAlgorithms": "ssh-rsa",
            "PubkeyAcceptedAlgorithms": "ssh-rsa",
            "MACs": "hmac-sha1",
            "StrictHostKeyChecking": "no",
            "UserKnownHostsFile": os.devnull,
            "LogLevel": "ERROR",
        }
        settings = [f"-o{name}={value}" for name, value in options.items()]
        self.command = ["sftp", "-q", "-F", "none", "-b", "-", *settings, f"{server['login']}@{LOOPBACK}"]

    def time(self, line):
        with subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as sftp:

            def finish(command):
                # The answer to the second command tells that the first is over.
                print(command, "lpwd", sep="\n", file=sftp.stdin, flush=True)
                if not any(answer.startswith("Local working directory") for answer in sftp.stdout):
                    raise RuntimeError(f"sftp failed at: {command}")
                return time.monotonic()

            connected = finish("pwd")
            return finish(line) - connected

    def upload(self, source, target):
        return self.time(f"put -R {source} {target}")

    def download(self, source, target):
        return self.time(f"get -R {source} {target}")


class Ceiling:
    """Its peer does no cryptography, so that it is never what limits the speed: it stores a stream and replays it."""

    def __init__(self, folder):
        self.stream = folder / "ceiling.stream"
        self.ports = {"send": serve(self.store), "receive": serve(self.replay)}

    def store(self, connection):
        with connection.makefile("rb", buffering=0) as incoming, open(self.stream, "wb", buffering=0) as stream:
            shutil.copyfileobj(incoming, stream, PIECE)

    def replay(self, connection):
        connection.recv(1)
        with open(self.stream, "rb") as stream:
            connection.sendfile(stream)

    def time(self, direction, file):
        program = BUILD / "x64/bench_ceiling.exe"
        return float(subprocess.check_output([*WINE, program, str(self.ports[direction]), direction, windows_path(file)]))

    def upload(self, source, target):
        self.stream.unlink(missing_ok=True)
        seconds = self.time("send", source)
        self.time("receive", target)
        return seconds

    def download(self, source, target):
        self.time("send", source)
        return self.time("receive", target)
