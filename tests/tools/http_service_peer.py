#!/usr/bin/env python3
"""A scripted HTTP(S) server on 127.0.0.1 for the HTTP service's tests.

Prints its port on the first line of standard output once it listens. Every request it receives is
appended to the log file as one JSON line (method, path, header pairs in the order received, body)
before the answer is sent, so a test that saw the answer finds the request in the log.

  http_service_peer.py --log FILE [--port N] [--cert PEM --key KEY]

Paths (a query string is ignored for the choice):
  /fresh            200, max-age=3600 and a Date of now
  /etag             200 with ETag "v1" and no freshness; 304 when If-None-Match is "v1"
  /lastmod          200 with a Last-Modified 30 days ago; 304 when If-Modified-Since repeats it
  /expired          200 with an Expires an hour ago and an ETag "x1"; 304 when If-None-Match is "x1"
  /nostore /private 200, max-age=3600 with no-store or private
  /plain            200 without any caching header
  /hold             reads the request and sends nothing for 30 s
  /trickle          headers, then one body byte every 100 ms for 30 s
  /short            announces 100 bytes, sends 10 and closes
  /missing          404 with the body "nothing here"
  /gzip             a gzip-coded body when the request accepts gzip
  /redirect/N       302 to /redirect/N-1; /redirect/0 answers "landed"
  /slow?ms=N        200 after N milliseconds
  /slowread         reads the body 1 MiB at a time with 20 ms pauses; logs its MD5 instead of it
  /setcookie        sets "flavour=oat" for an hour and the session cookie "visit=1"
  /generate_204     204 without a body; /portal 200 with a body
  /image.png?...    the file named by --image, max-age=3600 (no-store with ?nostore)
  /broken.png       the first 60 bytes of that file
  /empty            200 with an empty body
  /endless?bytes=N  200 without a length: N bytes (default 256 MiB) in 1 MiB pieces, then the
                    connection closes; for all the client knows the body never ends
  /announce-huge    announces 4294967295 body bytes, sends 1 MiB of them and closes
  /via-nostore      200, max-age=3600, no-store, and after those a "Via: HTTP/1.1 proxy" header
  /cookie-cached    200, max-age=3600, with Set-Cookie "session=secret"
  /redirect-to?to=U 302 to the URL U, whatever its scheme
  .../status-NNN-x  status NNN with an HTML body (a last segment "status-NNN-" and anything)
  .../cached-x      200 echoing "METHOD:body", max-age=3600 (a last segment "cached-" and anything)
  .../closed-x      reads the request and closes the connection without answering (a last segment
                    "closed-" and anything)
  /scripted/NAME?h=Name:Value...&h304=Name:Value...&status=N&echo=Field&nodate=1
                    status N (default 200) with the headers h and the body "NAME" followed by
                    "/" and the request's value of Field when echo names one; a value
                    "{date+N}" or "{date-N}" is the HTTP date N seconds from now. 304 with the
                    headers h304 when If-None-Match repeats the ETag among h. nodate leaves out
                    the Date header the server sends by itself
  anything else     200 echoing "METHOD:body"
"""

import argparse
import ctypes
import email.utils
import gzip
import hashlib
import http.server
import json
import re
import socketserver
import signal
import ssl
import sys
import threading
import time
import urllib.parse

HOUR = 3600
LAST_MODIFIED = email.utils.formatdate(time.time() - 30 * 24 * HOUR, usegmt=True)


