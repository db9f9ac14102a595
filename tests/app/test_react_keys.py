"""Keys and focus of a React screen in the running program: a hand-written bundle
(tests/fixtures/program_keys/assets/jsbundles/index.qorvex.bundle) listens to "InputModule" and
"TVNavigationEventEmitter" and steers the focus through "FocusManager", under the fixture compositor.
Keys come through the compositor's keyboard (a second run with key repeat, for a held key); the
bundle reports what it hears as "qx-test: ..." lines, and each focused view turns orange in the
captured frames. (A key that a focused view handles is shown in-process, in the React test binary.)

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_keys
"""

import os
import re
import time
import unittest

from react_program_session import SCALE, TOP, ReactProgramCase, near

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_keys/assets")
BACKDROP = (0x20, 0x20, 0x20)
IDLE = (0x00, 0x00, 0xFF)
FOCUSED = (0xFF, 0x80, 0x00)
ITEMS = [3, 4, 5, 8, 9]


class ReactKeys(ReactProgramCase):
    """One program run; the tests run in name order on the same screen."""

    assets = FIXTURE_ASSETS

    def centres(self):
        """The window pixel at the middle of each item, from the frames JavaScript was told."""
        deadline = time.monotonic() + 30
        while True:
            frames = {}
            for text in self.reports():
                match = re.fullmatch(r"layout (\d+) ([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)", text)
                if match and int(match.group(1)) in ITEMS:
                    frames[int(match.group(1))] = [float(value) for value in match.groups()[1:]]
            if len(frames) == len(ITEMS) or time.monotonic() > deadline:
                break
            self.program.read_line(max(0.0, deadline - time.monotonic()))
        self.assertEqual(sorted(frames), ITEMS, self.reports())
        # Items are laid out in their rows: the rows' own offsets come from their layouts.
        rows = {}
        for text in self.reports():
            match = re.fullmatch(r"layout ([67]) ([\d.]+) ([\d.]+) [\d.]+ [\d.]+", text)
            if match:
                rows[int(match.group(1))] = (float(match.group(2)), float(match.group(3)))
        window = {}
        for tag, (x, y, width, height) in frames.items():
            row_x, row_y = rows[6 if tag in (3, 4, 5) else 7]
            window[tag] = (int((row_x + x + width / 2) * SCALE), int((row_y + y + height / 2) * SCALE))
        return window

    def focused_frame(self, name, tag):
        """A frame once tag's view is orange; checks that it alone is."""
        centres = self.centres()
        rgb = self.settled(name, lambda rgb: near(rgb(*centres[tag]), FOCUSED)
                           and all(near(rgb(*centres[t]), IDLE) for t in ITEMS if t != tag))
        for item in ITEMS:
            colour = rgb(*centres[item])
            self.assertTrue(near(colour, FOCUSED if item == tag else IDLE), (name, item, colour))
        return rgb

    def step(self, key, *expected, also=()):
        """Presses key and waits for the expected reports, which must come in this order from here on
        (other reports may come between them), and for those in `also`, in any place; returns the
        reports after the press."""
        after = len(self.reports())
        self.press(key)
        for text in list(expected) + list(also):
            self.wait_report(text, after=after)
        reports = self.reports()[after:]
        positions = [reports.index(text) for text in expected]
        self.assertEqual(positions, sorted(positions), reports)
        return reports

    def test_a_keys_no_view_handles_reach_javascript_and_focus_still_moves(self):
        self.wait_report("listening")
        self.step("Right", "focus 3")
        self.focused_frame("react_keys_first", 3)

        # Right: the key goes to JavaScript (tag -1: heard at the root) before the focus engine
        # moves the focus; TV navigation hears blur then focus. (The focus events are queued: the
        # key's release, already queued, may reach JavaScript before them.)
        reports = self.step("Right", "key ArrowRight down -1 false", "nav blur 3", "nav focus 4",
                            also=["key ArrowRight up -1 false"])
        self.assertEqual([text for text in reports if text.startswith("nav ")], ["nav blur 3", "nav focus 4"])
        self.focused_frame("react_keys_right", 4)

        reports = self.step("Left", "key ArrowLeft down -1 false", "nav blur 4", "nav focus 3",
                            also=["key ArrowLeft up -1 false"])
        self.assertEqual([text for text in reports if text.startswith("key ")],
                         ["key ArrowLeft down -1 false", "key ArrowLeft up -1 false"])
        self.focused_frame("react_keys_left", 3)

    def test_b_return_selects_once_on_release(self):
        self.wait_report("focus 3")
        # The select event comes from the release over the focused view, before the release is
        # offered to the root.
        reports = self.step("Return", "key Select down -1 false", "nav select 3", "key Select up -1 false")
        time.sleep(0.3)
        self.compositor.command("wait-idle 400 30000")
        reports = self.reports()[self.reports().index(reports[0]):]
        self.assertEqual([text for text in reports if text.startswith("nav ")], ["nav select 3"])

    def test_c_focus_manager_calls_change_where_the_focus_goes(self):
        self.wait_report("focus 3")
        self.assertEqual([text for text in self.reports() if text.startswith("focus ")][-1], "focus 3")
        # Step 1: 3's right link leads to 5, past 4.
        self.step("a", "key Alphanumeric up -1 false", "step 1")
        self.step("Right", "nav blur 3", "nav focus 5")
        self.focused_frame("react_keys_next_focus", 5)
        # Step 2: 4 is taken out of the focus order: left from 5 goes to 3.
        self.step("a", "step 2")
        self.step("Left", "nav blur 5", "nav focus 3")
        self.focused_frame("react_keys_focusable", 3)
        # Without a focus root down goes to the lower row...
        self.step("Down", "nav blur 3", "nav focus 8")
        self.focused_frame("react_keys_down", 8)
        self.step("Up", "nav focus 3")
        # ...step 3 makes the upper row a focus root: down finds nothing inside it and stays.
        self.step("a", "step 3")
        after = len(self.reports())
        self.step("Down", "key ArrowDown up -1 false")
        time.sleep(0.3)
        self.compositor.command("wait-idle 400 30000")
        self.assertEqual([text for text in self.reports()[after:] if text.startswith("nav ")], [])
        self.focused_frame("react_keys_focus_root", 3)


class ReactKeysHeld(ReactProgramCase):
    """A program run whose compositor repeats held keys (10 a second)."""

    assets = FIXTURE_ASSETS
    repeat_rate = 10
    repeat_delay = 100

    def test_a_held_key_repeats_down_with_held_then_one_up(self):
        self.wait_report("listening")
        after = len(self.reports())
        evdev = self.compositor.command("key-name a down")
        # Held until two repeats have arrived.
        deadline = time.monotonic() + 30
        while self.reports()[after:].count("key Alphanumeric down -1 true") < 2:
            self.program.read_line(max(0.0, deadline - time.monotonic()))
        self.compositor.command(f"key {evdev} up")
        self.wait_report("key Alphanumeric up -1 false", after=after)
        time.sleep(0.3)
        self.compositor.command("wait-idle 400 30000")
        keys = [text for text in self.reports()[after:] if text.startswith("key ")]
        self.assertEqual(keys[0], "key Alphanumeric down -1 false")
        self.assertEqual(keys[-1], "key Alphanumeric up -1 false")
        self.assertGreaterEqual(len(keys), 4)
        self.assertEqual(set(keys[1:-1]), {"key Alphanumeric down -1 true"}, keys)


if __name__ == "__main__":
    unittest.main()
