"""A TCP relay that plays a bad network. "Up" is towards the server, "down" towards the client."""

import contextlib
import itertools
import math
import queue
import socket
import time

from sandbox import LOOPBACK, in_background, serve

PIECE = 65536
PIECES_ON_THE_WAY = 1024


def deliver(pieces, sink):
    while True:
        due, data = pieces.get()
        time.sleep(max(0, due - time.monotonic()))
        with contextlib.suppress(OSError):
            if data:
                sink.sendall(data)
            else:
                sink.shutdown(socket.SHUT_WR)
        if not data:
            return


def carry(source, sink, delay, rate, limit):
    # Without a delay nothing is stored on the way, so that a slow reader holds the sender back.
    pieces = queue.Queue(PIECES_ON_THE_WAY if delay else 1)
    delivery = in_background(deliver, pieces, sink)
    with contextlib.suppress(OSError):
        while limit and (data := source.recv(min(PIECE, limit))):
            pieces.put((time.monotonic() + delay, data))
            limit -= len(data)
            time.sleep(len(data) / rate)
    pieces.put((time.monotonic() + delay, b""))
    delivery.join()


def start(_sandbox, port, delay="0", up_rate="inf", down_rate="inf", cut_up=None, cut_down=None):
    """
    port: the server's
    delay: seconds, each way
    up_rate, down_rate: bytes per second
    cut_up, cut_down: the first connection ends after so many bytes; later ones are left alone
    """
    numbers = itertools.count()

    def relay(client):
        first = next(numbers) == 0
        up_limit, down_limit = (int(cut) if cut and first else math.inf for cut in (cut_up, cut_down))
        with socket.create_connection((LOOPBACK, int(port))) as server:
            for end in (client, server):
                end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            in_background(carry, client, server, float(delay), float(up_rate), up_limit)
            carry(server, client, float(delay), float(down_rate), down_limit)
            with contextlib.suppress(OSError):
                client.shutdown(socket.SHUT_RDWR)

    return {"port": serve(relay)}
