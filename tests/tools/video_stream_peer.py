#!/usr/bin/env python3
"""Serves one file over HTTP on 127.0.0.1 at a set pace, for the video player's network tests.

    video_stream_peer.py FILE

Prints its port on the first line of standard output once it listens. Every GET answers FILE
(whatever the path) with its Content-Length; the query sets how the body goes:
  rate=N        bytes per second (default: as fast as the socket takes them)
  stall_at=N    after N bytes of the body, send nothing for stall_for seconds (default 3)
  die_at=N      after N bytes of the body, the whole server ends at once, as a crash would
A Range header "bytes=A-" is honoured with 206, so a client that reconnects resumes.
"""
import http.server
import os
import sys
import time
import urllib.parse

CHUNK = 4096


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        query = {k: v[0] for k, v in urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).items()}
        rate = int(query.get("rate", "0"))
        stall_at = int(query.get("stall_at", "-1"))
        stall_for = float(query.get("stall_for", "3"))
        die_at = int(query.get("die_at", "-1"))
        with open(self.server.file, "rb") as f:
            body = f.read()
        start = 0
        ranged = self.headers.get("Range", "")
        if ranged.startswith("bytes=") and ranged[6:].split("-")[0].isdigit():
            start = min(int(ranged[6:].split("-")[0]), len(body))
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
        else:
            self.send_response(200)
        self.send_header("Content-Type", "video/quicktime")
        self.send_header("Content-Length", str(len(body) - start))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        began = time.monotonic()
        offset = start
        sent = 0
        while offset < len(body):
            if die_at >= 0 and offset >= die_at:
                os._exit(0)
            if stall_at >= 0 and offset >= stall_at:
                stall_at = -1
                time.sleep(stall_for)
                began = time.monotonic() - (sent / rate if rate else 0)
            end = min(offset + CHUNK, len(body))
            if die_at >= 0:
                end = min(end, max(die_at, offset + 1))
            if stall_at >= 0:
                end = min(end, max(stall_at, offset + 1))
            try:
                self.wfile.write(body[offset:end])
            except OSError:
                return
            sent += end - offset
            offset = end
            if rate:
                ahead = sent / rate - (time.monotonic() - began)
                if ahead > 0:
                    time.sleep(ahead)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.file = sys.argv[1]
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
