"""A TV screen written in JavaScript, in the running program under the fixture compositor: the
program's default application, the hand-written bundle of the repository's asset folder
(assets/jsbundles/index.qorvex.bundle, the one scripts/run shows), run on a copy of that folder. It
shows a title over a horizontal scroll view of eight focusable tiles, each an image with a caption.
The images are drawable/default/tile<n>.png of the asset folder, one colour each (made with
ImageMagick: convert -size 280x280 xc:<colour> -strip); the eighth is taken out of the copy and
served by tests/tools/static_file_peer.py on 127.0.0.1, whose address the test writes into the
copied bundle.

Right and Left move the focus; the focused tile grows and takes a border, the title says its
caption and the row scrolls to keep the tile in view; the back key (the left Control key on this
port) sends the focus to the first tile. A frame is captured after each key and checked at chosen
points against the layout yoga gives for the same tree (tests/tools/flexbox/run-oracle.sh), drawn at
2/3 (JavaScript lays out on 1920 x 1080, the window is 1280 x 720). A view's "borderWidth" takes no
room in the layout, and its border is stroked over the edge of the view's box, half of it outside:
the checks expect it there.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_tv_screen
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

from react_program_session import FONT, SCALE, TOP, ReactProgramCase, near

ASSETS = os.path.join(TOP, "assets")
ORACLE = os.path.join(TOP, "tests/tools/flexbox/run-oracle.sh")
PEER = os.path.join(TOP, "tests/tools/static_file_peer.py")
BACK = "Control_L"

# The bundle's colours, captions and tags, and the colours of its images.
BACKDROP = (0x20, 0x20, 0x20)
TILE = (0x40, 0x40, 0x60)
BORDER = (0xFF, 0xD0, 0x00)
CAPTIONS = ["Crimson", "Orange", "Gold", "Lime", "Teal", "Azure", "Violet", "White"]
IMAGES = [(0xDC, 0x14, 0x3C), (0xFF, 0x8C, 0x00), (0xE0, 0xB0, 0x00), (0x32, 0xCD, 0x32),
          (0x00, 0x80, 0x80), (0x00, 0x7F, 0xFF), (0x8A, 0x2B, 0xE2), (0xF0, 0xF0, 0xF0)]
TILES = [21 + 10 * index for index in range(8)]
TITLE = 4
# The tiles' (width, height, border width) idle and focused.
IDLE_TILE = (360, 520, 0)
FOCUSED_TILE = (400, 580, 12)
FOCUSED_BORDER = FOCUSED_TILE[2]
DESIGN_WIDTH, DESIGN_HEIGHT = 1920, 1080
# How far from an edge (design units, 4 window pixels) a point is looked at.
EDGE = 6


class ReactTvScreen(ReactProgramCase):
    """One program run; the keys of each test start where the last test left the focus."""

    assets = ASSETS
    automation = True

    @classmethod
    def setUpClass(cls):
        cls.served = tempfile.mkdtemp(prefix="qx-tv-screen-peer-")
        cls.peer = subprocess.Popen([sys.executable, PEER, cls.served], stdout=subprocess.PIPE, text=True)
        try:
            cls.peer_port = int(cls.peer.stdout.readline())
            super().setUpClass()
        except BaseException:
            cls.stop_peer()
            raise

    @classmethod
    def stop_peer(cls):
        cls.peer.kill()
        cls.peer.wait()
        cls.peer.stdout.close()
        shutil.rmtree(cls.served, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.stop_peer()

    @classmethod
    def prepare_assets(cls, assets):
        # The build installs the font there; a copy of a folder that was never built has none.
        shutil.copyfile(FONT, os.path.join(assets, "qx_Arial-Regular.ttf"))
        # Moved, not copied: the tile can show it only through the server.
        last = f"tile{len(IMAGES)}.png"
        shutil.move(os.path.join(assets, "drawable/default", last), os.path.join(cls.served, last))
        bundle = os.path.join(assets, "jsbundles/index.qorvex.bundle")
        with open(bundle, encoding="utf-8") as source:
            text = source.read()
        local = f"'res://drawable/default/{last}'"
        assert text.count(local) == 1, "the bundle names its last image once"
        with open(bundle, "w", encoding="utf-8") as target:
            target.write(text.replace(local, f"'http://127.0.0.1:{cls.peer_port}/{last}'"))

    # ---- The layout yoga gives ----

    @classmethod
    def oracle_layouts(cls):
        """For each focused tile (by index), the design-space boxes (x, y, width, height) of every
        tile and image, and the title box, as yoga lays out the bundle's tree: {"tiles": [...],
        "images": [...], "title": box}. None when node is missing."""
        trees = [oracle_tree(focused) for focused in range(len(TILES))]
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "trees.json")
            output = os.path.join(folder, "layouts.json")
            with open(source, "w", encoding="utf-8") as file:
                json.dump(trees, file)
            ran = subprocess.run(["sh", ORACLE, "--trees", source, output])
            if ran.returncode == 77:
                return None
            assert ran.returncode == 0, "the yoga oracle failed"
            with open(output, encoding="utf-8") as file:
                results = json.load(file)
        return [absolute_boxes(result["tree"]["root"], result["expected"]) for result in results]

    # ---- Reading the program ----

    def drain(self):
        """Reads the lines the program has printed so far."""
        try:
            while True:
                self.program.read_line(0.05)
        except TimeoutError:
            pass

    def scroll_offset(self):
        offsets = [float(text.split()[1]) for text in self.reports() if re.fullmatch(r"scroll [-\d.e]+", text)]
        return offsets[-1] if offsets else 0.0

    def title(self):
        source = self.page_source().decode("utf-8")
        found = [node.get("text") for node in ElementTree.fromstring(source).iter()
                 if node.get("name") == f"React:RCTText:{TITLE}"]
        return found[0] if found else None

    def step(self, key, focused, name):
        """Presses key (None: no key) and checks the still frame after it: tile focused has the
        focus."""
        after = len(self.reports())
        if key is not None:
            self.press(key)
        if key is not None and focused != self.focused:
            reports = self.wait_report(f"focus {TILES[focused]}", after=after)
            self.assertEqual(reports[after:].count(f"blur {TILES[self.focused]}"), 1, (name, reports[after:]))
        self.compositor.command("wait-idle 400 30000")
        self.drain()
        if key is not None and focused == self.focused:
            self.assertEqual([text for text in self.reports()[after:] if text.startswith(("focus", "blur"))], [], name)
        type(self).focused = focused
        self.check_frame(self.capture(name), focused, self.scroll_offset(), name)
        self.assertEqual(self.title(), CAPTIONS[focused], name)

    def check_frame(self, rgb, focused, offset, name):
        layout = self.layouts[focused]

        def at(x, y):
            """The window pixel of the design point (x, y)."""
            return rgb(int(x * SCALE), int(y * SCALE))

        def expect(point, colour, what):
            got = at(*point)
            self.assertTrue(near(got, colour, 6), (name, what, point, got, colour))

        # The row keeps the focused tile in view.
        x, y, width, height = layout["tiles"][focused]
        self.assertGreaterEqual(x - offset, 0, (name, "focused tile left of the row"))
        self.assertLessEqual(x + width - offset, DESIGN_WIDTH, (name, "focused tile right of the row"))
        checked = []
        for index, (x, y, width, height) in enumerate(layout["tiles"]):
            x -= offset
            # The border is stroked over the box's edge, half of it outside.
            half = FOCUSED_BORDER / 2 if index == focused else 0
            if x - half < EDGE or x + width + half > DESIGN_WIDTH - EDGE:
                continue
            checked.append(index)
            middle = y + height / 2
            if index == focused:
                expect((x, middle), BORDER, f"left border of tile {index}")
                expect((x + width, middle), BORDER, f"right border of tile {index}")
                expect((x + width / 2, y), BORDER, f"top border of tile {index}")
                expect((x + width / 2, y + height), BORDER, f"bottom border of tile {index}")
            expect((x + half + EDGE, middle), TILE, f"inside the left edge of tile {index}")
            expect((x + width - half - EDGE, y + height - half - EDGE), TILE, f"bottom right of tile {index}")
            expect((x - half - EDGE, middle), BACKDROP, f"left of tile {index}")
            expect((x + width + half + EDGE, middle), BACKDROP, f"right of tile {index}")
            expect((x + width / 2, y - half - EDGE), BACKDROP, f"above tile {index}")
            expect((x + width / 2, y + height + half + EDGE), BACKDROP, f"below tile {index}")
            ix, iy, iwidth, iheight = layout["images"][index]
            ix -= offset
            expect((ix + iwidth / 2, iy + iheight / 2), IMAGES[index], f"image of tile {index}")
            expect((ix + EDGE, iy + EDGE), IMAGES[index], f"image top left of tile {index}")
            expect((ix - EDGE, iy + iheight / 2), TILE, f"left of image {index}")
            expect((ix + iwidth / 2, iy - EDGE), TILE, f"above image {index}")
            expect((ix + iwidth / 2, iy + iheight + EDGE), TILE, f"below image {index}")
        # Four tiles fit the row whole; the focused one is among those looked at.
        self.assertGreaterEqual(len(checked), 4, (name, checked))
        self.assertIn(focused, checked, name)
        # The title is drawn inside its box: light ink on the backdrop there, none above it.
        tx, ty, twidth, theight = layout["title"]
        ink = [at(px, py) for px in range(int(tx), int(tx + twidth / 2), 6) for py in range(int(ty), int(ty + theight), 6)]
        self.assertTrue(any(min(colour) > 200 for colour in ink), (name, "no title ink"))
        self.assertTrue(near(at(tx + twidth / 2, ty - EDGE), BACKDROP), (name, "above the title"))

    # ---- The keys ----

    layouts = None
    focused = 0

    def setUp(self):
        if type(self).layouts is None:
            layouts = self.oracle_layouts()
            if layouts is None:
                self.skipTest("node (or npm) is not installed: the yoga layout cannot be computed")
            type(self).layouts = layouts
        self.wait_report("ready")

    def test_a_the_first_tile_takes_the_focus_at_the_start(self):
        self.wait_report(f"focus {TILES[0]}")
        self.step(None, 0, "tv_start")

    def test_b_right_moves_the_focus_along_the_row_which_scrolls_to_keep_it_in_view(self):
        for index in range(1, len(TILES)):
            self.step("Right", index, f"tv_right_{index}")
        # The row scrolled to show the last tile, the one served over HTTP.
        self.assertGreater(self.scroll_offset(), 0)
        # Past the last tile the focus stays.
        self.step("Right", len(TILES) - 1, "tv_right_past_the_end")

    def test_c_left_moves_the_focus_back(self):
        for index in (6, 5):
            self.step("Left", index, f"tv_left_{index}")

    def test_d_the_back_key_sends_the_focus_to_the_first_tile(self):
        after = len(self.reports())
        self.step(BACK, 0, "tv_back")
        self.assertIn("back", self.reports()[after:])
        self.assertEqual(self.scroll_offset(), 0)
        # Back again, with the focus already there: nothing moves.
        self.step(BACK, 0, "tv_back_again")


def oracle_tree(focused):
    """The bundle's screen in the oracle's tree format, with the tile focused grown."""
    def slot(index):
        tile = FOCUSED_TILE if index == focused else IDLE_TILE
        return {"style": {"width": 440, "height": 640, "flexShrink": 0, "alignItems": "center",
                          "justifyContent": "center"},
                # "borderWidth" draws a border and leaves the layout alone.
                "children": [{"style": {"width": tile[0], "height": tile[1], "alignItems": "center",
                                        "padding": {"top": 30}},
                              "children": [{"style": {"width": 280, "height": 280}},
                                           {"style": {"width": 300, "height": 80, "margin": {"top": 30},
                                                      "alignItems": "center", "justifyContent": "center"}}]}]}
    screen = {"style": {"flex": 1, "padding": {"top": 60}},
              "children": [{"style": {"height": 140, "margin": {"left": 80, "right": 80}, "justifyContent": "center"}},
                           {"style": {"height": 640, "margin": {"top": 40}},
                            "children": [{"style": {"flexDirection": "row"},
                                          "children": [slot(index) for index in range(len(TILES))]}]}]}
    return {"name": f"tv screen, tile {focused} focused", "width": DESIGN_WIDTH, "height": DESIGN_HEIGHT,
            "direction": "ltr", "root": {"style": {}, "children": [screen]}}


def absolute_boxes(root, rows):
    """The boxes of the tree's tiles, images and title in design space (from the root's corner),
    from the oracle's rows (depth first, each relative to its parent)."""
    boxes = []

    def visit(node, parent_x, parent_y):
        left, top, width, height = rows[len(boxes)]
        box = (parent_x + left, parent_y + top, width, height)
        boxes.append(box)
        for child in node.get("children", []):
            visit(child, box[0], box[1])

    visit(root, 0, 0)
    # Depth first: root, screen, title, row, content, then per slot: slot, tile, image, caption.
    slots = boxes[5:]
    return {"title": boxes[2], "tiles": slots[1::4], "images": slots[2::4]}


if __name__ == "__main__":
    unittest.main()
