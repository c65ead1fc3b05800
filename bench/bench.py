"""Measures the optimised x64 DLL against one local OpenSSH server, with aes192-ctr, hmac-sha1 and files in memory."""

import argparse
import os
import statistics
import subprocess
import tempfile
from pathlib import Path

from rivals import Ceiling, Component, NativeSftp
from shipped import sandbox_beside_wine

MB = 1 << 20
MEMORY_BACKED = "/dev/shm"
SERVER_SETTINGS = "Ciphers aes192-ctr\nMACs hmac-sha1\nCompression no"
ROUND_TRIP_SECONDS = 0.05


def show(work, figure, verdict=""):
    print(f"{work:<46}{figure:>14}   {verdict}".rstrip(), flush=True)


def at_least(figure, goal):
    return f"{figure:.2f}, goal at least {goal}: {'met' if figure >= goal else 'MISSED'}"


def at_most(figure, goal):
    return f"{figure:.1f}, goal at most {goal}: {'met' if figure <= goal else 'MISSED'}"


def random_file(path, megabytes):
    with open(path, "wb") as file:
        for _ in range(megabytes):
            file.write(os.urandom(MB))
    return path


class Bench:
    def __init__(self, sandbox, folder, rounds):
        self.sandbox = sandbox
        self.folder = folder
        self.rounds = rounds
        self.server = sandbox.start("openssh", config=SERVER_SETTINGS)
        self.component = Component(self.server)
        self.sftp = NativeSftp(self.server)

    def checked(self, copy, source):
        """Calls `copy(source, target)`, makes sure that the bytes arrived, and returns what it did."""
        with tempfile.TemporaryDirectory(dir=self.folder) as parent:
            target = Path(parent) / source.name
            result = copy(source, target)
            subprocess.run(["diff", "--recursive", "--brief", source, target], check=True)
        return result

    def medians(self, direction, source, *clients):
        """The clients take turns, so that a change in the machine's load falls on all of them."""
        rounds = [[self.checked(getattr(client, direction), source) for client in clients] for _ in range(self.rounds)]
        return [statistics.median(times) for times in zip(*rounds)]

    def large(self):
        megabytes = 256
        source = random_file(self.folder / "large", megabytes)
        clients = (self.component, Ceiling(self.folder), self.sftp)
        for direction, sftp_goal in (("download", 0.33), ("upload", 0.5)):
            ours, ceiling, sftp = (megabytes / seconds for seconds in self.medians(direction, source, *clients))
            show(f"{direction} of {megabytes} MB", f"{ours:.0f} MB/s")
            show("  the ceiling", f"{ceiling:.0f} MB/s", "speed ratio " + at_least(ours / ceiling, 0.8))
            show("  sftp", f"{sftp:.0f} MB/s", "speed ratio " + at_least(ours / sftp, sftp_goal))

    def tree(self):
        source = self.folder / "tree"
        source.mkdir()
        for number in range(1000):
            (source / f"file{number}").write_bytes(os.urandom(4096))
        for method, direction, goal in (("PutFiles", "upload", 8), ("GetFiles", "download", 3.5)):
            ours, sftp = self.medians(direction, source, self.component, self.sftp)
            show(f"{method}, 1,000 files of 4 KB", f"{ours:.2f} s")
            show("  sftp", f"{sftp:.2f} s", "time ratio " + at_most(ours / sftp, goal))

    def listing(self):
        def time_listing(count):
            report = self.component.call("ListDir", "", self.folder / str(count))
            if report.lines < count:
                raise RuntimeError(f"{report.lines:.0f} of {count} entries were listed")
            return report.seconds

        counts = (10_000, 100_000)
        for count in counts:
            (self.folder / str(count)).mkdir()
            for number in range(count):
                (self.folder / f"{count}/{number:06}").touch()
        few, many = map(statistics.median, zip(*([*map(time_listing, counts)] for _ in range(self.rounds))))
        show("ListDir of 100,000 entries", f"{many:.2f} s")
        show("  of 10,000", f"{few:.2f} s", "time ratio " + at_most(many / few, 12))

    def memory(self):
        source = random_file(self.folder / "huge", 2048)
        copies = {
            "download": lambda remote, local: self.component.call("GetFile", local, remote),
            "upload": lambda local, remote: self.component.call("PutFile", local, remote),
        }
        for direction, copy in copies.items():
            growth = self.checked(copy, source).memory / MB
            show(f"peak memory above idle, {direction} of 2 GB", f"{growth:.1f} MB", at_most(growth, 16))

    def distant(self):
        megabytes = 32
        source = random_file(self.folder / "distant", megabytes)
        relay = self.server | self.sandbox.start("relay", port=self.server["port"], delay=ROUND_TRIP_SECONDS / 2)
        clients = {"": Component(relay), "  BufferSize 131072": Component(relay, 131072), "  sftp": NativeSftp(relay)}
        for direction in ("download", "upload"):
            for label, seconds in zip(clients, self.medians(direction, source, *clients.values())):
                show(label or f"{direction} of {megabytes} MB, 50 ms round trip", f"{megabytes / seconds:.1f} MB/s")


def main():
    works = {work.__name__: work for work in (Bench.large, Bench.tree, Bench.listing, Bench.memory, Bench.distant)}
    parser = argparse.ArgumentParser(prog="scripts/bench", description=__doc__)
    parser.add_argument("--rounds", type=int, default=5, help="how many runs each median is taken from")
    parser.add_argument("--only", nargs="+", choices=works, default=works)
    options = parser.parse_args()

    print(f"\nMedians of {options.rounds} runs; {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}\n")
    with sandbox_beside_wine() as sandbox:
        for name in options.only:
            with tempfile.TemporaryDirectory(dir=MEMORY_BACKED, prefix="kivsftp-bench-") as folder:
                works[name](Bench(sandbox, Path(folder), options.rounds))


if __name__ == "__main__":
    main()
