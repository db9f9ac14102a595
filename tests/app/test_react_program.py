"""lumo_qorvex runs the React application of its asset folder: a hand-written bundle
(tests/fixtures/program/assets/jsbundles/index.qorvex.bundle) under the fixture compositor. The
bundle shows three focusable views in a row, and below them a composition of the asset folder
(layout/default/react_refs.layout, made from tests/fixtures/composition/comp_react_refs*.txtpb) in a
box it is scaled into. It reports what it receives through the log as "qx-test: ..." lines; the
program runs with --verbose, so those lines are printed.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> QX_PROTOC=<path> \
        python3 -m unittest test_react_program
"""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

from react_program_session import FONT, SCALE, TOP, ReactProgramCase, assert_committed_compositions, near

sys.path.insert(0, os.path.join(TOP, "tests/tools"))
import secure_storage_value  # noqa: E402

FIXTURE_ASSETS = os.path.join(TOP, "tests/fixtures/program/assets")
# The bundle's colours.
BACKDROP = (0x20, 0x20, 0x20)
IDLE = (0x00, 0x00, 0xFF)
FOCUSED = (0xFF, 0x80, 0x00)
ITEMS = [3, 4, 5]
# The value the bundle stores; it must never reach the log.
STORED_VALUE = "qx-secret-4711"
# The secure storage's key, given in a key file.
SECURE_STORAGE_KEY = b"the program's own key, from its file"
# The composition (tag 7): 640 x 360, in a 720 x 405 box whose top left corner is at (600, 675).
COMPOSITION_BOX = (600, 675, 720, 405)
COMPOSITION_SIZE = (640, 360)
COMPOSITION_FILES = [stem + extension for stem in ["react_refs", "react_refs_button"] for extension in [".layout", ".timeline"]]
# Its colours (comp_react_refs*.txtpb): the backdrop solid, the panel's solid and the button's.
COMPOSITION_BACKDROP = (26, 26, 38)
BUTTON = (255, 153, 26)


