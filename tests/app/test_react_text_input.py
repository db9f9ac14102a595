"""Text inputs of a React screen in the running program: a hand-written bundle
(tests/fixtures/program_text_input/assets/jsbundles/index.qorvex.bundle) shows six text inputs,
each the field of layout/default/TextInput_Text-Edit.layout, under the fixture compositor.

Keys reach a field through the automation server: "tap" gives the field the focus and begins
editing (a click), and "sendkeys" types characters (KeyInput events) and Backspace into it. (The
compositor's keyboard cannot type: the program turns a Wayland key into a key code without a
character, so it can move the focus and begin editing with Return, but inserts nothing.) The
field is read back with "gettext", which answers the text the field shows, and in captured frames.
The bundle reports what the inputs raise as "qx-test: ..." lines.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> QX_PROTOC=<path> \
        python3 -m unittest test_react_text_input
"""

import json
import os
import re
import shutil
import time
import unittest

from automation_session import AutomationClient
from react_program_session import FONT, SCALE, TOP, ReactProgramCase, assert_committed_compositions, near

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_text_input/assets")
COMPOSITION_FILES = ["TextInput_Text-Edit.layout", "clear_button.layout"]
SUCCESS = b'{"status":0}'
BACKSPACE = "\ue003"
END = "\ue010"
BULLET = "\u2022"
# The bundle's inputs (tags) and colours.
CONTROLLED, COUNTED, SECURE, ACCESSORY, NOWHERE, BARE = 3, 4, 5, 6, 7, 8
INPUTS = [CONTROLLED, COUNTED, SECURE, ACCESSORY, NOWHERE, BARE]
BACKDROP = (0x20, 0x20, 0x20)
# Accessory view 11 ("qx-bare") has a plain view as its child.
BARE_ACCESSORY_TAG = 11
NO_VIEW = "There is no InputAccessoryView with the nativeID {}."
NO_IMAGE = "InputAccessoryView with tag {} does not have an Image as a child"


def poll(read, expected, seconds=10):
    """read() until it gives expected or the time is up; the last value read."""
    deadline = time.monotonic() + seconds
    while True:
        value = read()
        if value == expected or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


def dark(colour):
    return max(colour) < 100


