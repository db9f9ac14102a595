"""The video plane of the running program under real headless weston, seen from the compositor: a
hand-written bundle (tests/fixtures/program_video_plane/assets/jsbundles/index.qorvex.bundle) shows
a "Video" component off-centre at 640 x 360 window pixels, among coloured boxes and under a red
badge, whose source is a clip that tests/tools/make_timecoded_clip.py makes here (640 x 360,
30/s, 14 s, H.264 and AAC in MP4): each frame shows its running time and codes its number in a
strip of blocks. The program runs with its default video sink, so the box's missing sink gives way
to the window's video plane: a subsurface group below the program's surface, which shows through
the hole the scene cuts. Screenshots are the compositor's (weston-screenshooter), and so is the
scene graph (weston-debug) that shows where the plane's surfaces are. The steps of the bundle are
taken with the automation server's presskey. With QX_FRAME_DIR set the screenshots are kept there,
to be looked at.

A second run (tests/fixtures/program_video_replay) stops the video and gives its source again five
times, each time with the picture back in the view, then switches it to a file that is not there:
the old stream stops and the error reaches JavaScript; each stop reports its states once.

    QX_LUMO_QORVEX=<path> QX_COMPOSITOR_TOOLS=<folder> python3 -m unittest test_video_plane
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from automation_session import AutomationClient
from react_program_session import TOP, free_port, read_png, report_of
from test_weston import START_TIMEOUT, WESTON, HeadlessWeston
from fixture_compositor import LineProcess, program_env

sys.path.insert(0, os.path.join(TOP, "tests/tools"))
from make_timecoded_clip import frame_number  # noqa: E402

PROGRAM = os.environ.get("QX_LUMO_QORVEX", "lumo_qorvex")
FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_video_plane/assets")
REPLAY_ASSETS = os.path.join(TOP, "tests/fixtures/program_video_replay/assets")
REPLAYS = 5
# Long enough for a seek of the paused clip to have prerolled its frame.
SEEK_SETTLE_SECONDS = 0.5
CLIP_WIDTH, CLIP_HEIGHT, CLIP_FPS = 640, 360, 30
VIDEO = 3
# Window pixels: the bundle's layout times 2/3.
FIRST_PLACE = (100, 100, 640, 360)
SECOND_PLACE = (600, 320, 480, 270)
HEADER, PANEL, FOOTER, BADGE, CLEAR = (0x30, 0x60, 0xc0), (0xe0, 0xa0, 0x20), (0x20, 0xa0, 0x40), (0xd0, 0x20, 0x20), \
    (0, 0, 0)
STRIP_GROUND = (128, 128, 128)


def near(colour, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def plane_views(scene_graph, pid):
    """The positions ((x0, y0), (x1, y1)) of the program's mapped subsurfaces in a scene graph."""
    views = []
    for block in re.split(r"\n\s*View \d+ ", scene_graph):
        if "role wl_subsurface" in block and f"PID {pid}," in block:
            found = re.search(r"position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)", block)
            if found:
                x0, y0, x1, y1 = (int(value) for value in found.groups())
                views.append(((x0, y0), (x1, y1)))
    return views


@unittest.skipIf(WESTON is None or shutil.which("weston-screenshooter") is None,
                 "weston is not installed (scripts/install-deps installs it)")
