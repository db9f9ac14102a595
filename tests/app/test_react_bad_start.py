"""Bundles that go wrong as they start, in the running program under the fixture compositor: the
red screen says what went wrong instead of a black window. The asset folder's bundle
(tests/fixtures/program_bad_start/assets/jsbundles/index.qorvex.bundle) makes a call with props that
contain themselves between two good calls of its first batch: the good calls are made (its view is
there once the panel is dismissed), the bad one is named on the red screen and in an ERROR line.
Then, after Ctrl-R, a bundle whose runApplication throws, an empty bundle, one without the batched
bridge, and scripts that never return (a loop, allocation without end) each show the red screen,
the last two once the program's time limit for script has stopped them.

With no time limit, a script that never returns holds neither a reload nor the end of the program
(ReactEndlessScript).

The panel's lines are read from the automation server's page source, the colours from captured
frames. The developer keys are held with the right Control key (the left one is the back key).

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_bad_start
"""

import os
import shutil
import signal
import subprocess
import unittest

import test_react_red_screen as red_screen
from react_program_session import FONT, TOP, ReactProgramCase, near

FIXTURE = os.path.join(TOP, "tests/fixtures/program_bad_start")
GREEN = (0x00, 0xC0, 0x00)
RED = red_screen.RED
INSTRUCTIONS = red_screen.INSTRUCTIONS
RELOAD = "---- REACT BRIDGE RELOAD ---"
# A window point the panel's lines never reach.
CLEAR_POINT = (1000, 600)
BAD_CALL = ("Native call to module UIManager, method updateView failed: "
            "Structures that contain themselves are not convertible to dynamic")


class ReactBadStart(ReactProgramCase):
    """One program run; the tests go in order, each leaving the screen as the next expects it."""

    assets = os.path.join(FIXTURE, "assets")
    automation = True
    # Script that runs longer in one go is stopped.
    arguments = ["--js-time-limit", "2000"]

    # The red-screen test's readers of the panel and its keys (imported through the module, so that
    # its test class is not run here too).
    panel = red_screen.ReactRedScreen.panel
    wait_panel = red_screen.ReactRedScreen.wait_panel
    wait_lines_shown = red_screen.ReactRedScreen.wait_lines_shown
    chord = red_screen.ReactRedScreen.chord
    reloads = red_screen.ReactRedScreen.reloads

    @classmethod
    def prepare_assets(cls, assets):
        # The text components' default font.
        shutil.copyfile(FONT, os.path.join(assets, "qx_Arial-Regular.ttf"))

    def reload_with(self, bundle):
        """Ctrl-R after the asset folder's bundle was replaced by the fixture's `bundle`; the lines
        of the red screen that follows."""
        shutil.copyfile(os.path.join(FIXTURE, bundle), os.path.join(self.folder, "assets/jsbundles/index.qorvex.bundle"))
        before = self.reloads()
        self.chord("d")
        self.wait_panel(False)
        self.chord("r")
        self.wait_lines(RELOAD, before + 1)
        lines = self.wait_lines_shown()
        self.assertEqual(lines[:2], INSTRUCTIONS, lines)
        rgb = self.settled("react_bad_start_" + bundle.split(".")[0], lambda rgb: near(rgb(*CLEAR_POINT), RED))
        self.assertTrue(near(rgb(*CLEAR_POINT), RED), rgb(*CLEAR_POINT))
        return lines

    def test_a_a_bad_call_is_named_on_the_red_screen_and_the_calls_around_it_are_made(self):
        lines = self.wait_lines_shown()
        self.assertEqual(lines, INSTRUCTIONS + [BAD_CALL])
        # Logged at error severity ("E/").
        self.assertTrue(any(line.lstrip().startswith("E/") and line.endswith(BAD_CALL)
                            for line in self.wait_lines(BAD_CALL, 1)), self.program.seen)
        rgb = self.settled("react_bad_start_red", lambda rgb: near(rgb(*CLEAR_POINT), RED))
        self.assertTrue(near(rgb(*CLEAR_POINT), RED), rgb(*CLEAR_POINT))

        # Under the panel: the view made by the calls before and after the bad one.
        self.chord("d")
        self.wait_panel(False)
        self.wait_report("ready")
        rgb = self.settled("react_bad_start_view", lambda rgb: near(rgb(*CLEAR_POINT), GREEN))
        self.assertTrue(near(rgb(*CLEAR_POINT), GREEN), rgb(*CLEAR_POINT))

    def test_b_a_throw_in_run_application_shows_it(self):
        lines = self.reload_with("throwing.bundle")
        self.assertIn("Error calling AppRegistry.runApplication", lines[2], lines)
        self.assertTrue(any("runApplication gave up" in line for line in lines[2:]), lines)

    def test_c_bundles_without_the_batched_bridge_show_that_nothing_can_be_called(self):
        for bundle in ("empty.bundle", "no_bridge.bundle"):
            with self.subTest(bundle=bundle):
                lines = self.reload_with(bundle)
                self.assertEqual(lines[2], "getPropertyAsObject: property '__fbRequireBatchedBridge' is not an Object",
                                 lines)

    def test_d_scripts_that_never_return_are_stopped_at_the_time_limit(self):
        # One loops while the bundle is evaluated, the other allocates without end in runApplication.
        for bundle in ("endless_loop.bundle", "endless_allocation.bundle"):
            with self.subTest(bundle=bundle):
                lines = self.reload_with(bundle)
                self.assertTrue(any("JavaScript execution terminated." in line for line in lines[2:]), lines)


class ReactEndlessScript(ReactProgramCase):
    """A script that never returns, with no time limit: reload and the end of the program go on
    without it, leaving its thread behind."""

    assets = os.path.join(FIXTURE, "assets")
    automation = True
    arguments = ["--js-time-limit", "0"]
    chord = red_screen.ReactRedScreen.chord
    reloads = red_screen.ReactRedScreen.reloads

    @classmethod
    def prepare_assets(cls, assets):
        shutil.copyfile(FONT, os.path.join(assets, "qx_Arial-Regular.ttf"))
        shutil.copyfile(os.path.join(FIXTURE, "endless_loop.bundle"), os.path.join(assets, "jsbundles/index.qorvex.bundle"))

    def reload_with(self, source):
        shutil.copyfile(source, os.path.join(self.folder, "assets/jsbundles/index.qorvex.bundle"))
        before = self.reloads()
        self.chord("r")
        self.wait_lines(RELOAD, before + 1)

    def test_a_reload_goes_on_without_the_looping_script(self):
        self.wait_lines(RELOAD, 1)
        self.reload_with(os.path.join(FIXTURE, "assets/jsbundles/index.qorvex.bundle"))
        self.wait_report("ready")

    def test_b_a_signal_ends_the_program_while_script_loops(self):
        self.reload_with(os.path.join(FIXTURE, "endless_loop.bundle"))
        self.program.process.send_signal(signal.SIGTERM)
        try:
            self.program.process.wait(5)
        except subprocess.TimeoutExpired:
            self.fail("the program still runs 5 s after SIGTERM")


if __name__ == "__main__":
    unittest.main()
