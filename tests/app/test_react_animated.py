"""Native animation in the running program: a hand-written bundle
(tests/fixtures/program_animated/assets/jsbundles/index.qorvex.bundle) describes its animations once
as animated node graphs, and the engine runs them under the fixture compositor: a spring on a
square's opacity and a "frames" animation on another square's translateX, with no JavaScript call
while they run; a scroll view's "onScroll" that fades a header out through a clamped interpolation;
and after a reload the new bundle's graphs run alone (the old looping animation is gone). Frames are
captured while the animations run; with QX_FRAME_DIR set they are kept there, to be looked at.
(The values at each step of a fixed-step clock are checked in-process, by AnimatedScreen.)

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_animated
"""

import math
import os
import re
import time
import unittest

from react_program_session import SCALE, TOP, CommandError, ReactProgramCase

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_animated/assets")
# Window pixels of the bundle's views (logical units × 2/3).
SPRUNG_CENTRE = (120, 120)
MOVED_ROW = 280
LOOPED_ROW = 440
REST_LEFT = 40
HEADER_CENTRE = (900, 80)
# The "frames" animation: 181 frames of 1/60 s moving the square 1200 units.
FRAMES = 180
FRAME_SECONDS = 1.0 / 60.0
FRAME_PIXELS = 1200 / FRAMES * SCALE
# The longest step a spring takes, however long the frame.
LONGEST_SPRING_STEP = 0.064


def spring(t):
    """The bundle's critically damped spring (stiffness 4, damping 4, mass 1) from 0 to 1."""
    return 1.0 - (1.0 + 2.0 * t) * math.exp(-2.0 * t)


def left_edge(rgb, row):
    """The first lit pixel of a row, or None."""
    return next((x for x in range(1280) if rgb(x, row)[0] > 128), None)