class ProgramOnWeston(unittest.TestCase):
    """One program run under one compositor, with the bundle of the asset folder assets and a
    clip of clip_seconds."""

    assets = FIXTURE_ASSETS
    clip_seconds = 14

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="qx-video-plane-")
        cls.weston = None
        try:
            assets = os.path.join(cls.folder, "assets")
            shutil.copytree(cls.assets, assets)
            os.makedirs(os.path.join(assets, "video/default"))
            subprocess.run([sys.executable, os.path.join(TOP, "tests/tools/make_timecoded_clip.py"),
                            os.path.join(assets, "video/default/clip.mp4"), "--width", str(CLIP_WIDTH),
                            "--height", str(CLIP_HEIGHT), "--fps", str(CLIP_FPS), "--seconds",
                            str(cls.clip_seconds)], check=True)
            cls.weston = HeadlessWeston(shown=True)
            problem = cls.weston.wait_ready()
            if problem is not None:
                raise unittest.SkipTest(f"headless weston cannot start here: {problem}")
            cls.port = free_port()
            cls.program = LineProcess([PROGRAM, "--verbose", "--automation-port", str(cls.port)],
                                      env=program_env(dict(cls.weston.client_env(), LIBGL_ALWAYS_SOFTWARE="1")),
                                      merge_stderr=True, cwd=cls.folder)
            cls.program.expect("ZAQWEL: SETTING LOGGING SEVERITY", START_TIMEOUT)
        except BaseException:
            cls.tear_down()
            raise

    @classmethod
    def tear_down(cls):
        if cls.weston is not None:
            cls.weston.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.program.process.poll() is None:
                cls.program.process.kill()
                cls.program.finish()
        finally:
            cls.tear_down()

    def reports(self):
        return [text for text in (report_of(line) for line in self.program.seen) if text is not None]

    def wait_report_matching(self, pattern, timeout=60):
        """Reads until a report matches pattern whole; returns the first that does."""
        deadline = time.monotonic() + timeout
        while True:
            matching = [text for text in self.reports() if re.fullmatch(pattern, text)]
            if matching:
                return matching[0]
            self.program.read_line(max(0.0, deadline - time.monotonic()))

    def press_right(self):
        with AutomationClient("127.0.0.1", self.port, 30.0) as client:
            self.assertEqual(client.command("presskey", "76"), b'{"status":0}')

    def screenshot(self, name):
        """The compositor's output as a function of (x, y) to (r, g, b); kept as name.png in
        QX_FRAME_DIR when set."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "shot.png")
            self.weston.screenshot(path)
            width, height, channels, pixels = read_png(path)
            if os.environ.get("QX_FRAME_DIR"):
                os.makedirs(os.environ["QX_FRAME_DIR"], exist_ok=True)
                shutil.copyfile(path, os.path.join(os.environ["QX_FRAME_DIR"], name + ".png"))
        self.assertEqual((width, height), (1280, 720))
        return lambda x, y: tuple(pixels[(y * width + x) * channels:(y * width + x) * channels + 3])

    def until(self, name, check, seconds=20):
        """The first screenshot (and scene graph) for which check(rgb, scene graph) holds, or the
        last one after the given seconds."""
        deadline = time.monotonic() + seconds
        while True:
            rgb = self.screenshot(name)
            graph = self.weston.scene_graph()
            if check(rgb, graph) or time.monotonic() > deadline:
                return rgb, graph
            time.sleep(0.05)

    def assert_clip_fills(self, rgb, place):
        """The clip's strip lies along the bottom of place, edge to edge, and the clear colour is
        just outside it."""
        x, y, width, height = place
        for inside, outside in [((x + 3, y + height - 4), (x - 3, y + height - 4)),
                                ((x + width - 4, y + height - 4), (x + width + 3, y + height - 4)),
                                ((x + width // 2, y + height - 3), (x + width // 2, y + height + 3))]:
            self.assertTrue(near(rgb(*inside), STRIP_GROUND), (place, inside, rgb(*inside)))
            self.assertTrue(near(rgb(*outside), CLEAR), (place, outside, rgb(*outside)))

    def assert_interface_around(self, rgb):
        for point, colour in [((640, 30), HEADER), ((1100, 200), PANEL), ((640, 690), FOOTER), ((130, 110), BADGE)]:
            self.assertTrue(near(rgb(*point), colour), (point, rgb(*point), colour))

    def player_story(self):
        """The player's state changes and the video's events the program logged, for a failure's message."""
        lines = [line for line in self.program.seen if "ZAQ PLAYER" in line or f"event {VIDEO} " in line]
        return "the player's log:\n" + "\n".join(lines[-40:])

    def shown_frame(self, rgb, place):
        return frame_number(rgb, place, CLIP_WIDTH, CLIP_HEIGHT)


