"""lumo_qorvex running the React application of an asset folder (a hand-written bundle) under the
fixture compositor, for the program's React tests. The bundle reports what it receives through the
log (nativeLoggingHook) as "qx-test: ..." lines; the program runs with --verbose, so those lines are
printed and read here.

A test class names the asset folder it copies (`assets`) and may add files to the copy
(`prepare_assets`); with `automation` set, the program's automation server listens on a free port of
127.0.0.1 (`port`), otherwise it is off.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.environ.get("QX_COMPOSITOR_TOOLS",
                                  os.path.join(os.path.dirname(__file__), "../tools/compositor")))
from fixture_compositor import CommandError, FixtureCompositor, LineProcess, program_env, read_png  # noqa: E402
from automation_session import AutomationClient  # noqa: E402

PROGRAM = os.environ.get("QX_LUMO_QORVEX", "lumo_qorvex")
COMPOSITOR = os.environ.get("QX_FIXTURE_COMPOSITOR", "qx_fixture_compositor")
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REPORT = "qx-test: "
# JavaScript lays out on 1920 x 1080 units, drawn on the 1280 x 720 window.
SCALE = 2.0 / 3.0
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def near(colour, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def report_of(line):
    """The bundle's report in a log line, or None."""
    at = line.find(REPORT)
    return line[at + len(REPORT):] if at >= 0 else None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def made_compositions(folder):
    """Writes into folder the composition files tests/tools/make_composition_fixtures.py makes from
    the text sources in tests/fixtures/composition."""
    subprocess.run([sys.executable, os.path.join(TOP, "tests/tools/make_composition_fixtures.py"),
                    "--protoc", os.environ.get("QX_PROTOC", "protoc"),
                    "--proto-dir", os.path.join(TOP, "engine/composition"),
                    "--sources", os.path.join(TOP, "tests/fixtures/composition"), "--out", folder],
                   check=True, stdout=subprocess.DEVNULL)


def assert_committed_compositions(test, assets, names):
    """The named files of the asset folder's layout/default are what their sources make."""
    with tempfile.TemporaryDirectory() as folder:
        made_compositions(folder)
        for name in names:
            with open(os.path.join(folder, name), "rb") as made, \
                    open(os.path.join(assets, "layout/default", name), "rb") as committed:
                test.assertEqual(committed.read(), made.read(), name)


def make_jpeg_clip(path, frames):
    """An MP4 of JPEG frames (videotestsrc, 320 x 240, 30 a second) that gst-launch-1.0 makes."""
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", f"num-buffers={frames}", "!",
                    "video/x-raw,width=320,height=240,framerate=30/1", "!", "jpegenc", "!",
                    "qtmux", "faststart=true", "!", "filesink", "location=" + path], check=True)


