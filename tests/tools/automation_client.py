#!/usr/bin/env python3
"""A scripted TCP client for the automation server's transport.

  automation_client.py HOST PORT STEP...

Connects (prints "refused" and stops when it cannot), then runs the steps in order; at the end it
prints one line for each step that reads:
  send:TEXT     sends TEXT (the two characters \0 stand for a NUL byte)
  expect:TEXT   reads len(TEXT) bytes (10 s at most): "got TEXT", or "short <what came>"
  quiet:MS      "quiet" when nothing arrives within MS ms, else "extra <bytes>"
  pattern:N     reads N bytes (10 s at most) and checks byte i is (i * 7 + i // 4096) % 251:
                "pattern N ok", or "pattern <count> bad"
  closed:MS     "closed" when the server ends the connection within MS ms, else "open"
  eof:MS        reads and drops what comes until the server ends the connection (MS ms at most):
                "eof N" with the count N of bytes that came, else "open N"
  trickle:MS    sends one blank every MS ms until the server ends the connection (30 s at most):
                "ended" when it did, else "open"
  sleep:MS      waits
"""

import socket
import sys
import time


def read_exactly(connection, count, seconds):
    data = bytearray()
    deadline = time.monotonic() + seconds
    while len(data) < count:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        connection.settimeout(left)
        try:
            chunk = connection.recv(min(count - len(data), 1 << 20))
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
    return bytes(data)


def main():
    host, port, steps = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    try:
        connection = socket.create_connection((host, port), timeout=5)
    except OSError:
        print("refused", flush=True)
        return
    # Lines are printed at the end: checking a large reply takes a while, and the server lets a
    # client go that stays still for 2 s, so the check waits until the steps are done.
    lines = []
    for step in steps:
        name, _, argument = step.partition(":")
        if name == "send":
            connection.sendall(argument.encode().replace(b"\\0", b"\0"))
        elif name == "expect":
            data = read_exactly(connection, len(argument.encode()), 10)
            lines.append(("got " if data == argument.encode() else "short ") + data.decode(errors="replace"))
        elif name == "quiet":
            connection.settimeout(int(argument) / 1000)
            try:
                data = connection.recv(65536)
                lines.append("extra " + data.decode(errors="replace") if data else "quiet (closed)")
            except socket.timeout:
                lines.append("quiet")
        elif name == "pattern":
            lines.append((int(argument), read_exactly(connection, int(argument), 10)))
        elif name == "closed":
            connection.settimeout(int(argument) / 1000)
            try:
                data = connection.recv(1)
                lines.append("closed" if not data else "open")
            except socket.timeout:
                lines.append("open")
            except ConnectionResetError:
                lines.append("closed")
        elif name == "eof":
            deadline = time.monotonic() + int(argument) / 1000
            count, ended = 0, False
            while not ended and time.monotonic() < deadline:
                connection.settimeout(max(deadline - time.monotonic(), 0.001))
                try:
                    chunk = connection.recv(1 << 20)
                except socket.timeout:
                    break
                except ConnectionResetError:
                    chunk = b""
                ended = not chunk
                count += len(chunk)
            lines.append(f"{'eof' if ended else 'open'} {count}")
        elif name == "trickle":
            deadline = time.monotonic() + 30
            ended = False
            while not ended and time.monotonic() < deadline:
                try:
                    connection.sendall(b" ")
                    connection.settimeout(int(argument) / 1000)
                    ended = not connection.recv(1)
                except socket.timeout:
                    pass
                except (BrokenPipeError, ConnectionResetError):
                    ended = True
            lines.append("ended" if ended else "open")
        elif name == "sleep":
            time.sleep(int(argument) / 1000)
    connection.close()
    for line in lines:
        if isinstance(line, tuple):
            count, data = line
            good = len(data) == count and all(b == (i * 7 + i // 4096) % 251 for i, b in enumerate(data))
            line = f"pattern {len(data)} {'ok' if good else 'bad'}"
        print(line)


if __name__ == "__main__":
    main()