class ReactProgram(ReactProgramCase):
    """One compositor and one asset folder; the program runs twice on the same data folder, with the
    secure storage's key in a key file."""

    assets = FIXTURE_ASSETS

    @classmethod
    def setUpClass(cls):
        cls.key_folder = tempfile.mkdtemp(prefix="qx-react-program-key-")
        cls.key_file = os.path.join(cls.key_folder, "secure-storage.key")
        with open(cls.key_file, "wb") as key:
            key.write(SECURE_STORAGE_KEY + b"\n")
        cls.arguments = ["--secure-storage-key-file", cls.key_file]
        try:
            super().setUpClass()
        except BaseException:
            shutil.rmtree(cls.key_folder, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            shutil.rmtree(cls.key_folder, ignore_errors=True)

    @classmethod
    def prepare_assets(cls, assets):
        # The composition's text layers name fonts/DejaVuSans.ttf.
        os.makedirs(os.path.join(assets, "fonts"))
        shutil.copyfile(FONT, os.path.join(assets, "fonts/DejaVuSans.ttf"))

    def centres(self):
        """The window pixel at the middle of each item, from the frames JavaScript was told."""
        centres = {}
        for text in self.reports():
            match = re.fullmatch(r"layout (\d+) ([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)", text)
            if match and int(match.group(1)) in ITEMS:
                x, y, width, height = (float(value) for value in match.groups()[1:])
                centres[int(match.group(1))] = (int((x + width / 2) * SCALE), int((y + height / 2) * SCALE))
        return centres

    def test_a_arrow_keys_move_the_focus_and_javascript_restyles_the_focused_view(self):
        self.wait_report("ready")
        deadline = time.monotonic() + 30
        while len(self.centres()) < len(ITEMS) and time.monotonic() < deadline:
            self.program.read_line(max(0.0, deadline - time.monotonic()))
        centres = self.centres()
        self.assertEqual(sorted(centres), ITEMS, self.reports())
        # The three views, left to right, on the backdrop.
        self.assertLess(centres[3][0], centres[4][0])
        self.assertLess(centres[4][0], centres[5][0])
        gap = ((centres[3][0] + centres[4][0]) // 2, centres[3][1])

        # The bundle's storage answers come from the storage thread a frame or more after its start:
        # its report is awaited before the keys are pressed, so that theirs follow one another.
        self.wait_report_matching(r"storage (stored|kept)")
        rgb = self.settled("react_start", lambda rgb: all(near(rgb(*centres[t]), IDLE) for t in ITEMS))
        for tag in ITEMS:
            self.assertTrue(near(rgb(*centres[tag]), IDLE), (tag, rgb(*centres[tag])))
        self.assertTrue(near(rgb(*gap), BACKDROP), rgb(*gap))

        # The first arrow gives the focus to a view; JavaScript hears "topFocus" and turns it orange.
        self.press("Right")
        first = int(self.wait_report_matching(r"focus \d+")[0].split()[1])
        self.assertIn(first, ITEMS)
        rgb = self.settled("react_focus_first", lambda rgb: near(rgb(*centres[first]), FOCUSED))
        for tag in ITEMS:
            self.assertTrue(near(rgb(*centres[tag]), FOCUSED if tag == first else IDLE), (tag, rgb(*centres[tag])))

        # Each further arrow blurs the focused view and focuses its neighbour.
        focused = first
        for key, step in [("Right", 1), ("Left", -1)]:
            neighbour = ITEMS[ITEMS.index(focused) + step] if 0 <= ITEMS.index(focused) + step < len(ITEMS) else None
            if neighbour is None:
                continue
            after = len(self.reports())
            self.press(key)
            reports = self.wait_report(f"focus {neighbour}", after=after)
            self.assertEqual(reports[after:after + 2], [f"blur {focused}", f"focus {neighbour}"])
            rgb = self.settled(f"react_focus_{neighbour}", lambda rgb, n=neighbour: near(rgb(*centres[n]), FOCUSED))
            for tag in ITEMS:
                self.assertTrue(near(rgb(*centres[tag]), FOCUSED if tag == neighbour else IDLE),
                                (key, tag, rgb(*centres[tag])))
            focused = neighbour

    def test_b_on_layout_arrives_once_per_view(self):
        self.wait_report("ready")
        # Restyling and focus changes move nothing: still one layout per view.
        self.press("Down")
        time.sleep(0.5)
        self.compositor.command("wait-idle 400 30000")
        layouts = [text.split()[1] for text in self.reports() if text.startswith("layout ")]
        self.assertEqual(sorted(layouts), ["2", "3", "4", "5", "6", "7", "8"], self.reports())

    def test_c_the_back_key_is_javascripts_while_it_listens_and_then_the_developer_panels(self):
        self.wait_report("back listening")
        before = len([line for line in self.program.seen if "NotifyBackButtonPressed" in line])
        self.press("Control_L")
        reports = self.wait_report("back released")
        self.assertEqual(reports.count("back 1"), 1)

        # JavaScript no longer listens: the developer panel, opened now, takes the next press and
        # closes; JavaScript hears nothing more.
        self.press("F3")
        # The open panel redraws every frame: let it slide in, then look.
        time.sleep(1.0)
        self.compositor.command(f"wait-frames {self.frame_count() + 2} 5000")
        open_frame = self.capture("react_panel_open")
        self.press("Control_L")
        self.compositor.command("wait-idle 400 30000")
        closed_frame = self.capture("react_panel_closed")
        # One notification per press of the key, none for its release.
        self.wait_lines("NotifyBackButtonPressed", before + 2)
        self.compositor.command("wait-idle 400 30000")
        self.assertEqual(len([line for line in self.program.seen if "NotifyBackButtonPressed" in line]), before + 2)
        self.assertNotIn("back 2", self.reports())
        # The panel covers the left of the window while open and is gone after the back press.
        self.assertFalse(near(open_frame(20, 360), BACKDROP), open_frame(20, 360))
        self.assertTrue(near(closed_frame(20, 360), BACKDROP), closed_frame(20, 360))

    def test_d_stored_values_survive_a_restart_and_never_reach_the_log(self):
        self.wait_report("storage stored")
        self.wait_report("secure storage stored")
        self.assertEqual(self.stop_program(self.program), 0)
        type(self).program = self.start_program()
        self.wait_report("storage kept")
        self.wait_report("secure storage kept")
        # Sealed under the key of the key file (not the built-in one), in files of the owner alone.
        store = os.path.join(self.data_home, "lumo_qorvex", "SecureStorage.json")
        sealed = secure_storage_value.store_entries(store)["SecureAsyncStorage/qx-test-key"]
        full_key = b"SecureAsyncStorage/qx-test-key"
        self.assertEqual(secure_storage_value.open_value(SECURE_STORAGE_KEY, full_key, sealed), STORED_VALUE.encode())
        self.assertIsNone(secure_storage_value.open_value(b"Zq_Standard_Sealing_Words", full_key, sealed))
        stores = [name for name in os.listdir(os.path.dirname(store)) if name.endswith(("Storage.json", "Storage.txt",
                                                                                           ".journal"))]
        self.assertGreaterEqual(len(stores), 2, stores)
        for name in stores:
            self.assertEqual(os.stat(os.path.join(os.path.dirname(store), name)).st_mode & 0o777, 0o600, name)
        for run in self.runs:
            leaked = [line for line in run.seen if STORED_VALUE in line]
            self.assertEqual(leaked, [])
        # The storage did log its work at this level: the check above looked at a verbose log.
        self.assertTrue(any("StorageModuleImplementation" in line for run in self.runs for line in run.seen))

    def test_e_the_composition_is_scaled_into_its_flex_box(self):
        self.wait_report("layout 7 0 0 720 405")
        box_x, box_y, box_width, _ = COMPOSITION_BOX
        scale = box_width / COMPOSITION_SIZE[0]

        def window(x, y):
            """The window pixel of the composition's point (x, y)."""
            return int((box_x + x * scale) * SCALE), int((box_y + y * scale) * SCALE)

        button = window(460, 130)
        rgb = self.settled("react_composition", lambda rgb: near(rgb(*button), BUTTON, 4))
        # The button (at 320..480 x 60..140 in the composition) and the backdrop, where the scale puts
        # them; just outside the box, the view's own backdrop.
        self.assertTrue(near(rgb(*button), BUTTON, 4), rgb(*button))
        self.assertTrue(near(rgb(*window(490, 130)), COMPOSITION_BACKDROP, 4), rgb(*window(490, 130)))
        self.assertTrue(near(rgb(*window(330, 70)), BUTTON, 4), rgb(*window(330, 70)))
        self.assertTrue(near(rgb(*window(310, 70)), COMPOSITION_BACKDROP, 4), rgb(*window(310, 70)))
        self.assertTrue(near(rgb(*window(630, 350)), COMPOSITION_BACKDROP, 4), rgb(*window(630, 350)))
        self.assertTrue(near(rgb(*window(650, 350)), BACKDROP), rgb(*window(650, 350)))
        self.assertTrue(near(rgb(*window(-10, 350)), BACKDROP), rgb(*window(-10, 350)))

    def test_f_the_committed_compositions_are_what_their_sources_make(self):
        assert_committed_compositions(self, FIXTURE_ASSETS, COMPOSITION_FILES)

if __name__ == "__main__":
    unittest.main()
