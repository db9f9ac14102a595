"""The automation server's input commands against the running program: keys that move the built-in
scene's square, long presses timed on the engine clock, and a tap and typed text that reach a text
field of a composition."""

import os
import shutil
import tempfile
import time
import unittest

from automation_session import AutomationCase
from test_lumo_qorvex import make_compositions

SQUARE = (0xFF, 0x80, 0x00)
BACKDROP = (0x20, 0x30, 0x40)
SUCCESS = b'{"status":0}'


def poll(read, expected, seconds=10):
    """read() until it gives expected or the time is up; the last value read."""
    deadline = time.monotonic() + seconds
    while True:
        value = read()
        if value == expected or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


class BuiltInSceneInput(AutomationCase):
    """The built-in scene: its square starts at (560, 280), 160 pixels wide, and an arrow key moves
    it 40 pixels."""

    def square_location(self, client):
        reply = client.json("elementlocation", self.square)
        self.assertEqual(reply["status"], 0, reply)
        return reply["value"]["x"], reply["value"]["y"]

    def test_presskey_reaches_the_scene_as_the_key_of_its_code(self):
        with self.client() as client:
            self.square = client.json("getelementbyname", "Square", "")["value"]["ELEMENT"]
            self.assertEqual(self.square_location(client), (560, 280))
            # 76 is ArrowRight; 332 is 76 in its low byte.
            for key, location in [("76", (600, 280)), ("332", (640, 280)), ("75", (600, 280)), ("80", (600, 320))]:
                self.assertEqual(client.command("presskey", key), SUCCESS, key)
                self.assertEqual(poll(lambda: self.square_location(client), location), location, key)
            # On screen: the square from (600, 320) to (760, 480).
            points = [(590, 400), (610, 330), (750, 470), (770, 400), (680, 310), (680, 490)]
            expected = [BACKDROP, SQUARE, SQUARE, BACKDROP, BACKDROP, BACKDROP]
            rgb = self.settled("presskey_square_moved", lambda rgb: [rgb(x, y) for x, y in points] == expected)
            self.assertEqual([rgb(x, y) for x, y in points], expected)
            # Back where it started, for the other tests.
            for key in ("75", "77"):
                self.assertEqual(client.command("presskey", key), SUCCESS, key)
            self.assertEqual(poll(lambda: self.square_location(client), (560, 280)), (560, 280))

    def hold(self, client, command, *args):
        """Seconds from sending the command to its success reply."""
        start = time.monotonic()
        reply = client.command(command, *args)
        elapsed = time.monotonic() - start
        self.assertEqual(reply, SUCCESS, command)
        return elapsed

    def test_a_long_press_holds_two_seconds_of_engine_time(self):
        with self.client() as client:
            try:
                normal = self.hold(client, "longpress", "100", "100")
                swipe = self.hold(client, "longpressswipe", "100", "100", "200", "100")
                self.assertEqual(client.command("settimedilation", "0.5"), SUCCESS)
                slow = self.hold(client, "longpress", "100", "100")
            finally:
                client.command("settimedilation", "1")
        # The engine clock advances by the real time between frames, times the dilation.
        self.assertGreaterEqual(normal, 1.9)
        self.assertGreaterEqual(swipe, 1.9)
        self.assertGreaterEqual(slow, 3.9)
        self.assertAlmostEqual(slow / normal, 2.0, delta=0.3)

    def test_commands_sent_during_a_long_press_are_answered_before_it(self):
        with self.client() as client:
            client.send_raw(b'{"name":"longpress","args":["100","100"]}')
            time.sleep(0.2)
            self.assertEqual(client.command("getwindowsize"), b'{"status":0,"value":{"height":720,"width":1280}}')
            self.assertEqual(client.read_reply(), SUCCESS)

    def test_a_long_press_whose_client_leaves_is_not_answered_to_the_next_client(self):
        first = self.client()
        first.send_raw(b'{"name":"longpress","args":["100","100"]}')
        time.sleep(0.2)
        first.close()
        with self.client() as client:
            self.assertEqual(client.command("presskey", "40"), SUCCESS)
            # Past the long press's end, on one connection kept busy (a still one is let go): no
            # reply of the long press comes between these.
            for _ in range(6):
                time.sleep(0.5)
                self.assertEqual(client.command("getwindowsize"), b'{"status":0,"value":{"height":720,"width":1280}}')


def make_text_field_assets(folder):
    """An asset folder under folder whose built-in composition is the three text fields, with the
    compositions and the font they use."""
    made = os.path.join(folder, "made")
    layouts = os.path.join(folder, "assets/layout/default")
    fonts = os.path.join(folder, "assets/fonts")
    os.makedirs(layouts)
    os.makedirs(fonts)
    make_compositions(made)
    for stem in ["text_field", "clear_button"]:
        shutil.copyfile(os.path.join(made, stem + ".layout"), os.path.join(layouts, stem + ".layout"))
    shutil.copyfile(os.path.join(made, "text_fields.layout"), os.path.join(layouts, "builtin_composition.layout"))
    shutil.copyfile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", os.path.join(fonts, "DejaVuSans.ttf"))


class TextFieldInput(AutomationCase):
    """The program with the three text fields of tests/fixtures/composition/comp_text_fields as its
    composition (the built-in scene has no text edit view): "Name", "Email" and "Password", each a
    400 x 60 field of a 640 x 360 form stretched over the 1280 x 720 window."""

    make_assets = staticmethod(make_text_field_assets)

    def field(self, client, name):
        found = client.json("getelementbyname", name, "")
        self.assertEqual(found["status"], 0, found)
        return found["value"]["ELEMENT"]

    def test_a_tap_on_a_field_focuses_it_and_typed_keys_arrive_whole_and_in_order(self):
        with self.client() as client:
            name = self.field(client, "Name")
            email = self.field(client, "Email")
            self.assertEqual(client.json("getattribute", name, "classname"), {"status": 0, "value": "CQXTextEditView"})
            # The field's pointer handler takes the press and release as a click, which focuses it.
            for field in (email, name):
                self.assertEqual(client.command("tap", field), SUCCESS)
                focused = poll(lambda: client.json("getattribute", field, "hasfocus"), {"status": 0, "value": True})
                self.assertEqual(focused, {"status": 0, "value": True})
            # 3,000 keys: 120 blocks of a letter, twelve more letters and twelve Backspaces (U+E003),
            # so that the field, which holds at most 200 characters, ends with the 120 first letters
            # only when every key arrived, in order.
            letters = "abcdefghijklmnopqrstuvwxyz"
            blocks = [letters[i % 26] + letters[(i + 1) % 26] * 12 + "\ue003" * 12 for i in range(120)]
            text = "".join(blocks)
            self.assertEqual(len(text), 3000)
            expected = "".join(letters[i % 26] for i in range(120))
            self.assertEqual(client.command("sendkeys", name, text), SUCCESS)
            typed = poll(lambda: client.json("gettext", name), {"status": 0, "value": expected})
            self.assertEqual(typed, {"status": 0, "value": expected})


if __name__ == "__main__":
    unittest.main()