class ReactProgramCase(unittest.TestCase):
    """One compositor and one copy of the asset folder for the tests of a class."""

    # The asset folder the program runs on (copied), and whether its automation server listens.
    assets = None
    automation = False
    # Further command-line options of the program.
    arguments = []
    # The compositor's key repeat (presses per second, 0 for none; delay in ms).
    repeat_rate = 0
    repeat_delay = 0

    @classmethod
    def prepare_assets(cls, assets):
        """Adds what the copied asset folder needs besides its committed files."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="qx-react-program-")
        cls.data_home = tempfile.mkdtemp(prefix="qx-react-program-data-")
        cls.runs = []
        cls.port = free_port() if cls.automation else 0
        try:
            shutil.copytree(cls.assets, os.path.join(cls.folder, "assets"))
            cls.prepare_assets(os.path.join(cls.folder, "assets"))
            # Without repeats: one press, one step, whatever the machine's speed.
            cls.compositor = FixtureCompositor(COMPOSITOR, repeat_rate=cls.repeat_rate, repeat_delay=cls.repeat_delay)
        except BaseException:
            cls.remove_folders()
            raise
        try:
            cls.program = cls.start_program()
        except BaseException:
            cls.compositor.stop()
            cls.remove_folders()
            raise

    @classmethod
    def start_program(cls):
        env = dict(cls.compositor.client_env(), XDG_DATA_HOME=cls.data_home)
        program = LineProcess([PROGRAM, "--automation-port", str(cls.port), "--verbose"] + cls.arguments,
                              env=program_env(env),
                              merge_stderr=True, cwd=cls.folder)
        cls.runs.append(program)
        program.expect("ZAQWEL: SETTING LOGGING SEVERITY")
        cls.compositor.command("wait-focus 20000")
        return program

    @classmethod
    def stop_program(cls, program):
        program.process.send_signal(signal.SIGINT)
        while "lumo_qorvex: exit" not in program.seen:
            program.read_line()
        return program.finish()

    @classmethod
    def remove_folders(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        shutil.rmtree(cls.data_home, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.program.process.poll() is None:
                assert cls.stop_program(cls.program) == 0
        finally:
            cls.compositor.stop()
            cls.remove_folders()

    def reports(self, program=None):
        program = program or self.program
        return [text for text in (report_of(line) for line in program.seen) if text is not None]

    def wait_report(self, text, program=None, timeout=30, after=0):
        """Reads until the bundle has reported text as its report number `after` or a later one;
        returns the reports so far."""
        program = program or self.program
        deadline = time.monotonic() + timeout
        reports = self.reports(program)
        # Only the lines read since the last look are searched, so a program that prints a great
        # deal (a mount of many views, each logged) is read in linear time.
        looked = len(program.seen)
        while text not in reports[after:]:
            program.read_line(max(0.0, deadline - time.monotonic()))
            reports.extend(report for report in map(report_of, program.seen[looked:]) if report is not None)
            looked = len(program.seen)
        return reports

    def wait_report_matching(self, pattern, timeout=30, after=0):
        """Reads until a report from number `after` on matches pattern whole; returns those that do."""
        deadline = time.monotonic() + timeout
        while not any(re.fullmatch(pattern, text) for text in self.reports()[after:]):
            self.program.read_line(max(0.0, deadline - time.monotonic()))
        return [text for text in self.reports()[after:] if re.fullmatch(pattern, text)]

    def wait_lines(self, text, count, timeout=30):
        """Reads until count lines holding text have been printed; returns them."""
        deadline = time.monotonic() + timeout
        while len([line for line in self.program.seen if text in line]) < count:
            self.program.read_line(max(0.0, deadline - time.monotonic()))
        return [line for line in self.program.seen if text in line]

    def page_source(self):
        """The automation server's page source, as bytes. The program logs each page source it
        sends: what it printed is read first, so that asking never leaves it blocked on a full pipe."""
        self.program.drain()
        client = AutomationClient("127.0.0.1", self.port, 30.0)
        try:
            return client.command("getsrc")
        finally:
            client.close()

    def press(self, name):
        self.compositor.press(name)

    def frame_count(self):
        return int(self.compositor.command("frames").split()[0])

    def capture(self, name=None):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "frame.png")
            width, height = (int(value) for value in self.compositor.command(f"capture {path}").split())
            _, _, channels, pixels = read_png(path)
            if name and os.environ.get("QX_FRAME_DIR"):
                os.makedirs(os.environ["QX_FRAME_DIR"], exist_ok=True)
                shutil.copyfile(path, os.path.join(os.environ["QX_FRAME_DIR"], name + ".png"))
        self.assertEqual(channels, 4)
        return lambda x, y: tuple(pixels[(y * width + x) * 4:(y * width + x) * 4 + 3])

    def settled(self, name, check, seconds=10):
        """The frame once check passes on it, or the last one after the given seconds."""
        deadline = time.monotonic() + seconds
        while True:
            rgb = self.capture(name)
            if check(rgb) or time.monotonic() > deadline:
                return rgb
            try:
                self.compositor.command(f"wait-frames {self.frame_count() + 1} 100")
            except CommandError:
                pass
