#!/usr/bin/env python3
"""A TCP server on 127.0.0.1 that accepts every connection and never sends a byte.

  silent_peer.py --log FILE

Prints its port, then serves until it is killed. Whatever a client sends is read and dropped. Each
connection appends "accepted" to the log when it comes and "closed" when the client has gone (its
end of the stream, or a reset), so that a test can wait for a client to give up.
"""

import argparse
import threading

from loopback_listener import serve_connections

log_lock = threading.Lock()


def note(path, line):
    with log_lock, open(path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


def serve(connection, path):
    note(path, "accepted")
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass
    finally:
        connection.close()
        note(path, "closed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    serve_connections(serve, args.log)


if __name__ == "__main__":
    main()
