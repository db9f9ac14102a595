#!/usr/bin/env python3
"""A development server for the tests of the remote bundle loader, on 127.0.0.1.

    dev_server_emulator.py --bundle FILE --log FILE [--answer PATH ANSWER]...

Prints its port on the first line of standard output once it listens. Answers GET requests:

- "/index.qorvex.bundle" (any query): the bundle file;
- "/onchange": nothing until the client gives up (a long poll that sees no change);
- any other path: 404.

Each --answer queues one answer for a path, used in order by its requests, before the defaults
above take over again:

- "bundle": 200 with the bundle file;
- "hold": no answer until the client closes the connection;
- "<code>": that status with an empty body (205 for a change, 200 for none);
- "json:<code>:<message>": that status with {"message": <message>};
- "text:<code>:<text>": that status with the text.

Every request is logged as one JSON line as it arrives, before it is answered: {"time": seconds of
a monotonic clock, "path": the path without query, "query": the query text, "answer": what it is
answered with}.
"""
import argparse
import collections
import http.server
import json
import select
import threading
import time

BUNDLE_PATH = "/index.qorvex.bundle"
DEFAULT_ANSWERS = {BUNDLE_PATH: "bundle", "/onchange": "hold"}


class Emulator:
    def __init__(self, bundle, log, answers):
        self.bundle = bundle
        self.log = open(log, "a", encoding="utf-8")
        self.answers = collections.defaultdict(collections.deque)
        for path, answer in answers:
            self.answers[path].append(answer)
        self.lock = threading.Lock()

    def take_answer(self, path, query):
        with self.lock:
            queued = self.answers[path]
            answer = queued.popleft() if queued else DEFAULT_ANSWERS.get(path, "404")
            record = {"time": time.monotonic(), "path": path, "query": query, "answer": answer}
            self.log.write(json.dumps(record) + "\n")
            self.log.flush()
            return answer


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path, _, query = self.path.partition("?")
        answer = self.server.emulator.take_answer(path, query)
        if answer == "hold":
            self.hold()
        elif answer == "bundle":
            with open(self.server.emulator.bundle, "rb") as file:
                self.answer(200, file.read(), "application/javascript")
        elif answer.startswith("json:"):
            code, _, message = answer[len("json:"):].partition(":")
            self.answer(int(code), json.dumps({"message": message}).encode(), "application/json")
        elif answer.startswith("text:"):
            code, _, text = answer[len("text:"):].partition(":")
            self.answer(int(code), text.encode(), "text/plain")
        else:
            self.answer(int(answer), b"", "text/plain")

    def answer(self, code, body, content_type):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        # Every answer is fresh: the client's caches must not serve a bundle or a change again.
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def hold(self):
        """Waits until the client closes the connection; the server's end stops the process."""
        self.close_connection = True
        while True:
            readable, _, _ = select.select([self.connection], [], [], 0.5)
            if readable and not self.connection.recv(1):
                return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--answer", nargs=2, action="append", default=[], metavar=("PATH", "ANSWER"))
    arguments = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.emulator = Emulator(arguments.bundle, arguments.log, arguments.answer)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
