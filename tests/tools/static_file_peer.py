#!/usr/bin/env python3
"""Serves the files of one directory over HTTP on 127.0.0.1, with Python's http.server: pictures
for the views that load them by URL, the player's streaming presentations.

    static_file_peer.py DIR

Prints its port on the first line of standard output once it listens. GET /PATH answers the file
DIR/PATH with max-age=3600, or 404 when there is none.
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "max-age=3600")
        super().end_headers()


def main():
    handler = functools.partial(Handler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
