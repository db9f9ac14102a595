#!/usr/bin/env python3
"""Talks to the profiler's listener on 127.0.0.1 and prints the conversation.

Usage: listener_client.py PORT DUMP_DIR STEP...

Steps, run in order over one connection:
  <command>        sends the line, prints the answer line; after "OK <n>" to "dump" reads the n
                   bytes, stores them as DUMP_DIR/dump-<k>.json (k counts dumps from 1) and prints
                   "dump-<k>.json <n>"
  await:<name>     dumps (without printing) until the trace holds an event named <name>, at most
                   10 seconds; prints "seen <name>" or "not seen <name>"
  raw:<length>     sends <length> bytes of "x" and a newline, prints the answer line
  (empty)          sends an empty line, which gets no answer
  eof              prints "eof" when the listener closes the connection
"""
import json
import os
import socket
import sys
import time


class Connection:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.pending = b""

    def send(self, text):
        self.socket.sendall(text.encode() + b"\n")

    def read_line(self):
        while b"\n" not in self.pending:
            data = self.socket.recv(4096)
            if not data:
                return None
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def read_bytes(self, count):
        while len(self.pending) < count:
            data = self.socket.recv(65536)
            if not data:
                raise RuntimeError("connection closed inside a trace")
            self.pending += data
        body, self.pending = self.pending[:count], self.pending[count:]
        return body

    def dump(self):
        self.send("dump")
        answer = self.read_line()
        if answer is None or not answer.startswith("OK "):
            raise RuntimeError(f"unexpected answer to dump: {answer!r}")
        return self.read_bytes(int(answer[3:]))


def main():
    port, dump_dir, steps = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    connection = Connection(port)
    dumps = 0
    for step in steps:
        if step.startswith("await:"):
            name = step[len("await:"):]
            deadline = time.monotonic() + 10
            seen = False
            while not seen and time.monotonic() < deadline:
                events = json.loads(connection.dump())["traceEvents"]
                seen = any(event.get("name") == name for event in events)
                if not seen:
                    time.sleep(0.02)
            print(("seen " if seen else "not seen ") + name)
        elif step.startswith("raw:"):
            connection.send("x" * int(step[len("raw:"):]))
            print(connection.read_line())
        elif step == "":
            connection.send("")
        elif step == "eof":
            print("eof" if connection.read_line() is None else "still open")
        else:
            connection.send(step)
            answer = connection.read_line()
            if step == "dump" and answer is not None and answer.startswith("OK "):
                dumps += 1
                file_name = f"dump-{dumps}.json"
                with open(os.path.join(dump_dir, file_name), "wb") as file:
                    file.write(connection.read_bytes(int(answer[3:])))
                print(f"{file_name} {answer[3:]}")
            else:
                print(answer)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
