"""The automation server's server commands, its framing and its start-up settings against the
running program."""

import http.client
import json
import os
import signal
import socket
import sys
import tempfile
import time
import unittest

from automation_session import TERMINATOR, AutomationCase, free_port
from fixture_compositor import read_png
from test_lumo_qorvex import all_output, run_without_compositor

WINDOW_SIZE = b'{"status":0,"value":{"height":720,"width":1280}}'
UNREADABLE = b'{"status":13,"value":""}'


def closed_unanswered(connection, seconds=15):
    """What came before the server closed the connection, or None when it kept it open."""
    connection.settimeout(seconds)
    received = b""
    try:
        while chunk := connection.recv(65536):
            received += chunk
    except ConnectionResetError:
        pass
    except TimeoutError:
        return None
    return received


def trickle_until_closed(connection, data, interval, seconds=20):
    """Sends data every interval seconds until the server closes the connection: whether it did
    within seconds, and what it sent meanwhile."""
    deadline = time.monotonic() + seconds
    received = b""
    while time.monotonic() < deadline:
        try:
            connection.sendall(data)
            connection.settimeout(interval)
            chunk = connection.recv(65536)
        except TimeoutError:
            continue
        except (BrokenPipeError, ConnectionResetError):
            return True, received
        if not chunk:
            return True, received
        received += chunk
    return False, received


