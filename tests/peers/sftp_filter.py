"""sftp_filter.py RULES LOG [SERVER]: an SFTP server (OpenSSH's sftp-server unless named), made to misbehave by a list
of rules. Each request is logged.

A rule is a line `REQUEST[:name][#number[+]] action arguments`. It picks requests by type, by the end of their path and
by their number among those (from 1; with +, all later ones too). Names take %XX escapes. All rules that match apply.

    status CODE        answer with that status; the server never sees the request
    reply TYPE [HEX]   answer with that type of packet and those bytes after the id; likewise
    length COUNT       answer a READ with at most that many bytes
    surplus COUNT      answer a READ with that many bytes more than it asks for
    truncate COUNT     take that many bytes off the end of the reply
    strip FLAGS        take those attributes out of an ATTRS or NAME reply
    rename OLD NEW     list an entry under another name (none: the empty name)
    duplicate          send the reply twice
    follow HEX         send a packet of those bytes after the reply
    stray              first send a failure whose id no request has
    reverse COUNT      send the replies in groups of up to that many, last first
    delay SECONDS      hold up the reply and all behind it
    drop               never answer
    exit               end the session in place of the answer

For example: `READ#3 status 4`, `OPEN:b.txt status 3`, `READ length 1000`, `READDIR rename a ..%2Fb`.
"""

import os
import re
import subprocess
import sys
import threading
import time

from wire import Reader, string, uint32

SFTP_SERVER = "/usr/lib/openssh/sftp-server"

REQUESTS = {
    1: "INIT", 3: "OPEN", 4: "CLOSE", 5: "READ", 6: "WRITE", 7: "LSTAT", 8: "FSTAT", 9: "SETSTAT", 10: "FSETSTAT",
    11: "OPENDIR", 12: "READDIR", 13: "REMOVE", 14: "MKDIR", 15: "RMDIR", 16: "REALPATH", 17: "STAT", 18: "RENAME",
    19: "READLINK", 20: "SYMLINK", 200: "EXTENDED",
}  # fmt: skip
BY_HANDLE = {"CLOSE", "READ", "WRITE", "FSTAT", "FSETSTAT", "READDIR"}
VERSION, REALPATH, STATUS, NAME, ATTRS = 2, 16, 101, 104, 105
FAILURE = 4
ATTRIBUTE_SIZES = {0x1: 8, 0x2: 8, 0x4: 4, 0x8: 8}
ACTIONS = "status reply length surplus truncate strip rename duplicate follow stray reverse delay drop exit".split()
HEADER_SIZE = 5  # The type and the id.


def unescape(text):
    return re.sub(rb"%(..)", lambda match: bytes([int(match[1], 16)]), text.encode())


class Rule:
    def __init__(self, line):
        selector, self.action, *self.arguments = line.split()
        match = re.fullmatch(r"([A-Z]+)(?::([^#]*))?(?:#(\d+)(\+?))?", selector)
        if not match or match[1] not in REQUESTS.values() or self.action not in ACTIONS:
            raise ValueError(f"not a rule: {line}")
        self._request = match[1]
        self._name = unescape(match[2] or "")
        self._first = int(match[3] or 1)
        self._once = match[4] == ""
        self._seen = 0

    def picks(self, request, path):
        if request != self._request or not path.endswith(self._name):
            return False
        self._seen += 1
        return self._seen == self._first if self._once else self._seen >= self._first


def parse_rules(text):
    return [Rule(line) for line in text.splitlines() if line.strip()]


def packets(stream):
    while header := stream.read(4):
        yield stream.read(int.from_bytes(header, "big"))


def send(stream, packet):
    stream.write(string(packet))
    stream.flush()


def status(request_id, code):
    return bytes([STATUS]) + request_id + uint32(code) + string(b"from the filter") + string(b"")


def read_attributes(reader):
    flags = reader.uint32()
    return {flag: reader.take(size) for flag, size in ATTRIBUTE_SIZES.items() if flags & flag}


def rewrite(reply, stripped=0, old_name=None, new_name=b""):
    reader = Reader(reply)
    result = reader.take(HEADER_SIZE)

    def attributes():
        kept = {flag: value for flag, value in read_attributes(reader).items() if not flag & stripped}
        return uint32(sum(kept)) + b"".join(kept.values())

    if reply[0] == ATTRS:
        return result + attributes()
    if reply[0] != NAME:
        return reply
    count = reader.uint32()
    result += uint32(count)
    for _ in range(count):
        name = reader.string()
        result += string(new_name if name == old_name else name) + string(reader.string()) + attributes()
    return result


