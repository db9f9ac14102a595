"""Layout animations of a React screen in the running program: a hand-written bundle
(tests/fixtures/program_layout_animation/assets/jsbundles/index.qorvex.bundle) calls
"configureNextLayoutAnimation", then inserts a white view that fades in over four seconds and later
removes it, under the fixture compositor. Frames are captured while the view fades in; with
QX_FRAME_DIR set they are kept there, to be looked at.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_layout_animation
"""

import os
import re
import time
import unittest

from react_program_session import SCALE, TOP, ReactProgramCase, near

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_layout_animation/assets")
BACKDROP = (0x20, 0x20, 0x20)
STILL = (0x00, 0x00, 0xFF)
ADDED = (0xFF, 0xFF, 0xFF)
# The fade's length in the bundle.
FADE_SECONDS = 4.0


class ReactLayoutAnimation(ReactProgramCase):
    """One program run; the tests run in name order on the same screen."""

    assets = FIXTURE_ASSETS

    def centre(self, tag, after=0):
        """The window pixel at the middle of the view, from the last frame JavaScript was told."""
        pattern = rf"layout {tag} ([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)"
        x, y, width, height = (float(value) for value in
                               re.fullmatch(pattern, self.wait_report_matching(pattern, after=after)[-1]).groups())
        return int((x + width / 2) * SCALE), int((y + height / 2) * SCALE)

    def step(self, number):
        after = len(self.reports())
        self.press("a")
        self.wait_report(f"step {number}", after=after)
        return after

    def test_a_an_inserted_view_fades_in(self):
        self.wait_report("ready")
        after = self.step(1)
        centre = self.centre(4, after)
        # The white view over the dark backdrop: each channel goes from the backdrop's to 255.
        levels = []
        started = time.monotonic()
        while time.monotonic() - started < FADE_SECONDS + 1.0:
            rgb = self.capture(f"layout_animation_fade_{len(levels):02d}")
            levels.append(rgb(*centre)[0])
            if levels[-1] >= 0xFD:
                break
        self.assertTrue(near((levels[-1],) * 3, ADDED), levels)
        self.assertLess(levels[0], 0x80, levels)
        # Visibly in between for a while, never darker than before.
        self.assertGreaterEqual(len([level for level in levels if 0x40 <= level <= 0xE0]), 3, levels)
        for earlier, later in zip(levels, levels[1:]):
            self.assertLessEqual(earlier, later + 2, levels)

    def test_b_a_removed_view_goes(self):
        self.wait_report("step 1")
        centre = self.centre(4)
        self.settled("layout_animation_inserted", lambda rgb: near(rgb(*centre), ADDED))
        after = self.step(2)
        rgb = self.settled("layout_animation_removed", lambda rgb: near(rgb(*centre), BACKDROP),
                           seconds=FADE_SECONDS + 2.0)
        self.assertTrue(near(rgb(*centre), BACKDROP), rgb(*centre))
        still = self.centre(3, after)
        self.assertTrue(near(rgb(*still), STILL), rgb(*still))


if __name__ == "__main__":
    unittest.main()