class ReactTextInput(ReactProgramCase):
    """One program run on the bundle's six inputs; each test types into inputs no other test uses."""

    assets = FIXTURE_ASSETS
    automation = True

    @classmethod
    def prepare_assets(cls, assets):
        # The field's text layer uses the text components' default font.
        shutil.copyfile(FONT, os.path.join(assets, "qx_Arial-Regular.ttf"))

    # Whether the last input's layout was reported (None before the first look).
    laid_out = None

    def setUp(self):
        if self.laid_out is None:
            type(self).laid_out = False
            self.wait_report_matching(rf"layout {INPUTS[-1]} .*")
            type(self).laid_out = True
        self.assertTrue(self.laid_out, "the inputs were never laid out")
        self.client = AutomationClient("127.0.0.1", self.port, 30.0)
        self.addCleanup(self.client.close)

    def element(self, tag):
        found = self.client.json("getelementbyname", f"React:RCTSinglelineTextInputView:{tag}", "")
        self.assertEqual(found["status"], 0, found)
        return found["value"]["ELEMENT"]

    def shown_text(self, tag):
        reply = self.client.json("gettext", self.element(tag))
        self.assertEqual(reply["status"], 0, reply)
        return reply["value"]

    def focus(self, tag):
        """Taps the input, which focuses it and begins editing."""
        field = self.element(tag)
        self.assertEqual(self.client.command("tap", field), SUCCESS)
        focused = poll(lambda: self.client.json("getattribute", field, "hasfocus"), {"status": 0, "value": True})
        self.assertEqual(focused, {"status": 0, "value": True}, tag)

    def type(self, tag, keys):
        self.assertEqual(self.client.command("sendkeys", self.element(tag), keys), SUCCESS)

    def edits(self, tag, after=0):
        """The input's "onKeyPress" and "onChange" events from report number `after` on, as
        (name, payload) pairs."""
        found = []
        for text in self.reports()[after:]:
            match = re.fullmatch(rf"event {tag} (onKeyPress|onChange) (.*)", text)
            if match:
                found.append((match.group(1), json.loads(match.group(2))))
        return found

    def wait_edits(self, tag, count, after=0, timeout=30):
        deadline = time.monotonic() + timeout
        while len(self.edits(tag, after)) < count:
            self.program.read_line(max(0.0, deadline - time.monotonic()))
        return self.edits(tag, after)

    def box(self, tag):
        """The input's window rectangle (left, top, right, bottom), from its layout report."""
        match = self.wait_report_matching(rf"layout {tag} .*")[-1].split()
        x, y, width, height = (float(value) for value in match[2:])
        return int(x * SCALE), int(y * SCALE), int((x + width) * SCALE), int((y + height) * SCALE)

    def ink(self, rgb, tag):
        """The rows and the runs of columns holding dark (text) pixels in the left half of the
        input, where its text starts: (number of rows, number of column runs)."""
        left, top, right, bottom = self.box(tag)
        columns = range(left, (left + right) // 2)
        rows = [y for y in range(top, bottom) if any(dark(rgb(x, y)) for x in columns)]
        inked = [any(dark(rgb(x, y)) for y in range(top, bottom)) for x in columns]
        runs = sum(1 for i, on in enumerate(inked) if on and (i == 0 or not inked[i - 1]))
        return len(rows), runs

    def test_a_typed_keys_raise_key_press_then_change_with_the_event_count(self):
        self.focus(COUNTED)
        after = len(self.reports())
        self.type(COUNTED, "H")
        self.assertEqual(self.wait_edits(COUNTED, 2, after),
                         [("onKeyPress", {"key": "H", "eventCount": 7}), ("onChange", {"text": "H", "eventCount": 7})])
        # JavaScript raised "mostRecentEventCount" to 8: later events carry it; Backspace is a key.
        self.wait_report(f"count {COUNTED} 8")
        after = len(self.reports())
        self.type(COUNTED, "i" + BACKSPACE)
        self.assertEqual(self.wait_edits(COUNTED, 4, after),
                         [("onKeyPress", {"key": "i", "eventCount": 8}), ("onChange", {"text": "Hi", "eventCount": 8}),
                          ("onKeyPress", {"key": "Backspace", "eventCount": 8}),
                          ("onChange", {"text": "H", "eventCount": 8})])
        self.assertEqual(poll(lambda: self.shown_text(COUNTED), "H"), "H")

    def test_b_a_controlled_text_snaps_back(self):
        self.assertEqual(poll(lambda: self.shown_text(CONTROLLED), "fixed"), "fixed")
        self.focus(CONTROLLED)
        # A tap past the end of "fixed" leaves the caret before its last letter (the text node's
        # glyph under the point): End takes it to the end.
        for typed, key in [(END + "d", "d"), ("e", "e")]:
            after = len(self.reports())
            self.type(CONTROLLED, typed)
            # JavaScript hears the typed text; the field returns to the text JavaScript holds with
            # the caret kept at its end, so the next key lands after "fixed" again.
            self.assertEqual(self.wait_edits(CONTROLLED, 2, after),
                             [("onKeyPress", {"key": key, "eventCount": 0}),
                              ("onChange", {"text": "fixed" + key, "eventCount": 0})])
            self.assertEqual(poll(lambda: self.shown_text(CONTROLLED), "fixed"), "fixed", key)

    def test_c_secure_entry_masks(self):
        self.focus(SECURE)
        after = len(self.reports())
        self.type(SECURE, "HHHH")
        # JavaScript hears the real text; the field shows one mask per character once the last
        # one's moment of being readable has passed.
        self.assertEqual(self.wait_edits(SECURE, 8, after)[-1], ("onChange", {"text": "HHHH", "eventCount": 0}))
        self.assertEqual(poll(lambda: self.shown_text(SECURE), BULLET * 4), BULLET * 4)
        self.assertEqual(poll(lambda: self.shown_text(CONTROLLED), "fixed"), "fixed")
        # On screen: four round marks (four runs of ink, short), where the letters of the plain
        # "fixed" input are each a run of their own and reach higher and lower.
        rgb = self.settled("react_text_input_secure", lambda rgb: self.ink(rgb, SECURE)[1] == 4)
        masked_rows, masked_runs = self.ink(rgb, SECURE)
        plain_rows, plain_runs = self.ink(rgb, CONTROLLED)
        self.assertEqual(masked_runs, 4)
        self.assertGreaterEqual(plain_runs, 4)
        self.assertGreater(masked_rows, 0)
        self.assertLess(masked_rows * 2, plain_rows)

    def test_d_accessory_views_are_found_by_native_id_and_a_missing_one_is_logged(self):
        # Every focus gain looks the accessory view up: the one with an image child is found
        # silently, the one with a plain child is found and named by its tag, and a missing one is
        # logged with its id, again at the second focus.
        for tag in (ACCESSORY, NOWHERE, BARE, NOWHERE):
            self.focus(tag)
        self.wait_lines(NO_VIEW.format("qx-nowhere"), 2)
        self.wait_lines(NO_IMAGE.format(BARE_ACCESSORY_TAG), 1)
        for text, count in [(NO_VIEW.format("qx-nowhere"), 2), (NO_IMAGE.format(BARE_ACCESSORY_TAG), 1)]:
            self.assertEqual(len([line for line in self.program.seen if text in line]), count, text)
        for quiet in (NO_VIEW.format("qx-accessory"), NO_VIEW.format("qx-bare"), "InputAccessoryView with tag 9 "):
            self.assertEqual([line for line in self.program.seen if quiet in line], [], quiet)
        # The accessory views (magenta squares at the top left) are never shown.
        rgb = self.capture("react_text_input_accessory")
        self.assertTrue(near(rgb(60, 60), BACKDROP), rgb(60, 60))


class CommittedCompositions(unittest.TestCase):
    def test_the_committed_compositions_are_what_their_sources_make(self):
        assert_committed_compositions(self, FIXTURE_ASSETS, COMPOSITION_FILES)

if __name__ == "__main__":
    unittest.main()
