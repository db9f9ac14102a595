"""Screens and their transitions in a test application built from the program's own main
(tests/app/screens/ScreensProgram.cpp) under the fixture compositor, its clock on a fixed 20 ms step:
a first push, a push, a pop by the back key (one press, one pop; unhandled at the first screen),
pop-all, a refused push and a push over a loading screen, once with screens that fade in and out,
once with screens that slide and once with screens without animations. The compositor holds frame
callbacks back and lets one frame through at a time; frames captured while a screen animates
show it where the animation's linear curve puts it at that frame's clock time (within 1/255 of
opacity, one pixel of position).

    QX_SCREENS_PROGRAM=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        QX_PROTOC=<protoc> python3 -m unittest test_screens
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from test_lumo_qorvex import AUTOMATION_OFF, COMPOSITOR, QUIET_MS, TOP
from fixture_compositor import CommandError, FixtureCompositor, LineProcess, program_env, read_png

PROGRAM = os.environ.get("QX_SCREENS_PROGRAM", "qx_screens_program")
WIDTH, HEIGHT = 1280, 720
ROW = HEIGHT // 2
# The compositions' animations: 200 ms in, then 200 ms out.
DURATION_MS = 200
COLOURS = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0),
           "white": (255, 255, 255), "grey": (128, 128, 128)}
SOLID = """activecomp {{
  name: "screen {name}"
  width: 1280
  height: 720
  defaultcameradistance: 1000
  layer {{
    name: "backing"
    id: 1
    sourceid: 1
    transform {{ anchorPoint {{ x: 0 y: 0 z: 0 }} scale {{ x: 1 y: 1 z: 1 }} position {{ x: 0 y: 0 z: 0 }} orientation {{ x: 0 y: 0 z: 0 }} rotationX: 0 rotationY: 0 rotationZ: 0 opacity: 1 }}
    acceptsshadows: false acceptslights: false castsshadows: false
  }}
}}
sources {{ uid: 1 srctype: AE_SOLID_SRC name: "{name} solid" color {{ alpha: 1 red: {r} green: {g} blue: {b} }} width: 1280 height: 720 }}
"""
MARKERS = ('markers { starttime: 0 duration: 0.2 name: "AnimationIn" alltracks: true }\n'
           'markers { starttime: 0.2 duration: 0.2 name: "AnimationOut" alltracks: true }\n')
FADE = ("tracks {\n  binding: OPACITY\n  targetid: 1\n  targetname: \"backing\"\n"
        "  keytimes { datatype: AE_FLOAT_DATA timeOffset: 0 inttype: AE_INTERP_LINEAR fvalue1: 0 }\n"
        "  keytimes { datatype: AE_FLOAT_DATA timeOffset: 0.2 inttype: AE_INTERP_LINEAR fvalue1: 1 }\n"
        "  keytimes { datatype: AE_FLOAT_DATA timeOffset: 0.4 inttype: AE_INTERP_LINEAR fvalue1: 0 }\n"
        "  trackName: \"Opacity\"\n}\n" + MARKERS)
SLIDE = ("tracks {\n  binding: POSITION\n  targetid: 1\n  targetname: \"backing\"\n"
         "  keytimes { datatype: AE_FLOAT_VECTOR_DATA timeOffset: 0 inttype: AE_INTERP_LINEAR"
         " fvalue1: 1280 fvalue2: 0 fvalue3: 0 }\n"
         "  keytimes { datatype: AE_FLOAT_VECTOR_DATA timeOffset: 0.2 inttype: AE_INTERP_LINEAR"
         " fvalue1: 0 fvalue2: 0 fvalue3: 0 }\n"
         "  keytimes { datatype: AE_FLOAT_VECTOR_DATA timeOffset: 0.4 inttype: AE_INTERP_LINEAR"
         " fvalue1: -1280 fvalue2: 0 fvalue3: 0 }\n"
         "  trackName: \"Position\"\n}\n" + MARKERS)
TIMELINES = {"fade": FADE, "slide": SLIDE, "none": "# no animation\n"}


def make_assets(folder, kind):
    """The asset folder of the program: one composition per screen colour, animated by kind."""
    sources = os.path.join(folder, "sources")
    made = os.path.join(folder, "made")
    layouts = os.path.join(folder, "assets/layout/default")
    # The tool makes its standard fixtures too: their sources come along.
    shutil.copytree(os.path.join(TOP, "tests/fixtures/composition"), sources)
    for path in (made, layouts):
        os.makedirs(path)
    for name, (r, g, b) in COLOURS.items():
        with open(os.path.join(sources, f"comp_screen_{name}.txtpb"), "w") as text:
            text.write(SOLID.format(name=name, r=r / 255, g=g / 255, b=b / 255))
        with open(os.path.join(sources, f"comp_screen_{name}.timeline.txtpb"), "w") as text:
            text.write(TIMELINES[kind])
    subprocess.run([sys.executable, os.path.join(TOP, "tests/tools/make_composition_fixtures.py"),
                    "--protoc", os.environ.get("QX_PROTOC", "protoc"),
                    "--proto-dir", os.path.join(TOP, "engine/composition"),
                    "--sources", sources, "--out", made], check=True, stdout=subprocess.DEVNULL)
    for name in COLOURS:
        for extension in (".layout", ".timeline"):
            shutil.copyfile(os.path.join(made, "screen_" + name + extension),
                            os.path.join(layouts, "screen_" + name + extension))


def progress(now, start):
    return min(1.0, max(0.0, (now - start) / DURATION_MS))


class ScreensRun:
    """One program run on one kind of animation; the compositor lets frames through one by one."""

    def __init__(self, test, kind):
        self.test = test
        self.kind = kind
        self.folder = tempfile.mkdtemp(prefix="qx-screens-")
        self.compositor = None
        self.program = None
        # (what, screen, clock ms) of every In and Out animation, in order.
        self.animations = []
        self.checked = 0

    def __enter__(self):
        try:
            make_assets(self.folder, self.kind)
            self.compositor = FixtureCompositor(COMPOSITOR)
            env = dict(self.compositor.client_env(), XDG_DATA_HOME=self.folder)
            self.program = LineProcess([PROGRAM] + AUTOMATION_OFF, env=program_env(env), cwd=self.folder)
            self.compositor.command("wait-focus 20000")
            self.compositor.command(f"wait-idle {QUIET_MS} 30000")
            self.compositor.command("frame-callbacks hold")
            self.drain()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        status = 0
        if self.program is not None:
            self.program.process.terminate()
            status = self.program.finish()
        if self.compositor is not None:
            self.compositor.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        # The program ends cleanly: screens, transition and manager come apart without a fault.
        if not exc or exc[0] is None:
            self.test.assertEqual(status, 0)

    def drain(self):
        """Reads the program's lines until it says nothing more for a moment."""
        try:
            while True:
                self.read(0.3)
        except TimeoutError:
            pass

    def read(self, timeout=10.0):
        line = self.program.read_line(timeout)
        if line.startswith("screens: in ") or line.startswith("screens: out "):
            what, screen, clock = line.split()[1:4]
            self.animations.append((what, screen, int(clock)))
        return line

    def read_report(self):
        """The program's next line of its own, past the lines of the program's input."""
        while True:
            line = self.read()
            if line.startswith("screens: "):
                return line

    def frames(self):
        return int(self.compositor.command("frames").split()[0])

    def press(self, name):
        code = self.compositor.command(f"key-name {name} down")
        self.compositor.command(f"key {code} up")

    def step(self):
        """Lets one frame callback through and holds the next: the clock of the frame drawn, or None
        when the program had nothing to draw."""
        count = self.frames()
        # The compositor holds again at the tick that answers: a program that commits its next
        # frame before this test could say "hold" still gets one frame, not two.
        self.compositor.command("frame-callbacks step")
        try:
            self.compositor.command(f"wait-frames {count + 1} 1500")
        except CommandError:
            self.compositor.command("frame-callbacks hold")
            return None
        return self.wait_drawn()

    def wait_drawn(self, timeout=10.0):
        while True:
            line = self.read(timeout)
            if line.startswith("screens: drawn "):
                return int(line.split()[2])

    def navigate(self, key, end, shown, first_line=None, press_again=False):
        """Presses the key, lets the frames of the navigation through one by one and checks the
        animated ones; returns the line that ended it. `shown` is the screen on show at the end;
        `first_line` what the program says first, when the key press itself is reported. With
        press_again the key is pressed once more a few frames in: that navigation is refused, and
        the running one goes on untouched."""
        # The end may be read by any wait below (a wait for a drawn frame passes other lines by), so
        # it is looked for among every line read since the press.
        mark = len(self.program.seen)
        self.press(key)
        started = self.program.seen.count("screens: started")
        if first_line is not None:
            self.test.assertEqual(self.read_report(), first_line)
        ended = None
        # Drawn at once unless the last frame's callback is held.
        try:
            clock = last = self.wait_drawn(1.0)
        except TimeoutError:
            clock = last = None
        for frame in range(200):
            if press_again and frame == 3:
                self.press(key)
            if clock is not None:
                self.check_frame(clock)
                last = clock
            try:
                while not any(line.startswith("screens: " + end) for line in self.program.seen[mark:]):
                    self.read(0.05)
            except TimeoutError:
                pass
            ended = next((line for line in self.program.seen[mark:] if line.startswith("screens: " + end)), None)
            if ended is not None and (last is None or not self.animating(last)):
                break
            clock = self.step()
        self.test.assertIsNotNone(ended, "the navigation does not end")
        self.drain()
        if end == "completed":
            self.test.assertEqual(self.program.seen.count("screens: started"), started + 1)
        self.assert_colour(self.capture(), COLOURS[shown] if shown else (0, 0, 0))
        return ended

    def animating(self, clock):
        return bool(self.animations) and self.kind != "none" and clock - self.animations[-1][2] < DURATION_MS

    def capture(self):
        path = os.path.join(self.folder, "frame.png")
        self.compositor.command(f"capture {path}")
        width, height, channels, pixels = read_png(path)
        self.test.assertEqual((width, height), (WIDTH, HEIGHT))
        if os.environ.get("QX_FRAME_DIR"):
            os.makedirs(os.environ["QX_FRAME_DIR"], exist_ok=True)
            self.checked += 1
            shutil.copyfile(path, os.path.join(os.environ["QX_FRAME_DIR"], f"screens_{self.kind}_{self.checked}.png"))
        row = ROW * width * channels
        return [tuple(pixels[row + x * channels:row + x * channels + 3]) for x in range(width)]

    def assert_colour(self, line, colour):
        for x in (0, WIDTH // 2, WIDTH - 1):
            self.assert_pixel(line[x], colour, f"column {x}")

    def assert_pixel(self, pixel, colour, where):
        for got, want in zip(pixel, colour):
            self.test.assertLessEqual(abs(got - want), 1, f"{where}: {pixel} != {colour}")

    def check_frame(self, clock):
        """A frame drawn while a screen animates shows the animation at that clock time."""
        if not self.animating(clock) or self.kind == "none":
            return
        what, screen, start = self.animations[-1]
        if clock < start:
            return
        p = progress(clock, start)
        # Only a frame half-way through each animation is read back: reading frames is slow.
        if not 0.3 <= p <= 0.6:
            return
        line = self.capture()
        colour = COLOURS[screen]
        if self.kind == "fade":
            opacity = p if what == "in" else 1.0 - p
            self.assert_colour(line, tuple(round(c * opacity) for c in colour))
        else:
            lit = [x for x in range(WIDTH) if any(line[x])]
            if what == "in":
                edge = WIDTH * (1.0 - p)
                self.test.assertLessEqual(abs(lit[0] - edge), 1.0, (what, screen, clock, lit[0], edge))
            else:
                edge = WIDTH * (1.0 - p)
                self.test.assertLessEqual(abs(lit[-1] + 1 - edge), 1.0, (what, screen, clock, lit[-1], edge))
            for x in (lit[0], lit[len(lit) // 2], lit[-1]):
                self.assert_pixel(line[x], colour, f"column {x}")


class Screens(unittest.TestCase):
    def run_navigation(self, kind):
        with ScreensRun(self, kind) as run:
            ended = run.navigate("Right", "completed", "red")
            self.assertEqual(ended, "screens: completed history red")
            self.assertEqual(run.navigate("Right", "completed", "green", press_again=True),
                             "screens: completed history red green")
            # One press of the back key, one pop.
            self.assertEqual(run.navigate("Control_L", "completed", "red", "screens: back"),
                             "screens: completed history red")
            # At the first screen the key is left to others.
            run.press("Control_L")
            self.assertEqual(run.read_report(), "screens: back unhandled")
            self.assertEqual(run.navigate("Up", "failed", "red"), "screens: failed refused history red")
            self.assertIn("screens: cancelled", run.program.seen)
            self.assertEqual(run.navigate("Return", "completed", "white"), "screens: completed history red white")
            self.assertIn("grey", [screen for _, screen, _ in run.animations])
            self.assertEqual(run.navigate("Down", "completed", None), "screens: completed history")

    def test_fade(self):
        self.run_navigation("fade")

    def test_slide(self):
        self.run_navigation("slide")

    def test_none(self):
        self.run_navigation("none")


if __name__ == "__main__":
    unittest.main()
