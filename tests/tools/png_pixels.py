#!/usr/bin/env python3
"""Reads an 8-bit RGBA PNG with nothing but zlib, for checking the engine's PNG writer.

  png_pixels.py FILE

Checks the signature, every chunk's CRC, that IHDR comes first and IEND last with nothing after
it, and that the IDAT chunks are consecutive; inflates the joined IDAT data, undoes the five row
filters and prints "WIDTH HEIGHT", then one line per row with each pixel as eight hexadecimal
digits (red, green, blue, alpha). Anything wrong ends the program with a message and status 1.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(why):
    sys.exit("png_pixels: " + why)


def chunks(data):
    if data[:8] != SIGNATURE:
        fail("bad signature")
    at = 8
    while at < len(data):
        if at + 12 > len(data):
            fail("truncated chunk at %d" % at)
        (length,) = struct.unpack_from(">I", data, at)
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            fail("chunk %r runs past the end" % kind)
        (crc,) = struct.unpack_from(">I", data, at + 8 + length)
        if zlib.crc32(kind + body) != crc:
            fail("bad CRC in %r" % kind)
        yield kind, body
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        fail("inflated %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 0:
                add = 0
            elif kind == 1:
                add = a
            elif kind == 2:
                add = b
            elif kind == 3:
                add = (a + b) // 2
            elif kind == 4:
                add = paeth(a, b, c)
            else:
                fail("unknown filter %d in row %d" % (kind, y))
            line[i] = (line[i] + add) & 0xFF
        rows.append(line)
        previous = line
    return rows


def main():
    data = open(sys.argv[1], "rb").read()
    kinds = []
    idat = b""
    header = None
    for kind, body in chunks(data):
        if kind == b"IDAT":
            if kinds and kinds[-1] != b"IDAT" and b"IDAT" in kinds:
                fail("IDAT chunks are not consecutive")
            idat += body
        elif kind == b"IHDR":
            header = body
        kinds.append(kind)
    if not kinds or kinds[0] != b"IHDR" or header is None or len(header) != 13:
        fail("IHDR is not the first chunk")
    if kinds[-1] != b"IEND" or kinds.count(b"IEND") != 1:
        fail("IEND is not the last chunk")
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", header)
    if (depth, colour, compression, filtering, interlace) != (8, 6, 0, 0, 0):
        fail("not 8-bit non-interlaced RGBA: %r" % ((depth, colour, compression, filtering, interlace),))
    if width == 0 or height == 0:
        fail("empty image")
    inflater = zlib.decompressobj()
    raw = inflater.decompress(idat)
    if not inflater.eof or inflater.unused_data:
        fail("the IDAT stream does not end where the data ends")
    print(width, height)
    for line in unfilter(raw, width, height, 4):
        print(" ".join(line[i:i + 4].hex() for i in range(0, len(line), 4)))


main()
