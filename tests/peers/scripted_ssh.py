"""An SSH server that follows a script, for what no real server would do.

The script is Python, run anew for each client, in which the public methods of `Server` are functions: for example
`hello(); kex(); send(6, b"ssh-userauth")`. When it ends, the server listens until the client hangs up.

Each message from the client is a line in the file `received`: its number, and for a login request also the method. The
last line is "end", or "error" if the script failed or met another message than it expected.
"""

import hashlib
import hmac
import os
import socket
import time
import traceback

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, utils
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import account
import keys
from sandbox import serve
from wire import Reader, mpint, string, uint32

# RFC 2409, section 6.2.
GROUP1 = b"diffie-hellman-group1-sha1"
GENERATOR = 2
PRIME = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF",
    16,
)
BLOCK = 16
SHA1_SIZE = 20

SERVICE_REQUEST, SERVICE_ACCEPT, KEXINIT, NEWKEYS, KEXDH_INIT, KEXDH_REPLY = 5, 6, 20, 21, 30, 31
USERAUTH_REQUEST, USERAUTH_FAILURE, USERAUTH_SUCCESS, USERAUTH_PK_OK = 50, 51, 52, 60
CHANNEL_OPEN, CHANNEL_OPEN_CONFIRMATION, CHANNEL_DATA, CHANNEL_REQUEST, CHANNEL_SUCCESS = 90, 91, 94, 98, 99
SFTP_VERSION, SFTP_STATUS = 2, 101
CHANNEL = 7


class Raw(bytes):
    """Bytes that go into a message as they are, without a length."""


def encode(*fields):
    """A bool is one byte, an int four, and bytes are a string."""
    forms = {Raw: bytes, bool: lambda flag: bytes([flag]), int: uint32, bytes: string}
    return b"".join(forms[type(field)](field) for field in fields)


def sftp(kind, *fields):
    return string(bytes([kind]) + encode(*fields))


def pad(payload):
    count = BLOCK + -(len(payload) + 5) % BLOCK
    return string(bytes([count]) + payload + bytes(count))


def sha1(*pieces):
    return hashlib.sha1(b"".join(pieces)).digest()


def read_method(request):
    """It follows the login name and the service."""
    return [request.string() for _ in range(3)][-1]


class Key:
    def __init__(self, role, kind):
        self._key = serialization.load_pem_private_key(keys.key(role, kind).read_bytes(), None)
        self._is_rsa = kind == "rsa"
        self.name = b"ssh-rsa" if self._is_rsa else b"ssh-dss"
        public = self._key.public_key().public_numbers()
        if self._is_rsa:
            numbers = [public.e, public.n]
        else:
            numbers = [public.parameter_numbers.p, public.parameter_numbers.q, public.parameter_numbers.g, public.y]
        self.blob = string(self.name) + b"".join(map(mpint, numbers))

    def sign(self, data):
        if self._is_rsa:
            return self._key.sign(data, padding.PKCS1v15(), hashes.SHA1())
        halves = utils.decode_dss_signature(self._key.sign(data, hashes.SHA1()))
        return b"".join(half.to_bytes(SHA1_SIZE, "big") for half in halves)

    def verify_bare_dss(self, signature, data):
        halves = (int.from_bytes(half, "big") for half in (signature[:SHA1_SIZE], signature[SHA1_SIZE:]))
        self._key.public_key().verify(utils.encode_dss_signature(*halves), data, hashes.SHA1())


class Direction:
    def __init__(self):
        self.crypt = bytes
        self._mac_key = None
        self._sequence = 0

    def use_keys(self, vector, key, mac_key):
        self.crypt = Cipher(algorithms.AES(key[:BLOCK]), modes.CTR(vector[:BLOCK])).encryptor().update
        self._mac_key = mac_key

    def next_mac(self, packet):
        self._sequence += 1
        return hmac.digest(self._mac_key, uint32(self._sequence - 1) + packet, "sha1") if self._mac_key else b""


