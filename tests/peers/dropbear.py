"""Dropbear, with passwords and both user keys. It runs OpenSSH's sftp-server."""

import subprocess

import account
import keys
from sandbox import program


def start(sandbox, host_key="rsa"):
    folder = sandbox.folder("dropbear")
    key = keys.key("host", host_key)
    convert = [program("dropbearconvert"), "openssh", "dropbear", key]
    converted = keys.cached(
        f"{key.name}.dropbear", lambda path: subprocess.run([*convert, path], check=True, capture_output=True)
    )

    # Dropbear looks nowhere else, and only in folders that no one else may write to.
    sandbox.remote.chmod(0o755)
    authorized = sandbox.remote / ".ssh" / "authorized_keys"
    authorized.parent.mkdir(mode=0o700, exist_ok=True)
    authorized.touch(mode=0o600)
    authorized.write_text(keys.authorized_keys())

    log = folder / "server.log"
    command = [program("dropbear"), "-i", "-r", converted]
    port = sandbox.spawn_per_client(command, log, account.environment(sandbox, folder))
    return account.facts(port, key)
