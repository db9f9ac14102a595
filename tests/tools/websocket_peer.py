#!/usr/bin/env python3
"""A WebSocket server on 127.0.0.1 for the engine's WebSocket client, made with python3-websockets.

  websocket_peer.py [--port N] [--tls-port N --cert leaf.pem --key leaf.key]

Port 0 takes a free port. Prints "ws <port>" (and "wss <port>" with TLS), then "ready", and serves
until it is killed. What a connection gets depends on its path:
  /echo      every message comes back as it came (text as text, binary as binary); the text "close"
             makes the server close the connection (code 1000) instead
  /ping      the server pings, waits for the pong and then sends the text "pong received"
  /request   the server sends the request's Host header and its offered subprotocols as text
  /reject    the handshake is refused with HTTP 403
  /large?bytes=N         one binary message of N bytes
  /flood?count=N&bytes=M N binary messages of M bytes each, the i-th made of the byte i % 256;
                         without count, such messages until the connection closes
The server offers the subprotocols "chat.v2" and "chat.v1".
"""

import argparse
import asyncio
import ssl
import sys
import urllib.parse

import websockets
import websockets.exceptions
import websockets.server


async def handler(ws, path):
    url = urllib.parse.urlsplit(path)
    query = urllib.parse.parse_qs(url.query)
    if url.path == "/large":
        await ws.send(b"L" * int(query["bytes"][0]))
        await ws.wait_closed()
    elif url.path == "/flood":
        size = int(query["bytes"][0])
        count = int(query["count"][0]) if "count" in query else None
        i = 0
        try:
            while count is None or i < count:
                await ws.send(bytes([i % 256]) * size)
                i += 1
        except websockets.exceptions.ConnectionClosed:
            return
        await ws.wait_closed()
    elif path == "/ping":
        pong = await ws.ping()
        await pong
        await ws.send("pong received")
        await ws.wait_closed()
    elif path == "/request":
        host = ws.request_headers.get("Host", "")
        offered = ws.request_headers.get("Sec-WebSocket-Protocol", "")
        await ws.send(f"host={host};offered={offered}")
        await ws.wait_closed()
    else:
        async for message in ws:
            if message == "close":
                await ws.close(1000, "bye")
                return
            await ws.send(message)


async def refuse(path, headers):
    if path == "/reject":
        return 403, [], b"refused\n"
    return None


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-port", type=int)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    options = dict(subprotocols=["chat.v2", "chat.v1"], process_request=refuse, max_size=None,
                   ping_interval=None, compression=None)
    servers = [await websockets.server.serve(handler, "127.0.0.1", args.port, **options)]
    print("ws", servers[0].sockets[0].getsockname()[1])
    if args.tls_port is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        servers.append(await websockets.server.serve(handler, "127.0.0.1", args.tls_port, ssl=context, **options))
        print("wss", servers[1].sockets[0].getsockname()[1])
    print("ready", flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except OSError as error:
        print("error", error, flush=True)
        sys.exit(1)
