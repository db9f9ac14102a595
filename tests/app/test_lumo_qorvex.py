"""lumo_qorvex under the fixture compositor: the start-up lines, the frames it presents, keys and
key repeats, the pointer, the simple shell, SIGINT, and the command line.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_lumo_qorvex
"""

import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.environ.get("QX_COMPOSITOR_TOOLS",
                                  os.path.join(os.path.dirname(__file__), "../tools/compositor")))
from fixture_compositor import CommandError, FixtureCompositor, LineProcess, program_env, read_png  # noqa: E402
from dev_panel_rows import downs_to  # noqa: E402

PROGRAM = os.environ.get("QX_LUMO_QORVEX", "lumo_qorvex")
COMPOSITOR = os.environ.get("QX_FIXTURE_COMPOSITOR", "qx_fixture_compositor")
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The default asset folder, the one of the repository's top folder, where scripts/run starts the
# program. Its application bundle would take the place of the built-in scene, so the program runs
# here only where it stops before it looks for one.
ASSETS = TOP + "/assets/"
POINTER = r"0x[0-9a-f]+"
# Program runs that do not drive the UI-automation server keep it off: its default port is one for
# the whole machine, which runs side by side would contend for.
AUTOMATION_OFF = ["--automation-port", "0"]
# No frame for this long: the program has stopped drawing (it draws only what changes).
QUIET_MS = 400
NUMBER = r"\d+"
# The built-in scene's colours.
BACKDROP = (0x20, 0x30, 0x40)
SQUARE = (0xFF, 0x80, 0x00)
BADGE = (0x00, 0x99, 0x99)
WHITE = (0xFF, 0xFF, 0xFF)
# The picture (assets/drawable/default/builtin_picture.png, 160 x 120 in four quadrants) fitted into
# the 320 x 240 box at (80, 80): each quadrant 160 x 120 on screen. Probes keep clear of the edges,
# where the filtering blends neighbours.
PICTURE_PROBES = [((120, 120), (0xE0, 0x30, 0x30)), ((360, 120), (0x30, 0xC0, 0x50)),
                  ((120, 300), (0x30, 0x60, 0xE0)), ((360, 300), (0xF0, 0xF0, 0xF0))]


def make_builtin_scene_assets(folder):
    """An asset folder under folder that is the default one without its application bundle, so that
    the program shows its built-in scene: the default folder's folders but jsbundles, each file in
    them a link to the default folder's. (The asset locator passes over linked folders.)"""
    shutil.copytree(ASSETS, os.path.join(folder, "assets"), ignore=shutil.ignore_patterns("jsbundles"),
                    copy_function=os.symlink)


def matches(patterns, lines):
    """The first line that does not match its pattern (full match), as (index, pattern, line);
    None when every pattern matched its line."""
    for index, pattern in enumerate(patterns):
        line = lines[index] if index < len(lines) else None
        if line is None or not re.fullmatch(pattern, line):
            return index, pattern, line
    return None


def all_output(program, timeout=30):
    """Every line the program printed, read until its output ends."""
    program.drain()
    deadline = time.monotonic() + timeout
    try:
        while True:
            program.read_line(max(0.0, deadline - time.monotonic()))
    except EOFError:
        pass
    return program.seen


