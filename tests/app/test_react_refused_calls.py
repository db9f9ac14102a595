"""Calls the program cannot make or answer, in the running program under the fixture compositor.

ReactMillionUnknownCalls: a first batch of a million calls to a module id no module has
(tests/fixtures/program_calls/assets) is reported in a bounded number of lines, the first ten and a
count; the program then answers the back key and ends on SIGTERM with status 0.

ReactFailureReasons: JavaScript hears why its calls failed (tests/fixtures/program_calls/
answers.bundle): a promise whose argument does not convert is rejected with the reason, a request of
a refused scheme and one whose body passes --max-body-size (from Python's http.server on 127.0.0.1)
fail with their causes, and a write to a data folder that is a file fails saying so.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_refused_calls
"""

import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

import test_react_red_screen as red_screen
from react_program_session import FONT, TOP, ReactProgramCase

FIXTURE = os.path.join(TOP, "tests/fixtures/program_calls")
REFUSED = "Native call to module 100000, method 0 failed: moduleId 100000 out of range"
COUNTED = "999990 more native calls of the batch failed (the first 10 are reported)"


class ReactMillionUnknownCalls(ReactProgramCase):
    """One program run; the tests go in order."""

    assets = os.path.join(FIXTURE, "assets")
    automation = True
    # The red screen's readers (imported through the module, so that its test class is not run here
    # too).
    panel = red_screen.ReactRedScreen.panel
    wait_panel = red_screen.ReactRedScreen.wait_panel
    wait_lines_shown = red_screen.ReactRedScreen.wait_lines_shown
    chord = red_screen.ReactRedScreen.chord

    @classmethod
    def setUpClass(cls):
        cls.started = time.monotonic()
        super().setUpClass()

    @classmethod
    def prepare_assets(cls, assets):
        # The red screen's font.
        shutil.copyfile(FONT, os.path.join(assets, "qx_Arial-Regular.ttf"))

    def test_a_the_refused_calls_take_ten_lines_and_a_count_also_on_the_red_screen(self):
        self.wait_report("ready", timeout=120)
        self.wait_lines(COUNTED, 1)
        print(f"\nthe bundle's view laid out {time.monotonic() - self.started:.1f} s after the start; "
              f"{sum(len(line) + 1 for line in self.program.seen)} bytes of log so far", file=sys.stderr)
        self.assertEqual(len([line for line in self.program.seen if REFUSED in line]), 10)
        self.assertEqual(len([line for line in self.program.seen if "native call" in line.lower()]), 11)
        lines = self.wait_lines_shown()
        self.assertEqual(len(lines), 2 + 11, lines)
        self.assertTrue(all(line.startswith(REFUSED) for line in lines[2:12]), lines)
        self.assertEqual(lines[12], COUNTED)

    def test_b_the_program_then_answers_the_back_key(self):
        self.chord("d")
        self.wait_panel(False)
        self.press("Control_L")
        self.wait_report("back")

    def test_c_sigterm_ends_the_program_with_status_0(self):
        stopping = time.monotonic()
        self.program.process.send_signal(signal.SIGTERM)
        deadline = stopping + 60
        while "lumo_qorvex: exit" not in self.program.seen:
            self.program.read_line(max(0.0, deadline - time.monotonic()))
        try:
            status = self.program.process.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.fail("the program still runs 60 s after SIGTERM")
        print(f"\nSIGTERM to exit {time.monotonic() - stopping:.2f} s; "
              f"{sum(len(line) + 1 for line in self.program.seen)} bytes of log in all", file=sys.stderr)
        self.assertEqual(status, 0)


class LargeBodyHandler(http.server.BaseHTTPRequestHandler):
    """Answers every GET with 4096 bytes."""

    def do_GET(self):
        body = b"x" * 4096
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class ReactFailureReasons(ReactProgramCase):
    assets = os.path.join(FIXTURE, "assets")
    arguments = ["--max-body-size", "1024"]

    @classmethod
    def setUpClass(cls):
        cls.server = http.server.HTTPServer(("127.0.0.1", 0), LargeBodyHandler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        try:
            super().setUpClass()
        except BaseException:
            cls.stop_server()
            raise

    @classmethod
    def stop_server(cls):
        cls.server.shutdown()
        cls.server.server_close()

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.stop_server()

    @classmethod
    def prepare_assets(cls, assets):
        with open(os.path.join(FIXTURE, "answers.bundle")) as source:
            bundle = source.read().replace("@ORIGIN@", f"http://127.0.0.1:{cls.server.server_address[1]}")
        with open(os.path.join(assets, "jsbundles/index.qorvex.bundle"), "w") as target:
            target.write(bundle)
        # The data folder the program chooses under XDG_DATA_HOME is a file.
        with open(os.path.join(cls.data_home, "lumo_qorvex"), "w") as planted:
            planted.write("not a folder")

    def answer(self, what):
        """The JSON answer the bundle reported for what."""
        reports = self.wait_report_matching(what + r" .*")
        return json.loads(reports[0][len(what) + 1:])

    def test_a_a_promise_with_an_argument_that_does_not_convert_is_rejected_with_the_reason(self):
        self.assertEqual(self.answer("rejected"),
                         [{"message": "Bad arguments passed to method 'getSize': argument 0 (null) does not convert"}])

    def test_b_failed_requests_say_why(self):
        failed = "Network request failed for unknown reason: "
        self.assertEqual(self.answer("network ftp"), failed + "scheme 'ftp' is not allowed")
        self.assertEqual(self.answer("network large"), failed + "The body is larger than the 1024 bytes allowed.")

    def test_c_a_write_to_a_data_folder_that_is_a_file_says_so(self):
        folder = os.path.join(self.data_home, "lumo_qorvex")
        self.assertEqual(self.answer("storage"),
                         [f"Unknown error with local storage: the store's folder {folder} is not a folder"])


if __name__ == "__main__":
    unittest.main()
