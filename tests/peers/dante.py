"""Dante, for SOCKS4 and SOCKS5. It asks for no password, since it would look for one in the machine's shadow file."""

import account
from sandbox import LOOPBACK, program, reserved_port

SETTINGS = """
logoutput: stderr
internal: {address} port = {port}
external: {address}
user.privileged: {login}
user.unprivileged: {login}
clientmethod: none
socksmethod: none
client pass {{ from: {address}/32 to: 0/0 }}
socks pass {{ from: {address}/32 to: {address}/32 log: connect error }}
"""


def start(sandbox):
    folder = sandbox.folder("dante")
    config = folder / "danted.conf"
    environment = account.environment(sandbox, folder) | {"TMPDIR": str(folder)}
    with reserved_port() as port:
        config.write_text(SETTINGS.format(address=LOOPBACK, port=port, login=account.LOGIN))
        command = [program("danted"), "-f", config, "-p", folder / "pid"]
        sandbox.spawn_listening(command, folder / "server.log", port, environment)
    return account.proxy_facts(port)