class WindowCase(unittest.TestCase):
    """One compositor and one program run for all tests of a class; the run ends with SIGINT."""

    arguments = []
    # The last line of the start that the tests look at, in a run with "--verbose". None for a plain
    # run, which prints errors only: the compositor's focus on the mapped window says it has started,
    # and its whole output must be empty.
    ready = None
    # The keyboard's repeat rate and delay.
    repeat = (25, 600)

    # Fills the folder the program runs in, one of the test's own, with the assets the program runs
    # on (its asset folder is the "assets" folder there).
    make_assets = staticmethod(make_builtin_scene_assets)
    # Whether the engine's log lines (standard error) join the lines the tests read.
    merge_stderr = False

    @classmethod
    def setUpClass(cls):
        # The box's data folder (/usb/) is missing here, so the program keeps its data in the user's
        # data folder: one of the test's own, not the home of whoever runs the tests.
        cls.data_home = tempfile.mkdtemp(prefix="qx-program-data-")
        cls.folder = tempfile.mkdtemp(prefix="qx-program-assets-")
        try:
            cls.make_assets(cls.folder)
            cls.compositor = FixtureCompositor(COMPOSITOR, repeat_rate=cls.repeat[0], repeat_delay=cls.repeat[1])
            env = dict(cls.compositor.client_env(), XDG_DATA_HOME=cls.data_home)
            cls.program = LineProcess([PROGRAM] + AUTOMATION_OFF + cls.arguments, env=program_env(env),
                                      cwd=cls.folder, merge_stderr=cls.merge_stderr)
            if cls.ready is not None:
                cls.program.expect(cls.ready)
            cls.startup = list(cls.program.seen)
            cls.compositor.command("wait-focus 20000")
        except BaseException:
            if hasattr(cls, "compositor"):
                cls.compositor.stop()
            cls.remove_folders()
            raise

    @classmethod
    def remove_folders(cls):
        shutil.rmtree(cls.data_home, ignore_errors=True)
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.ready is None:
                cls.program.process.send_signal(signal.SIGINT)
                output = all_output(cls.program)
                status = cls.program.finish()
                assert status == 0, f"exit status {status}"
                assert output == [], output
                return
            cls.program.seen.clear()
            cls.program.process.send_signal(signal.SIGINT)
            while "lumo_qorvex: exit" not in cls.program.seen:
                cls.program.read_line()
            status = cls.program.finish()
            tail = cls.program.seen
            assert status == 0, f"exit status {status}"
            start = tail.index("signalHandler: signum 2")
            assert tail[start:] == ["signalHandler: signum 2", "lumo_qorvex: exiting...", "lumo_qorvex: exit"], tail
        finally:
            cls.compositor.stop()
            cls.remove_folders()

    def tap(self, name):
        """Presses and releases a key, lets the program draw what it changed (two frames, or half a
        second when nothing changed), then gives the slide it started the 500 ms of real time it
        takes. A key right after a focus move needs no wait: it reaches the focused row even before
        the list has scrolled it into sight."""
        evdev = self.compositor.command(f"key-name {name} down")
        self.compositor.command(f"key {evdev} up")
        try:
            self.compositor.command(f"wait-frames {self.frame_count() + 2} 500")
        except CommandError:
            pass
        time.sleep(0.6)

    def frame_count(self):
        return int(self.compositor.command("frames").split()[0])

    def wait_frames(self, more):
        """Lets the program present `more` frames, or fewer when it stops drawing before: a still
        screen presents none. Returns the frame count."""
        count = self.frame_count()
        target = count + more
        while True:
            try:
                return int(self.compositor.command(f"wait-frames {target} {QUIET_MS}").split()[0])
            except CommandError as error:
                # "... error timeout <count> <width> <height> <format>"
                now = int(str(error).split()[-4])
                if now == count:
                    return count
                count = now

    def settle(self):
        """Waits until no frame came for QUIET_MS; returns the frame count."""
        return int(self.compositor.command(f"wait-idle {QUIET_MS} 30000").split()[0])

    def lines_until(self, line):
        """The lines printed up to the given one (which is not included)."""
        self.program.seen.clear()
        self.program.expect(line)
        return self.program.seen[:-1]

    def settled(self, name, check, seconds=10):
        """The frame (as capture's pixel function) once check passes on it, or the last one when it
        does not within the given seconds. The program presents frames only while something
        changes, so each look waits for a further frame or, when none comes, 100 ms."""
        deadline = time.monotonic() + seconds
        while True:
            _, _, rgb = self.capture(name)
            if check(rgb) or time.monotonic() > deadline:
                break
            try:
                self.compositor.command(f"wait-frames {self.frame_count() + 1} 100")
            except CommandError:
                pass
        return rgb

    def capture(self, name=None):
        """The compositor's latest frame as (width, height, a function giving the RGB at x, y).
        A named frame is also kept as <name>.png in QX_FRAME_DIR, when that is set, to be looked at."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "frame.png")
            width, height = (int(value) for value in self.compositor.command(f"capture {path}").split())
            _, _, channels, pixels = read_png(path)
            if name and os.environ.get("QX_FRAME_DIR"):
                os.makedirs(os.environ["QX_FRAME_DIR"], exist_ok=True)
                shutil.copyfile(path, os.path.join(os.environ["QX_FRAME_DIR"], name + ".png"))
        self.assertEqual(channels, 4)
        return width, height, lambda x, y: tuple(pixels[(y * width + x) * 4:(y * width + x) * 4 + 3])


class BuiltInSceneWindow(WindowCase):
    """The scene the program shows without an application bundle, and the keys that move it."""

    def test_a_frame_shows_the_built_in_scene_at_1280x720(self):
        count, width, height, format_name = self.compositor.command("wait-frames 1 20000").split()
        self.assertGreaterEqual(int(count), 1)
        self.assertEqual((width, height, format_name), ("1280", "720", "ARGB8888"))
        self.settle()
        width, height, rgb = self.capture()
        self.assertEqual((width, height), (1280, 720))
        # The backdrop fills the frame to its edges; the 160-pixel square sits in its middle.
        for x, y in [(0, 0), (1279, 0), (0, 719), (1279, 719), (559, 360), (720, 360), (640, 279), (640, 440)]:
            self.assertEqual(rgb(x, y), BACKDROP, (x, y))
        for x, y in [(560, 280), (719, 280), (560, 439), (719, 439), (640, 360)]:
            self.assertEqual(rgb(x, y), SQUARE, (x, y))
        for (x, y), colour in PICTURE_PROBES:
            self.assertEqual(rgb(x, y), colour, (x, y))
        # The picture's box ends where it should: backdrop just outside it.
        for x, y in [(79, 120), (400, 120), (120, 79), (120, 320)]:
            self.assertEqual(rgb(x, y), BACKDROP, (x, y))
        # The vector badge: a rounded rectangle from (880, 80), 320 x 240, filled but for a hole of radius
        # 60 in its middle, with an 8-pixel white outline centred on its edge.
        for (x, y), colour in [((920, 200), BADGE), ((1195, 200), BADGE), ((1040, 84), BADGE),
                               ((1040, 200), BACKDROP), ((1040, 150), BACKDROP), ((985, 200), BACKDROP),
                               ((880, 200), WHITE), ((1040, 80), WHITE), ((870, 200), BACKDROP),
                               ((1210, 200), BACKDROP)]:
            self.assertEqual(rgb(x, y), colour, (x, y))
        # "lumo_qorvex" in white, 48 pixels of DejaVu Sans on a baseline from (80, 420): its ink lies
        # in the band above the baseline (the underscore a little below it), starts at the "l" and
        # ends well before the square.
        lit = [(x, y) for y in range(340, 460) for x in range(40, 560) if min(rgb(x, y)) >= 200]
        self.assertGreater(len(lit), 1000)
        xs = [x for x, _ in lit]
        ys = [y for _, y in lit]
        self.assertTrue(80 <= min(xs) <= 88, min(xs))
        self.assertTrue(360 <= max(xs) <= 400, max(xs))
        self.assertTrue(375 <= min(ys) <= 390, min(ys))
        self.assertTrue(425 <= max(ys) <= 440, max(ys))

    def test_the_staged_composition_shows_over_the_built_in_scene(self):
        """assets/layout/default/builtin_composition.layout, loaded through the scene manager and
        staged over the built-in scene: the picture at (400, 520), blurred (its quadrants keep their
        colours inside), and the 440 x 220 panel at (800, 480), whose adjustment layer turns colours
        into their luminance, which leaves the grey backing grey and the white text white."""
        self.wait_frames(2)
        _, _, rgb = self.capture()
        for (x, y), colour in [((440, 550), PICTURE_PROBES[0][1]), ((520, 550), PICTURE_PROBES[1][1]),
                               ((440, 610), PICTURE_PROBES[2][1]), ((520, 610), PICTURE_PROBES[3][1]),
                               ((390, 580), BACKDROP), ((570, 580), BACKDROP), ((480, 510), BACKDROP),
                               ((480, 650), BACKDROP)]:
            self.assertEqual(rgb(x, y), colour, (x, y))
        # The blur softens the inner edges: drawn 1:1, the red and green quadrants would meet from one
        # pixel to the next; blurred, several pixels between them are neither.
        for start, end, step in [((460, 550), (500, 550), (1, 0)), ((440, 560), (440, 600), (0, 1))]:
            first, last = rgb(*start), rgb(*end)
            ramp = []
            x, y = start
            while (x, y) != end:
                colour = rgb(x, y)
                if max(abs(a - b) for a, b in zip(colour, first)) > 8 and \
                        max(abs(a - b) for a, b in zip(colour, last)) > 8:
                    ramp.append((x, y))
                x, y = x + step[0], y + step[1]
            self.assertGreaterEqual(len(ramp), 3, (start, end, ramp))

        def near_grey(x, y):
            return all(abs(channel - 0x80) <= 2 for channel in rgb(x, y))

        for x, y in [(805, 485), (1235, 485), (805, 695), (1235, 695), (1040, 520), (1200, 640)]:
            self.assertTrue(near_grey(x, y), (x, y, rgb(x, y)))
        for x, y in [(795, 590), (1245, 590), (1000, 475), (1000, 705)]:
            self.assertEqual(rgb(x, y), BACKDROP, (x, y))
        # The panel's picture (from (820, 500)) and its disc (centred on (1120, 560)) stand out from
        # the backing, in colour or in grey.
        for x, y in [(860, 530), (940, 590), (1120, 560)]:
            self.assertFalse(near_grey(x, y), (x, y, rgb(x, y)))
        # "composition" in white, 32 pixels, from (820, 670).
        lit = [(x, y) for y in range(630, 690) for x in range(810, 1100) if min(rgb(x, y)) >= 200]
        self.assertGreater(len(lit), 300)
        self.assertTrue(818 <= min(x for x, _ in lit) <= 826, min(x for x, _ in lit))

    def test_arrow_keys_move_the_square(self):
        # One press, one step: with repeats on, a release that a busy machine delivers later than the
        # repeat interval would move the square twice.
        self.compositor.command("repeat 0 0")
        self.addCleanup(self.compositor.command, "repeat 25 600")

        def press(name):
            evdev = self.compositor.command(f"key-name {name} down")
            self.compositor.command(f"key {evdev} up")
            self.wait_frames(2)

        press("Right")
        _, _, rgb = self.capture()
        self.assertEqual(rgb(590, 360), BACKDROP)
        self.assertEqual(rgb(600, 360), SQUARE)
        self.assertEqual(rgb(759, 360), SQUARE)
        self.assertEqual(rgb(760, 360), BACKDROP)
        press("Down")
        _, _, rgb = self.capture()
        self.assertEqual(rgb(640, 319), BACKDROP)
        self.assertEqual(rgb(640, 320), SQUARE)
        press("Left")
        press("Up")
        _, _, rgb = self.capture()
        self.assertEqual(rgb(560, 280), SQUARE)
        self.assertEqual(rgb(559, 280), BACKDROP)
        self.assertEqual(rgb(560, 279), BACKDROP)


class DeveloperToolsWindow(WindowCase):
    """The developer panel over the program's frame. The box's keys carry no characters, so it opens
    with F3 or a key sequence (Up Up Down Down Left Right Left Right Enter) and is driven by the
    arrows, Enter, and the back key (Control_L): its list slides in from the left, its first row
    switches the statistics overlay on, a row's sub-panel slides out beside the list, and the back
    key closes one of them at a time."""

    # One press, one step, as for the focus screen.
    repeat = (0, 0)

    def press(self, name, frames=1):
        evdev = self.compositor.command(f"key-name {name} down")
        self.compositor.command(f"key {evdev} up")
        self.wait_frames(frames)

    def test_a_key_sequence_opens_the_panel_whose_first_row_switches_the_statistics_overlay_on(self):
        self.wait_frames(2)
        _, _, rgb = self.capture()
        self.assertEqual(rgb(40, 700), BACKDROP)
        self.assertEqual(rgb(4, 4), BACKDROP)

        for name in ["Up", "Up", "Down", "Down", "Left", "Right", "Left", "Right"]:
            self.press(name)
        # The slide takes half a second of engine time; on a busy machine building the panel can
        # take longer than a quiet spell, so the list is looked for until it shows, and the slide
        # is given as many frames again before the next key (the open panel never stops drawing).
        self.press("Return", frames=60)
        rgb = self.settled("dev_panel_open", self.list_shown)
        self.wait_frames(60)
        self.assertNotEqual(rgb(40, 700), BACKDROP)
        self.assertEqual(rgb(760, 40), BACKDROP)

        # The first move of the focus lands on the header's close button, the next on the first row.
        self.press("Down", frames=3)
        self.press("Down", frames=3)
        self.press("Return", frames=3)
        self.press("Control_L")
        rgb = self.settled("dev_panel_closed_hud_on", self.panel_closed)
        self.assertEqual(rgb(40, 700), BACKDROP)
        self.assertEqual(rgb(760, 40), BACKDROP)
        # The overlay: its timing row along the top, on a dark band with white and coloured figures,
        # and the build facts in the bottom-right corner.
        self.assertTrue(all(max(rgb(x, 8)) < max(BACKDROP) for x in range(4)), [rgb(x, 8) for x in range(4)])
        top = [rgb(x, y) for y in range(2, 14) for x in range(0, 600)]
        self.assertTrue(any(min(pixel) >= 200 for pixel in top), "no white figures in the timing row")
        # The colour of a timing figure says how it compares with its limits, which depends on how
        # busy the machine is: any of green, yellow or red will do.
        self.assertTrue(any(max(pixel) >= 200 and min(pixel) < 80 for pixel in top), "no coloured figures")
        corner = [rgb(x, y) for y in range(704, 718) for x in range(1080, 1280)]
        self.assertTrue(any(min(pixel) >= 200 for pixel in corner), "no build facts")
        self.assertEqual(rgb(1000, 40), BACKDROP)

    @staticmethod
    def list_shown(rgb):
        return rgb(40, 700) != BACKDROP

    @staticmethod
    def sub_panel_shown(rgb):
        return rgb(760, 40) != BACKDROP

    @staticmethod
    def panel_closed(rgb):
        """Nothing of the panel left along the screen's left edge, where the list's configure tabs
        stay in sight until its closing slide has ended: a key pressed before then finds the panel
        still open."""
        return all(rgb(x, y) == BACKDROP for x in (5, 15, 25) for y in range(20, 720, 10))

    def test_f3_opens_and_closes_the_panel(self):
        # A panel an earlier test closed may still be ending its closing slide, which would take
        # F3 for another close: it is given the slide's frames first.
        self.wait_frames(60)
        self.tap("F3")
        rgb = self.settled("dev_panel_f3_open", self.list_shown)
        self.assertTrue(self.list_shown(rgb))
        self.tap("F3")
        self.assertTrue(self.panel_closed(self.settled("dev_panel_f3_closed", self.panel_closed)))

    def test_one_back_press_closes_one_level_after_a_capture_went_to_the_data_folder(self):
        """As a developer would: the Profiling row's sub-panel starts a capture and writes it to a
        file in the data folder (the user's, since the box's is missing here). Then the back key,
        held until the sub-panel has slid out, closes the sub-panel alone; the next press the list."""
        if os.path.isdir("/usb"):
            self.skipTest("this machine has the box's data folder")
        self.tap("F3")
        self.assertTrue(self.list_shown(self.settled("dev_panel_profiling_open", self.list_shown)))
        # Up to the header, then down to "Profiling", whose row opens its sub-panel. Right moves to
        # the row's configure tab and on into the sub-panel, onto its nearest item, the last: "Write
        # Capture to File"; "Capture Data" is above it.
        for name in ["Up"] * 3 + ["Down"] * downs_to("Profiling") + ["Return"]:
            self.tap(name)
        self.assertTrue(self.sub_panel_shown(self.settled("dev_panel_profiling_sub_panel", self.sub_panel_shown)))
        for name in ["Right", "Right", "Up", "Return", "Down", "Return"]:
            self.tap(name)
        folder = os.path.join(self.data_home, "lumo_qorvex")
        files = os.listdir(folder) if os.path.isdir(folder) else []
        self.assertEqual(len(files), 1, files)
        self.assertRegex(files[0], r"^capture_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.prof$")
        with open(os.path.join(folder, files[0]), "rb") as capture:
            self.assertIn(b"Capture Started Programmatically", capture.read())

        evdev = self.compositor.command("key-name Control_L down")
        rgb = self.settled("dev_panel_back_held", lambda rgb: not self.sub_panel_shown(rgb))
        self.assertFalse(self.sub_panel_shown(rgb))
        self.compositor.command(f"key {evdev} up")
        # Long enough for the list to slide out, were the release another back press.
        rgb = self.settled("dev_panel_back_released", lambda rgb: not self.list_shown(rgb), seconds=3)
        self.assertTrue(self.list_shown(rgb))
        self.assertFalse(self.sub_panel_shown(rgb))

        self.tap("Control_L")
        self.assertTrue(self.panel_closed(self.settled("dev_panel_back_again", self.panel_closed)))

    def test_the_assets_viewer_covers_the_screen_until_the_back_key_switches_it_off(self):
        """The "Assets Viewer" row (the third, after the skipped "User Signal Hook") lays its page over
        the whole frame: the backdrop darkened to a quarter, the close mark in the top-right corner
        and the summary bar's white frame below the title. Back presses close what is open, the
        viewer included, until the program's own frame shows again."""
        self.tap("F3")
        self.assertTrue(self.list_shown(self.settled("assets_viewer_panel_open", self.list_shown)))
        # The program runs on from the earlier tests, with the focus wherever they left it: up to the
        # header from anywhere, then down past the first row.
        for name in ["Up"] * 20 + ["Down"] * downs_to("Assets Viewer") + ["Return"]:
            self.tap(name)
        darkened = (BACKDROP[0] // 4, BACKDROP[1] // 4, BACKDROP[2] // 4)

        def page_shown(rgb):
            return all(abs(a - b) <= 2 for a, b in zip(rgb(1000, 700), darkened))

        rgb = self.settled("assets_viewer_page", page_shown)
        self.assertTrue(page_shown(rgb), rgb(1000, 700))
        corner = [rgb(x, y) for y in range(10, 60) for x in range(1200, 1270)]
        self.assertTrue(any(min(pixel) >= 200 for pixel in corner), "no close mark")
        bar = [rgb(x, y) for y in range(60, 200) for x in range(900, 910)]
        self.assertTrue(any(min(pixel) >= 250 for pixel in bar), "no summary bar")

        for _ in range(4):
            if not page_shown(self.capture()[2]) and self.panel_closed(self.capture()[2]):
                break
            self.tap("Control_L")
        rgb = self.settled("assets_viewer_closed", lambda rgb: rgb(1000, 700) == BACKDROP)
        self.assertEqual(rgb(1000, 700), BACKDROP)


def make_compositions(folder):
    """The composition files that tests/tools/make_composition_fixtures.py makes from the text
    sources in tests/fixtures/composition, written into folder."""
    subprocess.run([sys.executable, os.path.join(TOP, "tests/tools/make_composition_fixtures.py"),
                    "--protoc", os.environ.get("QX_PROTOC", "protoc"),
                    "--proto-dir", os.path.join(TOP, "engine/composition"),
                    "--sources", os.path.join(TOP, "tests/fixtures/composition"), "--out", folder], check=True)


def make_focus_assets(folder):
    """An asset folder under folder whose built-in composition is the focus screen, with the
    compositions it uses."""
    made = os.path.join(folder, "made")
    layouts = os.path.join(folder, "assets/layout/default")
    os.makedirs(layouts)
    make_compositions(made)
    for stem in ["focus_button", "focus_chip", "focus_scroller", "focus_carousel"]:
        for extension in [".layout", ".timeline"]:
            shutil.copyfile(os.path.join(made, stem + extension), os.path.join(layouts, stem + extension))
    for extension in [".layout", ".timeline"]:
        shutil.copyfile(os.path.join(made, "focus_program" + extension),
                        os.path.join(layouts, "builtin_composition" + extension))


# The focus screen's colours (tests/fixtures/composition/comp_focus_*.txtpb).
DARK = (0x10, 0x10, 0x10)
BUTTON = (0x33, 0x4C, 0x99)
HIGHLIGHT = (0xFF, 0xCC, 0x1A)
CHIP = (0x80, 0x80, 0x80)
CHIP_FOCUSED = (0xFF, 0xFF, 0xFF)
TILES = [(0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF)]


def near(colour, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class FocusCompositionWindow(WindowCase):
    """The program with the focus screen in place of its built-in composition (an asset folder of
    the test's own: the program takes "assets" in the folder it runs in): a list of six buttons in a
    vertical scrolling view at (100, 100), 200 x 300, and below it, at (400, 550), a 600 x 100
    carousel of five 200-unit tiles with a chip on each and a centre magnet. The arrow keys move the
    focus; the views scroll to show it."""

    # One press, one step: a slow program (a sanitizer build, a busy machine) that reads a release
    # late would otherwise repeat the key.
    repeat = (0, 0)

    make_assets = staticmethod(make_focus_assets)

    def press(self, name):
        evdev = self.compositor.command(f"key-name {name} down")
        self.compositor.command(f"key {evdev} up")

    @staticmethod
    def carousel_shows(rgb, tiles):
        """Whether the carousel's window shows the three tiles (indices) from its left edge, 200
        pixels each, the scroll ended: each tile's colour on its first and last column."""
        return all(rgb(x, 555) == TILES[tile] for index, tile in enumerate(tiles)
                   for x in (400 + 200 * index, 400 + 200 * index + 199))

    def assert_carousel(self, rgb, tiles, focused_chip_x):
        """The carousel's window shows the three tiles (indices) from its left edge, 200 pixels each,
        with no gap at the joins, and the focused chip lit at focused_chip_x."""
        row = [rgb(x, 555) for x in range(400, 1000)]
        for x, colour in enumerate(row):
            self.assertIn(colour, [TILES[t] for t in tiles], (400 + x, colour))
        for index, tile in enumerate(tiles):
            for x in range(400 + 200 * index + 2, 400 + 200 * index + 198, 7):
                self.assertEqual(rgb(x, 555), TILES[tile], (x, tile))
        if focused_chip_x is not None:
            self.assertTrue(near(rgb(focused_chip_x, 600), CHIP_FOCUSED), rgb(focused_chip_x, 600))
        for x in [400 + 100, 400 + 300, 400 + 500]:
            if x != focused_chip_x:
                self.assertTrue(near(rgb(x, 600), CHIP), (x, rgb(x, 600)))
        # Outside the window: the backdrop.
        for x, y in [(399, 600), (1000, 600), (700, 549), (700, 650)]:
            self.assertTrue(near(rgb(x, y), DARK), (x, y, rgb(x, y)))

    def test_down_moves_the_focus_through_the_list_which_scrolls_and_into_the_carousel_which_wraps(self):
        # Nothing has the focus yet: no button is lit, and the carousel shows its first three tiles.
        rgb = self.settled("focus_start", lambda rgb: near(rgb(200, 140), BUTTON))
        for y in [140, 240, 340]:
            self.assertTrue(near(rgb(200, y), BUTTON), (y, rgb(200, y)))
        self.assert_carousel(rgb, [0, 1, 2], None)

        # The first Down gives the focus to the list's first button, the next ones walk the buttons;
        # from the fourth on, the window follows so that the focused button's end meets the window's
        # end, and the focused button shows at 320..400 on the screen.
        for item in range(6):
            self.press("Down")
            y = 140 + 100 * item if item < 3 else 360

            # Lit, with its top edge in place (so the scroll has ended), below the previous button.
            def lit(rgb, y=y, item=item):
                return near(rgb(200, y), HIGHLIGHT) and near(rgb(200, y - 38), HIGHLIGHT) and \
                    near(rgb(200, y - 42), DARK) and (item == 0 or near(rgb(200, y - 100), BUTTON))

            rgb = self.settled(f"focus_list_{item}", lit)
            self.assertTrue(lit(rgb), (item, rgb(200, y), rgb(200, y - 100)))
        # The window shows content 280..580: the gap above the fourth button at its top, and the
        # third button, scrolled out, is not drawn above the window.
        self.assertTrue(near(rgb(200, 110), DARK), rgb(200, 110))
        self.assertTrue(near(rgb(200, 60), DARK), rgb(200, 60))
        self.assertTrue(near(rgb(200, 420), DARK), rgb(200, 420))

        # Down leaves the list for the carousel's first chip, which the magnet centres: the window
        # reaches back over the start, so the last tile shows before the first, with no seam.
        self.press("Down")
        rgb = self.settled("focus_carousel_0", lambda rgb: self.carousel_shows(rgb, [4, 0, 1]))
        self.assert_carousel(rgb, [4, 0, 1], 700)
        self.assertTrue(near(rgb(200, 360), BUTTON), rgb(200, 360))
        # Right moves on chip by chip, each centred; at the last one the first tile follows it.
        expected = {1: [0, 1, 2], 2: [1, 2, 3], 3: [2, 3, 4], 4: [3, 4, 0]}
        for chip in range(1, 5):
            self.press("Right")
            tiles = expected[chip]
            rgb = self.settled(f"focus_carousel_{chip}", lambda rgb, t=tiles: self.carousel_shows(rgb, t))
            self.assert_carousel(rgb, tiles, 700)


class ToplevelWindow(WindowCase):
    arguments = ["--verbose"]
    ready = "ZAQWEL: SETTING LOGGING SEVERITY"

    def test_start_up_lines(self):
        # The engine's log records (" D/Tag: ...") come between these lines once the chosen
        # severity holds: the program's own lines are compared here.
        lines = [line for line in self.startup
                 if not line.startswith("config ") and not re.match(r" [FEWID]/", line)]
        expected = [
            "Lumo_Qorvex: v1.0",
            "",
            re.escape(f"Using asset path: [{self.folder}/assets/]calling wl_display_connect for default display"),
            f"wl_display_connect: display={POINTER}",
            "calling wl_display_get_registry",
            f"wl_display_get_registry: registry={POINTER}",
            r"lumo_qorvex: registry: id 1 interface \(wl_seat\) version 5", f"seat {POINTER}",
            r"lumo_qorvex: registry: id 2 interface \(wl_shm\) version 1", f"shm {POINTER}",
            r"lumo_qorvex: registry: id 3 interface \(wl_compositor\) version 4", f"compositor {POINTER}",
            r"lumo_qorvex: registry: id 4 interface \(wl_output\) version 3", f"output {POINTER}",
            r"lumo_qorvex: registry: id 5 interface \(xdg_wm_base\) version 1",
            r"lumo_qorvex: registry: id 6 interface \(wl_simple_shell\) version 1",
            f"eglDisplay={POINTER}",
            f"eglInitiialize: major: 1 minor: {NUMBER}",
            f"Number of EGL configurations: {NUMBER}",
            f"eglChooseConfig: matching configurations: {NUMBER}",
            f"choosing config {NUMBER}",
            f"eglCreateContext: eglContext {POINTER}",
            f"surface={POINTER}",
            f"seat {POINTER} caps: 3",
            "  seat has keyboard", f"  keyboard {POINTER}",
            "  seat has pointer", f"  pointer {POINTER}",
            f"seat {POINTER} name: seat0",
            "shm format: 0",
            "shm format: 1",
            re.escape("ENTER EGLWLINPUT KeyboardHandleRepeatInfo: rate(25), delay(600)"),
            f"wl_egl_window {POINTER}",
            f"eglCreateWindowSurface: eglSurfaceWindow {POINTER}",
            "",
            re.escape(f"ZAQ: Set Asset folder path: {self.folder}/assets/"),
            re.escape("lumo_qorvex: Init..."),
            re.escape("lumo_qorvex: Running..."),
            "", "", "",
            "ZAQWEL: SETTING LOGGING SEVERITY TO DEBUG !!!!",
        ]
        self.assertIsNone(matches(expected, lines))
        self.assertEqual(len(lines), len(expected))
        # The chosen configuration is the first RGBA 8888 one that was listed.
        chosen = int(next(line for line in lines if line.startswith("choosing config ")).split()[-1])
        configs = [line for line in self.startup if line.startswith("config ")]
        self.assertEqual(len(configs), chosen + 1)
        self.assertRegex(configs[chosen], r"red: 8 green: 8 blue: 8 alpha: 8 depth: \d+$")

    def test_the_transfer_library_waits_for_the_first_transfer(self):
        # libcurl brings some thirty libraries whose loading every start paid before its first
        # frame; the HTTP service opens it when first used, which the built-in scenes never do.
        with open(f"/proc/{self.program.process.pid}/maps") as maps:
            mapped = {line.split()[-1] for line in maps if ".so" in line}
        self.assertEqual(sorted(path for path in mapped if "libcurl" in path), [])

    def test_keys_reach_the_engine_with_their_codes(self):
        cases = [("Left", 75), ("Up", 77), ("Right", 76), ("Down", 80), ("Return", 85), ("Control_L", 219),
                 ("a", 112), ("F1", 5), ("F3", 7), ("F12", 16)]
        for name, code in cases:
            with self.subTest(key=name):
                evdev = self.compositor.command(f"key-name {name} down")
                self.program.expect(f"Input!: keyEvent.m_eKeyCode {code}")
                self.compositor.command(f"key {evdev} up")
                self.program.expect(f"Input!: keyEvent.m_eKeyCode {code}")
        # F3 opened the developer panel, which redraws every frame: F3 closes it again, so that the
        # tests after this one start from a still screen.
        evdev = self.compositor.command("key-name F3 down")
        self.compositor.command(f"key {evdev} up")
        self.compositor.command("wait-idle 800 20000")

    def test_the_users_data_folder_stands_in_for_the_boxs_missing_one(self):
        if os.path.isdir("/usb"):
            self.skipTest("this machine has the box's data folder")
        self.assertTrue(os.path.isdir(os.path.join(self.data_home, "lumo_qorvex")), os.listdir(self.data_home))

    def test_control_held_is_reported_with_the_key(self):
        control = self.compositor.command("key-name Control_L down")
        self.program.expect("Input!: keyEvent.m_eKeyCode 219")
        evdev = self.compositor.command("key-name Return down")
        self.assertRegex(self.program.expect("keyboardKey: sym FF0D"),
                         r"^keyboardKey: sym FF0D keycode 24 state Down ctrl 1 alt 0 time \d+$")
        self.compositor.command(f"key {evdev} up")
        self.compositor.command(f"key {control} up")
        self.program.expect("Input!: keyEvent.m_eKeyCode 219")

    def test_a_held_key_repeats_at_the_compositors_rate_until_any_release(self):
        self.program.seen.clear()
        evdev = self.compositor.command("key-name Left down")
        self.program.expect("Input!: keyEvent.m_eKeyCode 75")
        for _ in range(4):
            self.program.expect("keyRepeat: keyEvent.m_eKeyCode 75 ")
        held = list(self.program.seen)
        self.compositor.command(f"key {evdev} up")
        self.program.expect("Input!: keyEvent.m_eKeyCode 75")
        times = [int(line.split()[-1]) for line in held if line.startswith("keyRepeat: keyEvent.m_eKeyCode 75 ")]
        self.assertGreaterEqual(len(times), 3, held)
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        # Rate 25 gives 40 ms, and a repeat comes once more than that has passed; far below the
        # 250 ms that holds before any repeat_info.
        self.assertGreater(min(gaps), 40, gaps)
        self.assertLess(statistics.median(gaps), 250, gaps)
        # The first repeat waits the compositor's delay of 600 ms from the press. Both times are
        # milliseconds of the monotonic clock; the press's is the compositor's, wrapping at 32 bits.
        press = next(line for line in held if line.startswith("keyboardKey: ") and " state Down " in line)
        self.assertGreaterEqual((times[0] - int(press.split()[-1])) % 2**32, 600, held)

        # Releasing another key ends the repeat of the held one.
        self.compositor.command(f"key {evdev} down")
        other = self.compositor.command("key-name a down")
        self.compositor.command(f"key {other} up")
        self.program.expect("Input!: keyEvent.m_eKeyCode 112")
        self.program.expect("Input!: keyEvent.m_eKeyCode 112")
        self.program.seen.clear()
        # Longer than the repeat delay: a repeat would have come.
        self.compositor.command("wait-idle 800 20000")
        self.compositor.command(f"key {evdev} up")
        self.program.expect("Input!: keyEvent.m_eKeyCode 75")
        self.assertFalse([line for line in self.program.seen if line.startswith("keyRepeat")])

    def test_repeat_rate_0_switches_repeats_off(self):
        self.compositor.command("repeat 0 0")
        self.program.expect("ENTER EGLWLINPUT KeyboardHandleRepeatInfo: rate(0), delay(0)")
        try:
            evdev = self.compositor.command("key-name Left down")
            self.program.expect("Input!: keyEvent.m_eKeyCode 75")
            # Longer than any repeat delay: a repeat would have come.
            self.compositor.command("wait-idle 800 20000")
            self.compositor.command(f"key {evdev} up")
            held = self.lines_until("Input!: keyEvent.m_eKeyCode 75")
            self.assertFalse([line for line in held if line.startswith("keyRepeat")], held)
        finally:
            self.compositor.command("repeat 25 600")
            self.program.expect("ENTER EGLWLINPUT KeyboardHandleRepeatInfo: rate(25), delay(600)")


class SimpleShellWindow(WindowCase):
    # "--display" as the last argument names no display.
    arguments = ["--verbose", "--shell", "--display"]
    ready = "shell: position"

    def test_connects_to_the_default_display(self):
        self.assertEqual(self.startup[2],
                         f"Using asset path: [{self.folder}/assets/]calling wl_display_connect for default display")
        self.assertRegex("\n".join(self.startup), r"\nshell 0x[0-9a-f]+\n")

    def test_shell_names_the_surface_and_records_its_status(self):
        lines = [line for line in self.startup if line.startswith("shell: ")]
        surface = next(line for line in self.startup if line.startswith("surface=")).split("=")[1]
        self.assertEqual(lines, [
            f"shell: surface created: {surface} id 1",
            "shell: surface created: 1 name: ",
            "shell: surfaceCurrent: 1 surfaceOther: 0",
            "shell: surface: 1 name: lumo-qorvex-surface-1",
            "shell: position (0,0,1280,720) visible 1 opacity 1.000000 zorder 0.000000",
        ])

    def test_pointer_motion_is_printed_while_a_button_is_held(self):
        # Positions are whole pixels, truncated toward zero.
        self.compositor.command("pointer motion 100.5 -1.5")
        self.compositor.command("pointer button 272 down")
        before = self.lines_until("pointer button 272 state 1 (100, -1)")
        self.assertFalse([line for line in before if line.startswith("pointer motion")], before)
        self.compositor.command("pointer motion 10 20")
        self.assertRegex(self.program.expect("pointer motion"), r"^pointer motion surface \(10,20\) time \d+$")
        self.compositor.command("pointer button 272 up")
        self.program.expect("pointer button 272 state 0 (10, 20)")
        self.compositor.command("pointer motion 30 40")
        self.compositor.command("pointer axis 0 10")
        after = self.lines_until("pointer axis 0 value 10")
        self.assertFalse([line for line in after if line.startswith("pointer motion")], after)


def run_without_compositor(arguments, environment=None):
    """The program's exit status and output lines when no compositor can be found."""
    with tempfile.TemporaryDirectory() as runtime:
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, **(environment or {}))
        env.pop("WAYLAND_DISPLAY", None)
        done = subprocess.run([PROGRAM] + arguments, env=program_env(env), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60, cwd=TOP)
    return done.returncode, done.stdout.split("\n")


class CommandLine(unittest.TestCase):

    def test_usage(self):
        status, lines = run_without_compositor(["--verbose", "-?", "--display", "never-used"])
        self.assertEqual(status, 0)
        self.assertEqual(lines, [
            "Lumo_Qorvex: v1.0",
            "",
            f"Using asset path: [{ASSETS}]usage:",
            " lumo_qorvex [options]",
            "where [options] are:",
            "  --shell : use wl_simple_shell protocol",
            "  --display <name> : wayland display to connect to",
            "  --verbose : verbose log info",
            "  --automation-port <n> : UI-automation server port (default 12345, 0 switches it off)",
            "  --automation-address <dotted IPv4> : address the automation server listens on (default 127.0.0.1)",
            "  --dev-server-address <host[:port]> : development server of remote bundles (default 127.0.0.1:8081)",
            "  --secure-storage-key-file <path> : read the key of the secure storage from the file",
            "  --secure-storage-key <text> : key of the secure storage (default: the key file, QX_SECURE_STORAGE_KEY,",
            "                                the built-in key); a key on the command line shows in process listings",
            "  --video-sink <element> : GStreamer video sink of the player (default westerossink; else the window's plane)",
            "  --lookup-url <url> : look the development server up there before the React application starts",
            "  --asset-catalog <url> : take the composition from the remote asset catalogue of that manifest",
            "  --js-time-limit <ms> : stop a script that runs longer in one go (default 10000, 0 switches it off)",
            "  --input-frame-wait <ms> : how long a frame that input changed waits for script's answer to it (default 8)",
            "  --js-heap-limit <MiB> : stop a script whose heap grows that large (default 256, 0 switches it off)",
            "  --image-decode-budget <MiB> : the most memory the image decodes in flight hold together (default 160, 0",
            "                              switches it off); an image that needs more by itself fails to load",
            "  --max-body-size <bytes> : the most bytes of one HTTP answer or WebSocket message (default 67108864, 0 "
            "switches it off)",
            "  --full-redraw : draw and present every frame whole (default: only what changed since the buffer was shown)",
            "  --assume-preserved-buffer : for tests, take the back buffer as holding the last frame where the display tells",
            "                              neither its age nor that it is preserved",
            "  -? : show usage",
            "",
            "lumo_qorvex: exiting...",
            "lumo_qorvex: exit",
            "",
        ])

    def test_a_dev_server_address_that_is_not_host_and_port_is_an_error(self):
        for value in ["", "devbox:", "devbox:0", "devbox:65536", "http://devbox", "dev box"]:
            with self.subTest(value=value):
                status, lines = run_without_compositor(["--dev-server-address", value])
                self.assertEqual(status, 1)
                self.assertEqual(lines, [
                    "error: --dev-server-address takes host[:port] with a port from "
                    f'1 to 65535, not "{value}"', ""])
        status, lines = run_without_compositor(["--dev-server-address"])
        self.assertEqual(status, 1)
        self.assertEqual(lines, ["error: --dev-server-address needs a value", ""])

    def test_a_maximum_body_size_that_is_no_number_of_bytes_is_an_error(self):
        for value in ["", "-1", "64k", "18446744073709551616"]:
            with self.subTest(value=value):
                status, lines = run_without_compositor(["--max-body-size", value])
                self.assertEqual(status, 1)
                self.assertEqual(lines, [f'error: --max-body-size takes a number of bytes, not "{value}"', ""])

    def test_a_limit_that_is_no_number_of_its_unit_is_an_error(self):
        for option, unit in [("--js-time-limit", "milliseconds"), ("--js-heap-limit", "MiB"),
                             ("--image-decode-budget", "MiB"), ("--input-frame-wait", "milliseconds")]:
            for value in ["", "-1", "64M", "4294967296"]:
                with self.subTest(option=option, value=value):
                    status, lines = run_without_compositor([option, value])
                    self.assertEqual(status, 1)
                    self.assertEqual(lines, [f'error: {option} takes {unit} from 0 to 4294967295, not "{value}"', ""])

    def test_a_secure_storage_key_that_cannot_be_had_is_an_error(self):
        with tempfile.TemporaryDirectory() as folder:
            empty = os.path.join(folder, "empty")
            with open(empty, "w") as key:
                key.write("\n")
            missing = os.path.join(folder, "missing")
            cases = [
                (["--secure-storage-key-file", missing, "--secure-storage-key", "given"], {},
                 f"the key file {missing} cannot be read: No such file or directory"),
                (["--secure-storage-key-file", empty], {}, f"the key file {empty} is empty"),
                (["--secure-storage-key", ""], {}, "the key given is empty"),
                ([], {"QX_SECURE_STORAGE_KEY": ""}, "the key of QX_SECURE_STORAGE_KEY is empty"),
            ]
            for arguments, environment, error in cases:
                with self.subTest(arguments=arguments, environment=environment):
                    status, lines = run_without_compositor(arguments, environment)
                    self.assertEqual(status, 1)
                    self.assertEqual(lines, [f"error: the secure storage key: {error}", ""])

    def test_a_secure_storage_key_a_video_sink_and_a_lookup_url_need_a_value(self):
        for option in ["--secure-storage-key", "--secure-storage-key-file", "--video-sink", "--lookup-url",
                       "--asset-catalog"]:
            with self.subTest(option):
                status, lines = run_without_compositor([option])
                self.assertEqual(status, 1)
                self.assertEqual(lines, [f"error: {option} needs a value", ""])

    def test_a_display_that_cannot_be_reached_ends_with_status_minus_1(self):
        # A repeated "--display" keeps the last name.
        # A plain run prints the error alone; "--verbose" prints the progress around it.
        status, lines = run_without_compositor(["--display", "other", "--display", "nosuch"])
        self.assertEqual(status, 255)
        self.assertEqual(lines, ["error: unable to connect to primary display", ""])
        status, lines = run_without_compositor(["--display", "other", "--display", "nosuch", "--verbose"])
        self.assertEqual(status, 255)
        self.assertEqual(lines, [
            "Lumo_Qorvex: v1.0",
            "",
            f"Using asset path: [{ASSETS}]calling wl_display_connect for display name nosuch",
            "wl_display_connect: display=(nil)",
            "error: unable to connect to primary display",
            "lumo_qorvex: exiting...",
            "lumo_qorvex: exit",
            "",
        ])


if __name__ == "__main__":
    unittest.main()


class CommittedCompositions(unittest.TestCase):
    """The compositions in the default asset folder are what their text sources make."""

    def test_committed_files_match_their_sources(self):
        with tempfile.TemporaryDirectory() as folder:
            make_compositions(folder)
            for name in ["builtin_composition.layout", "builtin_composition.timeline", "builtin_panel.layout",
                         "builtin_panel.timeline"]:
                with open(os.path.join(folder, name), "rb") as made, \
                        open(os.path.join(ASSETS, "layout/default", name), "rb") as committed:
                    self.assertEqual(committed.read(), made.read(), name)
