"""A proxy that gives fixed replies, for the timing that no real one can be made to keep."""

import socket
import time

import account
from sandbox import LOOPBACK, in_background, serve

PIECE = 65536
PAUSE_SECONDS = 0.005


def send_bytewise(client, reply):
    for byte in reply:
        client.sendall(bytes([byte]))
        time.sleep(PAUSE_SECONDS)


def carry(source, sink):
    try:
        while data := source.recv(PIECE):
            sink.sendall(data)
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def start(_sandbox, replies="", port=None, delivery="whole"):
    """
    replies: in hexadecimal, one to a line; each answers one request
    port: the server to which the tunnel leads after the last reply; without one the proxy closes instead
    delivery: "bytewise", or "joined" to send the last reply in one piece with the first bytes of the server
    """
    send = send_bytewise if delivery == "bytewise" else socket.socket.sendall

    def answer(client, script):
        for reply in script:
            client.recv(PIECE)
            send(client, reply)

    def attend(client):
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        script = [bytes.fromhex(line) for line in replies.splitlines()]
        if port is None:
            return answer(client, script)
        with socket.create_connection((LOOPBACK, int(port))) as server:
            if delivery == "joined":
                script[-1] += server.recv(PIECE)
            answer(client, script)
            in_background(carry, client, server)
            carry(server, client)

    return account.proxy_facts(serve(attend))
