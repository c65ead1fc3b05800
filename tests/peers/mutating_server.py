"""A proxy, an SSH server and OpenSSH's sftp-server on one port, with one message of each conversation corrupted.

It serves one client at a time. Before it connects, the client writes the file `order`, with lines of NAME=VALUE:

    scenario   names the conversation; it is held once without a seed, to learn which messages it has
    seed       decides the mutation (see mutations.py)
    layer      proxy, identification, ssh or sftp: whose message is corrupted
    method     how the client is to log in
    style      words out of: dsa (the host key), zlib, talkative, deep (lets the client ask far ahead)
    proxy      the port of a real proxy, whose replies are recorded the first time and played back after that

The file `report` then has a line "SEED forged|disordered WHAT" once the mutation is made, and "escaped PATH" for a
request that left the session's folder. That folder, `home`, starts each conversation as a copy of `template`.
"""

import functools
import os
import re
import select
import shutil
import socket
import subprocess
import threading
import traceback
import zlib

import account
import keys
import scripted_ssh as ssh
from mutations import Census, HangUp, Mutator
from sandbox import LOOPBACK, serve
from sftp_filter import BY_HANDLE, HEADER_SIZE, REQUESTS, SFTP_SERVER, packets, send
from wire import Reader, string

IGNORE, DEBUG, BANNER, METHOD_REPLY, INFO_RESPONSE, GLOBAL_REQUEST = 2, 4, 53, 60, 61, 80
WINDOW_ADJUST, EXTENDED_DATA = 93, 95
STDERR = 1
PIECE = 65536
LONGEST_PACKET = 1 << 18

censuses = {}
recordings = {}
host_key = functools.cache(functools.partial(ssh.Key, "host"))


class Escape(Exception):
    """The server has the rights of whoever runs the tests, so such a request is never passed on."""


def check_path(request):
    reader = Reader(request)
    name = REQUESTS[reader.take(HEADER_SIZE)[0]]
    if name != "INIT" and name not in BY_HANDLE:
        path = os.path.normpath(reader.string().partition(b"\0")[0])
        if path.split(b"/")[0] in (b"", b".."):
            raise Escape(path)


def record(client, port):
    """What a real proxy says to each request, up to the first words of the server behind it."""
    replies = []
    with socket.create_connection((LOOPBACK, port)) as proxy:
        while True:
            source = select.select([client, proxy], [], [])[0][0]
            if not (data := source.recv(PIECE)):
                raise EOFError("the proxy opened no tunnel")
            if source is client:
                proxy.sendall(data)
                replies.append(b"")
                continue
            reply, tunnel, _ = data.partition(b"SSH-")
            replies[-1] += reply
            client.sendall(reply)
            if tunnel:
                return replies


