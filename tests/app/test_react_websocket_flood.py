"""A WebSocket peer on 127.0.0.1 (python3-websockets) that floods a React application with 1 MiB
messages while its script is busy, in the running program under the fixture compositor
(tests/fixtures/program_websocket/flood.bundle).

ReactWebSocketFlood: 200 messages sent at once to a script that is busy for 2 s at every 50th reach
it whole and in order, while the program's peak resident size grows by a bounded amount (what
waits for the script is bounded, the rest waits in TCP); then a peer that sends without end to a
script busy for longer than the module's stall time sees its connection closed with 1009, and the
script gets what was read before in order, then its close event with code 1009 and a reason.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_websocket_flood
"""

import asyncio
import json
import os
import sys
import threading
import unittest

import websockets
import websockets.exceptions
import websockets.server

from react_program_session import TOP, ReactProgramCase

FIXTURE = os.path.join(TOP, "tests/fixtures/program_websocket")
MESSAGE_BYTES = 1 << 20
BURST = 200
# Longer than the module's stall time (15 s), so that the endless peer is closed while the script
# is still busy.
STALL_MS = 18000
# What the program's peak resident size may gain over the flood; without the bound the 200 MiB
# sent all wait for the script, several times over.
PEAK_GAIN_LIMIT = 128 << 20


def message(n):
    return f"{n:08d}" * (MESSAGE_BYTES // 8)


class FloodPeer:
    """"/burst" sends BURST messages at once; "/endless" sends until the connection closes, and keeps
    the close code and reason it saw."""

    def __init__(self):
        self.closed = None
        self.sent = 0
        self.ready = threading.Event()
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        asyncio.run_coroutine_threadsafe(self.start(), self.loop).result(10)

    async def start(self):
        self.server = await websockets.server.serve(self.handler, "127.0.0.1", 0, max_size=None, ping_interval=None,
                                                    compression=None)
        self.port = self.server.sockets[0].getsockname()[1]

    async def handler(self, ws, path):
        try:
            if path == "/burst":
                for n in range(BURST):
                    await ws.send(message(n))
                await ws.wait_closed()
            elif path == "/endless":
                n = 0
                while True:
                    await ws.send(message(n))
                    n += 1
                    self.sent = n
        except websockets.exceptions.ConnectionClosed:
            pass
        if path == "/endless":
            self.closed = (ws.close_code, ws.close_reason)

    def stop(self):
        async def close():
            self.server.close()
            await self.server.wait_closed()
        asyncio.run_coroutine_threadsafe(close(), self.loop).result(10)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)


def resident(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


class ReactWebSocketFlood(ReactProgramCase):
    """One program run; the tests go in order."""

    assets = os.path.join(TOP, "tests/fixtures/program_calls/assets")
    # The script's long busy stretch must not be stopped.
    arguments = ["--js-time-limit", "0"]

    @classmethod
    def setUpClass(cls):
        cls.peer = FloodPeer()
        try:
            super().setUpClass()
        except BaseException:
            cls.peer.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.peer.stop()

    @classmethod
    def prepare_assets(cls, assets):
        with open(os.path.join(FIXTURE, "flood.bundle")) as source:
            bundle = (source.read().replace("@ORIGIN@", f"ws://127.0.0.1:{cls.peer.port}")
                      .replace("@COUNT@", str(BURST)).replace("@STALL_MS@", str(STALL_MS)))
        with open(os.path.join(assets, "jsbundles/index.qorvex.bundle"), "w") as target:
            target.write(bundle)

    def test_a_a_burst_reaches_a_busy_script_whole_and_in_order_in_bounded_memory(self):
        self.wait_report("ready", timeout=60)
        pid = self.program.process.pid
        before = resident(pid, "VmRSS")
        reports = self.wait_report_matching(r"burst .*", timeout=120)
        peak = resident(pid, "VmHWM")
        gain = peak - before
        print(f"\nresident before the flood {before >> 20} MiB, peak {peak >> 20} MiB (+{gain >> 20} MiB)",
              file=sys.stderr)
        self.assertEqual(reports, [f"burst {BURST} bad 0"])
        if not os.environ.get("QX_SANITIZED"):
            self.assertLess(gain, PEAK_GAIN_LIMIT)

    def test_b_a_peer_that_keeps_sending_to_a_stuck_script_is_closed_with_1009(self):
        closed = self.wait_report_matching(r"closed .*", timeout=120)[0]
        payload, counts = closed[len("closed "):].split(" after ")
        self.assertEqual(json.loads(payload),
                         {"id": 2, "code": 1009, "reason": "The peer kept sending while its messages waited unread."})
        received, bad = counts.split(" bad ")
        self.assertEqual(bad, "0")
        self.assertGreater(int(received), 0)
        # Everything read before the close reached the script; the rest the peer sent was refused.
        self.assertLess(int(received), self.peer.sent)
        self.assertEqual(self.peer.closed, (1009, "Too much data waits unread."))


if __name__ == "__main__":
    unittest.main()
