"""AsyncSSH, for the logins, algorithms and channel sizes that the other servers cannot be set up for."""

import asyncio
import os
import warnings

import account
import keys
from sandbox import LOOPBACK, in_background

with warnings.catch_warnings():
    warnings.simplefilter("ignore")  # About the age of ciphers that we ask for on purpose.
    import asyncssh


def parse_rounds(prompts):
    return [dict(line.split("=", 1) for line in block.splitlines()) for block in prompts.split("\n\n") if block]


class Login(asyncssh.SSHServer):
    def __init__(self, rounds, new_password):
        self._rounds = rounds
        self._round = 0
        self._new_password = new_password

    def password_auth_supported(self):
        return not self._rounds

    def validate_password(self, username, password):
        if (username, password) != (account.LOGIN, account.PASSWORD):
            return False
        if self._new_password:
            raise asyncssh.PasswordChangeRequired("Your password has expired.")
        return True

    def change_password(self, username, old_password, new_password):
        return (username, old_password, new_password) == (account.LOGIN, account.PASSWORD, self._new_password)

    def kbdint_auth_supported(self):
        return bool(self._rounds)

    def get_kbdint_challenge(self, username, lang, submethods):
        return "", "", "", [(prompt, False) for prompt in self._rounds[self._round]]

    def validate_kbdint_response(self, username, responses):
        expected = [answer or account.PASSWORD for answer in self._rounds[self._round].values()]
        if username != account.LOGIN or list(responses) != expected:
            return False
        self._round += 1
        return self._round == len(self._rounds) or self.get_kbdint_challenge(username, "", "")


def files_in(home):
    class Files(asyncssh.SFTPServer):
        def map_path(self, path):
            return os.path.join(os.fsencode(home), path)

    return Files


def start(
    sandbox,
    host_key="rsa",
    prompts="",
    new_password="",
    kex="diffie-hellman-group14-sha1",
    ciphers="aes128-ctr",
    macs="hmac-sha1",
    compression="none",
    window="2097152",
    max_packet="32768",
):
    """
    prompts: asks for keyboard-interactive; lines of prompt=answer (the password if no answer is given), with an empty
        line between rounds
    new_password: the password has expired and must be changed to this one
    kex, ciphers, macs, compression: names, separated by commas
    window, max_packet: what the server grants the channel
    """
    key = keys.key("host", host_key)
    loop = asyncio.new_event_loop()

    async def open_server():
        return await asyncssh.listen(
            LOOPBACK,
            0,
            server_factory=lambda: Login(parse_rounds(prompts), new_password),
            server_host_keys=[str(key)],
            authorized_client_keys=asyncssh.import_authorized_keys(keys.authorized_keys()),
            sftp_factory=files_in(sandbox.remote),
            kex_algs=kex.split(","),
            encryption_algs=ciphers.split(","),
            mac_algs=macs.split(","),
            compression_algs=compression.split(","),
            signature_algs=["ssh-rsa", "ssh-dss"],
            window=int(window),
            max_pktsize=int(max_packet),
            gss_host=None,
        )

    server = loop.run_until_complete(open_server())
    in_background(loop.run_forever)
    return account.facts(server.sockets[0].getsockname()[1], key)
