"""What the drivers of bench/app share: lumo_qorvex on a copy of an asset folder under a fresh
fixture compositor, the frame notes after a key, a colour's match and a process's processor time.

    with ProgramRun(compositor_binary, program, assets, ["--full-redraw"], repeat_rate=0) as run:
        notes = press_and_probe(run.compositor, "Right", (480, 226))
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/tools/compositor"))
from fixture_compositor import FixtureCompositor, end_program, program_env, wait_for  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
READY = "qx-test: ready"
READY_TIMEOUT = 120.0
# What a bundle's text is drawn with: the asset folder's default font, put in each copy.
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def near(text, expected):
    """Whether the colour "rrggbb" is within 2 of expected on each channel."""
    return all(abs(int(text[i:i + 2], 16) - int(expected[i:i + 2], 16)) <= 2 for i in (0, 2, 4))


def press_and_probe(compositor, name, point):
    """Sends the key, lets its frames come, and returns the notes of the frames after the press:
    (milliseconds after the key, colour at point) each."""
    compositor.command(f"probe {point[0]} {point[1]}")
    evdev = compositor.command(f"key-name {name} down")
    # Only the press: the release is a key of its own, whose notes would be timed from it.
    time.sleep(0.15)
    notes = compositor.command("probed").split()
    compositor.command(f"key {evdev} up")
    time.sleep(0.1)
    return [(int(note.split(":")[0]) / 1000.0, note.split(":")[1]) for note in notes]


def cpu_seconds(pid, tid=None):
    """User + system time of the process, or of one of its threads (the main thread's id is the
    process's)."""
    path = f"/proc/{pid}/stat" if tid is None else f"/proc/{pid}/task/{tid}/stat"
    with open(path) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line; fields here start at field 3.
    return (int(fields[11]) + int(fields[12])) / TICKS


class ProgramRun:
    """The program with arguments on a copy of assets (the font added), under a fixture compositor
    of its own, from its bundle's "qx-test: ready" on; ended as a user would on leaving."""

    def __init__(self, compositor_binary, program, assets, arguments=(), repeat_rate=0, repeat_delay=0, refresh=None):
        self.folder = tempfile.mkdtemp(prefix="qx-bench-run-")
        self.log_path = os.path.join(self.folder, "log.txt")
        self.client = None
        self.compositor = FixtureCompositor(compositor_binary, socket=f"qx-bench-{os.getpid()}",
                                            repeat_rate=repeat_rate, repeat_delay=repeat_delay, refresh=refresh)
        try:
            shutil.copytree(assets, os.path.join(self.folder, "assets"))
            font = os.path.join(self.folder, "assets", "qx_Arial-Regular.ttf")
            if not os.path.exists(font):
                shutil.copyfile(FONT, font)
            env = program_env(dict(self.compositor.client_env(), XDG_DATA_HOME=self.folder))
            with open(self.log_path, "wb") as log:
                self.client = subprocess.Popen([program, "--automation-port", "0", "--verbose", *arguments], env=env,
                                               cwd=self.folder, stdin=subprocess.PIPE, stdout=log,
                                               stderr=subprocess.STDOUT)
            wait_for(lambda: READY in self.log(), READY_TIMEOUT, f"{program}: no '{READY}'")
            self.compositor.command("wait-focus 20000")
        except BaseException:
            self.close()
            raise

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()

    def reports(self):
        """The bundle's "qx-test: ..." lines so far, without the prefix."""
        return [line.split("qx-test: ", 1)[1] for line in self.log().splitlines() if "qx-test: " in line]

    def close(self):
        try:
            if self.client:
                end_program(self.client)
        finally:
            self.compositor.stop()
            shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
