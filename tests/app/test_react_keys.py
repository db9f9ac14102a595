"""Keys and focus of a React screen in the running program: a hand-written bundle
(tests/fixtures/program_keys/assets/jsbundles/index.qorvex.bundle) listens to "InputModule" and
"TVNavigationEventEmitter" and "BackHandler" and steers the focus through "FocusManager", under the
fixture compositor. Keys come through the compositor's keyboard (more runs with key repeat: a held
key, and a short press at weston's rate, with the characters of typed keys and the back key from the
keyboard and from the automation server); the bundle reports what it hears as "qx-test: ..." lines,
and each focused view turns orange in the captured frames. (A key that a focused view handles is
shown in-process, in the React test binary.)

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_keys
"""

import json
import os
import re
import time
import unittest

from automation_session import AutomationClient
from react_program_session import SCALE, TOP, ReactProgramCase, near

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program_keys/assets")
BACKDROP = (0x20, 0x20, 0x20)
IDLE = (0x00, 0x00, 0xFF)
FOCUSED = (0xFF, 0x80, 0x00)
ITEMS = [3, 4, 5, 8, 9]


class FocusFrames:
    """Where the items are drawn, and frames that show which one has the focus."""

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


class ReactKeys(FocusFrames, ReactProgramCase):
    """One program run; the tests run in name order on the same screen."""

    assets = FIXTURE_ASSETS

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
        after = len(self.reports())
        self.step("Return", "key Select down -1 false", "nav select 3", "key Select up -1 false")
        time.sleep(0.3)
        self.compositor.command("wait-idle 400 30000")
        reports = self.reports()[after:]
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


class ReactKeysAsTyped(FocusFrames, ReactProgramCase):
    """A program run whose compositor repeats held keys at weston's rate (40 a second, one every
    25 ms) after a delay of 1.5 s, with the automation server on."""

    assets = FIXTURE_ASSETS
    automation = True
    repeat_rate = 40
    repeat_delay = 1500

    def settle(self):
        """Waits until the program has drawn nothing for a while and printed nothing for half a
        second, reading what it printed."""
        self.compositor.command("wait-idle 400 30000")
        while True:
            try:
                self.program.read_line(0.5)
            except TimeoutError:
                return

    def test_a_a_short_press_moves_the_focus_once(self):
        self.wait_report("listening")
        self.press("Right")
        self.wait_report("focus 3")
        after = len(self.reports())
        # Held eight times the repeat interval, well within the delay.
        evdev = self.compositor.command("key-name Right down")
        time.sleep(0.2)
        self.compositor.command(f"key {evdev} up")
        self.wait_report("key ArrowRight up -1 false", after=after)
        self.settle()
        reports = self.reports()[after:]
        self.assertEqual([text for text in reports if text.startswith(("key ", "nav "))],
                         ["key ArrowRight down -1 false", "nav blur 3", "nav focus 4", "key ArrowRight up -1 false"],
                         reports)
        self.focused_frame("react_keys_short_press", 4)

    def test_b_typed_keys_carry_their_characters(self):
        self.wait_report("listening")
        # (keys held first, the key typed, its character, whether Control is held)
        cases = [((), "s", "s", False), ((), "r", "r", False), (("Shift_L",), "s", "S", False),
                 ((), "1", "1", False), (("Shift_L",), "1", "!", False), ((), "space", " ", False),
                 ((), "minus", "-", False), (("Control_R",), "s", "S", True), ((), "Return", "", False),
                 ((), "Down", "", False)]
        for held, name, character, control in cases:
            with self.subTest(keys=held + (name,)):
                self.settle()
                after = len(self.reports())
                codes = [self.compositor.command(f"key-name {key} down") for key in held]
                self.press(name)
                for code in reversed(codes):
                    self.compositor.command(f"key {code} up")
                # One release reported per key pressed.
                deadline = time.monotonic() + 30
                while len([text for text in self.reports()[after:] if text.startswith("char up ")]) < len(held) + 1:
                    self.program.read_line(max(0.0, deadline - time.monotonic()))
                reports = self.reports()[after:]
                typed = f"{json.dumps(character)} {str(control).lower()}"
                self.assertIn(f"char down {typed}", reports)
                self.assertIn(f"char up {typed}", reports)

    def test_c_each_back_press_reaches_the_back_handler_once_from_the_keyboard_and_from_automation(self):
        self.wait_report("listening")
        after = len(self.reports())
        self.press("Control_L")
        self.wait_report("back", after=after)
        # 219 is the back key's code (SystemBack).
        client = AutomationClient("127.0.0.1", self.port, 30.0)
        try:
            self.assertEqual(client.command("presskey", "219"), b'{"status":0}')
        finally:
            client.close()
        deadline = time.monotonic() + 30
        while self.reports()[after:].count("back") < 2:
            self.program.read_line(max(0.0, deadline - time.monotonic()))
        self.settle()
        self.assertEqual(self.reports()[after:].count("back"), 2, self.reports()[after:])
        # Told of each press for debugging only.
        notified = [line for line in self.program.seen if "MAIN: NotifyBackButtonPressed()" in line]
        self.assertEqual(len(notified), 2, notified)
        self.assertTrue(all("D/ZAQ: " in line for line in notified), notified)


if __name__ == "__main__":
    unittest.main()
