#!/usr/bin/env python3
"""The peer of the WebSocket module bench, made with python3-websockets.

  QxWebSocketStreamPeer.py serve          a server on 127.0.0.1: prints its port, then serves
  QxWebSocketStreamPeer.py client URL     the baseline: python3-websockets' own client

Server: a connection's text "SIZE COUNT" is answered with COUNT text messages of SIZE bytes each.
Client: prints "ready", then for each line "SIZE COUNT" read from standard input asks the server
for that stream, receives all of it and prints the seconds that took (perf_counter). An empty line
or end of input ends it.
"""

import asyncio
import sys
import time

import websockets.client
import websockets.exceptions
import websockets.server

PAYLOADS = {}


def payload(size):
    if size not in PAYLOADS:
        PAYLOADS[size] = ("abcdefghijklmnopqrstuvwxyz" * (size // 26 + 1))[:size]
    return PAYLOADS[size]


async def stream(ws, path):
    try:
        async for request in ws:
            size, count = (int(part) for part in request.split())
            text = payload(size)
            for _ in range(count):
                await ws.send(text)
    except websockets.exceptions.ConnectionClosed:
        # A bench's connection may go without a close frame when its program ends the bridge.
        pass


async def serve():
    server = await websockets.server.serve(stream, "127.0.0.1", 0, max_size=None, compression=None,
                                           ping_interval=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


async def client(url):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    async with websockets.client.connect(url, max_size=None, compression=None, ping_interval=None) as ws:
        print("ready", flush=True)
        while True:
            line = (await reader.readline()).strip()
            if not line:
                return
            size, count = (int(part) for part in line.split())
            start = time.perf_counter()
            await ws.send(f"{size} {count}")
            received = 0
            for _ in range(count):
                received += len(await ws.recv())
            elapsed = time.perf_counter() - start
            if received != size * count:
                print("short", flush=True)
                return
            print(f"{elapsed:.9f}", flush=True)


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "serve":
        asyncio.run(serve())
    elif len(sys.argv) >= 3 and sys.argv[1] == "client":
        asyncio.run(client(sys.argv[2]))
    else:
        sys.exit(__doc__)
