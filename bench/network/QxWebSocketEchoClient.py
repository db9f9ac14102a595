#!/usr/bin/env python3
"""The baseline of the WebSocket echo bench: python3-websockets' own client.

  QxWebSocketEchoClient.py URL

Connects to URL (an echo server), prints "ready", then for each line SIZE read from standard input
sends one binary message of SIZE bytes, waits for it to come back and prints the seconds the round
trip took (perf_counter). An empty line or end of input ends it.
"""

import asyncio
import sys
import time

import websockets.client


async def main(url):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    payloads = {}
    async with websockets.client.connect(url, max_size=None, compression=None, ping_interval=None) as ws:
        print("ready", flush=True)
        while True:
            line = (await reader.readline()).strip()
            if not line:
                return
            size = int(line)
            if size not in payloads:
                payloads[size] = bytes(i % 251 for i in range(size))
            payload = payloads[size]
            start = time.perf_counter()
            await ws.send(payload)
            echo = await ws.recv()
            elapsed = time.perf_counter() - start
            if len(echo) != size:
                print("short", flush=True)
                return
            print(f"{elapsed:.9f}", flush=True)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
