"""A video in a React screen of the running program: a hand-written bundle
(tests/fixtures/program_video/assets/jsbundles/index.qorvex.bundle) shows a "Video" component whose
source is a clip gst-launch-1.0 makes here (videotestsrc 320x240, 30/s, 5 s, jpegenc, qtmux
faststart) in the copied asset folder, under the fixture compositor; once ready, JavaScript plays
it through the video module to its end. The program's player is the
set-top one on GStreamer, run with "--video-sink fakesink": its surface is a platform surface, which
the program draws as a transparent hole over the video's box (the box's own sink shows the video on
its plane beneath), so a captured frame is transparent black there, edge to edge, with the backdrop
around it. With QX_FRAME_DIR set the frame is kept there, to be looked at.

A second video (4), a speck in the bottom right corner, then plays faulty sources one after the other, each once the
one before has ended (made here by tests/tools/make_video_fixture.py): an H.264/AAC clip of which
only 40 % arrived, a file:// source that is not there, random bytes, and at last a whole clip, all
in the same program run.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \\
        python3 -m unittest test_react_video
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from react_program_session import SCALE, TOP, ReactProgramCase, make_jpeg_clip, near, read_png

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_video/assets")
BACKDROP = (0x20, 0x20, 0x20)
HOLE = (0x00, 0x00, 0x00)
VIDEO = 3
FAULTS = 4
MAKE_VIDEO = os.path.join(TOP, "tests/tools/make_video_fixture.py")


class ReactVideo(ReactProgramCase):
    """One program run."""

    assets = FIXTURE_ASSETS
    arguments = ["--video-sink", "fakesink"]

    @classmethod
    def prepare_assets(cls, assets):
        folder = os.path.join(assets, "video/default")
        os.makedirs(folder)
        make_jpeg_clip(os.path.join(folder, "clip.mp4"), 150)
        subprocess.run([sys.executable, MAKE_VIDEO, "mp4", os.path.join(folder, "cut.mp4"), "--seconds", "6",
                        "--keep", "0.4"], check=True)
        subprocess.run([sys.executable, MAKE_VIDEO, "mp4", os.path.join(folder, "h264.mp4"), "--seconds", "2"],
                       check=True)
        with open(os.path.join(folder, "noise.mp4"), "wb") as noise:
            noise.write(os.urandom(200000))

    def video_rect(self):
        """The video's x, y, width and height in window pixels, from the layout JavaScript was told."""
        pattern = rf"layout {VIDEO} ([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)"
        return tuple(float(value) * SCALE for value in
                     re.fullmatch(pattern, self.wait_report_matching(pattern)[-1]).groups())

    def test_the_video_plays_to_its_end_and_its_box_is_a_hole_in_the_screen(self):
        # The stream is prepared paused and becomes ready once the pipeline has prerolled; JavaScript
        # then plays it through the video module, to its end (fakesink keeps to the clock).
        ready = self.wait_report_matching(rf"event {VIDEO} (on|top)Ready .*")
        self.assertEqual(len(ready), 1, self.reports())
        self.wait_report_matching(rf"event {VIDEO} (on|top)PlaybackComplete .*")
        events = [text.split()[2] for text in self.reports() if text.startswith(f"event {VIDEO} ")]
        prefix = ready[0].split()[2][:-len("Ready")]
        order = [events.index(prefix + name) for name in ("Preparing", "Ready", "Playing", "PlaybackComplete")]
        self.assertEqual(order, sorted(order), events)
        errors = [text for text in self.reports() if text.startswith(f"event {VIDEO} ") and "ErrorOccurred" in text]
        self.assertFalse(errors, self.reports())
        printed = "\n".join(self.program.seen)
        self.assertIn("ZAQ PLAYER: TransitionToMediaReady", printed)
        self.assertRegex(printed, r"video url: file://.*/assets/video/default/clip\.mp4")

        x, y, width, height = self.video_rect()
        self.assertEqual((x, y, width, height), (320.0, 180.0, 640.0, 360.0))
        left, top, right, bottom = int(x), int(y), int(x + width) - 1, int(y + height) - 1
        middle_x, middle_y = (left + right) // 2, (top + bottom) // 2
        inside = [(px, py) for px in (left, middle_x, right) for py in (top, middle_y, bottom)]
        outside = [(left - 1, middle_y), (right + 1, middle_y), (middle_x, top - 1), (middle_x, bottom + 1), (10, 10)]
        self.settled("react_video_hole", lambda rgb: all(near(rgb(*point), HOLE) for point in inside))
        # The hole is transparent black, edge to edge of the video's box; the backdrop is opaque.
        rgba = self.capture_rgba("react_video_hole")
        for point in inside:
            self.assertEqual(rgba(*point), HOLE + (0,), point)
        for point in outside:
            self.assertTrue(near(rgba(*point)[:3], BACKDROP) and rgba(*point)[3] == 255, (point, rgba(*point)))

    def test_each_faulty_source_reaches_javascript_as_an_error_with_its_cause(self):
        self.wait_report("fault rows done", timeout=90)
        ends = []
        for text in self.reports():
            found = re.fullmatch(rf"event {FAULTS} (?:on|top)(ErrorOccurred|PlaybackComplete) (.*)", text)
            if found:
                ends.append((found.group(1), json.loads(found.group(2))))
        self.assertEqual([name for name, _ in ends], ["ErrorOccurred"] * 3 + ["PlaybackComplete"], ends)
        cut, missing, noise = (payload for _, payload in ends[:3])
        self.assertRegex(cut["message"], r"^The stream ended at \d+\.\d{3} s, before its end at 6\.\d{3} s$")
        self.assertEqual(missing["message"], "Resource not found.")
        self.assertEqual(missing["nativePlayerErrorCode"], "gst-resource-error-quark:3")
        self.assertTrue(noise["message"], noise)
        self.assertTrue(all(payload["errorCode"] == "playbackError" for payload in (cut, missing, noise)), ends)
        self.assertIsNone(self.program.process.poll())

    def capture_rgba(self, name):
        """A captured frame as a function of (x, y) to (red, green, blue, alpha); kept as name.png."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "frame.png")
            self.compositor.command(f"capture {path}")
            width, _, channels, pixels = read_png(path)
            if os.environ.get("QX_FRAME_DIR"):
                os.makedirs(os.environ["QX_FRAME_DIR"], exist_ok=True)
                shutil.copyfile(path, os.path.join(os.environ["QX_FRAME_DIR"], name + ".png"))
        self.assertEqual(channels, 4)
        return lambda x, y: tuple(pixels[(y * width + x) * 4:(y * width + x) * 4 + 4])

if __name__ == "__main__":
    unittest.main()