def http_date(offset=0):
    return email.utils.formatdate(time.time() + offset, usegmt=True)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        line = json.dumps({
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("latin-1"),
        })
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write(line + "\n")

    def answer(self, status, headers=(), body=b"", date=True):
        if date:
            self.send_response(status)
        else:
            self.log_request(status)
            self.send_response_only(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, urllib.parse.parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        if path == "/slowread":
            digest = hashlib.md5()
            while length > 0:
                chunk = self.rfile.read(min(length, 1 << 20))
                if not chunk:
                    break
                digest.update(chunk)
                length -= len(chunk)
                time.sleep(0.02)
            self.record(digest.hexdigest().encode())
            self.answer(200, [], b"read")
            return
        body = self.rfile.read(length) if length else b""
        self.record(body)

        status = re.search(r"/status-([0-9]{3})-[^/]*$", path)
        if status:
            self.answer(int(status.group(1)), [], b"<html>error page</html>")
        elif re.search(r"/closed-[^/]*$", path):
            self.close_connection = True
        elif path == "/fresh":
            self.answer(200, [("Cache-Control", "max-age=3600")], b"fresh body")
        elif path == "/etag":
            if self.headers.get("If-None-Match") == '"v1"':
                self.answer(304, [("ETag", '"v1"')])
            else:
                self.answer(200, [("ETag", '"v1"')], b"etag body")
        elif path == "/lastmod":
            if self.headers.get("If-Modified-Since") == LAST_MODIFIED:
                self.answer(304)
            else:
                self.answer(200, [("Last-Modified", LAST_MODIFIED)], b"lastmod body")
        elif path == "/expired":
            if self.headers.get("If-None-Match") == '"x1"':
                self.answer(304, [("ETag", '"x1"')])
            else:
                self.answer(200, [("Expires", http_date(-HOUR)), ("ETag", '"x1"')], b"expired body")
        elif path == "/nostore":
            self.answer(200, [("Cache-Control", "max-age=3600, no-store")], b"nostore body")
        elif path == "/private":
            self.answer(200, [("Cache-Control", "max-age=3600, private")], b"private body")
        elif path == "/plain":
            self.answer(200, [], b"plain body")
        elif path == "/hold":
            time.sleep(30)
        elif path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", "300")
            self.end_headers()
            for _ in range(300):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.1)
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/endless":
            remaining = int(query.get("bytes", [str(256 << 20)])[0])
            piece = b"e" * (1 << 20)
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            while remaining > 0:
                self.wfile.write(piece[:remaining])
                remaining -= len(piece)
            self.close_connection = True
        elif path == "/announce-huge":
            self.send_response(200)
            self.send_header("Content-Length", "4294967295")
            self.end_headers()
            self.wfile.write(b"h" * (1 << 20))
            self.close_connection = True
        elif path == "/via-nostore":
            self.answer(200, [("Cache-Control", "max-age=3600, no-store"), ("Via", "HTTP/1.1 proxy")], b"via body")
        elif path == "/cookie-cached":
            self.answer(200, [("Cache-Control", "max-age=3600"), ("Set-Cookie", "session=secret; Path=/")],
                        b"cookie body")
        elif path == "/redirect-to":
            self.answer(302, [("Location", query.get("to", [""])[0])])
        elif path == "/missing":
            self.answer(404, [], b"nothing here")
        elif path == "/gzip":
            plain = b"squeeze me " * 50
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                self.answer(200, [("Content-Encoding", "gzip")], gzip.compress(plain))
            else:
                self.answer(200, [], plain)
        elif path.startswith("/redirect/"):
            hops = int(path.rsplit("/", 1)[1])
            if hops == 0:
                self.answer(200, [], b"landed")
            else:
                self.answer(302, [("Location", "/redirect/%d" % (hops - 1))])
        elif path == "/slow":
            time.sleep(int(query.get("ms", ["300"])[0]) / 1000.0)
            self.answer(200, [], b"slow body")
        elif path == "/setcookie":
            self.answer(200, [("Set-Cookie", "flavour=oat; Max-Age=3600; Path=/"),
                              ("Set-Cookie", "visit=1; Path=/")], b"cookies set")
        elif path == "/generate_204":
            self.answer(204)
        elif path == "/portal":
            self.answer(200, [], b"<html>sign in</html>")
        elif path in ("/image.png", "/broken.png") and self.server.image:
            with open(self.server.image, "rb") as image:
                data = image.read()
            if path == "/broken.png":
                data = data[:60]
            control = "no-store" if "nostore" in url.query else "max-age=3600"
            self.answer(200, [("Content-Type", "image/png"), ("Cache-Control", control)], data)
        elif path == "/empty":
            self.answer(200, [], b"")
        elif path.startswith("/scripted/"):
            self.scripted(path[len("/scripted/"):], query)
        elif re.search(r"/cached-[^/]*$", path):
            self.answer(200, [("Cache-Control", "max-age=3600")], self.command.encode() + b":" + body)
        else:
            self.answer(200, [], self.command.encode() + b":" + body)

    def scripted(self, name, query):
        def fields(key):
            pairs = []
            for item in query.get(key, []):
                field, value = item.split(":", 1)
                value = re.sub(r"\{date([+-]\d+)\}", lambda m: http_date(int(m.group(1))), value.strip())
                pairs.append((field.strip(), value))
            return pairs
        headers = fields("h")
        date = "nodate" not in query
        etag = next((value for field, value in headers if field.lower() == "etag"), None)
        if etag is not None and self.headers.get("If-None-Match") == etag:
            self.answer(304, fields("h304"), date=date)
            return
        body = name
        if "echo" in query:
            body += "/" + (self.headers.get(query["echo"][0]) or "")
        self.answer(int(query.get("status", ["200"])[0]), headers, body.encode(), date=date)

    do_GET = do_PUT = do_POST = do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that hang up early (cancels, time-outs) are part of the script.
        pass


def die_with_parent():
    # A test that crashes must not leave its server behind (PR_SET_PDEATHSIG).
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)


def main():
    die_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--image")
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.image = args.image
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    open(args.log, "a").close()
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