def describe(request, subject, reader):
    """The line for the log, such as `OPEN a.txt 0x1a`, `READ 0 32732` or `SETSTAT a.txt 0x2 1000 100`."""
    words = [request] if request in BY_HANDLE else [request, subject.decode(errors="backslashreplace")]
    if request == "OPEN":
        words.append(hex(reader.uint32()))
    elif request in ("READ", "WRITE"):
        words += [reader.uint64(), reader.uint32()]
    elif request == "RENAME":
        words.append(reader.string().decode(errors="backslashreplace"))
    elif request == "SETSTAT":
        attributes = read_attributes(reader)
        words.append(hex(sum(attributes)))
        for flag, value in attributes.items():
            fields = [value] if flag == 0x1 else [value[at : at + 4] for at in range(0, len(value), 4)]
            words += [int.from_bytes(field, "big") for field in fields]
    return " ".join(map(str, words))


def alter_request(packet, rules):
    for rule in rules:
        # A harmless request stands in, so that the made-up answer keeps its place among the real ones.
        if rule.action in ("status", "reply") and REQUESTS[packet[0]] != "INIT":
            return bytes([REALPATH]) + packet[1:HEADER_SIZE] + string(b".")
        if rule.action in ("length", "surplus"):
            asked, count = int.from_bytes(packet[-4:], "big"), int(rule.arguments[0])
            packet = packet[:-4] + uint32(min(asked, count) if rule.action == "length" else asked + count)
    return packet


def alter_reply(reply, rule):
    """The packets to send in place of `reply`."""
    request_id = reply[1:HEADER_SIZE]
    match rule.action, *rule.arguments:
        case "status", code:
            return [status(request_id, int(code))]
        case "reply", kind, *data:
            return [bytes([int(kind)]) + request_id + bytes.fromhex("".join(data))]
        case "truncate", count:
            return [reply[: -int(count)]]
        case "strip", flags:
            return [rewrite(reply, stripped=int(flags, 0))]
        case "rename", old, *new:
            return [rewrite(reply, old_name=unescape(old), new_name=unescape("".join(new)))]
        case ("duplicate",):
            return [reply, reply]
        case "follow", *data:
            return [reply, bytes.fromhex("".join(data))]
        case ("stray",):
            return [status(bytes([request_id[0] ^ 0x80]) + request_id[1:], FAILURE), reply]
        case ("drop",):
            return []
        case ("exit",):
            os._exit(0)
        case "delay", seconds:
            time.sleep(float(seconds))
    return [reply]


class Filter:
    def __init__(self, rules, log, server):
        self._rules = rules
        self._log = log
        self._awaited = {}
        self._server = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def pass_requests(self):
        for packet in packets(sys.stdin.buffer):
            reader = Reader(packet)
            request, request_id = REQUESTS[reader.byte()], reader.take(4)
            subject = b""
            if request == "INIT":
                request_id = None
            else:
                subject = reader.string()
                print(describe(request, subject, reader), file=self._log, flush=True)
            rules = self._awaited[request_id] = [rule for rule in self._rules if rule.picks(request, subject)]
            send(self._server.stdin, alter_request(packet, rules))
        self._server.stdin.close()

    def pass_replies(self):
        held = []
        for packet in packets(self._server.stdout):
            replies = [packet]
            group = 1
            for rule in self._awaited.pop(None if packet[0] == VERSION else packet[1:HEADER_SIZE]):
                replies = [altered for reply in replies for altered in alter_reply(reply, rule)]
                if rule.action == "reverse":
                    group = int(rule.arguments[0])
            held.append(replies)
            if len(held) >= group or not self._awaited:
                for reply in (reply for replies in reversed(held) for reply in replies):
                    send(sys.stdout.buffer, reply)
                held.clear()


def main(rules_path, log_path, server=SFTP_SERVER):
    with open(rules_path, encoding="utf-8") as rules, open(log_path, "a", encoding="utf-8") as log:
        sftp = Filter(parse_rules(rules.read()), log, server)
        threading.Thread(target=sftp.pass_requests, daemon=True).start()
        try:
            sftp.pass_replies()
        except BrokenPipeError:
            pass  # The client has left.
        # The other thread may be reading standard input, and an orderly exit would wait for it.
        os._exit(0)


if __name__ == "__main__":
    main(*sys.argv[1:])
