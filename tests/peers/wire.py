"""The data types of SSH (RFC 4251, section 5)."""


def uint32(value):
    return value.to_bytes(4, "big")


def string(data):
    return uint32(len(data)) + data


def mpint(number):
    return string(number.to_bytes(number.bit_length() // 8 + 1, "big") if number else b"")


class Reader:
    def __init__(self, data):
        self._data = data
        self._position = 0

    def take(self, count):
        if self._position + count > len(self._data):
            raise EOFError("the message is too short")
        self._position += count
        return self._data[self._position - count : self._position]

    def rest(self):
        return self.take(len(self._data) - self._position)

    def byte(self):
        return self.take(1)[0]

    def uint32(self):
        return int.from_bytes(self.take(4), "big")

    def uint64(self):
        return int.from_bytes(self.take(8), "big")

    def string(self):
        return self.take(self.uint32())

    def strings(self):
        while self._position < len(self._data):
            yield self.string()
