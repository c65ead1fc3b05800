"""Squid, for HTTP CONNECT with NTLM. Samba's ntlm_auth checks the responses against the account's password."""

import os
from pathlib import Path

import account
from sandbox import LOOPBACK, program, reserved_port

DOMAIN = "CORP"

# Started by root, Squid becomes a user who cannot enter the scratch folder, so nothing here names a file in it.
SETTINGS = """
http_port {address}:{port}
auth_param ntlm program {helper} --helper-protocol=squid-2.5-ntlmssp --configfile=/dev/null --option=ntlmauth=yes \
    --username={login} --domain={domain} --password={password}
auth_param ntlm children 2
acl known proxy_auth REQUIRED
http_access allow known
visible_hostname localhost
dns_nameservers {address}
pinger_enable off
pid_filename none
access_log none
cache_log /dev/null
cache deny all
cache_mem 0
max_filedescriptors 256
"""


def start(sandbox):
    folder = sandbox.folder("squid")
    config = folder / "squid.conf"
    service = f"kiv{os.urandom(4).hex()}"
    credentials = {"domain": DOMAIN, "login": account.LOGIN, "password": account.PASSWORD}
    with reserved_port() as port:
        config.write_text(SETTINGS.format(address=LOOPBACK, port=port, helper=program("ntlm_auth"), **credentials))
        command = [program("squid"), "-N", "-d", "1", "-n", service, "-f", config]
        sandbox.spawn_listening(command, folder / "server.log", port)

    # Squid has these open by now, and would leave them behind when it is killed.
    for segment in Path("/dev/shm").glob(f"{service}-*"):
        segment.unlink()
    return {"port": port, "login": f"{DOMAIN}\\{account.LOGIN}", "password": account.PASSWORD}
