"""A screen written the way a React application renders (tests/fixtures/program_show), in the running
program under the fixture compositor: styles merged from a base and a state, and the keys that went
away sent as null. A row of tiles in a horizontal scroll view whose content container is padded;
each tile has a right margin of 40; the focused tile is orange with a yellow border and scaled by
1.25 about its centre, and loses all of that when the focus leaves it. A banner starts half
transparent at the right end and moves to the left, opaque, when its alignSelf and opacity go. Two
tiles show the same local image, which the test writes into the copied asset folder.

The frames are checked at chosen points (JavaScript lays out on 1920 x 1080, the window is
1280 x 720): the tiles in their slots with the gaps and the padding between them, the focused
tile's growth about its slot's centre, and the removed styles gone. JavaScript hears "onLayout" of
the screen and the content container only, the two views that listen. Every promise method of every
module, awaited at once by the bundle, settles.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_show
"""

import os
import re
import struct
import unittest
import zlib

from react_program_session import SCALE, TOP, ReactProgramCase, near

ASSETS = os.path.join(TOP, "tests/fixtures/program_show/assets")
BACKDROP = (0x20, 0x20, 0x20)
TILE = (0x00, 0x00, 0xFF)
FOCUSED = (0xFF, 0x80, 0x00)
BANNER = (0x00, 0xC0, 0x00)
# Half the banner over the backdrop.
BANNER_ASIDE = (0x10, 0x70, 0x10)
IMAGE = (0x80, 0x00, 0x80)
TILES = [10, 11, 12, 13, 14]
# The design-space slots: the content's padding (60 left, 60 top) in the row at 260, each tile
# 240 square with 40 to the next.
SLOT_TOP = 80 + 80 + 100 + 60
SLOT_SIZE = 240
SLOT_STEP = 240 + 40
GROWTH = (1.25 - 1) * SLOT_SIZE / 2


def slot_left(index):
    return 60 + SLOT_STEP * index


def window(x, y):
    return int(x * SCALE), int(y * SCALE)


def solid_png(width, height, rgb):
    """The bytes of a PNG of one colour."""
    row = b"\x00" + bytes(rgb) * width
    chunks = [(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)),
              (b"IDAT", zlib.compress(row * height)), (b"IEND", b"")]
    return b"\x89PNG\r\n\x1a\n" + b"".join(
        struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data)) for kind, data in chunks)


class ReactShow(ReactProgramCase):
    """One program run; the tests go in name order."""

    assets = ASSETS

    @classmethod
    def prepare_assets(cls, assets):
        folder = os.path.join(assets, "drawable/default")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "show.png"), "wb") as image:
            image.write(solid_png(120, 120, IMAGE))

    def expect_pixels(self, rgb, name, points):
        for label, (x, y), colour in points:
            self.assertTrue(near(rgb(*window(x, y)), colour, 8), (name, label, rgb(*window(x, y)), colour))

    def frame(self, name, points):
        """The frame once every point has its colour (or the last after ten seconds), checked."""
        rgb = self.settled(name, lambda rgb: all(near(rgb(*window(x, y)), colour, 8) for _, (x, y), colour in points))
        self.expect_pixels(rgb, name, points)
        return rgb

    def test_a_the_focused_tile_grows_in_its_slot_and_the_tiles_keep_their_margins(self):
        self.wait_report("ready")
        self.wait_report("focus 10")
        middle = SLOT_TOP + SLOT_SIZE / 2
        self.frame("react_show_first_focused", [
            ("focused centre", (slot_left(0) + 120, middle), FOCUSED),
            # Grown by 30 on each side about the slot's centre, border and all inside that.
            ("grown left", (slot_left(0) - GROWTH + 15, middle), FOCUSED),
            ("grown right", (slot_left(0) + SLOT_SIZE + GROWTH - 15, middle), FOCUSED),
            ("grown top", (slot_left(0) + 120, SLOT_TOP - GROWTH + 15), FOCUSED),
            ("padding", (15, middle), BACKDROP),
            ("tile 11", (slot_left(1) + 120, middle), TILE),
            ("gap 11-12", (slot_left(1) + SLOT_SIZE + 20, middle), BACKDROP),
            ("tile 12", (slot_left(2) + 20, middle), TILE),
            ("gap 12-13", (slot_left(2) + SLOT_SIZE + 20, middle), BACKDROP),
            ("tile 13 image", (slot_left(3) + 120, middle), IMAGE),
            ("tile 13 edge", (slot_left(3) + 20, middle), TILE),
            ("tile 14 image", (slot_left(4) + 120, middle), IMAGE),
            ("below the slots", (slot_left(1) + 120, SLOT_TOP + SLOT_SIZE + 20), BACKDROP),
            ("banner at the right, half seen", (1920 - 150, 120), BANNER_ASIDE),
            ("left of the banner", (150, 120), BACKDROP),
        ])

    def test_b_styles_that_went_away_are_gone(self):
        self.wait_report("focus 10")
        after = len(self.reports())
        self.press("Right")
        self.wait_report("blur 10", after=after)
        self.wait_report("focus 11", after=after)
        middle = SLOT_TOP + SLOT_SIZE / 2
        self.frame("react_show_styles_removed", [
            ("former focus centre", (slot_left(0) + 120, middle), TILE),
            # No growth, no border left behind.
            ("former growth", (slot_left(0) - GROWTH + 15, middle), BACKDROP),
            ("former border", (slot_left(0) + 120, SLOT_TOP - 3), BACKDROP),
            ("former edge", (slot_left(0) + 3, middle), TILE),
            ("gap 12-13", (slot_left(2) + SLOT_SIZE + 20, middle), BACKDROP),
            ("focused centre", (slot_left(1) + 120, middle), FOCUSED),
            ("grown left", (slot_left(1) - GROWTH + 15, middle), FOCUSED),
            ("banner at the left", (150, 120), BANNER),
            ("right of the banner", (1920 - 150, 120), BACKDROP),
        ])

    def test_c_only_the_views_that_listen_hear_of_their_layout(self):
        self.wait_report("focus 11")
        tags = {int(match.group(1)) for match in
                (re.fullmatch(r"layout (\d+)", text) for text in self.reports()) if match}
        self.assertEqual(tags, {2, 5}, self.reports())

    def test_d_the_image_used_twice_is_decoded_once_without_an_error(self):
        self.wait_report("focus 11")
        lines = [line for line in self.program.seen if "already exists in the asset manager" in line]
        self.assertEqual(lines, [])

    def test_e_every_promise_method_settles(self):
        self.wait_report("promises settled 18")
        settled = {}
        for text in self.reports():
            match = re.fullmatch(r"promise (\w+)\.(\w+) (resolved|rejected)( marked)?", text)
            if match:
                settled[match.group(1) + "." + match.group(2)] = match.group(3)
        self.assertEqual(len(settled), 18, self.reports())
        # The answers this port gives: connectivity is always known, the initial URL is none, the
        # store is one of the two the module knows, a font family exists or not; no player has the
        # tag the queries name, and there is no deep-link bridge.
        expected = {
            "NetInfo.getCurrentConnectivity": "resolved",
            "SecureAsyncLocalStorage.setStore": "resolved",
            "FontRegistry.exists": "resolved",
            "LinkingManager.openURL": "rejected",
        }
        for method in ["getStatistics", "getPlayerInformation", "getBufferLength", "getBackgroundPlaybackAvailable",
                       "getLiveSeekableRanges"]:
            expected["VideoModule." + method] = "rejected"
        self.assertEqual({name: settled[name] for name in expected}, expected, settled)


if __name__ == "__main__":
    unittest.main()
