"""Pictures that would eat the memory, in the running program under the fixture compositor. The
asset folder's bundle (tests/fixtures/program_image_memory) shows four one-colour PNGs of 16,384 x
4,096 pixels, some 270 kB each, which the test writes with zlib, and a small green one. Decoded
side by side they would take well over a gigabyte: each needs more than the image decode budget
by itself (or is wider than the largest texture of the device), so each fails its load with an
ERROR line naming its size and the view's onError, while the program goes on and shows the small
picture. The peak of the program's resident memory (VmHWM) is printed and stays far below what
one of the pictures would take decoded.

    QX_LUMO_QORVEX=<path> QX_FIXTURE_COMPOSITOR=<path> QX_COMPOSITOR_TOOLS=<folder> \
        python3 -m unittest test_react_image_memory
"""

import os
import struct
import unittest
import zlib

from react_program_session import TOP, ReactProgramCase, near

FIXTURE = os.path.join(TOP, "tests/fixtures/program_image_memory")
HUGE = (16384, 4096)
COLOURS = [(0xDC, 0x14, 0x3C), (0xFF, 0x8C, 0x00), (0x00, 0x80, 0x80), (0x8A, 0x2B, 0xE2)]
GREEN = (0x00, 0xC0, 0x00)
SMALL_TAG = 3
HUGE_TAGS = [4, 5, 6, 7]
MIB = 1024 * 1024
BUDGET_MIB = 200
REFUSED = (r".*Image 16384x4096 is larger than the "
           rf"(image decode budget \(448 MiB of {BUDGET_MIB} MiB\)|largest texture \(\d+x\d+\))\.")


def one_colour_png(path, width, height, rgb):
    """An 8-bit RGB PNG of one colour, its rows deflated one by one."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    row = b"\0" + bytes(rgb) * width
    deflate = zlib.compressobj(9)
    data = b"".join(deflate.compress(row) for _ in range(height)) + deflate.flush()
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", data) + chunk(b"IEND", b""))


class ReactImageMemory(ReactProgramCase):
    """One program run."""

    assets = os.path.join(FIXTURE, "assets")
    arguments = ["--image-decode-budget", str(BUDGET_MIB)]

    @classmethod
    def prepare_assets(cls, assets):
        folder = os.path.join(assets, "drawable/default")
        os.makedirs(folder, exist_ok=True)
        for index, colour in enumerate(COLOURS):
            one_colour_png(os.path.join(folder, f"huge{index + 1}.png"), *HUGE, colour)
        one_colour_png(os.path.join(folder, "small.png"), 64, 64, GREEN)

    def peak_resident(self):
        with open(f"/proc/{self.program.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no VmHWM in the program's status")

    def outcome(self, tag):
        """The picture's event once it came: "onLoad" or "onError"."""
        while True:
            for name in ("onLoad", "onError"):
                if f"{name} {tag}" in self.reports():
                    return name
            self.program.read_line(120)

    def test_four_huge_pictures_each_fail_naming_their_size_and_the_program_goes_on(self):
        outcomes = {tag: self.outcome(tag) for tag in [SMALL_TAG] + HUGE_TAGS}
        peak = self.peak_resident()
        print(f"peak resident {peak / MIB:.0f} MiB")
        self.assertEqual(outcomes, {SMALL_TAG: "onLoad", **{tag: "onError" for tag in HUGE_TAGS}})
        for path in (f"huge{index}.png" for index in range(1, 5)):
            self.assertLess(os.path.getsize(os.path.join(self.folder, "assets/drawable/default", path)), 512 * 1024)
        refused = self.wait_lines("Image 16384x4096 is larger than the", 4)
        self.assertEqual(len(refused), 4, refused)
        for line in refused:
            self.assertTrue(line.lstrip().startswith("E/"), line)
            self.assertRegex(line, REFUSED)
        # One of the pictures decoded would take 256 MiB.
        self.assertLess(peak, 512 * MIB)

        self.assertIsNone(self.program.process.poll())
        rgb = self.settled("react_image_memory", lambda rgb: near(rgb(100, 100), GREEN))
        self.assertTrue(near(rgb(100, 100), GREEN), rgb(100, 100))


if __name__ == "__main__":
    unittest.main()
