#!/usr/bin/env python3
"""A development server's debugger proxy, with the debugger behind it, for the tests of the remote
debugging executor; on 127.0.0.1, made with python3-websockets.

    debugger_proxy_emulator.py --log FILE [--prepare-from N] [--reply KEY=JSON]... [--junk-before KEY]...

Prints its port on the first line of standard output once it listens. A WebSocket connection on
any path is the debugger's side of the proxy; a plain GET of "/launch-js-devtools" is answered 200
(the request to open the debugger), any other plain request 404.

Every text message received is logged as one JSON line as it arrives, before it is answered:
{"path": the connection's path, "message": the message parsed as JSON, or {"unparsed": text}}.
A GET of "/launch-js-devtools" is logged as {"path": "/launch-js-devtools"}.

Answers, each {"replyID": the request's "id"} with more members for the call methods:

- "prepareJSRuntime": from the Nth request on (--prepare-from, default 1; 0 never answers);
- "executeApplicationScript": always;
- "flushedQueue", "callFunctionReturnFlushedQueue" and "invokeCallbackAndReturnFlushedQueue":
  {"result": "null"} unless a --reply for the request's key gives the members to send instead.
  The key of a call is "flushedQueue", "<module>.<method>", or "callback:<id>" (the id as an
  integer).

--junk-before KEY sends, before the answer to each request of that key, the messages a debugger
should never send: text that is not JSON, a reply without "replyID", one whose "replyID" is not a
number, and one for a request that was never made.
"""
import argparse
import asyncio
import http
import json
import sys

import websockets
import websockets.server

LAUNCH_PATH = "/launch-js-devtools"
CALL_METHODS = ("flushedQueue", "callFunctionReturnFlushedQueue", "invokeCallbackAndReturnFlushedQueue")
JUNK = ["this is not JSON", json.dumps({"result": "null"}), json.dumps({"replyID": "twelve"}),
        json.dumps({"replyID": 987654321987, "result": "null"})]


class Debugger:
    def __init__(self, log, prepare_from, replies, junk_before):
        self.log = open(log, "a", encoding="utf-8")
        self.prepare_from = prepare_from
        self.replies = replies
        self.junk_before = junk_before
        self.prepare_requests = 0

    def record(self, entry):
        self.log.write(json.dumps(entry) + "\n")
        self.log.flush()

    def answer(self, message):
        """The replies to one request, in the order they are sent."""
        method = message.get("method")
        if method == "prepareJSRuntime":
            self.prepare_requests += 1
            if self.prepare_from == 0 or self.prepare_requests < self.prepare_from:
                return []
            return [json.dumps({"replyID": message["id"]})]
        if method == "executeApplicationScript":
            return [json.dumps({"replyID": message["id"]})]
        if method not in CALL_METHODS:
            return []
        arguments = message.get("arguments", [])
        if method == "flushedQueue":
            key = "flushedQueue"
        elif method == "callFunctionReturnFlushedQueue":
            key = f"{arguments[0]}.{arguments[1]}"
        else:
            key = f"callback:{int(arguments[0])}"
        reply = {"replyID": message["id"]}
        reply.update(self.replies.get(key, {"result": "null"}))
        junk = JUNK if key in self.junk_before else []
        return junk + [json.dumps(reply)]

    async def serve(self, ws, path):
        async for text in ws:
            try:
                message = json.loads(text)
            except ValueError:
                message = {"unparsed": text}
            self.record({"path": path, "message": message})
            if isinstance(message, dict):
                for reply in self.answer(message):
                    await ws.send(reply)

    async def plain_request(self, path, headers):
        if "Upgrade" in headers:
            return None
        if path.partition("?")[0] == LAUNCH_PATH:
            self.record({"path": LAUNCH_PATH})
            return http.HTTPStatus.OK, [("Content-Length", "0")], b""
        return http.HTTPStatus.NOT_FOUND, [("Content-Length", "0")], b""


def parse_reply(text):
    key, separator, members = text.partition("=")
    if not separator:
        raise argparse.ArgumentTypeError(f"expected KEY=JSON, got {text!r}")
    return key, json.loads(members)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--prepare-from", type=int, default=1)
    parser.add_argument("--reply", type=parse_reply, action="append", default=[])
    parser.add_argument("--junk-before", action="append", default=[])
    args = parser.parse_args()

    debugger = Debugger(args.log, args.prepare_from, dict(args.reply), set(args.junk_before))
    server = await websockets.server.serve(debugger.serve, "127.0.0.1", 0, process_request=debugger.plain_request,
                                           max_size=None, ping_interval=None, compression=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except OSError as error:
        print("error", error, flush=True)
        sys.exit(1)
