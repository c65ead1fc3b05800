"""OpenSSH's client as a SOCKS proxy (ssh -D), the one peer here that speaks SOCKS4a. It has a server of its own."""

import account
import keys
from sandbox import LOOPBACK, program, reserved_port

SETTINGS = """
BatchMode yes
ExitOnForwardFailure yes
HostKeyAlgorithms ssh-rsa
IdentitiesOnly yes
KexAlgorithms diffie-hellman-group14-sha1
PubkeyAcceptedAlgorithms ssh-rsa
StrictHostKeyChecking no
UserKnownHostsFile /dev/null
"""


def start(sandbox):
    folder = sandbox.folder("ssh-forwarder")
    (folder / "ssh_config").write_text(SETTINGS)
    server = f"ssh://{account.LOGIN}@{LOOPBACK}:{sandbox.start('openssh')['port']}"
    client = [program("ssh"), "-N", "-F", folder / "ssh_config", "-i", keys.key("user", "rsa")]
    with reserved_port() as port:
        sandbox.spawn_listening([*client, "-D", f"{LOOPBACK}:{port}", server], folder / "client.log", port)
    return account.proxy_facts(port)
