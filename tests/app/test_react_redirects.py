"""Redirects onto this machine, in the running program under the fixture compositor.

ReactRedirects: the test process takes a network namespace of its own, where 192.0.2.1 (a
documentation address, on the namespace's own loopback device) stands for a server elsewhere. An
origin there (Python's http.server) answers requests, an image and a WebSocket handshake with
redirects to a listener on 127.0.0.1, as an attacker's server would to reach the program's own
ports: the listener is never connected to, a loopback connection already open is not sent the
redirected request, and JavaScript hears why its requests failed. URLs the
application gives for 127.0.0.1, and their redirects within the loopback, still work.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \\
        python3 -m unittest test_react_redirects
"""

import ctypes
import fcntl
import http.server
import json
import os
import socket
import struct
import threading
import unittest

from react_program_session import TOP, ReactProgramCase

FIXTURE = os.path.join(TOP, "tests/fixtures/program_calls")
REMOTE = "192.0.2.1"
CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, SIOCSIFADDR = 0x8913, 0x8914, 0x8916
IFF_UP, IFF_RUNNING = 0x1, 0x40


def enter_network_namespace():
    """Moves this process into a network namespace of its own (as root) or into user and network
    namespaces of its own, brings its loopback device up and gives it REMOTE as a second address.
    None, or why that could not be done."""
    libc = ctypes.CDLL(None, use_errno=True)
    uid, gid = os.getuid(), os.getgid()
    flags = CLONE_NEWNET if os.geteuid() == 0 else CLONE_NEWUSER | CLONE_NEWNET
    if libc.unshare(flags) != 0:
        return "unshare: " + os.strerror(ctypes.get_errno())
    try:
        if flags & CLONE_NEWUSER:
            for name, text in (("setgroups", "deny"), ("uid_map", f"0 {uid} 1"), ("gid_map", f"0 {gid} 1")):
                with open(f"/proc/self/{name}", "w") as file:
                    file.write(text)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
            got = fcntl.ioctl(control, SIOCGIFFLAGS, struct.pack("16sH14x", b"lo", 0))
            lo_flags = struct.unpack("16sH", got[:18])[1]
            fcntl.ioctl(control, SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", lo_flags | IFF_UP | IFF_RUNNING))
            fcntl.ioctl(control, SIOCSIFADDR,
                        struct.pack("16sH2x4s8x", b"lo:1", socket.AF_INET, socket.inet_aton(REMOTE)))
    except OSError as error:
        return f"network namespace set-up: {error}"
    return None


class Redirecting(http.server.BaseHTTPRequestHandler):
    """/to?where=<URL> redirects (302) to the URL, taken as written; /ok answers "ok"."""

    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.server.paths.append(self.path)
        if self.path.startswith("/to?where="):
            self.send_response(302)
            self.send_header("Location", self.path.split("where=", 1)[1])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/ok":
            self.send_response(200)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass


class Listener:
    """A TCP listener on 127.0.0.1 that counts the connections made to it and the bytes sent."""

    def __init__(self):
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        self.bytes = b""
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                peer, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            with peer:
                peer.settimeout(2)
                try:
                    while chunk := peer.recv(4096):
                        self.bytes += chunk
                except OSError:
                    pass


def serve(address):
    server = http.server.ThreadingHTTPServer((address, 0), Redirecting)
    server.paths = []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class ReactRedirects(ReactProgramCase):
    assets = os.path.join(FIXTURE, "assets")

    @classmethod
    def setUpClass(cls):
        why = enter_network_namespace()
        if why is not None:
            raise unittest.SkipTest("no network namespace of its own: " + why)
        cls.listener = Listener()
        cls.remote = serve(REMOTE)
        cls.loopback = serve("127.0.0.1")
        try:
            super().setUpClass()
        except BaseException:
            cls.stop_servers()
            raise

    @classmethod
    def stop_servers(cls):
        for server in (cls.remote, cls.loopback):
            server.shutdown()
            server.server_close()
        cls.listener.socket.close()

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.stop_servers()

    @classmethod
    def prepare_assets(cls, assets):
        remote = f"{REMOTE}:{cls.remote.server_address[1]}"
        loopback_port = str(cls.loopback.server_address[1])
        with open(os.path.join(FIXTURE, "redirects.bundle")) as source:
            bundle = (source.read().replace("@REMOTE@", "http://" + remote).replace("@REMOTE_WS@", "ws://" + remote)
                      .replace("@LOOPBACK_PORT@", loopback_port)
                      .replace("@LOOPBACK@", "http://127.0.0.1:" + loopback_port)
                      .replace("@LISTENER@", str(cls.listener.port)))
        with open(os.path.join(assets, "jsbundles/index.qorvex.bundle"), "w") as target:
            target.write(bundle)

    def answer(self, what):
        """The JSON answer the bundle reported for what."""
        reports = self.wait_report_matching(what + r" .*")
        return json.loads(reports[0][len(what) + 1:])

    def test_a_redirects_from_elsewhere_onto_this_machine_are_refused_with_the_reason(self):
        failed = "Network request failed for unknown reason: "
        refused = f"a redirect from {REMOTE} to a local address is refused"
        for label in ("address", "name", "mapped", "chain", "reused"):
            self.assertEqual(self.answer("network " + label), [failed + refused, ""], label)
        self.assertEqual(self.answer("image rejected"), [])
        self.wait_lines(refused, 6)
        self.assertEqual(self.answer("websocket"), {"id": 7, "message": "WebSocket could not connect."})
        self.assertEqual((self.listener.connections, self.listener.bytes), (0, b""))
        self.assertNotIn("/secret", self.loopback.paths)

    def test_b_loopback_urls_the_application_gives_and_their_redirects_within_the_loopback_work(self):
        for label in ("loopback", "within-loopback", "remote"):
            self.assertEqual(self.answer("network " + label), [None, "ok"], label)


if __name__ == "__main__":
    unittest.main()