class Server:
    def __init__(self, connection, stream, log, host_key):
        self._connection = connection
        self._stream = stream
        self._log = log
        self._host_key = host_key
        self._in, self._out = Direction(), Direction()
        self._unsent = b""
        self._lines = self._offers = self._client_value = self._derive = self._session_id = None

    def note(self, *words):
        print(*words, file=self._log, flush=True)

    def raw(self, data):
        """Nothing goes out until the server waits, so that the client finds it all in one read."""
        self._unsent += data

    def pause(self, seconds=0):
        self._connection.sendall(self._unsent)
        self._unsent = b""
        time.sleep(seconds)

    def close(self):
        self.pause()
        self._connection.shutdown(socket.SHUT_WR)

    def send(self, kind, *fields, bad_mac=False):
        self.send_packet(pad(bytes([kind]) + encode(*fields)), bad_mac)

    def send_packet(self, packet, bad_mac=False):
        mac = self._out.next_mac(packet)
        self.raw(self._out.crypt(packet) + (mac[:-1] + bytes([mac[-1] ^ 1]) if bad_mac else mac))

    def _read(self, count):
        if len(data := self._stream.read(count)) < count:
            raise ConnectionError
        return data

    def _receive_payload(self):
        self.pause()
        packet = self._in.crypt(self._read(4))
        packet += self._in.crypt(self._read(Reader(packet).uint32()))
        mac = self._in.next_mac(packet)
        assert self._read(len(mac)) == mac
        return packet[5 : -packet[4]]

    def receive(self):
        payload = self._receive_payload()
        kind, body = payload[0], payload[1:]
        if kind == USERAUTH_REQUEST:
            self.note(kind, read_method(Reader(body)).decode())
        else:
            self.note(kind)
        return kind, Reader(body)

    def expect(self, wanted):
        kind, message = self.receive()
        assert kind == wanted, f"expected message {wanted}, got {kind}"
        return message

    def hello(self, line=b"SSH-2.0-scripted"):
        self.raw(line + b"\r\n")
        self.pause()
        self._lines = encode(self._stream.readline().rstrip(), line)

    def kexinit(self, method=GROUP1, cipher=b"aes128-ctr", mac=b"hmac-sha1", host_key=None, compression=b"none"):
        self._host_key = Key("host", host_key) if host_key else self._host_key
        lists = [method, self._host_key.name, *[cipher] * 2, *[mac] * 2, *[compression] * 2, b"", b""]
        offer = encode(Raw(os.urandom(BLOCK)), *lists, False, 0)
        self.send(KEXINIT, Raw(offer))
        self._offers = encode(*(bytes([KEXINIT]) + body for body in (self.expect(KEXINIT).rest(), offer)))
        self._client_value = int.from_bytes(self.expect(KEXDH_INIT).string(), "big")

    def reply(self, forged=False, short_secret=False, bare_signature=False, private_value=0x1234567890ABCDEF):
        """short_secret: the shared secret is shorter than the prime, even with a sign byte"""
        secret = pow(self._client_value, private_value, PRIME)
        while short_secret and secret.bit_length() > PRIME.bit_length() - 9:
            private_value, secret = private_value + 1, secret * self._client_value % PRIME
        value, key = mpint(pow(GENERATOR, private_value, PRIME)), self._host_key
        digest = sha1(self._lines, self._offers, string(key.blob), mpint(self._client_value), value, mpint(secret))
        self._session_id = self._session_id or digest
        self._derive = lambda letter: sha1(mpint(secret), digest, letter, self._session_id)
        signature = key.sign(sha1(digest) if forged else digest)
        self.send(KEXDH_REPLY, key.blob, Raw(value), signature if bare_signature else encode(key.name, signature))

    def newkeys(self, mac_key_size=SHA1_SIZE):
        self.send(NEWKEYS)
        self._out.use_keys(self._derive(b"B"), self._derive(b"D"), self._derive(b"F")[:mac_key_size])
        self.expect(NEWKEYS)
        self._in.use_keys(self._derive(b"A"), self._derive(b"C"), self._derive(b"E")[:mac_key_size])

    def kex(self):
        self.kexinit()
        self.reply()
        self.newkeys()

    def service(self):
        """Goes as far as the client's first login request."""
        self.send(SERVICE_ACCEPT, self.expect(SERVICE_REQUEST).string())
        self.expect(USERAUTH_REQUEST)

    def refuse(self, methods):
        """Gives what follows the name of the method in the client's next request."""
        self.send(USERAUTH_FAILURE, methods, False)
        return self._login_request()

    def _login_request(self):
        request = self.expect(USERAUTH_REQUEST)
        read_method(request)
        return request

    def demand_old_dss_login(self):
        """The session id without its length, and the signature without its name."""
        key = Key("user", "dsa")
        self.refuse(b"publickey")
        self.send(USERAUTH_PK_OK, key.name, key.blob)
        *_, signature = Reader(self._login_request().rest()[1:]).strings()
        request = encode(account.LOGIN.encode(), b"ssh-connection", b"publickey", True, key.name, key.blob)
        key.verify_bare_dss(signature, self._session_id + bytes([USERAUTH_REQUEST]) + request)

    def admit(self):
        self.send(USERAUTH_SUCCESS)
        return self.expect(CHANNEL_OPEN)

    def confirm(self, window=1 << 20, max_packet=32768):
        self.send(CHANNEL_OPEN_CONFIRMATION, 0, CHANNEL, window, max_packet)
        assert self.expect(CHANNEL_REQUEST).rest() == encode(CHANNEL, b"subsystem", True, b"sftp")

    def subsystem(self):
        """Goes as far as the client's INIT."""
        self.send(CHANNEL_SUCCESS, 0)
        self.take_data()

    def data(self, data):
        self.send(CHANNEL_DATA, 0, data)

    def take_data(self):
        message = self.expect(CHANNEL_DATA)
        assert message.uint32() == CHANNEL
        return message.string()

    def accept(self, **sizes):
        """All from the success of the login to the SFTP version."""
        self.admit()
        self.confirm(**sizes)
        self.subsystem()
        self.data(sftp(SFTP_VERSION, 3))

    def login(self):
        """Everything up to the client's first login request."""
        self.hello()
        self.kex()
        self.service()

    def succeed(self, request=None):
        """Answers that SFTP request, or else the next one, with the status OK."""
        request_id = (request or self.take_data())[5:9]
        self.data(sftp(SFTP_STATUS, Raw(request_id), 0, b"", b""))


def start(sandbox, script, host_key="rsa"):
    folder = sandbox.folder("scripted_ssh")
    received = folder / "received.log"
    received.touch()
    code = compile(script, "script", "exec")
    key = Key("host", host_key)

    def attend(connection):
        with open(received, "w") as log, connection.makefile("rb") as stream:
            server = Server(connection, stream, log, key)
            try:
                exec(code, globals() | {name: getattr(server, name) for name in vars(Server) if name[0] != "_"})
                while True:
                    server.receive()
            except ConnectionError:
                server.note("end")
            except Exception:
                server.note(traceback.format_exc() + "error")

    return account.facts(serve(attend), keys.key("host", host_key)) | {"received": received}