class ReactAnimated(ReactProgramCase):
    """One program run; the tests run in name order on the same screen."""

    assets = FIXTURE_ASSETS

    def step(self, number):
        after = len(self.reports())
        self.press("a")
        self.wait_report(f"step {number}", after=after)
        return after

    def chord(self, letter):
        """The letter pressed while the right Control key is held."""
        control = self.compositor.command("key-name Control_R down")
        key = self.compositor.command(f"key-name {letter} down")
        self.compositor.command(f"key {key} up")
        self.compositor.command(f"key {control} up")

    def run_spring_and_frames(self, name):
        """Starts the first step's animations and captures frames until both have ended; returns the
        frames' (opacity level, left edge) pairs and the reports from the step on."""
        after = self.step(1)
        seen = []
        started = time.monotonic()
        while time.monotonic() - started < 20.0:
            rgb = self.capture(f"{name}_{len(seen):02d}")
            seen.append((rgb(*SPRUNG_CENTRE)[0], left_edge(rgb, MOVED_ROW)))
            if any(text.startswith("ended ") for text in self.reports()[after:]):
                break
        # The end report can reach the test before the frame that shows the spring at rest.
        rgb = self.settled(f"{name}_end", lambda rgb: rgb(*SPRUNG_CENTRE)[0] == 0xFF)
        seen.append((rgb(*SPRUNG_CENTRE)[0], left_edge(rgb, MOVED_ROW)))
        return seen, self.wait_report_matching(r"ended \d+", after=after)

    def check_spring_and_frames(self, seen, ended):
        final_left = REST_LEFT + FRAMES * FRAME_PIXELS
        self.assertEqual(seen[-1][0], 255, seen)
        self.assertLessEqual(abs(seen[-1][1] - final_left), 1, seen)
        # JavaScript heard nothing while they ran (their end callbacks aside).
        self.assertEqual(ended, ["ended 0"])
        # Both only move forward, and some frame shows each of them on the way.
        for earlier, later in zip(seen, seen[1:]):
            self.assertLessEqual(earlier[0], later[0] + 1, seen)
            self.assertLessEqual(earlier[1], later[1] + 1, seen)
        self.assertTrue(any(8 <= level <= 247 for level, _ in seen), seen)
        self.assertTrue(any(REST_LEFT + 2 < left < final_left - 2 for _, left in seen), seen)
        # The square's place tells how far the "frames" animation has got; the spring, started in the
        # same pass with steps no longer than that pass's, cannot be further along than that.
        for level, left in seen:
            frame = round((left - REST_LEFT) / FRAME_PIXELS)
            if frame >= FRAMES:
                continue
            latest = (frame + 0.5) * FRAME_SECONDS + LONGEST_SPRING_STEP
            self.assertLessEqual(level, 255 * spring(latest) + 1, (level, left, seen))

    def main_thread_wakeups(self, seconds):
        """How often the program's main thread, which runs the frame loop, woke over that many
        seconds."""
        pid = self.program.process.pid

        def count():
            with open(f"/proc/{pid}/task/{pid}/status") as status:
                return next(int(line.split()[1]) for line in status if line.startswith("voluntary_ctxt_switches:"))

        before = count()
        time.sleep(seconds)
        return count() - before

    def test_0_a_still_screen_lets_the_loop_sleep(self):
        """Graphs and an event binding are in place, but nothing runs: the animated nodes manager
        is off the engine clock, which would otherwise wake the loop about 60 times a second."""
        self.wait_report("ready")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                self.compositor.command(f"wait-frames {self.frame_count() + 1} 500")
            except CommandError:
                break
        self.assertLess(self.main_thread_wakeups(1.5), 15)

    def test_a_a_spring_and_frames_run_in_the_engine(self):
        self.wait_report("ready")
        rgb = self.settled("animated_ready", lambda rgb: left_edge(rgb, MOVED_ROW) == REST_LEFT)
        self.assertEqual(rgb(*SPRUNG_CENTRE)[0], 0)
        seen, ended = self.run_spring_and_frames("animated_spring")
        self.check_spring_and_frames(seen, ended)

    def test_b_scrolling_fades_the_header_out(self):
        self.wait_report("ready")
        rgb = self.settled("animated_header", lambda rgb: rgb(*HEADER_CENTRE)[0] == 255)
        self.assertEqual(rgb(*HEADER_CENTRE)[0], 255)
        offset = 0.0
        for press in range(8):
            after = len(self.reports())
            self.press("Down")
            self.compositor.command("wait-idle 400 30000")
            # Every line the program printed until the scroll settled: the last report is its offset.
            try:
                while True:
                    self.program.read_line(0.5)
            except TimeoutError:
                pass
            reported = [text for text in self.reports()[after:] if re.fullmatch(r"scroll [\d.]+", text)]
            if not reported:
                continue
            offset = float(reported[-1].split()[1])
            # The header's opacity follows the offset's first 300 units, whatever JavaScript does.
            expected = 255 * min(1.0, max(0.0, 1.0 - offset / 300.0))
            rgb = self.settled(f"animated_header_{press}", lambda rgb: abs(rgb(*HEADER_CENTRE)[0] - expected) <= 1)
            self.assertLessEqual(abs(rgb(*HEADER_CENTRE)[0] - expected), 1, (reported, rgb(*HEADER_CENTRE)))
            if offset >= 300:
                break
        self.assertGreaterEqual(offset, 300)
        self.assertEqual(self.capture("animated_header_gone")(*HEADER_CENTRE)[0], 0)

    def test_c_after_a_reload_the_new_graphs_run_alone(self):
        self.wait_report("step 1")
        self.step(2)
        # The loop moves its square.
        started = time.monotonic()
        lefts = set()
        while len(lefts) < 3 and time.monotonic() - started < 10.0:
            lefts.add(left_edge(self.capture("animated_loop"), LOOPED_ROW))
        self.assertGreaterEqual(len(lefts), 3, lefts)

        before = len([text for text in self.reports() if text == "ready"])
        self.chord("r")
        deadline = time.monotonic() + 30
        while len([text for text in self.reports() if text == "ready"]) <= before:
            self.program.read_line(max(0.0, deadline - time.monotonic()))
        rgb = self.settled("animated_reloaded", lambda rgb: left_edge(rgb, MOVED_ROW) == REST_LEFT)
        # The old bundle's loop no longer moves the new bundle's square of the same tag.
        for frame in range(5):
            rgb = self.capture(f"animated_reloaded_{frame}")
            self.assertEqual(left_edge(rgb, LOOPED_ROW), REST_LEFT)
            self.assertEqual(rgb(*SPRUNG_CENTRE)[0], 0)
            time.sleep(0.1)
        after = len(self.reports())
        seen, ended = self.run_spring_and_frames("animated_spring_again")
        self.check_spring_and_frames(seen, ended)
        self.assertEqual(left_edge(self.capture(), LOOPED_ROW), REST_LEFT)
        self.assertFalse(any(re.fullmatch(r"loop \w+", text) for text in self.reports()[after:]))


if __name__ == "__main__":
    unittest.main()
