"""The red error screen in the running program, under the fixture compositor: the asset folder's
bundle (tests/fixtures/program_red_screen/assets/jsbundles/index.qorvex.bundle) has a syntax error,
so after its failed starts the program shows the red screen with the error. The screen is read from
the automation server's page source (the scene tree with its texts) and from captured frames.

The developer keys are held with the right Control key: on this port the left one is the back key.
Ctrl-D and the back key dismiss the screen; Ctrl-R reloads the bundle, first still broken (the screen
comes back), then mended (tests/fixtures/program_red_screen/mended.bundle, copied over it), when
the application runs and the screen goes.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_red_screen
"""

import os
import re
import shutil
import time
import unittest
from xml.etree import ElementTree

from react_program_session import FONT, TOP, ReactProgramCase, near

FIXTURE = os.path.join(TOP, "tests/fixtures/program_red_screen")
RED = (0xD8, 0x22, 0x5E)
# The mended bundle's view.
GREEN = (0x00, 0xC0, 0x00)
RELOAD = "---- REACT BRIDGE RELOAD ---"
INSTRUCTIONS = ["Reload JS with CTRL-R.", "Dismiss with CTRL-D or <Back>."]
# A window point the panel's lines (at the top left) never reach.
CLEAR_POINT = (1000, 600)


class ReactRedScreen(ReactProgramCase):
    """One program run; the tests go in order, each leaving the screen as the next expects it."""

    assets = os.path.join(FIXTURE, "assets")
    automation = True

    @classmethod
    def prepare_assets(cls, assets):
        # The text components' default font.
        shutil.copyfile(FONT, os.path.join(assets, "qx_Arial-Regular.ttf"))

    def panel(self):
        """The red screen's node in the page source, or None."""
        source = self.page_source().decode("utf-8")
        # The application starts after the window's first frame: until its screen is staged the
        # server answers with an error status instead of a page.
        if "No Staged Scenes found." in source:
            return None
        return next((node for node in ElementTree.fromstring(source).iter() if node.get("name") == "RSODRoot"), None)

    def wait_panel(self, shown, seconds=30):
        """The panel once it is shown (with texts) or hidden (or gone) as asked; fails otherwise."""
        deadline = time.monotonic() + seconds
        while True:
            panel = self.panel()
            is_shown = panel is not None and panel.get("displayed") == "true" and bool(texts_of(panel))
            if is_shown == shown:
                return panel
            self.assertLess(time.monotonic(), deadline, "the red screen is " + ("hidden" if shown else "shown"))
            time.sleep(0.1)

    def wait_lines_shown(self, seconds=30):
        """The panel's lines once it is shown and laid out (the instruction lines on top)."""
        deadline = time.monotonic() + seconds
        while True:
            lines = texts_of(self.wait_panel(True))
            if lines[:2] == INSTRUCTIONS or time.monotonic() > deadline:
                return lines
            time.sleep(0.1)

    def chord(self, letter):
        """The letter pressed while the right Control key is held."""
        control = self.compositor.command("key-name Control_R down")
        key = self.compositor.command(f"key-name {letter} down")
        self.compositor.command(f"key {key} up")
        self.compositor.command(f"key {control} up")

    def reloads(self):
        return len([line for line in self.program.seen if RELOAD in line])

    def test_a_a_syntax_error_shows_the_instructions_and_the_error_on_the_red_panel(self):
        lines = self.wait_lines_shown()
        self.assertEqual(lines[:2], INSTRUCTIONS, lines)
        self.assertEqual(lines[2], "The JavaScript application failed to start 3 times in a row.", lines)
        self.assertIn("Unexpected token ';'", lines[3], lines)
        self.assertEqual(len(lines), 4, lines)
        rgb = self.settled("react_red_screen", lambda rgb: near(rgb(*CLEAR_POINT), RED))
        self.assertTrue(near(rgb(*CLEAR_POINT), RED), rgb(*CLEAR_POINT))
        # White letters at the top left: the first instruction line.
        self.assertTrue(any(min(rgb(x, y)) > 200 for x in range(0, 200) for y in range(0, 20)))

    def test_b_the_back_key_dismisses_it_and_ctrl_r_reloads_the_still_broken_bundle(self):
        self.wait_panel(True)
        self.press("Control_L")
        self.wait_panel(False)
        rgb = self.settled("react_red_screen_back", lambda rgb: not near(rgb(*CLEAR_POINT), RED))
        self.assertFalse(near(rgb(*CLEAR_POINT), RED), rgb(*CLEAR_POINT))

        before = self.reloads()
        self.chord("r")
        self.wait_lines(RELOAD, before + 1)
        lines = self.wait_lines_shown()
        self.assertEqual(lines[:2], INSTRUCTIONS, lines)
        self.assertIn("Unexpected token ';'", lines[-1], lines)
        # Shown again and again (loading, errors, each restart's loading), the panel stays one
        # back-button listener. (What the program printed meanwhile is read first.)
        while True:
            try:
                self.program.read_line(0.5)
            except TimeoutError:
                break
        self.assertEqual([line for line in self.program.seen if "Cannot add the same listener twice." in line], [])

    def test_c_ctrl_d_dismisses_it(self):
        self.wait_panel(True)
        self.chord("d")
        self.wait_panel(False)
        rgb = self.settled("react_red_screen_dismissed", lambda rgb: not near(rgb(*CLEAR_POINT), RED))
        self.assertFalse(near(rgb(*CLEAR_POINT), RED), rgb(*CLEAR_POINT))

    def test_d_ctrl_r_after_mending_the_bundle_runs_the_application(self):
        shutil.copyfile(os.path.join(FIXTURE, "mended.bundle"),
                        os.path.join(self.folder, "assets/jsbundles/index.qorvex.bundle"))
        self.chord("r")
        self.wait_report("ready")
        self.wait_panel(False)
        rgb = self.settled("react_red_screen_mended", lambda rgb: near(rgb(*CLEAR_POINT), GREEN))
        self.assertTrue(near(rgb(*CLEAR_POINT), GREEN), rgb(*CLEAR_POINT))


def texts_of(node):
    """The texts under node from top to bottom (the page source lists them in drawing order)."""
    texts = [element for element in node.iter() if element.get("text")]
    top = lambda element: int(re.match(r"\[-?\d+,(-?\d+)\]", element.get("bounds")).group(1))
    return [element.get("text") for element in sorted(texts, key=top)]


if __name__ == "__main__":
    unittest.main()
