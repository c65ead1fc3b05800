"""Tinyproxy, for HTTP CONNECT."""

import account
from sandbox import LOOPBACK, program, reserved_port


def start(sandbox, guarded=""):
    """guarded: anything, to have it ask for the account's password"""
    folder = sandbox.folder("tinyproxy")
    config = folder / "tinyproxy.conf"
    credentials = f"BasicAuth {account.LOGIN} {account.PASSWORD}\n" if guarded else ""
    with reserved_port() as port:
        config.write_text(f"Listen {LOOPBACK}\nPort {port}\nTimeout 600\nMaxClients 20\n{credentials}")
        sandbox.spawn_listening([program("tinyproxy"), "-d", "-c", config], folder / "server.log", port)
    return account.proxy_facts(port, guarded)
