"""Bundles that go wrong as they start, in the running program under the fixture compositor: the
red screen says what went wrong instead of a black window. The asset folder's bundle
(tests/fixtures/program_bad_start/assets/jsbundles/index.qorvex.bundle) makes a call with props that
contain themselves between two good calls of its first batch: the good calls are made (its view is
there once the panel is dismissed), the bad one is named on the red screen and in an ERROR line.
Then, after Ctrl-R, a bundle whose runApplication throws, an empty bundle, one without the batched
bridge, and scripts that never return each show the red screen: a loop once the program's time
limit for script has stopped it, allocation without end once its heap limit has, with the process
never much larger than the limit, and smaller again afterwards. A reload then starts the asset
folder's bundle again.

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
import time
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
HEAP_LIMIT_MIB = 64
MIB = 1024 * 1024
# What the process may hold beyond its size before the script and the heap limit: the engine's own
# memory beside its heap, and what the script allocates between two looks at the heap.
HEAP_MARGIN = 64 * MIB
BAD_CALL = ("Native call to module UIManager, method updateView failed: "
            "Structures that contain themselves are not convertible to dynamic")


class ReactBadStart(ReactProgramCase):
    """One program run; the tests go in order, each leaving the screen as the next expects it."""

    assets = os.path.join(FIXTURE, "assets")
    automation = True
    # Script that runs longer in one go, or whose heap grows larger, is stopped.
    arguments = ["--js-time-limit", "2000", "--js-heap-limit", str(HEAP_LIMIT_MIB)]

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
        rgb = self.settled("react_bad_start_" + os.path.basename(bundle).split(".")[0], lambda rgb: near(rgb(*CLEAR_POINT), RED))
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

    def status(self, field):
        """A size of the program's /proc status, in bytes."""
        with open(f"/proc/{self.program.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        raise AssertionError(f"no {field} in the program's status")

    def test_d_a_script_that_loops_is_stopped_at_the_time_limit(self):
        lines = self.reload_with("endless_loop.bundle")
        self.assertTrue(any("JavaScript execution terminated: it ran for the time limit of 2000 ms in one go" in line
                            for line in lines[2:]), lines)

    def test_e_a_script_that_allocates_without_end_is_stopped_at_the_heap_limit_and_its_memory_given_back(self):
        resident, peak = self.status("VmRSS"), self.status("VmHWM")
        lines = self.reload_with("endless_allocation.bundle")
        self.assertTrue(any(f"JavaScript execution terminated: its heap reached the limit of {HEAP_LIMIT_MIB} MiB" in line
                            for line in lines[2:]), lines)
        peak_after = self.status("VmHWM")
        print(f"resident before {resident / MIB:.0f} MiB, peak before {peak / MIB:.0f} MiB, "
              f"peak after {peak_after / MIB:.0f} MiB")
        self.assertLess(peak_after, max(peak, resident + HEAP_LIMIT_MIB * MIB + HEAP_MARGIN))
        if os.environ.get("QX_SANITIZED"):
            # The sanitizer's allocator holds freed memory in its quarantine: the process cannot shrink.
            return
        deadline = time.monotonic() + 10
        while self.status("VmRSS") > resident + HEAP_LIMIT_MIB * MIB / 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        print(f"resident after {self.status('VmRSS') / MIB:.0f} MiB")
        self.assertLess(self.status("VmRSS"), resident + HEAP_LIMIT_MIB * MIB / 2)

    def test_f_a_reload_after_the_stopped_scripts_starts_the_bundle_again(self):
        lines = self.reload_with("assets/jsbundles/index.qorvex.bundle")
        self.assertEqual(lines, INSTRUCTIONS + [BAD_CALL])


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
