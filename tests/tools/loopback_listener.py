"""The listening side of the small TCP peers of the tests: a socket on a free port of 127.0.0.1,
whose number is printed as the first line (the tests read it), and a thread per connection."""

import socket
import threading


def serve_connections(serve, *arguments):
    """Listens on a free loopback port, prints it, and calls serve(connection, *arguments) on a
    thread of its own for every connection, for ever."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, *arguments), daemon=True).start()
