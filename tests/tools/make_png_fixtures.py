#!/usr/bin/env python3
"""Writes PNG files of every colour type and depth with Python's zlib, each beside the pixels it
encodes as 8-bit straight RGBA (what a decoder must produce before premultiplying).

    make_png_fixtures.py OUTDIR

Writes OUTDIR/NAME.png and OUTDIR/NAME.rgba for each case and prints "NAME WIDTH HEIGHT" lines.
Rows use all five filter types in turn so that every unfilter path is read.
"""
import random
import struct
import sys
import zlib

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp):
    """rows: list of bytes (packed samples). Returns the filtered stream, filters cycling 0..4."""
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for index, row in enumerate(rows):
        kind = index % 5
        out.append(kind)
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            out.append((x - predictor) & 0xFF)
        prev = row
    return bytes(out)


def pack_samples(samples, depth):
    """One row of integer samples at the bit depth, packed big-endian as PNG stores them."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = acc << depth | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def write_png(path, width, height, depth, colour, rows, channels, interlaced=False, extra=b""):
    """rows: height lists of width*channels samples."""
    bpp = max(1, depth * channels // 8)
    if interlaced:
        stream = b""
        for x0, y0, dx, dy in ADAM7:
            sub = []
            for y in range(y0, height, dy):
                xs = range(x0, width, dx)
                if not xs:
                    continue
                sub.append(pack_samples([rows[y][x * channels + k] for x in xs for k in range(channels)], depth))
            if sub:
                stream += filter_rows(sub, bpp)
    else:
        stream = filter_rows([pack_samples(r, depth) for r in rows], bpp)
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlaced else 0)
    data = zlib.compress(stream, 9)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra)
        # Two IDAT chunks: a reader must join them.
        half = len(data) // 2
        f.write(chunk(b"IDAT", data[:half]) + chunk(b"IDAT", data[half:]) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    rnd = random.Random(6110)
    cases = []

    def emit(name, width, height, rgba):
        with open(f"{out}/{name}.rgba", "wb") as f:
            f.write(bytes(rgba))
        cases.append((name, width, height))

    def rand_rows(width, height, channels, maxv):
        return [[rnd.randint(0, maxv) for _ in range(width * channels)] for _ in range(height)]

    # 8-bit RGBA, plain and Adam7 twins of the same pixels (odd sizes leave passes partly empty).
    w, h = 11, 9
    rows = rand_rows(w, h, 4, 255)
    rgba = [v for r in rows for v in r]
    write_png(f"{out}/rgba8.png", w, h, 8, 6, rows, 4)
    emit("rgba8", w, h, rgba)
    write_png(f"{out}/rgba8_adam7.png", w, h, 8, 6, rows, 4, interlaced=True)
    emit("rgba8_adam7", w, h, rgba)

    w, h = 9, 4
    rows = rand_rows(w, h, 3, 255)
    write_png(f"{out}/rgb8.png", w, h, 8, 2, rows, 3)
    emit("rgb8", w, h, [v for r in rows for p in range(w) for v in r[p * 3:p * 3 + 3] + [255]])
    # RGB with a transparent colour: the pixels of that colour get alpha 0.
    key = rows[1][0:3]
    trns = chunk(b"tRNS", struct.pack(">HHH", *key))
    write_png(f"{out}/rgb8_trns.png", w, h, 8, 2, rows, 3, extra=trns)
    emit("rgb8_trns", w, h, [v for r in rows for p in range(w)
                             for v in r[p * 3:p * 3 + 3] + [0 if r[p * 3:p * 3 + 3] == key else 255]])

    # 16-bit RGBA: the high byte of each sample.
    w, h = 6, 5
    rows = rand_rows(w, h, 4, 65535)
    write_png(f"{out}/rgba16.png", w, h, 16, 6, rows, 4)
    emit("rgba16", w, h, [v >> 8 for r in rows for v in r])

    # Grey at 1, 2, 4, 8 and 16 bits, widths that leave partial bytes at the row end.
    for depth, w in ((1, 13), (2, 7), (4, 5), (8, 6), (16, 3)):
        h = 4
        rows = rand_rows(w, h, 1, (1 << depth) - 1)
        write_png(f"{out}/grey{depth}.png", w, h, depth, 0, rows, 1)
        scale = 255 // ((1 << depth) - 1) if depth <= 8 else 0
        grey = [(v * scale if depth <= 8 else v >> 8) for r in rows for v in r]
        emit(f"grey{depth}", w, h, [c for g in grey for c in (g, g, g, 255)])

    # Grey with alpha, 8-bit.
    w, h = 5, 3
    rows = rand_rows(w, h, 2, 255)
    write_png(f"{out}/greyalpha8.png", w, h, 8, 4, rows, 2)
    emit("greyalpha8", w, h, [c for r in rows for p in range(w) for c in (r[2 * p],) * 3 + (r[2 * p + 1],)])

    # Palettes of 4 and 8 bits with a tRNS chunk shorter than the palette.
    for depth, w in ((4, 7), (8, 10)):
        h = 5
        entries = 1 << depth
        palette = [(rnd.randint(0, 255), rnd.randint(0, 255), rnd.randint(0, 255)) for _ in range(entries)]
        alphas = [rnd.randint(0, 255) for _ in range(entries // 2)]
        rows = rand_rows(w, h, 1, entries - 1)
        extra = chunk(b"PLTE", bytes(c for p in palette for c in p)) + chunk(b"tRNS", bytes(alphas))
        write_png(f"{out}/palette{depth}.png", w, h, depth, 3, rows, 1, extra=extra)
        emit(f"palette{depth}", w, h,
             [c for r in rows for i in r for c in palette[i] + ((alphas[i] if i < len(alphas) else 255),)])

    # Sizes for scaling: distinct pixels so that every pick can be told apart.
    for name, w, h in (("scale4", 4, 4), ("scale2", 2, 2), ("scale20", 20, 20)):
        rows = [[(x * 16 + y) & 0xFF if k < 3 else 255 for x in range(w) for k in range(4)] for y in range(h)]
        for y in range(h):
            for x in range(w):
                rows[y][x * 4 + 1] = (x * 7) & 0xFF
                rows[y][x * 4 + 2] = (y * 11) & 0xFF
        write_png(f"{out}/{name}.png", w, h, 8, 6, rows, 4)
        emit(name, w, h, [v for r in rows for v in r])

    # One half-transparent red pixel.
    write_png(f"{out}/halfred.png", 1, 1, 8, 6, [[255, 0, 0, 128]], 4)
    emit("halfred", 1, 1, [255, 0, 0, 128])

    # Tall enough for many row groups, interlaced so that every pass reads them all.
    w, h = 64, 400
    rows = [[(x + y) & 0xFF for x in range(w) for _ in range(3)] for y in range(h)]
    write_png(f"{out}/tall_adam7.png", w, h, 8, 2, rows, 3, interlaced=True)
    emit("tall_adam7", w, h, [v for r in rows for p in range(w) for v in r[p * 3:p * 3 + 3] + [255]])

    # A header of 100000 x 100000 pixels with almost no data.
    header = struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)
    with open(f"{out}/huge_header.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(b"\0" * 1000)) + chunk(b"IEND", b""))

    for name, w, h in cases:
        print(name, w, h)


if __name__ == "__main__":
    main()
