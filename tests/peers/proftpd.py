"""ProFTPD's mod_sftp, with passwords and both user keys."""

import grp
import os
import pwd
import subprocess

import account
import keys
from sandbox import program

SETTINGS = """
LoadModule mod_sftp.c
ServerType inetd
DefaultServer on
DefaultAddress 127.0.0.1
UseIPv6 off
UseReverseDNS off
WtmpLog off
ScoreboardFile off
DelayTable none
AuthOrder mod_auth_file.c
RootLogin on
UseFtpUsers off
AllowOverwrite on
AllowStoreRestart on
SFTPEngine on
"""


def start(sandbox, config="", host_key="rsa"):
    """config: lines for proftpd.conf, such as "SFTPCiphers blowfish-cbc" """
    folder = sandbox.folder("proftpd")
    key = keys.key("host", host_key)
    export = [program("ssh-keygen"), "-e", "-f"]
    authorized = folder / "authorized_keys"
    authorized.write_bytes(b"".join(subprocess.check_output([*export, path]) for path in keys.user_keys()))

    log = folder / "server.log"
    lines = [
        SETTINGS,
        f"User {pwd.getpwuid(os.getuid()).pw_name}",
        f"Group {grp.getgrgid(os.getgid()).gr_name}",
        f'PidFile "{folder}/pid"',
        f'SystemLog "{folder}/system.log"',
        f'SFTPLog "{log}"',
        f'SFTPHostKey "{key}"',
        f'SFTPAuthorizedUserKeys "file:{authorized}"',
        f'AuthUserFile "{account.write_passwd(sandbox, folder)}"',
        config,
    ]
    (folder / "proftpd.conf").write_text("\n".join(lines) + "\n")
    port = sandbox.spawn_per_client([program("proftpd"), "-c", folder / "proftpd.conf"], log)
    return account.facts(port, key) | {"log": log}
