"""The account that every SSH server and proxy here lets in. It is the current user under another name, at home in remote/."""

import os
import subprocess

from sandbox import program

LOGIN = "tester"
NOBODY = 65534

# Other users of the machine can reach the servers too, so the password is not one that they could look up.
PASSWORD = os.urandom(12).hex()


def facts(port, host_key):
    return {"port": port, "login": LOGIN, "password": PASSWORD, "host_key": host_key}


def proxy_facts(port, guarded=False):
    return {"port": port, "login": LOGIN if guarded else "", "password": PASSWORD if guarded else ""}


def write_passwd(sandbox, folder):
    hashed = subprocess.check_output([program("openssl"), "passwd", "-6", "-stdin"], input=PASSWORD, text=True).strip()
    passwd = folder / "passwd"
    passwd.touch(mode=0o600)
    passwd.write_text(
        f"{LOGIN}:{hashed}:{os.getuid()}:{os.getgid()}::{sandbox.remote}:/bin/sh\n"
        f"sshd:*:{NOBODY}:{NOBODY}::/:/bin/false\n"
    )
    return passwd


def environment(sandbox, folder):
    """Makes a server see this account in place of the machine's."""
    group = folder / "group"
    group.write_text(f"{LOGIN}:x:{os.getgid()}:\n")
    return {
        "LD_PRELOAD": "libnss_wrapper.so",
        "NSS_WRAPPER_PASSWD": str(write_passwd(sandbox, folder)),
        "NSS_WRAPPER_GROUP": str(group),
    }
