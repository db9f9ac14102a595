"""The program with its composition from a remote asset catalogue (--asset-catalog), under the
fixture compositor: Python's http.server on 127.0.0.1 (tests/tools/catalog_peer.py) serves a
catalogue the test builds and logs every request.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> QX_PROTOC=<path> \
        python3 -m unittest test_catalog_program
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from dev_panel_rows import downs_to
# First: it puts the compositor's tools on the module path.
from test_lumo_qorvex import BACKDROP, SQUARE, TOP, WindowCase, make_compositions  # isort: skip

TOOLS = os.path.join(TOP, "tests/tools")
# The catalogue's composition (tests/fixtures/composition/comp_catalog_Banner.txtpb) as the program
# stages it over the built-in scene: the logo at (820, 500) and again at (820, 560), the sprite's
# cell at (960, 500), 100 x 100.
LOGO = (0xFF, 0x00, 0x00)
CELLS = [(0x00, 0xFF, 0xFF), (0xFF, 0x00, 0xFF)]
MANIFEST = {
    "manifest_version": "1.0.0",
    "minimum_engine_version": "1.0.0",
    "maximum_engine_version": "99.0.0",
    "asset_catalog": [
        {"name": "assets", "children": [
            {"name": "drawable", "children": [
                {"name": "default", "children": [{"name": "logo.png"}, {"name": "blink.png"}]}]},
            {"name": "layout", "children": [
                {"name": "default", "children": [{"name": "builtin_composition.layout"},
                                                 {"name": "builtin_composition.timeline"}]}]},
            {"name": "audio", "children": [{"name": "default", "children": [{"name": "beep.wav"}]}]}]}],
}
SERVED = "/dir/"
REQUESTS = [SERVED + path for path in [
    "manifest.json", "assets/layout/default/builtin_composition.layout",
    "assets/layout/default/builtin_composition.timeline", "assets/drawable/default/blink.png",
    "assets/drawable/default/logo.png"]]


def make_catalogue(root):
    """The served folder: the manifest and every file it lists, under root + SERVED."""
    top = root + SERVED
    for folder in ["drawable", "layout", "audio"]:
        os.makedirs(os.path.join(top, "assets", folder, "default"))
    with open(os.path.join(top, "manifest.json"), "w") as manifest:
        json.dump(MANIFEST, manifest, indent=2)
    drawable = os.path.join(top, "assets/drawable/default")
    subprocess.run(["convert", "-size", "64x32", "xc:#FF0000", "PNG32:" + os.path.join(drawable, "logo.png")],
                   check=True)
    subprocess.run(["convert", "-size", "100x100", "xc:#00FFFF", "xc:#FF00FF", "+append",
                    "PNG32:" + os.path.join(drawable, "blink.png")], check=True)
    with tempfile.TemporaryDirectory() as made:
        make_compositions(made)
        for extension in [".layout", ".timeline"]:
            shutil.copyfile(os.path.join(made, "catalog_Banner" + extension),
                            os.path.join(top, "assets/layout/default/builtin_composition" + extension))
    subprocess.run([sys.executable, os.path.join(TOOLS, "make_wav.py"),
                    os.path.join(top, "assets/audio/default/beep.wav")],
                   input=b'{"rate": 44100, "channels": 1, "bits": 16, "frames": 441}', check=True)


def near(colour, expected, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def focus_frame(rgb):
    """The box (x0, y0, x1, y1) of the Geo views' yellow focus frame, or None: the yellow pixels but
    those of the summary bar's System segment and of the System box's swatch."""
    yellow = [(x, y) for y in range(0, 720) for x in range(0, 1280)
              if not 95 <= y <= 146 and not (83 <= x <= 100 and 244 <= y <= 259) and rgb(x, y) == (255, 255, 0)]
    if not yellow:
        return None
    return (min(x for x, _ in yellow), min(y for _, y in yellow), max(x for x, _ in yellow), max(y for _, y in yellow))


def files_under(folder):
    """Every file below folder but symbolic links, which are not followed, as paths relative to it."""
    found = set()
    for parent, _, names in os.walk(folder):
        found.update(os.path.relpath(os.path.join(parent, name), folder) for name in names
                     if not os.path.islink(os.path.join(parent, name)))
    return found


class CatalogCase(WindowCase):
    """One served catalogue and one program run taking its composition from it. The program runs in
    a folder of the test's own, on links to the default asset folder's files (but its application
    bundle), so that what it writes there shows."""

    repeat = (0, 0)
    merge_stderr = True
    ready = "lumo_qorvex: Running..."
    # Arguments of catalog_peer.py beyond its root and log, and of the program beyond the catalogue.
    peer_arguments = []
    program_arguments = []

    @classmethod
    def setUpClass(cls):
        cls.served = tempfile.mkdtemp(prefix="qx-catalogue-")
        cls.log = os.path.join(cls.served, "requests.log")
        make_catalogue(os.path.join(cls.served, "root"))
        cls.peer = subprocess.Popen([sys.executable, os.path.join(TOOLS, "catalog_peer.py"), "--root",
                                     os.path.join(cls.served, "root"), "--log", cls.log] + cls.peer_arguments,
                                    stdout=subprocess.PIPE, text=True)
        port = int(cls.peer.stdout.readline())
        cls.manifest_url = f"http://127.0.0.1:{port}{SERVED}manifest.json"
        cls.arguments = ["--verbose", "--asset-catalog", cls.manifest_url] + cls.program_arguments
        try:
            super().setUpClass()
        except BaseException:
            cls.stop_peer()
            raise

    @classmethod
    def stop_peer(cls):
        if cls.peer.poll() is None:
            cls.peer.kill()
        cls.peer.wait()
        cls.peer.stdout.close()
        shutil.rmtree(cls.served, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        # The engine's lines come between the program's own: only the end and its status count.
        try:
            cls.program.process.send_signal(signal.SIGINT)
            cls.program.expect("lumo_qorvex: exit")
            assert cls.program.finish() == 0
        finally:
            cls.compositor.stop()
            cls.remove_folders()
            cls.stop_peer()

    def requests(self):
        with open(self.log) as log:
            return log.read().split()

    def line_with(self, text, timeout=30):
        """The first line that holds text, among those read already or those to come."""
        for line in self.program.seen:
            if text in line:
                return line
        deadline = time.monotonic() + timeout
        while True:
            line = self.program.read_line(max(0.0, deadline - time.monotonic()))
            if text in line:
                return line


class CatalogComposition(CatalogCase):

    def logo_shown(self, rgb):
        return all(near(rgb(x, y), LOGO) for x, y in [(822, 502), (881, 529), (850, 575)])

    def test_1_the_composition_shows_the_catalogues_logo_beside_its_blinking_sprite(self):
        self.assertIn("catalog://0:abs/assets/drawable/default/logo.png",
                      self.line_with("Catalogue asset logo.png: "))
        rgb = self.settled("catalog_composition", self.logo_shown)
        self.assertTrue(self.logo_shown(rgb), [rgb(822, 502), rgb(850, 575)])
        # Around it the built-in scene: its backdrop and its square.
        self.assertEqual(rgb(810, 490), BACKDROP)
        self.assertEqual(rgb(640, 360), SQUARE)

        # The sprite shows one cell, then the other: the program draws on by itself.
        seen = set()
        deadline = time.monotonic() + 10
        while len(seen) < 2 and time.monotonic() < deadline:
            _, _, rgb = self.capture(f"catalog_sprite_{len(seen)}")
            seen.update(index for index, cell in enumerate(CELLS) if all(
                near(rgb(x, y), cell) for x, y in [(962, 502), (1010, 550), (1057, 597)]))
            self.compositor.command(f"wait-frames {self.frame_count() + 5} 2000")
        self.assertEqual(seen, {0, 1})

        # Each listed file came once, the layout before what it names; the logo, used twice,
        # once; the sound, listed in the manifest but not used, never.
        requests = self.requests()
        self.assertEqual(sorted(requests), sorted(REQUESTS))
        self.assertEqual(requests[:2], REQUESTS[:2])

    def test_2_the_assets_viewer_lists_the_catalogue_and_its_keys_move_over_boxes_and_rows(self):
        self.tap("F3")
        for name in ["Down"] * (1 + downs_to("Assets Viewer")) + ["Return"]:
            self.tap(name)
        darkened = tuple(channel // 4 for channel in BACKDROP)

        def page_shown(rgb):
            return near(rgb(1000, 700), darkened, 2)

        page = self.settled("catalog_assets_viewer", page_shown)
        self.assertTrue(page_shown(page), page(1000, 700))
        # The list closed when the viewer came: nothing of it over the page's left part, where
        # between the category boxes and the rows the darkened backdrop shows.
        self.assertTrue(near(page(470, 380), darkened, 2), page(470, 380))

        # The yellow frame of the focused view walks the close mark, the category boxes (from the
        # one nearest the mark) and on into the rows: each key moves it to the view it names.
        steps = [("Down", "close mark", (1244, 34)), ("Down", "FRAMEBUFFERS box", (1040, 195)),
                 ("Down", "REMOTE ASSET CATALOGS box", (350, 270)), ("Left", "SYSTEM box", (125, 270)),
                 ("Down", "first row's thumbnail", (107, 492))]
        for index, (key, view, (x, y)) in enumerate(steps):
            self.tap(key)
            focused = focus_frame(self.capture(f"catalog_assets_viewer_{index + 1}")[2])
            self.assertIsNotNone(focused, view)
            centre = ((focused[0] + focused[2]) / 2, (focused[1] + focused[3]) / 2)
            self.assertTrue(abs(centre[0] - x) < 40 and abs(centre[1] - y) < 40, (view, focused))
        # The row's texture (the text atlas, the largest asset) opens in the zoom view; the back
        # key closes the zoom view, then the viewer.
        _, _, rows = self.capture()
        self.tap("Return")
        zoom = self.capture("catalog_assets_viewer_zoom")[2]
        self.assertIsNone(focus_frame(zoom))
        self.tap("Control_L")
        back = self.settled("catalog_assets_viewer_zoom_closed", lambda rgb: focus_frame(rgb) is not None)
        self.assertTrue(page_shown(back))
        self.assertEqual(focus_frame(back), focus_frame(rows))
        # Up to the requests so far: the viewer loads nothing.
        self.assertEqual(sorted(self.requests()), sorted(REQUESTS))

        self.tap("Control_L")
        rgb = self.settled("catalog_assets_viewer_closed", lambda rgb: not page_shown(rgb))
        self.assertTrue(self.logo_shown(rgb))


class CatalogCutServer(CatalogCase):
    """The server sends the sprite sheet's full length and half its bytes, then ends."""

    peer_arguments = ["--cut", "dir/assets/drawable/default/blink.png"]

    def test_the_failed_item_is_reported_the_program_draws_on_and_writes_nothing_outside_the_cache(self):
        failed = self.line_with("The catalogue ")
        # The items download at once on several connections, and the server's end cuts every one
        # still under way: the first failure the program hears of may be any item's.
        items = [self.manifest_url.replace("manifest.json", path[len(SERVED):]) for path in REQUESTS[1:]]
        reported = [item for item in items
                    if f"The catalogue {self.manifest_url} failed (1) at {item}: no composition." in failed]
        self.assertEqual(len(reported), 1, failed)
        # No composition: the built-in scene alone, and it still answers the keys.
        rgb = self.settled("catalog_cut", lambda rgb: rgb(850, 515) == BACKDROP)
        self.assertEqual(rgb(850, 515), BACKDROP)
        self.tap("Right")
        rgb = self.settled("catalog_cut_right", lambda rgb: rgb(759, 360) == SQUARE)
        self.assertEqual(rgb(759, 360), SQUARE)
        self.assertEqual(rgb(590, 360), BACKDROP)
        # The program's folder and its data folder were empty before it started. What it wrote
        # since is the HTTP service's: its cache folder and its cookie store. No file holds the
        # bytes that came before the cut.
        with open(os.path.join(self.served, "root", "dir/assets/drawable/default/blink.png"), "rb") as sheet:
            body = sheet.read()
        sent = body[len(body) // 4:len(body) // 2]
        for folder in [self.folder, self.data_home]:
            files = files_under(folder)
            written = {path for path in files if "NetworkPersistentCache" not in path}
            self.assertLessEqual(written, {"lumo_qorvex/cookies.dat"}, folder)
            for path in files:
                with open(os.path.join(folder, path), "rb") as file:
                    self.assertNotIn(sent, file.read(), path)


class CatalogPlantedManifest(CatalogCase):
    """A manifest that lists nothing, planted in the disk cache before the start as the writer of
    the data folder can make it: keyed with the key file beside the cache folder. The program has a
    device key of its own, so the planted answer is no answer and the server is asked."""

    program_arguments = ["--secure-storage-key", "the device's own key"]

    @classmethod
    def make_assets(cls, folder):
        CatalogCase.make_assets(folder)
        data = os.path.join(cls.data_home, "lumo_qorvex")
        cache = os.path.join(data, "NetworkPersistentCache")
        os.makedirs(cache)
        planted = dict(MANIFEST, asset_catalog=[])
        subprocess.run([sys.executable, os.path.join(TOOLS, "cache_items.py"), "plant", cache, cls.manifest_url,
                        json.dumps(planted), os.path.join(data, "NetworkPersistentCache.key")],
                       check=True, stdout=subprocess.DEVNULL)

    def test_the_planted_manifest_is_not_served_and_the_server_is_asked(self):
        self.assertIn("catalog://0:abs/assets/drawable/default/logo.png",
                      self.line_with("Catalogue asset logo.png: "))
        self.assertEqual(self.requests()[:2], REQUESTS[:2])


if __name__ == "__main__":
    unittest.main()
