"""The application's own modules in the running program, under the fixture compositor, with a
hand-written bundle (tests/fixtures/program_app_modules/assets/jsbundles/index.qorvex.bundle) that
reports the module configuration: the application's modules follow the default ones, and
"Dimensions" reports DeviceInfo's logical screen, which the React root view covers on the window
(its box as the automation server reports it). With --lookup-url the start first asks a Python
server on 127.0.0.1 for the development server's record and logs what it found and the sizes, never what the answer holds; a missing "Port", a 500 answer
and a refused connection are logged, and each time the application starts all the same.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_app_modules
"""

import http.server
import json
import os
import threading
import unittest

from automation_session import AutomationClient
from react_program_session import PROGRAM, TOP, LineProcess, ReactProgramCase, free_port, program_env

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_app_modules/assets")
LANDSCAPE = {"width": 1920, "height": 1080, "scale": 0.6666666865348816, "fontScale": 1}


class AppModules(ReactProgramCase):
    """One program run without a lookup."""

    assets = FIXTURE_ASSETS
    automation = True

    def test_the_applications_modules_follow_the_default_ones_and_dimensions_is_deviceinfos_screen(self):
        self.wait_report_matching(r"deviceinfo .*")
        reports = self.reports()
        names = json.loads(next(text for text in reports if text.startswith("modules "))[len("modules "):])
        # The application's modules stand between the default set and the bridge's own (README.md's
        # table of modules holds the whole order, checked by the ReadmeTables tests).
        self.assertLess(names.index("AppState"), names.index("Dimensions"))
        self.assertLess(names.index("Dimensions"), names.index("UIManager"))
        dimensions = json.loads(next(text for text in reports if text.startswith("dimensions "))[len("dimensions "):])
        deviceinfo = json.loads(next(text for text in reports if text.startswith("deviceinfo "))[len("deviceinfo "):])
        self.assertEqual(dimensions, LANDSCAPE)
        self.assertEqual(deviceinfo, dimensions)
        # The root view lays out on that screen and is scaled by its scale onto the window.
        with AutomationClient("127.0.0.1", self.port, 30.0) as client:
            found = client.json("getelementbytype", "CQXReactNativeView", "")
            self.assertEqual(found["status"], 0, found)
            root = found["value"]["ELEMENT"]
            size = client.json("elementsize", root)["value"]
            # Box edges are whole pixels: within one of the exact product.
            self.assertAlmostEqual(size["width"], round(dimensions["width"] * dimensions["scale"]), delta=1)
            self.assertAlmostEqual(size["height"], round(dimensions["height"] * dimensions["scale"]), delta=1)
            self.assertEqual(client.json("elementlocation", root)["value"], {"x": 0, "y": 0})

    def test_lines_logged_while_the_application_starts_follow_the_verbose_setting(self):
        # The engine's initialisation logs the bundle it is to run, and the application starts
        # after the first frame: an information line of each is printed.
        self.wait_report_matching(r"deviceinfo .*")
        for text in ("Running the JavaScript bundle", "---- REACT BRIDGE RELOAD ---"):
            self.assertTrue(any(text in line for line in self.program.seen), text)


class LookupHandler(http.server.BaseHTTPRequestHandler):
    """Answers every GET with the server's status and body."""

    def do_GET(self):
        self.send_response(self.server.status)
        body = self.server.body.encode()
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def lookup_answer(*fields):
    return json.dumps({"records": [{"id": str(n), "fields": f} for n, f in enumerate(fields)]})


