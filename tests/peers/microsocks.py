"""MicroSocks, for SOCKS5."""

import account
from sandbox import LOOPBACK, program, reserved_port


def start(sandbox, guarded=""):
    """guarded: anything, to have it ask for the account's password"""
    credentials = ["-u", account.LOGIN, "-P", account.PASSWORD] if guarded else []
    with reserved_port() as port:
        command = [program("microsocks"), "-i", LOOPBACK, "-p", str(port), *credentials]
        sandbox.spawn_listening(command, sandbox.folder("microsocks") / "server.log", port)
    return account.proxy_facts(port, guarded)
