"""The frames that follow a key on a React screen in the running program: a hand-written bundle
(tests/fixtures/program_keyframe/assets/jsbundles/index.qorvex.bundle) restyles the tile that gains
or loses the focus, at once for some tiles and after 100 ms of busy script for others. The fixture
compositor notes each presented frame's time after the key and its colour at the tile (its "probe"
command): a restyle shows in the first frame after the key, and a slow script does not hold the
focus step's frame back for its answer.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \\
        python3 -m unittest test_react_key_frames
"""

import os
import time
import unittest

from react_program_session import TOP, ReactProgramCase

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_keyframe/assets")
IDLE = "0000ff"
FOCUSED = "ff8000"
# Window pixels (the bundle's units at 2/3) of the upper row's tile 4 and the lower row's tile 10.
TILE_4 = (480, 226)
TILE_10 = (800, 493)


def near(text, expected):
    return all(abs(int(text[i:i + 2], 16) - int(expected[i:i + 2], 16)) <= 2 for i in (0, 2, 4))


class KeyFrames:
    def setUp(self):
        # The first key gives the screen its focus, on tile 3.
        self.wait_report("ready")
        if "focus 3" not in self.reports():
            self.press("Left")
            self.wait_report("focus 3")
            self.compositor.command("wait-idle 300 10000")

    def frames_after(self, key, point, report):
        """Presses key and returns the colours at point of the frames presented from the press
        until the bundle reported `report` and the screen settled."""
        self.compositor.command(f"probe {point[0]} {point[1]}")
        after = len(self.reports())
        evdev = self.compositor.command(f"key-name {key} down")
        self.wait_report(report, after=after)
        self.compositor.command("wait-idle 300 10000")
        colours = [note.split(":")[1] for note in self.compositor.command("probed").split()]
        self.compositor.command(f"key {evdev} up")
        self.compositor.command("wait-idle 300 10000")
        return colours


class KeyRestyleFrames(KeyFrames, ReactProgramCase):
    """A wait long enough for any machine's script, so that the first frame is the restyled one."""

    assets = FIXTURE_ASSETS
    arguments = ["--input-frame-wait", "2000"]

    def test_a_restyle_shows_in_the_first_frame_after_each_key(self):
        for key, report, colour in [("Right", "focus 4", FOCUSED), ("Left", "blur 4", IDLE),
                                    ("Right", "focus 4", FOCUSED)]:
            colours = self.frames_after(key, TILE_4, report)
            self.assertTrue(colours, key)
            self.assertTrue(near(colours[0], colour), (key, colours))


class SlowScriptKeyFrames(KeyFrames, ReactProgramCase):
    """The default wait, a few milliseconds, against a focus handler busy for 100 ms."""

    assets = FIXTURE_ASSETS

    def test_a_slow_script_does_not_hold_the_focus_frame_back(self):
        self.frames_after("Down", TILE_10, "focus 8")
        self.frames_after("Right", TILE_10, "focus 9")
        colours = self.frames_after("Right", TILE_10, "focus 10")
        # The focus step's frame came before the answer; the restyle follows in a later frame.
        self.assertGreaterEqual(len(colours), 2, colours)
        self.assertTrue(near(colours[0], IDLE), colours)
        self.assertTrue(near(colours[-1], FOCUSED), colours)


if __name__ == "__main__":
    unittest.main()
