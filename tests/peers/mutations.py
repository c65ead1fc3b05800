"""The ways in which mutating_server.py corrupts one message of a conversation. A seed decides everything."""

import collections
import random
import re

from wire import string, uint32

# Later messages of one kind are much like the earlier ones, and how many there are can depend on timing.
MOST_OCCURRENCES = 4
# Most of what gets parsed is near the start of a message.
HEAD_SIZE = 48
FRAME_SIZE = 6

WILD_NUMBERS = [0, 1, 3, 4, 5, 255, 256, 257, 0xFFFF, 0x10000, 0x3FFFF, 0x40000, 0x40001, 0xFFFFF, 0x100000, 0xA00000]
WILD_NUMBERS += [0x7FFFFFFF, 0x80000000, 0x8000000F, 0xFFFFFFFB, 0xFFFFFFFC, 0xFFFFFFFF]
WILD_TEXTS = [b"", b"\0", b"a\0b", b".", b"..", b"../x", b"..\\x", b"/", b"C:x", b"NUL", b"a ", b"*", b"%s%n", b","]
WILD_TEXTS += [b"\xff\xfe\xc3", b"\r\n", b"\n", b"\r\n\r\n", b"SSH-", b"-1", b"none", b"ssh-rsa", b"ssh-dss"]
WILD_SIZES = [255, 256, 257, 1025, 8193, 70000, 200000]
MESSAGE_TYPES = [*range(8), 20, 21, 30, 31, *range(50, 54), *range(60, 67), *range(80, 83), *range(90, 106), 201, 255]


class HangUp(Exception):
    """The mutation is the end of the connection."""


def position(dice, message):
    return dice.randrange(min(len(message), dice.choice([HEAD_SIZE, len(message)])) or 1)


def wild_text(dice):
    if dice.randrange(4):
        return dice.choice(WILD_TEXTS)
    size = dice.choice(WILD_SIZES)
    return dice.choice([b"a" * size, b"\xff" * size, dice.randbytes(size)])


def counts_in(message):
    """Where a binary message seems to have a length or a count, and its value."""
    words = ((at, int.from_bytes(message[at : at + 4], "big")) for at in range(len(message) - 3))
    return [(at, value) for at, value in words if value <= len(message) - at - 4]


def splice(message, at, count, replacement):
    return message[:at] + replacement + message[at + count :]


def flip(dice, message):
    at = position(dice, message)
    mask = dice.choice([1 << dice.randrange(8), dice.randrange(1, 256)])
    return splice(message, at, 1, bytes(byte ^ mask for byte in message[at : at + 1]))


def wild_number(dice, message):
    counts = counts_in(message)
    if not counts and (numbers := list(re.finditer(rb"\d+", message))):
        digits = dice.choice(numbers)
        number = dice.choice(WILD_NUMBERS) * dice.choice([1, -1, 1 << 32, 1 << 64])
        return splice(message, digits.start(), len(digits[0]), b"%d" % number)
    at, value = dice.choice(counts) if counts and dice.randrange(4) else (position(dice, message), 0)
    return splice(message, at, 4, uint32(dice.choice([*WILD_NUMBERS, value + 1, abs(value - 1)])))


def wild_field(dice, message):
    """The message stays well formed, so that the field gets past the parser to whatever uses it."""
    if strings := [(at, length) for at, length in counts_in(message) if length]:
        at, length = dice.choice(strings)
        return splice(message, at, 4 + length, string(wild_text(dice)))
    word = dice.choice(list(re.finditer(rb"[^ \r\n]*", message)))
    return splice(message, word.start(), len(word[0]), wild_text(dice))


def insert(dice, message):
    return splice(message, dice.choice([position(dice, message), len(message)]), 0, wild_text(dice))


def cut(dice, message):
    return splice(message, position(dice, message), dice.randrange(1, 9), b"")


def retype(dice, message):
    return splice(message, 0, 1, bytes([dice.choice(MESSAGE_TYPES)]))


FORGERIES = {edit.__name__: edit for edit in (flip, wild_number, wild_field, insert, cut, retype)}
# These invent no bytes, so a client that reports success in spite of them must have the right result.
DISORDERS = ["truncate", "repeat", "drop", "postpone", "replay", "hang_up"]


class Census:
    """Changes nothing, and notes the messages of a conversation for a Mutator to choose from."""

    def __init__(self):
        self.counts = collections.Counter()

    def deliver(self, label, message, frame, send):
        self.counts[label] += 1
        send(frame(message))


class Mutator:
    """Calls `report(text, forged)` just before its one mutation."""

    def __init__(self, seed, census, report):
        self._dice = dice = random.Random(seed)
        self._report = report
        self._label = dice.choice(sorted(census.counts))
        self._occurrence = dice.randrange(min(census.counts[self._label], MOST_OCCURRENCES))
        self._kind = dice.choice([*FORGERIES, *FORGERIES, "framing", *DISORDERS])
        self._seen = collections.Counter()
        self._earlier = []
        self._postponed = []

    def deliver(self, label, message, frame, send):
        """`frame` wraps a message for the layer below, and `send` takes the result."""
        chosen = (label, self._seen[label]) == (self._label, self._occurrence)
        self._seen[label] += 1
        self._earlier.append(message)
        if not chosen:
            messages, self._postponed = [message, *self._postponed], []
            for each in messages:
                send(frame(each))
            return
        self._report(f"{self._kind} of {label} #{self._occurrence + 1}", self._kind not in DISORDERS)
        for framed in self._mutate(message, frame):
            send(framed)
        if self._kind == "hang_up":
            raise HangUp

    def _forge(self, message):
        message = FORGERIES[self._kind](self._dice, message)
        while self._dice.randrange(3) == 0:
            message = self._dice.choice(list(FORGERIES.values()))(self._dice, message)
        return message

    def _mutate(self, message, frame):
        dice = self._dice
        match self._kind:
            case "framing":
                framed = frame(message)
                size = dice.choice([FRAME_SIZE, len(framed)])
                return [dice.choice([flip, wild_number])(dice, framed[:size]) + framed[size:]]
            case "truncate":
                return [frame(message[: position(dice, message)])]
            case "repeat":
                return [frame(message) for _ in range(dice.choice([2, 2, 3, 12]))]
            case "drop":
                return []
            case "postpone":
                self._postponed = [message]
                return []
            case "replay":
                return [frame(dice.choice(self._earlier)), frame(message)]
            case "hang_up":
                framed = frame(message)
                return [framed[: dice.choice([0, position(dice, framed), len(framed)])]]
        return [frame(self._forge(message))]
