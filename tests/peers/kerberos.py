"""A throwaway MIT Kerberos realm, a ticket in it for the account, and OpenSSH as its service host/localhost."""

import os
import subprocess

import account
from sandbox import LOOPBACK, program, reserved_port

REALM = "KIV.TEST"
SERVICE = "host/localhost"

SETTINGS = """
[libdefaults]
default_realm = {realm}
dns_lookup_kdc = false
dns_lookup_realm = false
dns_canonicalize_hostname = false
udp_preference_limit = 1

[realms]
{realm} = {{
    kdc = {address}:{port}
    kdc_listen = ""
    kdc_tcp_listen = {address}:{port}
    database_name = "{folder}/principals"
    key_stash_file = "{folder}/master_key"
}}

[logging]
default = STDERR
"""


def client_environment(scratch):
    """Keeps a test away from the machine's realm and the user's own tickets."""
    return {"KRB5_CONFIG": str(scratch / "krb5.conf"), "KRB5CCNAME": f"FILE:{scratch}/tickets"}


def start(sandbox):
    folder = sandbox.folder("kerberos")
    environment = client_environment(sandbox.scratch)
    config = environment["KRB5_CONFIG"]
    environment |= {"KRB5_KDC_PROFILE": config, "KRB5_KTNAME": f"FILE:{folder}/keytab", "KRB5RCACHETYPE": "none"}

    def run(name, *arguments):
        subprocess.run([program(name), *arguments], env=os.environ | environment, capture_output=True, check=True)

    with reserved_port() as port:
        with open(config, "w") as file:
            file.write(SETTINGS.format(realm=REALM, address=LOOPBACK, port=port, folder=folder))
        run("kdb5_util", "create", "-s", "-P", account.PASSWORD)
        for principal in (account.LOGIN, SERVICE):
            run("kadmin.local", "add_principal", "-randkey", principal)
            run("kadmin.local", "ktadd", principal)
        sandbox.spawn_listening([program("krb5kdc"), "-n"], folder / "kdc.log", port, environment)
    run("kinit", "-k", account.LOGIN)

    return sandbox.start(
        "openssh",
        config="GSSAPIAuthentication yes\nGSSAPIStrictAcceptorCheck no\nLogLevel DEBUG3",
        env="\n".join(f"{name}={value}" for name, value in environment.items()),
    )
