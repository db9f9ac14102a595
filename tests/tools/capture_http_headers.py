#!/usr/bin/env python3
"""HTTP header blocks as curl receives them from a scripted server, for the response tests.

Starts a server on 127.0.0.1 (a free port), fetches each scripted path once with
`curl -sD - -o /dev/null` (following redirects, so a redirect yields both header blocks), stops the
server and writes one line per path: the name, a tab, and the hexadecimal bytes of what curl wrote.
Dates in the headers are relative to the moment of the answer, so the expected values are too.
"""

import email.utils
import http.server
import subprocess
import sys
import threading
import time

HOUR = 3600


def http_date(offset):
    return email.utils.formatdate(time.time() + offset, usegmt=True)


# The obsolete forms that older servers still send: RFC 850 and the C library's asctime.
def rfc850_date(offset):
    return time.strftime("%A, %d-%b-%y %H:%M:%S GMT", time.gmtime(time.time() + offset))


def asctime_date(offset):
    return time.asctime(time.gmtime(time.time() + offset))


# Path name -> (status, headers, body); the header values are computed when the answer is sent.
SCRIPT = {
    "maxage": (200, lambda: [("Cache-Control", "max-age=60, public")], b"ok"),
    "badmaxage": (200, lambda: [("Cache-Control", "max-age=abc")], b""),
    "nostore": (200, lambda: [("Cache-Control", "public, no-store")], b""),
    "publicnocache": (200, lambda: [("Cache-Control", "public, no-cache")], b""),
    "pragma": (200, lambda: [("Pragma", "x, no-cache")], b""),
    "etag": (
        200,
        lambda: [
            ("ETag", '"v1"'),
            ("Content-Type", "IMAGE/png"),
            ("Content-Location", "/a/b"),
            ("Content-Encoding", "identity"),
            ("Last-Modified", http_date(-30 * 24 * HOUR)),
        ],
        b"\x89PNG",
    ),
    "expiresahead": (200, lambda: [("Expires", http_date(HOUR))], b""),
    "expirespast": (200, lambda: [("Expires", http_date(-HOUR))], b""),
    "expireszero": (200, lambda: [("Expires", "0")], b""),
    "expiresminus": (200, lambda: [("Expires", "-1")], b""),
    "expiresgarbage": (200, lambda: [("Expires", "soon")], b""),
    "expiresfar": (200, lambda: [("Expires", "Fri, 31 Dec 2999 23:59:59 GMT")], b""),
    "expireslongago": (200, lambda: [("Expires", "Mon, 01 Jan 1900 00:00:00 GMT")], b""),
    "stale": (200, lambda: [("Cache-Control", "max-age=60"), ("Date", http_date(-2 * HOUR)),
                            ("Last-Modified", http_date(-3 * HOUR))], b""),
    "expiresrfc850": (200, lambda: [("Expires", rfc850_date(HOUR))], b""),
    "expiresasctime": (200, lambda: [("Expires", asctime_date(HOUR))], b""),
    "maxagerfc850": (200, lambda: [("Cache-Control", "max-age=60"), ("Date", rfc850_date(0))], b""),
    "staleasctime": (200, lambda: [("Cache-Control", "max-age=60"), ("Date", asctime_date(-2 * HOUR)),
                                   ("Last-Modified", rfc850_date(-3 * HOUR))], b""),
    "redirect": (301, lambda: [("Location", "/maxage"), ("Cache-Control", "no-store"), ("ETag", '"old"')], b""),
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        status, headers, body = SCRIPT[self.path.lstrip("/")]
        # send_response adds Server and Date; a scripted Date replaces the automatic one.
        self.send_response_only(status)
        self.send_header("Server", "fixture")
        names = {name for name, _ in headers()}
        if "Date" not in names:
            self.send_header("Date", self.date_time_string())
        for name, value in headers():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    port = server.server_address[1]
    try:
        for name in SCRIPT:
            result = subprocess.run(
                ["curl", "-sS", "-L", "--max-time", "10", "-D", "-", "-o", "/dev/null",
                 f"http://127.0.0.1:{port}/{name}"],
                capture_output=True, check=True)
            sys.stdout.write(f"{name}\t{result.stdout.hex()}\n")
    finally:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
