"""Layout animations of a React screen in the running program: a hand-written bundle
(tests/fixtures/program_layout_animation/assets/jsbundles/index.qorvex.bundle) calls
"configureNextLayoutAnimation", then inserts a white view that fades in over eight seconds and later
removes it, which shrinks it in sight, under the fixture compositor. Frames are captured while the
view fades in and shrinks; with QX_FRAME_DIR set they are kept there, to be looked at.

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
FADE_SECONDS = 8.0


class ReactLayoutAnimation(ReactProgramCase):
    """One program run; the tests run in name order on the same screen."""

    assets = FIXTURE_ASSETS

    def rect(self, tag, after=0):
        """The view's x, y, width and height in window pixels, from the last layout JavaScript was told."""
        pattern = rf"layout {tag} ([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)"
        return tuple(float(value) * SCALE for value in
                     re.fullmatch(pattern, self.wait_report_matching(pattern, after=after)[-1]).groups())

    def centre(self, tag, after=0):
        """The window pixel at the middle of the view."""
        x, y, width, height = self.rect(tag, after)
        return int(x + width / 2), int(y + height / 2)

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
        # Until the fade has ended, however slowly frames are captured on a loaded machine.
        while time.monotonic() - started < FADE_SECONDS + 20.0:
            rgb = self.capture(f"layout_animation_fade_{len(levels):02d}")
            levels.append(rgb(*centre)[0])
            if levels[-1] >= 0xFD:
                break
        self.assertTrue(near((levels[-1],) * 3, ADDED), levels)
        self.assertLess(levels[0], 0x80, levels)
        # Visibly in between (at least one frame, however slowly frames are captured on a loaded
        # machine), never darker than before.
        self.assertGreaterEqual(len([level for level in levels if 0x40 <= level <= 0xE0]), 1, levels)
        for earlier, later in zip(levels, levels[1:]):
            self.assertLessEqual(earlier, later + 2, levels)

    def test_b_a_removed_view_goes(self):
        self.wait_report("step 1")
        centre = self.centre(4)
        self.settled("layout_animation_inserted", lambda rgb: near(rgb(*centre), ADDED))
        # A point near the view's top left stays covered while the view shrinks (towards its
        # origin) for most of the animation; one near its bottom right is uncovered at once.
        x, y, width, height = self.rect(4)
        inner = int(x + width * 0.25), int(y + height * 0.25)
        corner = int(x + width * 0.95), int(y + height * 0.95)
        after = self.step(2)
        # The removal is seen: the view shrinks in sight before it goes. On a loaded machine the
        # removal may start late: frames are looked at until one shows it shrinking or the view's
        # inner point is uncovered.
        started = time.monotonic()
        shrinking = None
        while shrinking is None and time.monotonic() - started < FADE_SECONDS + 20.0:
            rgb = self.capture("layout_animation_shrinking")
            if not near(rgb(*inner), ADDED):
                break
            if near(rgb(*corner), BACKDROP):
                shrinking = rgb
        self.assertIsNotNone(shrinking, "no frame showed the removed view shrinking")
        rgb = self.settled("layout_animation_removed", lambda rgb: near(rgb(*centre), BACKDROP),
                           seconds=FADE_SECONDS + 2.0)
        self.assertTrue(near(rgb(*centre), BACKDROP), rgb(*centre))
        still = self.centre(3, after)
        self.assertTrue(near(rgb(*still), STILL), rgb(*still))


if __name__ == "__main__":
    unittest.main()
