"""Throwaway keys in PEM form, made once and shared by all tests. The public half is beside each, as NAME.pub."""

import fcntl
import subprocess

from sandbox import BUILD, program

FOLDER = BUILD / "test-keys"
BITS = {"rsa": "2048", "dsa": "1024"}


def cached(name, make):
    """The file of that name; `make(path)` writes it if it is not there yet."""
    FOLDER.mkdir(parents=True, exist_ok=True)
    path = FOLDER / name
    with open(FOLDER / f"{name}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not path.exists():
            make(path)
    return path


def key(role, kind):
    command = [program("ssh-keygen"), "-q", "-m", "PEM", "-t", kind, "-b", BITS[kind], "-N", "", "-C", role, "-f"]
    return cached(f"{role}_{kind}", lambda path: subprocess.run([*command, path], check=True))


def user_keys():
    return [key("user", kind) for kind in BITS]


def authorized_keys():
    return "".join(path.with_suffix(".pub").read_text() for path in user_keys())


def start(_sandbox):
    """Starts nothing: names the files as host_rsa, host_dsa, user_rsa and user_dsa."""
    return {f"{role}_{kind}": key(role, kind) for role in ("host", "user") for kind in BITS}
