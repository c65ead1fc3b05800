"""OpenSSH, with passwords and both user keys."""

import os
import shlex
import sys

import account
import keys
import sftp_filter
from sandbox import LOOPBACK, program

SETTINGS = """
KexAlgorithms diffie-hellman-group14-sha1,diffie-hellman-group1-sha1
HostKeyAlgorithms ssh-rsa,ssh-dss
PubkeyAcceptedAlgorithms ssh-rsa,ssh-dss
Ciphers aes128-ctr,aes192-ctr,aes256-ctr,aes128-cbc,aes192-cbc,aes256-cbc,3des-cbc
MACs hmac-sha1,hmac-md5
PermitRootLogin yes
PermitUserRC no
StrictModes no
UsePAM no
LogLevel VERBOSE
"""


def filtered_subsystem(folder, rules, server):
    sftp_filter.parse_rules(rules)  # A mistake in them is reported here, not as a broken connection.
    (folder / "rules").write_text(rules)
    script = folder / "subsystem"
    command = [sys.executable, "-S", sftp_filter.__file__, folder / "rules", folder / "requests.log", server]
    script.write_text(f"exec {shlex.join(map(str, command))} 2>>{shlex.quote(str(folder / 'filter.log'))}\n")
    return f". ../peers/{folder.name}/{script.name}"


def start(sandbox, config="", host_key="rsa", address=LOOPBACK, subsystem=sftp_filter.SFTP_SERVER, rules=None, env=""):
    """
    config: lines for sshd_config, which win over ours
    host_key: "rsa" or "dsa"
    address: "::1" for IPv6
    subsystem: the command behind "sftp"; empty to have the server refuse the subsystem
    rules: puts sftp_filter.py, with these rules, in front of the subsystem, which must then be a program's path alone
    env: lines of NAME=value for the server's environment
    """
    folder = sandbox.folder("openssh")
    key = keys.key("host", host_key)
    (folder / "authorized_keys").write_text(keys.authorized_keys())
    if rules is not None:
        subsystem = filtered_subsystem(folder, rules, subsystem)
    lines = [config, SETTINGS, f'HostKey "{key}"', f'AuthorizedKeysFile "{folder}/authorized_keys"']
    if subsystem:
        lines.append(f"Subsystem sftp {subsystem}")
    (folder / "sshd_config").write_text("\n".join(lines) + "\n")

    # Run by root, sshd confines itself to this empty folder, which otherwise only its service would create.
    if os.getuid() == 0:
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)

    log = folder / "server.log"
    command = [program("sshd"), "-i", "-f", folder / "sshd_config", "-E", log]
    environment = account.environment(sandbox, folder) | dict(line.split("=", 1) for line in env.splitlines())
    port = sandbox.spawn_per_client(command, log, environment, address)
    return account.facts(port, key) | {"log": log, "requests": folder / "requests.log"}
