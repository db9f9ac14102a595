#!/usr/bin/env python3
"""A WebSocket server on 127.0.0.1 that sends its first message together with the handshake's answer.

  websocket_eager_peer.py

Prints its port, then serves until it is killed. Each connection gets the "101 Switching Protocols"
answer and one text frame "early" in a single write, so that the client reads both at once; the
connection then stays open, unread, until the client goes. Plain sockets: python3-websockets
writes the answer and the first message separately.
"""

import base64
import hashlib
import struct

from loopback_listener import serve_connections

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def serve(connection):
    with connection:
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = connection.recv(4096)
            if not chunk:
                return
            request += chunk
        key = ""
        for line in request.decode("latin-1").split("\r\n"):
            name, _, value = line.partition(":")
            if name.strip().lower() == "sec-websocket-key":
                key = value.strip()
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        answer = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode()
        text = b"early"
        frame = struct.pack("!BB", 0x81, len(text)) + text
        connection.sendall(answer + frame)
        while connection.recv(4096):
            pass


def main():
    serve_connections(serve)


if __name__ == "__main__":
    main()