def non_loopback_address():
    """An IPv4 address of this machine other than the loopback ones, or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            # Nothing is sent: connecting a datagram socket only picks the route's source address.
            probe.connect(("192.0.2.1", 9))
            address = probe.getsockname()[0]
        except OSError:
            return None
    return None if address.startswith("127.") else address


class ServerCommands(AutomationCase):
    def press(self, name):
        evdev = self.compositor.command(f"key-name {name} down")
        self.compositor.command(f"key {evdev} up")

    def screenshot_and_capture(self, client):
        """The screenshot's pixels and the compositor's capture of the same still frame."""
        frames = self.settle()
        with tempfile.TemporaryDirectory() as folder:
            captured = os.path.join(folder, "captured.png")
            self.compositor.command(f"capture {captured}")
            shot = os.path.join(folder, "shot.png")
            with open(shot, "wb") as file:
                file.write(client.command("getscreenshot"))
            self.assertEqual(self.frame_count(), frames, "a frame came between the two")
            return read_png(shot), read_png(captured)

    def test_window_size_is_the_surface_size_whatever_the_case_of_the_name(self):
        with self.client() as client:
            for name in ("getwindowsize", "GETWINDOWSIZE", "GetWindowSize"):
                self.assertEqual(client.command(name), WINDOW_SIZE, name)

    def test_the_screenshot_is_the_frame_on_the_screen(self):
        with self.client() as client:
            for moved in (False, True):
                if moved:
                    self.press("Right")
                shot, captured = self.screenshot_and_capture(client)
                self.assertEqual(shot[:3], (1280, 720, 4))
                # Byte for byte, alpha included: the read-back's red and blue are put in place.
                self.assertTrue(shot == captured, f"moved={moved}: the screenshot differs from the frame")
            self.press("Left")

    def test_time_dilation(self):
        with self.client() as client:
            self.assertEqual(client.json("settimedilation", "0.5"), {"status": 0})
            self.assertEqual(client.json("settimedilation", "0"),
                             {"status": 9, "value": "SetTimeDilation: Time dilation factor must be larger than 0."})
            # A factor whose steps no integer holds (the clock's advance of a frame is a 64-bit
            # count of microseconds), and one no float holds.
            self.assertEqual(client.json("settimedilation", "1e38"),
                             {"status": 9, "value": "SetTimeDilation: Time dilation factor must be at most 1000."})
            self.assertEqual(client.json("settimedilation", "1e39"),
                             {"status": 9,
                              "value": "SetTimeDilation: Wrong argument type passed. Numeric value expected (float)"})
            self.assertEqual(client.json("settimedilation", "1000"), {"status": 0})
            self.assertEqual(client.json("settimedilation", "1"), {"status": 0})

    def test_without_a_keyboard_bridge_the_keyboard_commands_fail(self):
        with self.client() as client:
            self.assertEqual(client.command("iskeyboardshown"), UNREADABLE)
            self.assertEqual(client.command("hidekeyboard"), UNREADABLE)

    def assert_still_serving_and_drawing(self):
        with self.client() as client:
            self.assertEqual(client.command("getwindowsize"), WINDOW_SIZE)
        frames = self.settle()
        self.press("Right")
        self.assertGreater(self.settle(), frames)
        self.press("Left")
        self.settle()

    def test_a_command_in_one_byte_pieces_gets_one_reply(self):
        with self.client() as client:
            client.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            text = json.dumps({"name": "getwindowsize"}).encode()
            for byte in text:
                client.send_raw(bytes([byte]))
                time.sleep(0.005)
            self.assertEqual(client.read_reply(), WINDOW_SIZE)
            self.assertEqual(client.command("getwindowsize"), WINDOW_SIZE)
            self.assertEqual(client.pending, b"")

    def test_ten_commands_in_one_write_get_ten_replies_in_order(self):
        with self.client() as client:
            commands = [{"name": "getwindowsize"} if i % 2 == 0 else {"name": "nosuch", "args": [str(i)]}
                        for i in range(10)]
            client.send_raw(b"".join(json.dumps(c).encode() for c in commands))
            replies = [client.read_reply() for _ in commands]
            self.assertEqual(replies, [WINDOW_SIZE if i % 2 == 0 else b'{"status":9,"value":""}' for i in range(10)])

    def test_what_is_not_commands_closes_the_connection_and_runs_nothing(self):
        # A web server that redirects the application here has it send an HTTP request: were the
        # command in it run, the program would end.
        closeapp = b'{"name":"closeapp"}'
        request_tail = b" HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n"
        cases = {
            "a request line padded to 1024 bytes, the command in the next read":
                [b"GET /" + b"A" * (1024 - 5) + closeapp + request_tail],
            "garbage, then a command in a read of its own": [b"hello", closeapp],
            "a POST whose body is the command":
                [b"POST / HTTP/1.1\r\nContent-Length: 19\r\n\r\n" + closeapp],
            "ten megabytes of garbage": [b"not a command; " * (10 * 1024 * 1024 // 15)],
        }
        for name, writes in cases.items():
            with self.subTest(name):
                with socket.create_connection(("127.0.0.1", self.port), timeout=30) as attacker:
                    for data in writes:
                        try:
                            attacker.sendall(data)
                        except (BrokenPipeError, ConnectionResetError):
                            break
                        time.sleep(0.2)
                    self.assertEqual(closed_unanswered(attacker), b"")
                self.assertIsNone(self.program.process.poll(), "the command ran")
        # A real HTTP client, as one following a redirect is.
        browser = http.client.HTTPConnection("127.0.0.1", self.port, timeout=15)
        with self.assertRaises(ConnectionError):
            browser.request("GET", "/" + "A" * 1000 + closeapp.decode())
            browser.getresponse()
        browser.close()
        self.assertIsNone(self.program.process.poll(), "the command ran")
        self.assert_still_serving_and_drawing()

    def test_only_whole_commands_keep_a_client(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as trickler:
            closed, received = trickle_until_closed(trickler, b" ", 1.0)
            self.assertTrue(closed, "a blank a second kept the connection")
            self.assertEqual(received, b"")
        # A command begun has a limit of its own, however it trickles.
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as trickler:
            trickler.sendall(b'{"name":"getwindowsize"')
            closed, received = trickle_until_closed(trickler, b" ", 0.5)
            self.assertTrue(closed, "a command that never ends kept the connection")
            self.assertEqual(received, b"")
        # One sent slowly, still whole within that limit, is served (the idle limit waits for it).
        with self.client() as client:
            client.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for byte in json.dumps({"name": "getwindowsize"}).encode():
                client.send_raw(bytes([byte]))
                time.sleep(0.12)
            self.assertEqual(client.read_reply(), WINDOW_SIZE)
        self.assert_still_serving_and_drawing()

    def test_a_deeply_nested_command_is_refused(self):
        with self.client() as client:
            client.send_raw(b'{"name":"getwindowsize","deep":' + b'{"a":' * 50000 + b"1" + b"}" * 50001)
            self.assertEqual(client.read_reply(), UNREADABLE)
            self.assertEqual(client.command("getwindowsize"), WINDOW_SIZE)

    def test_non_text_arguments_are_skipped(self):
        with self.client() as client:
            client.send_raw(b'{"name":"settimedilation","args":[5,"1"]}')
            self.assertEqual(client.read_reply(), b'{"status":0}')
            client.send_raw(b'{"name":"settimedilation","args":"1"}')
            self.assertEqual(json.loads(client.read_reply())["status"], 9)

    def test_a_client_that_leaves_mid_screenshot_loses_it_and_the_next_is_served(self):
        for _ in range(3):
            with self.client() as client:
                client.send_raw(b'{"name":"getscreenshot"}{"name":"getscreenshot"}')
                self.assertEqual(client.socket.recv(8), b"\x89PNG\r\n\x1a\n")
        with self.client() as client:
            # Nothing of the screenshots meant for the clients before comes here.
            self.assertEqual(client.command("getwindowsize"), WINDOW_SIZE)
            self.assertEqual(client.pending, b"")
        self.assert_still_serving_and_drawing()

    def test_a_still_client_or_half_a_command_does_not_keep_the_others_out(self):
        for opening in (b"", b'{"name":"getwindo'):
            with self.subTest(opening=opening):
                with socket.create_connection(("127.0.0.1", self.port), timeout=30) as still:
                    still.sendall(opening)
                    # Served beside the still one, which is let go once it has been still for 2 s
                    # (its half command, 5 s after it began).
                    with self.client(timeout=15) as client:
                        self.assertEqual(client.command("getwindowsize"), WINDOW_SIZE)
                    self.assertEqual(still.recv(1), b"", "the still client was not let go")

    def test_twenty_clients_holding_half_a_command_do_not_delay_another(self):
        holders = []
        try:
            for _ in range(20):
                holders.append(socket.create_connection(("127.0.0.1", self.port), timeout=30))
                holders[-1].sendall(b'{"name":"getwindo')
            started = time.monotonic()
            # Served one at a time, this client would wait 2 s for each holder to be let go.
            with self.client(timeout=15) as client:
                for _ in range(5):
                    self.assertEqual(client.command("getwindowsize"), WINDOW_SIZE)
            elapsed = time.monotonic() - started
            print(f"\n  five commands answered in {elapsed * 1000:.0f} ms beside 20 half-open clients",
                  file=sys.stderr)
            self.assertLess(elapsed, 10, "the client waited for the half-open ones")
            for holder in holders:
                self.assertEqual(holder.recv(1), b"", "a half-open client was not let go")
        finally:
            for holder in holders:
                holder.close()
        self.assert_still_serving_and_drawing()

    def test_commands_of_clients_that_have_gone_do_not_hold_the_frames_up(self):
        for name, count in (("getscreenshot", 4000), ("getsrc", 40000)):
            with socket.create_connection(("127.0.0.1", self.port), timeout=30) as gone:
                gone.sendall(json.dumps({"name": name}).encode() * count)
        with self.client(timeout=20) as client:
            self.assertEqual(client.command("getwindowsize"), WINDOW_SIZE)
        self.assert_still_serving_and_drawing()

    def test_a_client_that_does_not_read_its_replies_is_let_go(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as greedy:
            greedy.sendall(b'{"name":"getscreenshot"}' * 1000)
            with self.client(timeout=20) as client:
                self.assertEqual(client.command("getwindowsize"), WINDOW_SIZE)
            # Let go: what was sent to it before ends, the connection with it.
            greedy.settimeout(30)
            try:
                while greedy.recv(1 << 20):
                    pass
            except ConnectionResetError:
                pass
        self.assert_still_serving_and_drawing()

    def test_the_server_is_not_on_the_machines_other_address(self):
        address = non_loopback_address()
        if address is None:
            self.skipTest("this machine has no address besides the loopback ones")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection((address, self.port), timeout=5).close()


class VerboseLog(AutomationCase):
    """What "sendkeys" types is in no line of the program, verbose as it may be."""

    arguments = ["--verbose"]
    ready = "ZAQWEL: SETTING LOGGING SEVERITY"

    @classmethod
    def tearDownClass(cls):
        # The sockets' own records come among the end's lines here: only the status is checked.
        try:
            cls.program.process.send_signal(signal.SIGINT)
            all_output(cls.program)
            assert cls.program.finish() == 0
        finally:
            cls.compositor.stop()
            cls.remove_folders()

    def test_typed_text_is_not_logged(self):
        secret = "hunter2-Qx7secret"
        self.program.drain()
        self.program.seen.clear()
        with self.client() as client:
            self.assertEqual(client.command("sendkeys", secret), b'{"status":0}')
            self.assertEqual(client.command("getwindowsize"), WINDOW_SIZE)
        while not any("Received command [getwindowsize]" in line for line in self.program.seen):
            self.program.read_line()
        lines = self.program.seen
        self.assertTrue(any("Received command [sendkeys]" in line for line in lines), lines)
        self.assertEqual([line for line in lines if secret in line], [])
        # Nor are replies, which may carry what was typed (a field's text, the page source).
        self.assertEqual([line for line in lines if WINDOW_SIZE.decode() in line], [])
        self.assertTrue(any("Sending string response (" in line for line in lines), lines)


class CloseApp(AutomationCase):
    """"closeapp" ends the program at once, without its teardown lines, with status 0."""

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.program.process.poll() is None:
                cls.program.process.kill()
                cls.program.finish()
        finally:
            cls.compositor.stop()
            cls.remove_folders()

    def test_closeapp_replies_and_ends_the_program_with_status_0(self):
        with self.client() as client:
            self.assertEqual(client.command("closeapp"), b'{"status":0}')
        self.assertEqual(self.program.process.wait(30), 0)


class AnotherAddress(AutomationCase):
    """--automation-address puts the server there, and only there."""

    arguments = ["--automation-address", "127.0.0.2"]

    def test_the_server_listens_on_the_address_it_is_given(self):
        self.settle()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.port), timeout=5).close()
        with socket.create_connection(("127.0.0.2", self.port), timeout=30) as connection:
            connection.sendall(b'{"name":"getwindowsize"}')
            reply = b""
            while TERMINATOR not in reply:
                chunk = connection.recv(4096)
                self.assertTrue(chunk, "the server closed the connection")
                reply += chunk
        self.assertEqual(reply, WINDOW_SIZE + TERMINATOR)


class ServerOff(AutomationCase):
    """--automation-port 0 leaves the server off; the last of a repeated option counts."""

    arguments = ["--automation-port", "0"]

    def test_port_0_switches_the_server_off(self):
        # The window's first events are handled before the run ends (the end checks its last lines).
        self.settle()
        # The session's own --automation-port comes first, so this class's 0 wins.
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.port), timeout=5).close()


class BadSettings(unittest.TestCase):
    """A value the options cannot take ends the program before it opens its window."""

    def test_bad_values_are_errors(self):
        cases = [
            (["--automation-port", "abc"], 'error: --automation-port takes a port number from 0 to 65535, not "abc"'),
            (["--automation-port", "65536"], 'error: --automation-port takes a port number from 0 to 65535, not "65536"'),
            (["--automation-port", "-1"], 'error: --automation-port takes a port number from 0 to 65535, not "-1"'),
            (["--automation-port", ""], 'error: --automation-port takes a port number from 0 to 65535, not ""'),
            (["--automation-port"], "error: --automation-port needs a value"),
            (["--automation-address", "1.2.3"], 'error: --automation-address takes a dotted IPv4 address, not "1.2.3"'),
            (["--automation-address", "localhost"],
             'error: --automation-address takes a dotted IPv4 address, not "localhost"'),
            (["--automation-address"], "error: --automation-address needs a value"),
        ]
        for arguments, error in cases:
            with self.subTest(arguments=arguments):
                status, lines = run_without_compositor(arguments)
                self.assertEqual(status, 1)
                self.assertEqual(lines, [error, ""])


if __name__ == "__main__":
    unittest.main()
