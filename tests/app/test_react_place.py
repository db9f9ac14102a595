"""Where the screen's views are drawn when one of them reaches past the window's top or left edge,
in the running program under the fixture compositor: a hand-written bundle
(tests/fixtures/program_place/assets/jsbundles/index.qorvex.bundle) shows a green backdrop that fills
the screen and a blue box at (1500, 900) design units, and, in the same first batch, a view chosen
by the test class: one at top and left -60, one moved by translateX -200, a centred column 3,000
high, or a video with a source (a clip gst-launch-1.0 makes here), with the default video sink and
with "--video-sink fakesink". Only the reaching view may be cut at the window's edge: the backdrop
fills the window from (0, 0), the box stays where its layout puts it, in captured frames and in the
automation server's page source, and they stay there once the reaching view is taken away (by the
"a" key). With QX_FRAME_DIR set the frames are kept there, to be looked at.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \\
        python3 -m unittest test_react_place
"""

import os
import re
import unittest
from xml.etree import ElementTree

from react_program_session import SCALE, TOP, ReactProgramCase, make_jpeg_clip, near

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_place/assets")
BACKDROP = (0x00, 0xFF, 0x00)
BOX = (0x00, 0x00, 0xFF)
REACHING = (0xFF, 0x00, 0x00)
ROOT, BACKDROP_TAG, BOX_TAG, REACHING_TAG = 1, 2, 3, 4
# The box's window rectangle: (1500, 900) and 60 x 60 design units at 2/3.
BOX_RECT = (1000, 600, 1040, 640)
WINDOW = (0, 0, 1280, 720)


class PlaceCase(ReactProgramCase):
    """One program run for the case the subclass names; the tests run in name order."""

    assets = FIXTURE_ASSETS
    automation = True
    case = None
    # Window points the reaching view covers, and points it must leave to the backdrop.
    covered = []
    uncovered = []

    @classmethod
    def prepare_assets(cls, assets):
        path = os.path.join(assets, "jsbundles/index.qorvex.bundle")
        with open(path, encoding="utf-8") as file:
            bundle = file.read()
        with open(path, "w", encoding="utf-8") as file:
            file.write(bundle.replace("var CASE = 'offset';", f"var CASE = '{cls.case}';"))

    def bounds(self):
        """The page source's window rectangle of each React view, by tag."""
        source = self.page_source().decode("utf-8")
        # The red screen keeps a tree of its own, with tags of its own.
        root = next(node for node in ElementTree.fromstring(source).iter() if node.get("name") == f"React:Root:{ROOT}")
        found = {}
        for node in root.iter():
            named = re.fullmatch(r"React:\w+:(\d+)", node.get("name") or "")
            numbers = re.fullmatch(r"\[([-\d.]+),([-\d.]+)\]\[([-\d.]+),([-\d.]+)\]", node.get("bounds") or "")
            if named and numbers:
                found[int(named.group(1))] = tuple(round(float(value)) for value in numbers.groups())
        return found

    def check_screen(self, name, reaching):
        box_inside = [(1002, 602), (1037, 637), (1020, 620)]
        box_outside = [(997, 620), (1043, 620), (1020, 597), (1020, 643)]
        backdrop = [(1, 360), (800, 1), (1278, 718), (1, 718), (1278, 1)] + box_outside
        covered = self.covered if reaching else []
        backdrop += self.uncovered + ([] if reaching else self.covered)

        def placed(rgb):
            return (all(near(rgb(*point), BOX) for point in box_inside)
                    and all(near(rgb(*point), BACKDROP) for point in backdrop if point not in covered)
                    and all(near(rgb(*point), REACHING) for point in covered))

        rgb = self.settled(name, placed)
        for point in box_inside:
            self.assertTrue(near(rgb(*point), BOX), (name, point, rgb(*point)))
        for point in covered:
            self.assertTrue(near(rgb(*point), REACHING), (name, point, rgb(*point)))
        for point in backdrop:
            if point not in covered:
                self.assertTrue(near(rgb(*point), BACKDROP), (name, point, rgb(*point)))
        bounds = self.bounds()
        self.assertEqual(bounds.get(ROOT), WINDOW, (name, bounds))
        self.assertEqual(bounds.get(BACKDROP_TAG), WINDOW, (name, bounds))
        self.assertEqual(bounds.get(BOX_TAG), BOX_RECT, (name, bounds))
        return bounds

    def test_a_only_the_reaching_view_is_cut_at_the_edge(self):
        self.wait_report_matching(rf"layout {REACHING_TAG} .*")
        self.ready()
        bounds = self.check_screen(f"place_{self.case}", reaching=True)
        self.check_reaching(bounds)

    def test_b_the_screen_stays_once_it_has_gone(self):
        self.wait_report_matching(rf"layout {REACHING_TAG} .*")
        after = len(self.reports())
        self.press("a")
        self.wait_report("removed", after=after)
        bounds = self.check_screen(f"place_{self.case}_removed", reaching=False)
        self.assertNotIn(REACHING_TAG, bounds)

    def ready(self):
        """Waits for what the case needs before its first frame is looked at."""

    def check_reaching(self, bounds):
        """The page source's rectangle of the reaching view."""


class NegativeOffset(PlaceCase):
    case = "offset"
    # (-60, -60) to (140, 140) design units: to (93, 93) in the window.
    covered = [(1, 1), (90, 90), (1, 90), (90, 1)]
    uncovered = [(97, 50), (50, 97), (97, 97)]

    def check_reaching(self, bounds):
        self.assertEqual(bounds.get(REACHING_TAG), (-40, -40, 93, 93), bounds)


class NegativeTranslation(PlaceCase):
    case = "translate"
    # (100, 400) to (300, 500) moved by -200: (-100, 400) to (100, 500), to (67, 333) in the window.
    covered = [(1, 270), (64, 270), (64, 330), (1, 330)]
    uncovered = [(70, 300), (150, 300), (30, 264), (30, 337)]

    def check_reaching(self, bounds):
        self.assertEqual(bounds.get(REACHING_TAG), (-67, 267, 67, 333), bounds)


class TallColumn(PlaceCase):
    case = "tall"
    # 100 x 3000 centred: (910, -960) to (1010, 2040), x 607 to 673 in the window, top to bottom.
    covered = [(610, 1), (670, 1), (610, 718), (670, 360)]
    uncovered = [(603, 1), (677, 718)]

    def check_reaching(self, bounds):
        self.assertEqual(bounds.get(REACHING_TAG), (607, -640, 673, 1360), bounds)


class FirstScreenVideo(PlaceCase):
    """The video's box is a hole (transparent black) over the backdrop."""

    case = "video"
    covered = []
    # 960 x 540 centred: (480, 270) to (1440, 810), (320, 180) to (960, 540) in the window.
    uncovered = [(310, 360), (970, 360), (640, 170), (640, 550)]

    @classmethod
    def prepare_assets(cls, assets):
        super().prepare_assets(assets)
        folder = os.path.join(assets, "video/default")
        os.makedirs(folder)
        make_jpeg_clip(os.path.join(folder, "clip.mp4"), 60)

    def ready(self):
        self.wait_report_matching(rf"event {REACHING_TAG} (on|top)Ready")

    def check_reaching(self, bounds):
        self.assertEqual(bounds.get(REACHING_TAG), (320, 180, 960, 540), bounds)


class FirstScreenVideoOnFakesink(FirstScreenVideo):
    arguments = ["--video-sink", "fakesink"]


del PlaceCase

if __name__ == "__main__":
    unittest.main()
