"""Deep trees of views in the running program, under the fixture compositor: a hand-written bundle
(tests/fixtures/program_deep/assets/jsbundles/index.qorvex.bundle) mounts chains of views as a
renderer does, bottom up and in one batch. The deepest tree the program accepts lays out (each link
indents the next by one unit), draws, takes the focus and shows in the automation server's page
source; chains of 20,000 and 100,000 views are refused where they pass the limit, with the reason
in the log and on the red screen, and the program goes on answering keys and drawing frames, and
ends cleanly.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_deep_tree
"""

import os
import shutil
import unittest
from xml.etree import ElementTree

from react_program_session import FONT, SCALE, TOP, ReactProgramCase, near

ASSETS = os.path.join(TOP, "tests/fixtures/program_deep/assets")
# The bundle's limit, the root view counted, and its first tag.
DEEPEST_LEVELS = 1000
FIRST = 10
BACKDROP = (0x20, 0x20, 0x20)
LEAF = (0x00, 0xC0, 0x00)
RED = (0xD8, 0x22, 0x5E)
REFUSAL = f"would nest views deeper than {DEEPEST_LEVELS} levels"
# Mounting 100,000 views takes a while in the sanitizer build.
MOUNT_SECONDS = 600


def window(x, y):
    return int(x * SCALE), int(y * SCALE)


def has_text(rgb):
    """Whether the red screen's top left holds the light pixels of its lines of text."""
    return any(min(rgb(x, y)) > 0xC0 for y in range(2, 60) for x in range(0, 400, 2))


class ReactDeepTree(ReactProgramCase):
    """One program run; the tests go in name order, each mounting the next chain."""

    assets = ASSETS
    automation = True

    @classmethod
    def prepare_assets(cls, assets):
        # The red screen's font.
        shutil.copyfile(FONT, os.path.join(assets, "qx_Arial-Regular.ttf"))

    def refusals(self):
        return [line for line in self.program.seen if REFUSAL in line]

    def mount_refused(self, views, name):
        """Mounts the next chain of views: refused where it passes the limit, said on the red
        screen, which the back key dismisses."""
        before = len(self.refusals())
        self.press("a")
        self.wait_report(f"mounted {views}", timeout=MOUNT_SECONDS)
        refused = self.refusals()[before:]
        # One refusal at each attach past the limit: the chain stays in pieces of the limit's depth.
        self.assertGreaterEqual(len(refused), views // DEEPEST_LEVELS, refused[:3])
        self.assertIn("SetChildren: child tag", refused[0])
        red = self.settled(name, lambda rgb: near(rgb(1000, 600), RED) and has_text(rgb))
        self.assertTrue(near(red(1000, 600), RED), red(1000, 600))
        # The reason is there for a person to read, not only in the page source.
        self.assertTrue(has_text(red), name)
        shown = [node.get("text") for node in ElementTree.fromstring(self.page_source()).iter()
                 if REFUSAL in (node.get("text") or "")]
        self.assertEqual(len(shown), 1, shown)
        # Still answering: the back key takes the red screen away, and the deepest tree shows again.
        self.press("Control_L")
        self.expect_deepest_tree(name + "_dismissed")
        self.assertIsNone(self.program.process.poll())

    def expect_deepest_tree(self, name):
        """A frame of the deepest tree: its leaf stands one unit right per link above it."""
        links = DEEPEST_LEVELS - 2
        points = [("leaf", window(links + 100, 100), LEAF), ("left of the leaf", window(links - 40, 100), BACKDROP),
                  ("below the leaf", window(links + 100, 260), BACKDROP)]
        rgb = self.settled(name, lambda rgb: all(near(rgb(*p), colour, 8) for _, p, colour in points))
        for label, point, colour in points:
            self.assertTrue(near(rgb(*point), colour, 8), (name, label, rgb(*point), colour))

    def test_a_the_deepest_tree_allowed_lays_out_draws_and_takes_the_focus(self):
        views = DEEPEST_LEVELS - 1
        leaf = FIRST + views - 1
        self.wait_report(f"mounted {views}", timeout=MOUNT_SECONDS)
        self.wait_report(f"focus {leaf}", timeout=MOUNT_SECONDS)
        self.expect_deepest_tree("react_deep_tree")
        # A pointer press on the leaf and focus moves search the whole tree.
        self.compositor.command("pointer motion %d %d" % window(DEEPEST_LEVELS - 2 + 100, 100))
        self.compositor.command("pointer button 272 down")
        self.compositor.command("pointer button 272 up")
        for key in ("Right", "Down", "Up"):
            self.press(key)
        self.expect_deepest_tree("react_deep_tree_searched")
        source = ElementTree.fromstring(self.page_source())
        self.assertEqual([node.get("name") for node in source.iter() if node.get("name") == f"React:RCTView:{leaf}"],
                         [f"React:RCTView:{leaf}"])
        self.assertEqual(self.refusals(), [])

    def test_b_a_chain_of_20000_views_is_refused_past_the_limit(self):
        self.mount_refused(20000, "react_deep_tree_20000")

    def test_c_a_chain_of_100000_views_is_refused_past_the_limit(self):
        self.mount_refused(100000, "react_deep_tree_100000")


if __name__ == "__main__":
    unittest.main()
