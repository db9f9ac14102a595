#!/usr/bin/env python3
"""Makes the geometry batch's embedded pixel font from an 8 x 16 PC console font (PSF 1 or 2, gzip
allowed, glyphs in code page 437 order), e.g. default8x16.psf.gz from Debian's console-data.

The 256 glyphs go into 9 x 16 cells of a 32 x 8 grid (288 x 128 pixels), written as a 1-bit PNG
whose palette entry 0 is transparent black and entry 1 opaque white. As the VGA text mode shows
them, glyphs 192-223 (the box-drawing range) repeat their eighth column in the ninth; the others
leave it clear. Glyphs 0, 32 and 255 are blank whatever the source holds.

Writes engine/overlay/QxPixelFontImage.inc (the PNG as a C++ byte list) and, with --png, the PNG.

  scripts/make_pixel_font.py default8x16.psf.gz [--png font.png]
"""
import argparse
import gzip
import pathlib
import struct
import zlib

CELL_W, CELL_H, COLUMNS, ROWS = 9, 16, 32, 8


def read_psf(path):
    data = pathlib.Path(path).read_bytes()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:2] == b"\x36\x04":
        height = data[3]
        return [data[4 + g * height:4 + (g + 1) * height] for g in range(256)], height
    if data[:4] == b"\x72\xb5\x4a\x86":
        header_size, _, count, glyph_bytes, height, width = struct.unpack("<6I", data[8:32])
        if width != 8 or count < 256:
            raise SystemExit("need an 8-pixel-wide font with 256 glyphs")
        return [data[header_size + g * glyph_bytes:header_size + (g + 1) * glyph_bytes] for g in range(256)], height
    raise SystemExit("not a PSF font")


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def make_png(glyphs, height):
    if height != CELL_H:
        raise SystemExit("need a 16-pixel-high font")
    width_px, height_px = CELL_W * COLUMNS, CELL_H * ROWS
    bits = [[0] * width_px for _ in range(height_px)]
    for code in range(256):
        if code in (0, 32, 255):
            continue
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
    parser.add_argument("font")
    parser.add_argument("--png")
    args = parser.parse_args()
    png = make_png(*read_psf(args.font))
    if args.png:
        pathlib.Path(args.png).write_bytes(png)
    lines = ["// Made by scripts/make_pixel_font.py; do not edit."]
    for i in range(0, len(png), 16):
        lines.append(" ".join("0x%02x," % b for b in png[i:i + 16]))
    out = pathlib.Path(__file__).resolve().parent.parent / "engine" / "overlay" / "QxPixelFontImage.inc"
    out.write_text("\n".join(lines) + "\n")
    print("%d bytes" % len(png))


if __name__ == "__main__":
    main()
