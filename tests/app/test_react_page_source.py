"""Odd strings and numbers from JavaScript in the running program: a hand-written bundle
(tests/fixtures/program_page_source/assets/jsbundles/index.qorvex.bundle) shows a text and a test id
holding U+0000 and U+0001, which the automation server's page source must leave readable by a
conforming XML reader (Python's), and texts whose fontSize is NaN or Infinity, each refused with one
line, which never reach the font renderer.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_page_source
"""

import os
import shutil
import time
import unittest
from xml.etree import ElementTree

from react_program_session import FONT, TOP, CommandError, ReactProgramCase

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_page_source/assets")
TEXTS = {"nuloneend", "not a number", "endless"}
REFUSED = "Failed to parse value for property 'fontSize'"


class ReactPageSource(ReactProgramCase):
    """One program run; the tests only read."""

    assets = FIXTURE_ASSETS
    automation = True

    @classmethod
    def prepare_assets(cls, assets):
        shutil.copyfile(FONT, os.path.join(assets, "qx_Arial-Regular.ttf"))

    def listed_page_source(self, seconds=30):
        """The page source's bytes and its parsed tree, once it lists the bundle's texts."""
        self.wait_report("made")
        deadline = time.monotonic() + seconds
        while True:
            source = self.page_source()
            if source.startswith(b"<AppiumUAT>"):
                root = ElementTree.fromstring(source)
                if TEXTS <= {element.get("text") for element in root.iter()}:
                    return source, root
            self.assertLess(time.monotonic(), deadline, source[:300])
            time.sleep(0.1)

    def test_characters_xml_does_not_allow_are_left_out_of_texts_and_test_ids(self):
        source, root = self.listed_page_source()
        for character in (b"\x00", b"\x01"):
            self.assertNotIn(character, source)
        self.assertEqual([element.get("rntestid") for element in root.iter() if element.get("rntestid")], ["box"])

    def test_a_font_size_that_is_not_a_number_is_refused_with_one_line(self):
        self.listed_page_source()
        # The texts are laid out, and drawn in the next frame.
        frames = int(self.compositor.command("frames").split()[0])
        try:
            self.compositor.command(f"wait-frames {frames + 1} 1000")
        except CommandError:
            pass
        self.program.drain()
        refused = [line for line in self.program.seen if REFUSED in line]
        self.assertEqual(sorted(line.rsplit(" ", 1)[-1] for line in refused), ["inf", "nan"], refused)
        self.assertEqual([line for line in self.program.seen if "Cannot load glyph" in line], [])


if __name__ == "__main__":
    unittest.main()