class AppLookup(ReactProgramCase):
    """A program run per test, each with a lookup URL; the class's own run has none."""

    assets = FIXTURE_ASSETS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = http.server.HTTPServer(("127.0.0.1", 0), LookupHandler)
        cls.server.status, cls.server.body = 200, "{}"
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        super().tearDownClass()

    def run_with_lookup(self, url, options=()):
        """Starts the program with the lookup URL (and the options), waits until the application has
        started (the bundle reports), stops it, and returns its lines."""
        env = dict(self.compositor.client_env(), XDG_DATA_HOME=self.data_home)
        program = LineProcess([PROGRAM, "--automation-port", "0", "--verbose", "--lookup-url", url, *options],
                              env=program_env(env), merge_stderr=True, cwd=self.folder)
        self.runs.append(program)
        try:
            self.wait_report("deviceinfo " + json.dumps(LANDSCAPE, separators=(",", ":")), program=program)
        finally:
            self.assertEqual(self.stop_program(program), 0)
        return program.seen

    def served(self, status, body):
        self.server.status, self.server.body = status, body
        return self.run_with_lookup(f"http://127.0.0.1:{self.server.server_address[1]}/lookup")

    def lines_with(self, lines, text):
        return [line for line in lines if text in line]

    def test_a_matching_record_logs_the_sizes_of_its_address_and_port_and_nothing_the_answer_holds(self):
        answer = lookup_answer({"Name": "other", "IP": "10.0.0.1", "Port": "1", "Token": "key-of-the-other-record"},
                               {"Name": "tradeshow-Room1", "IP": "10.0.0.5", "Port": "47613",
                                "Token": "lookup-secret-7f3a"})
        self.server.status, self.server.body = 200, answer
        # The lookup URL's query carries the lookup service's key: the log shows the URL without it.
        lines = self.run_with_lookup(f"http://127.0.0.1:{self.server.server_address[1]}/lookup?api_key=url-secret-51c")
        self.assertEqual(self.lines_with(lines, "url-secret-51c"), [])
        self.assertEqual(len(self.lines_with(lines, "Looking the development server up at http://127.0.0.1:")), 1)
        self.assertEqual(len(self.lines_with(lines, f"OnAirtableFetchResponse: an answer of {len(answer)} bytes")), 1)
        self.assertEqual(len(self.lines_with(lines, "Found selected AirTable field name: tradeshow-Room1")), 1)
        self.assertEqual(len(self.lines_with(lines, "Selected Dynamic IP: 8 bytes")), 1)
        self.assertEqual(len(self.lines_with(lines, "Selected Dynamic Port: 5 bytes")), 1)
        self.assertEqual(self.lines_with(lines, "Failed to retrieve"), [])
        # The verbose run's whole output holds nothing of the answer but the record's name, ours.
        for held in ("10.0.0.5", "47613", "10.0.0.1", "lookup-secret-7f3a", "key-of-the-other-record", '"records"'):
            self.assertEqual(self.lines_with(lines, held), [], held)
        # The lookup comes before the application starts.
        first_report = next(i for i, line in enumerate(lines) if "qx-test: " in line)
        self.assertLess(next(i for i, line in enumerate(lines) if "Selected Dynamic Port" in line), first_report)

    def test_a_record_without_port_logs_the_error_and_the_start_goes_on(self):
        lines = self.served(200, lookup_answer({"Name": "tradeshow-Room1", "IP": "10.0.0.5"}))
        failed = self.lines_with(lines, "Failed to retrieve JSON String field for either 'IP' or 'Port'. Error: ")
        self.assertEqual(len(failed), 1)
        self.assertIn('"Port" is missing', failed[0])
        self.assertEqual(self.lines_with(lines, "Selected Dynamic"), [])

    def test_no_matching_record_logs_nothing_more(self):
        lines = self.served(200, lookup_answer({"Name": "tradeshow-Room2", "IP": "10.0.0.5", "Port": "1"}))
        self.assertEqual(self.lines_with(lines, "Found selected"), [])
        self.assertEqual(self.lines_with(lines, "Failed to retrieve"), [])

    def test_an_error_answer_or_a_refused_connection_is_logged_and_the_start_goes_on(self):
        lines = self.served(500, "{}")
        self.assertEqual(len(self.lines_with(lines, "OnAirtableFetchError: ")), 1)
        self.assertEqual(self.lines_with(lines, "OnAirtableFetchResponse"), [])
        lines = self.run_with_lookup(f"http://127.0.0.1:{free_port()}/lookup")
        self.assertEqual(len(self.lines_with(lines, "OnAirtableFetchError: ")), 1)
        # An answer longer than --max-body-size is refused like any failed one.
        self.server.status, self.server.body = 200, lookup_answer({"Name": "tradeshow-Room1", "IP": "10.0.0.5"})
        lines = self.run_with_lookup(f"http://127.0.0.1:{self.server.server_address[1]}/lookup",
                                     ["--max-body-size", "10"])
        self.assertEqual(len(self.lines_with(lines, "OnAirtableFetchError: The body is larger than the 10 bytes "
                                                    "allowed.")), 1)
        self.assertEqual(self.lines_with(lines, "OnAirtableFetchResponse"), [])


if __name__ == "__main__":
    unittest.main()
