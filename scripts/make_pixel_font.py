#!/usr/bin/env python3
"""Makes the geometry batch's embedded pixel font from 8 x 16 Linux console fonts (PSF 1 or 2, gzip
allowed) that carry a Unicode table. Each code page 437 character takes the glyph of the first font
that maps its Unicode code point (or an accepted stand-in: the right- and left-pointing triangles of
0x10 and 0x11 also come as U+25B6 and U+25C0). The font in use comes from Debian's console-setup-linux
(MIT-licensed VGA glyphs; engine/overlay/QxPixelFontImage.LICENSE says where and under what terms):

  apt-get download console-setup-linux && dpkg-deb -x console-setup-linux_*.deb fonts
  scripts/make_pixel_font.py fonts/usr/share/consolefonts/FullGreek-VGA16.psf.gz \\
      fonts/usr/share/consolefonts/Lat15-VGA16.psf.gz [--png font.png]

FullGreek-VGA16 holds all of code page 437 but a few Latin letters, which Lat15-VGA16 adds. The
256-glyph fonts such as Lat15 draw double lines and some arrows as stand-in shapes, so they go last.

The 256 glyphs go into 9 x 16 cells of a 32 x 8 grid (288 x 128 pixels), written as a 1-bit PNG
whose palette entry 0 is transparent black and entry 1 opaque white. As the VGA text mode shows
them, glyphs 192-223 (the box-drawing range) repeat their eighth column in the ninth; the others
leave it clear. Glyphs 0, 32 and 255 are blank whatever the source holds.

Writes engine/overlay/QxPixelFontImage.inc (the PNG as a C++ byte list) and, with --png, the PNG.
"""
import argparse
import gzip
import pathlib
import struct
import zlib

CELL_W, CELL_H, COLUMNS, ROWS = 9, 16, 32, 8
# Code page 437's pictographs in place of the control codes 1-31; 127 is the house.
PICTOGRAPHS = ("\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
               "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC")
STAND_INS = {0x25BA: 0x25B6, 0x25C4: 0x25C0}
BLANK = (0, 32, 255)


def code_point(code):
    if 1 <= code <= 31:
        return ord(PICTOGRAPHS[code - 1])
    if code == 127:
        return 0x2302
    return ord(bytes([code]).decode("cp437"))


def read_unicode_table(data, pos, count, psf2):
    """Code point -> glyph index; the first glyph that names a code point keeps it."""
    table = {}
    for glyph in range(count):
        if psf2:
            end = data.index(b"\xff", pos)
            # 0xFE starts the glyph's sequences of combining characters, which single characters never use.
            text = data[pos:end].split(b"\xfe")[0].decode("utf-8")
            for char in text:
                table.setdefault(ord(char), glyph)
            pos = end + 1
            continue
        while True:
            (value,) = struct.unpack("<H", data[pos:pos + 2])
            pos += 2
            if value == 0xFFFF:
                break
            if value == 0xFFFE:
                # The rest of the entry is sequences; skip to its end.
                while struct.unpack("<H", data[pos:pos + 2])[0] != 0xFFFF:
                    pos += 2
                continue
            table.setdefault(value, glyph)
    return table


def read_psf(path):
    """(glyph bitmaps, code point -> glyph index) of an 8 x 16 font with a Unicode table."""
    data = pathlib.Path(path).read_bytes()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + g * height:4 + (g + 1) * height] for g in range(count)]
        has_table, start, psf2, width = mode & 2, 4 + count * height, False, 8
    elif data[:4] == b"\x72\xb5\x4a\x86":
        header_size, flags, count, glyph_bytes, height, width = struct.unpack("<6I", data[8:32])
        glyphs = [data[header_size + g * glyph_bytes:header_size + (g + 1) * glyph_bytes] for g in range(count)]
        has_table, start, psf2 = flags & 1, header_size + count * glyph_bytes, True
    else:
        raise SystemExit(f"{path}: not a PSF font")
    if width != 8 or height != CELL_H:
        raise SystemExit(f"{path}: need an 8 x 16 font")
    if not has_table:
        raise SystemExit(f"{path}: the font has no Unicode table")
    return glyphs, read_unicode_table(data, start, count, psf2)


def code_page_glyphs(fonts):
    """The 256 glyph bitmaps in code page 437 order, each from the first font that has it."""
    glyphs = []
    for code in range(256):
        if code in BLANK:
            glyphs.append(bytes(CELL_H))
            continue
        wanted = code_point(code)
        found = None
        for bitmaps, table in fonts:
            for candidate in (wanted, STAND_INS.get(wanted)):
                if candidate in table:
                    found = bitmaps[table[candidate]]
                    break
            if found is not None:
                break
        if found is None:
            raise SystemExit(f"no font has U+{wanted:04X} (code page 437 character {code})")
        glyphs.append(found)
    return glyphs


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def make_png(glyphs):
    width_px, height_px = CELL_W * COLUMNS, CELL_H * ROWS
    bits = [[0] * width_px for _ in range(height_px)]
    for code in range(256):
        x0, y0 = CELL_W * (code % COLUMNS), CELL_H * (code // COLUMNS)
        for row in range(CELL_H):
            byte = glyphs[code][row]
            for column in range(8):
                bits[y0 + row][x0 + column] = (byte >> (7 - column)) & 1
            if 192 <= code <= 223:
                bits[y0 + row][x0 + 8] = byte & 1
    raw = bytearray()
    for line in bits:
        raw.append(0)
        for x in range(0, width_px, 8):
            value = 0
            for bit in line[x:x + 8]:
                value = (value << 1) | bit
            raw.append(value << (8 - len(line[x:x + 8])))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width_px, height_px, 1, 3, 0, 0, 0)) +
            chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255])) + chunk(b"tRNS", bytes([0, 255])) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("fonts", nargs="+", help="console fonts, the first that has a character gives it")
    parser.add_argument("--png")
    args = parser.parse_args()
    png = make_png(code_page_glyphs([read_psf(path) for path in args.fonts]))
    if args.png:
        pathlib.Path(args.png).write_bytes(png)
    names = ", ".join(pathlib.Path(path).name for path in args.fonts)
    lines = ["// Made by scripts/make_pixel_font.py from " + names + "; do not edit.",
             "// Source and licence: QxPixelFontImage.LICENSE beside this file."]
    for i in range(0, len(png), 16):
        lines.append(" ".join("0x%02x," % b for b in png[i:i + 16]))
    out = pathlib.Path(__file__).resolve().parent.parent / "engine" / "overlay" / "QxPixelFontImage.inc"
    out.write_text("\n".join(lines) + "\n")
    print("%d bytes" % len(png))


if __name__ == "__main__":
    main()