class Conversation(ssh.Server):
    def __init__(self, connection, stream, order, mutator):
        self._style = order["style"].split()
        super().__init__(connection, stream, None, host_key("dsa" if "dsa" in self._style else "rsa"))
        self._order = order
        self._mutator = mutator
        self._deflate = self._inflate = bytes

    def note(self, *_):
        pass

    def _deliver(self, layer, label, message, frame, deliver):
        mutator = self._mutator if layer == self._order["layer"] else Census()
        mutator.deliver(label, message, frame, deliver)

    def _read(self, count):
        # A client that has other keys than we do seems to send huge packets.
        if count > LONGEST_PACKET:
            raise ConnectionError
        return super()._read(count)

    def _receive_payload(self):
        return self._inflate(super()._receive_payload())

    def send(self, kind, *fields):
        message = bytes([kind]) + ssh.encode(*fields)
        self._deliver("ssh", f"message {kind}", message, lambda data: ssh.pad(self._deflate(data)), self.send_packet)

    def expect(self, wanted):
        """Skips what a confused client sends meanwhile, so that the conversation goes as far as it can."""
        while (received := self.receive())[0] != wanted:
            pass
        return received[1]

    def _tunnel(self):
        scenario = self._order["scenario"]
        if scenario not in recordings:
            recordings[scenario] = record(self._connection, int(self._order["proxy"]))
            self._mutator.counts.update(f"reply {number}" for number, _ in enumerate(recordings[scenario], 1))
            return
        for number, reply in enumerate(recordings[scenario], 1):
            self.pause()
            self._connection.recv(PIECE)
            self._deliver("proxy", f"reply {number}", reply, bytes, self.raw)

    def _identify(self):
        # The client asks this server for 32 blocks at a time instead of 512, which makes a download far cheaper.
        line = b"SSH-2.0-OpenSSH_9.2p1 Debian-2" if "deep" in self._style else b"SSH-2.0-Serv-U_15.1"
        if "talkative" in self._style:
            self._deliver("identification", "greeting", b"Authorised users only\r\n", bytes, self.raw)
        self._deliver("identification", "version", line + b"\r\n", bytes, self.raw)
        # With the line as the client will have read it in the hash, the rest of the conversation can still follow.
        as_read = re.search(rb"SSH-[^\r\n\0]*", self._unsent)
        self.pause()
        self._lines = ssh.encode(self._stream.readline().rstrip(), as_read[0] if as_read else line)

    def _exchange_keys(self):
        compress = "zlib" in self._style
        self.kexinit(compression=b"zlib" if compress else b"none")
        self.reply()
        self.newkeys()
        if compress:
            deflater = zlib.compressobj()
            self._deflate = lambda data: deflater.compress(data) + deflater.flush(zlib.Z_PARTIAL_FLUSH)
            self._inflate = zlib.decompressobj().decompress

    def _authenticate(self):
        self.service()
        self.send(BANNER, b"Welcome\r\n", b"en")
        method = self._order["method"]
        request = self.refuse(method.encode())
        if method == "publickey":
            self.send(METHOD_REPLY, ssh.Raw(request.rest()[1:]))
            self.expect(ssh.USERAUTH_REQUEST)
        elif method == "keyboard-interactive":
            self.send(METHOD_REPLY, b"Login", b"Answer both", b"", 2, b"Password: ", False, b"Code: ", True)
            self.expect(INFO_RESPONSE)
        elif "talkative" in self._style:
            self.send(METHOD_REPLY, b"Your password has expired", b"en")
            self.expect(ssh.USERAUTH_REQUEST)

    def _open_channel(self):
        self.admit()
        self.send(ssh.CHANNEL_OPEN_CONFIRMATION, 0, ssh.CHANNEL, 0, 32768)
        self.expect(ssh.CHANNEL_REQUEST)
        self.send(WINDOW_ADJUST, 0, 1 << 21)
        self.send(ssh.CHANNEL_SUCCESS, 0)

    def _chatter(self):
        self.send(IGNORE, b"padding")
        self.send(DEBUG, False, b"a remark", b"en")
        self.send(GLOBAL_REQUEST, b"keepalive@openssh.com", False)
        self.send(ssh.CHANNEL_REQUEST, 0, b"keepalive@openssh.com", True)
        self.send(EXTENDED_DATA, 0, STDERR, b"a warning\n")
        self._exchange_keys()

    def _requests(self):
        data = b""
        while True:
            data += self.take_data()
            while len(data) >= (end := 4 + int.from_bytes(data[:4], "big")):
                yield data[4:end]
                data = data[end:]

    def _serve_files(self, home):
        with subprocess.Popen([SFTP_SERVER], cwd=home, stdin=subprocess.PIPE, stdout=subprocess.PIPE) as server:
            replies = packets(server.stdout)
            for number, request in enumerate(self._requests()):
                # The client is waiting for the answer to its first request, so nothing crosses a new key exchange.
                if number == 1 and "talkative" in self._style:
                    self._chatter()
                check_path(request)
                send(server.stdin, request)
                reply = next(replies)
                self._deliver("sftp", f"reply {reply[0]} to {REQUESTS[request[0]]}", reply, string, self.data)

    def hold(self, home):
        if "proxy" in self._order:
            self._tunnel()
        self._identify()
        self._exchange_keys()
        self._authenticate()
        self._open_channel()
        self._serve_files(home)


def start(sandbox, template):
    folder = sandbox.folder("mutating_server")
    files = {name: folder / name for name in ("order", "report", "home")}
    one_at_a_time = threading.Lock()

    def write_report(line):
        with open(files["report"], "a") as report:
            print(line, file=report)

    def choose_mutator(order):
        if "seed" not in order:
            return censuses.setdefault(order["scenario"], Census())

        def report(text, forged):
            write_report(f"{order['seed']} {'forged' if forged else 'disordered'} {text}")
            # All instances share one log, whose end names the cases that were running if the client crashes.
            with open(folder.parent / "mutations" / "cases.log", "a") as log:
                print(f"seed {order['seed']}: {order['scenario']}: {text}", file=log)

        return Mutator(int(order["seed"]), censuses[order["scenario"]], report)

    def attend(connection):
        order = dict(line.split("=") for line in files["order"].read_text().splitlines())
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with one_at_a_time, connection.makefile("rb") as stream:
            files["report"].write_text("")
            shutil.rmtree(files["home"], ignore_errors=True)
            shutil.copytree(template, files["home"], symlinks=True)
            conversation = Conversation(connection, stream, order, choose_mutator(order))
            try:
                conversation.hold(files["home"])
            except Escape as escape:
                write_report(f"escaped {escape}")
            except (HangUp, ConnectionError):
                conversation.pause()
            except Exception:
                # After a mutation the two sides may talk past each other in any number of ways.
                if not files["report"].read_text():
                    (folder / "errors.log").write_text(traceback.format_exc())

    (folder.parent / "mutations").mkdir(exist_ok=True)
    files["report"].touch()
    return account.facts(serve(attend), keys.key("host", "rsa")) | files