class VideoPlaneOnWeston(ProgramOnWeston):
    def test_the_video_shows_in_its_view_follows_it_seeks_and_hides(self):
        self.wait_report_matching(rf"event {VIDEO} (on|top)Playing .*")
        self.assertIn('W/CQXStrellanVideoPlayer: The video sink "westerossink" is missing: the video goes to '
                      '"waylandsink" in the program\'s window.', "\n".join(self.program.seen))

        # While it plays, the frames at 2 s and 6 s fill the view's rectangle, under the badge and
        # among the interface's boxes; the plane's surfaces lie where the view is.
        frames = []
        for second in (2, 6):
            reported = int(self.wait_report_matching(rf"mark {second} (\d+)").split()[2])
            rgb = self.screenshot(f"video_plane_{second}s")
            frame = self.shown_frame(rgb, FIRST_PLACE)
            self.assertIsNotNone(frame, f"no frame of the clip in {FIRST_PLACE} at {second} s")
            self.assertGreaterEqual(frame, (reported - 200) * CLIP_FPS // 1000)
            self.assert_clip_fills(rgb, FIRST_PLACE)
            self.assert_interface_around(rgb)
            frames.append(frame)
        self.assertGreater(frames[1], frames[0] + 2 * CLIP_FPS)
        graph = self.weston.scene_graph()
        pid = self.program.process.pid
        self.assertIn(((100, 100), (740, 460)), plane_views(graph, pid), graph)

        # A prop change moves and shrinks the view: the picture follows it.
        self.press_right()
        self.wait_report_matching(r"step 1")
        self.wait_report_matching(rf"layout {VIDEO} 900 480 720 405")
        rgb, graph = self.until("video_plane_moved",
                                lambda rgb, graph: self.shown_frame(rgb, SECOND_PLACE) is not None and
                                ((600, 320), (1080, 590)) in plane_views(graph, pid))
        self.assertIsNotNone(self.shown_frame(rgb, SECOND_PLACE))
        self.assert_clip_fills(rgb, SECOND_PLACE)
        self.assert_interface_around(rgb)
        self.assertTrue(near(rgb(400, 300), CLEAR), rgb(400, 300))
        self.assertIn(((600, 320), (1080, 590)), plane_views(graph, pid), graph)

        # Seeking to 10 s shows the frame of 10 s; the bundle pauses there. On a slow machine the
        # clip may have played past 10 s before the seek, and its frame from then stays until the
        # sought one comes: the paused frame is the one two screenshots in a row show.
        self.press_right()
        paused_at = int(self.wait_report_matching(r"mark 10 (\d+)").split()[2])
        self.assertGreaterEqual(paused_at, 10000)
        last_paused_frame = (paused_at + 500) * CLIP_FPS // 1000
        shown = []

        def paused_frame_shown(rgb, _):
            shown.append(self.shown_frame(rgb, SECOND_PLACE))
            return (len(shown) >= 2 and shown[-1] == shown[-2] and shown[-1] is not None
                    and 10 * CLIP_FPS - 3 <= shown[-1] <= last_paused_frame)

        rgb, _ = self.until("video_plane_seeked", paused_frame_shown)
        frame = self.shown_frame(rgb, SECOND_PLACE)
        self.assertIsNotNone(frame)
        self.assertGreaterEqual(frame, 10 * CLIP_FPS - 3)
        self.assertLessEqual(frame, last_paused_frame, shown[-8:])

        # A hidden view takes the plane away; shown again, the paused frame is back.
        self.press_right()
        self.wait_report_matching(r"step 3")
        # The screenshot is taken before the scene graph: wait until both show the plane gone.
        rgb, graph = self.until("video_plane_hidden",
                                lambda rgb, graph: not plane_views(graph, pid) and near(rgb(840, 450), CLEAR))
        self.assertEqual(plane_views(graph, pid), [], graph)
        self.assertTrue(near(rgb(840, 450), CLEAR), rgb(840, 450))
        self.press_right()
        self.wait_report_matching(r"step 4")
        rgb, graph = self.until("video_plane_shown_again",
                                lambda rgb, graph: self.shown_frame(rgb, SECOND_PLACE) == frame)
        self.assertEqual(self.shown_frame(rgb, SECOND_PLACE), frame, self.player_story())
        self.assertIn(((600, 320), (1080, 590)), plane_views(graph, pid), graph)

        # Seeks of the paused video while it is hidden: the compositor does not draw the plane
        # then, so the sink, which drew the first seek's frame, waits for it to be taken and drops
        # the second one's, the last frame that comes. Shown again, it shows the second seek's.
        self.press_right()
        self.wait_report_matching(r"step 5")
        self.until("video_plane_hidden_again", lambda rgb, graph: not plane_views(graph, pid))
        for step in (6, 7):
            self.press_right()
            self.wait_report_matching(rf"step {step}")
            time.sleep(SEEK_SETTLE_SECONDS)
        self.press_right()
        self.wait_report_matching(r"step 8")
        sought = 5500 * CLIP_FPS // 1000
        rgb, _ = self.until("video_plane_sought_hidden", lambda rgb, _: self.shown_frame(rgb, SECOND_PLACE) == sought)
        self.assertEqual(self.shown_frame(rgb, SECOND_PLACE), sought, self.player_story())

        events = [text.split()[2] for text in self.reports() if text.startswith(f"event {VIDEO} ")]
        self.assertFalse([name for name in events if "ErrorOccurred" in name], events)

        # SIGINT ends the program cleanly with its plane still shown.
        self.program.process.send_signal(signal.SIGINT)
        while "lumo_qorvex: exit" not in self.program.seen:
            self.program.read_line(START_TIMEOUT)
        self.assertEqual(self.program.finish(), 0)


class VideoReplayOnWeston(ProgramOnWeston):
    """The replay bundle (tests/fixtures/program_video_replay): the video is stopped and its source
    given again, five times, then switched to a file that is not there."""

    assets = REPLAY_ASSETS
    clip_seconds = 10

    def video_events(self):
        """(name without its prefix, payload) of each event of the video, in order."""
        events = []
        for text in self.reports():
            found = re.fullmatch(rf"event {VIDEO} (?:on|top)(\w+) (.*)", text)
            if found:
                events.append((found.group(1), json.loads(found.group(2))))
        return events

    def wait_events(self, check, timeout=60):
        """Reads until check(events) holds."""
        deadline = time.monotonic() + timeout
        while not check(self.video_events()):
            self.program.read_line(max(0.0, deadline - time.monotonic()))

    def assert_clip_plays_in_its_box(self, name):
        """Screenshots until two show different frames of the clip in the video's box."""
        shown = []

        def moving(rgb, _):
            shown.append(self.shown_frame(rgb, FIRST_PLACE))
            return len({frame for frame in shown if frame is not None}) >= 2

        self.until(name, moving)
        self.assertGreaterEqual(len({frame for frame in shown if frame is not None}), 2,
                                f"{name}: {shown[-8:]}\n{self.player_story()}")

    def test_a_stopped_video_plays_again_with_its_picture_and_a_switch_to_a_missing_file_stops_it(self):
        self.wait_events(lambda events: [name for name, _ in events].count("Playing") >= 1)
        self.assert_clip_plays_in_its_box("video_replay_0")
        for replay in range(1, REPLAYS + 1):
            self.press_right()
            self.wait_report_matching(rf"step {2 * replay - 1} stop")
            # The picture goes with the stream.
            rgb, _ = self.until(f"video_replay_{replay}_stopped",
                                lambda rgb, _: self.shown_frame(rgb, FIRST_PLACE) is None)
            self.assertIsNone(self.shown_frame(rgb, FIRST_PLACE), self.player_story())
            self.press_right()
            self.wait_report_matching(rf"step {2 * replay} replay")
            self.wait_events(lambda events: [name for name, _ in events].count("Playing") >= replay + 1)
            self.assert_clip_plays_in_its_box(f"video_replay_{replay}")

        # A source that cannot be found stops the one that plays and says why.
        self.press_right()
        self.wait_report_matching(rf"step {2 * REPLAYS + 1} missing")
        self.wait_events(lambda events: any(name == "ErrorOccurred" for name, _ in events))
        self.until("video_replay_missing", lambda rgb, _: self.shown_frame(rgb, FIRST_PLACE) is None)
        # The old stream does not go on: a second later the box still shows none of it.
        time.sleep(1)
        self.assertIsNone(self.shown_frame(self.screenshot("video_replay_missing_later"), FIRST_PLACE),
                          self.player_story())
        events = self.video_events()
        errors = [payload for name, payload in events if name == "ErrorOccurred"]
        self.assertEqual(errors, [{"errorCode": "playbackError", "nativePlayerErrorCode": "",
                                   "message": "Could not locate local mp4 file."}], events)

        # Each stop, and the switch, reports the pause and the unload once each, and the stream's end.
        stopping = [{"playbackState": "paused", "mediaState": "ready"},
                    {"playbackState": "paused", "mediaState": "unloaded"}]
        names = [name for name, _ in events]
        starts = [index for index, name in enumerate(names) if name == "Playing"]
        self.assertEqual(len(starts), REPLAYS + 1, names)
        for start, end in zip(starts, starts[1:] + [len(events)]):
            after = events[start + 1:end]
            states = [payload for name, payload in after if name == "StateChanged"]
            preparing = [state["mediaState"] for state in states].index("preparing") if end < len(events) else None
            self.assertEqual(states[:preparing], stopping, after)
            self.assertEqual([name for name, _ in after].count("Finalized"), 1, after)
        self.assertEqual(names[-1], "ErrorOccurred", names[-6:])
        self.assertEqual(names.count("Ready"), REPLAYS + 1, names)


if __name__ == "__main__":
    unittest.main()
