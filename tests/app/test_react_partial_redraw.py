"""Frames redrawn only where they changed, in the running program under the fixture compositor:
the TV screen's bundle (see test_react_tv_screen) is driven through the same keys twice, once
redrawing in part and once with --full-redraw, and every still frame must be the same pixel for
pixel. The keys move the focus (the tile grows, takes its border and a new caption colour), scroll
the row, change the title's text and bring in the tile whose image loads from a peer on 127.0.0.1.

Mesa's software EGL here tells neither a buffer age nor a preserved back buffer, though it keeps
the last frame in the back buffer: the partial run says so with --assume-preserved-buffer, and the
program logs how it redraws.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_partial_redraw
"""

import os
import shutil
import tempfile
import unittest

# The screen's module first: it puts the compositor's tools on the path. Imported as a module, so
# that its own test class is not run again here.
import test_react_tv_screen as tv_screen
from fixture_compositor import read_png  # noqa: E402

KEYS = ["Right", "Right", "Right", "Left", "Right", "Right", "Right", "Right", "Right", tv_screen.BACK, "Right"]


class ReactPartialRedraw(tv_screen.ReactTvScreen):
    arguments = ["--assume-preserved-buffer"]

    # The screen's own checks belong to its own test, which needs no second run.
    test_a_the_first_tile_takes_the_focus_at_the_start = None
    test_b_right_moves_the_focus_along_the_row_which_scrolls_to_keep_it_in_view = None
    test_c_left_moves_the_focus_back = None
    test_d_the_back_key_sends_the_focus_to_the_first_tile = None

    def setUp(self):
        self.wait_report("ready")

    def frames(self, run):
        """The still frame at the start and after each key, as raw RGBA bytes (kept in QX_FRAME_DIR
        as partial_redraw_<run>_<step>.png, to be looked at)."""
        frames = []
        for key in [None] + KEYS:
            if key is not None:
                self.press(key)
            # Long enough for a picture that starts loading as its tile scrolls in to arrive even
            # on a busy machine: both runs must capture the same still screen.
            self.compositor.command("wait-idle 1000 30000")
            self.program.drain()
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "frame.png")
                self.compositor.command(f"capture {path}")
                frames.append(read_png(path)[3])
                if os.environ.get("QX_FRAME_DIR"):
                    os.makedirs(os.environ["QX_FRAME_DIR"], exist_ok=True)
                    shutil.copyfile(path, os.path.join(os.environ["QX_FRAME_DIR"],
                                                       f"partial_redraw_{run}_{len(frames) - 1}.png"))
        return frames

    def test_each_partly_redrawn_frame_equals_the_whole_one(self):
        self.assertTrue(any("preserved back buffer: assumed" in line for line in self.program.seen)
                        or any("buffer age: yes" in line for line in self.program.seen),
                        "the partial run redraws in part")
        partial = self.frames("partial")
        self.assertEqual(self.stop_program(self.program), 0)
        type(self).program = self.start_program_with(["--full-redraw"])
        self.wait_report("ready")
        whole = self.frames("whole")
        for step, (a, b) in enumerate(zip(partial, whole)):
            if a == b:
                continue
            first = next(i for i in range(len(a)) if a[i] != b[i]) // 4
            self.fail(f"frame {step} ({(['start'] + KEYS)[step]}): first difference at "
                      f"({first % 1280}, {first // 1280})")

    @classmethod
    def start_program_with(cls, arguments):
        cls.arguments = arguments
        return cls.start_program()


if __name__ == "__main__":
    unittest.main()
