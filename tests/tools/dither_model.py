#!/usr/bin/env python3
"""Floyd-Steinberg reduction of 32-bit pixels to 16-bit words, written out in integers on its own,
for checking the bitmap conversion pixel by pixel.

  dither_model.py MODE WIDTH HEIGHT < PIXELS

MODE is rgb565 or rgba4444; PIXELS are WIDTH x HEIGHT pixels of four bytes (red, green, blue,
alpha), rows top to bottom with nothing between them. Prints one line per row: the row's 16-bit
words as four hexadecimal digits, separated by spaces.

Per channel, left to right: v = channel + trunc((error above + error carried from the left) / 16);
q = clamp(v, 0, 255) >> (8 - bits); the error v - reconstruction(q) goes 7/16 to the right and
3/16, 5/16, 1/16 to the row below (left, under, right). The reconstruction is q * 255 // 31 for
five bits, q * 255 // 63 for six and q * 17 for four. Words hold red in the high bits.
"""
import sys


def trunc_div(a, b):
    # C's integer division truncates toward zero; Python's // rounds toward minus infinity.
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def rebuild(q, bits):
    if bits == 5:
        return q * 255 // 31
    if bits == 6:
        return q * 255 // 63
    return q * 17


def dither(mode, width, height, pixels):
    bits = [5, 6, 5] if mode == "rgb565" else [4, 4, 4, 4]
    shifts = [11, 5, 0] if mode == "rgb565" else [12, 8, 4, 0]
    # Errors of the row being written and of the row below, one entry per column.
    current = [[0] * width for _ in bits]
    below = [[0] * width for _ in bits]
    rows = []
    for y in range(height):
        carry = [0] * len(bits)
        words = []
        for x in range(width):
            word = 0
            for c, b in enumerate(bits):
                v = pixels[(y * width + x) * 4 + c] + trunc_div(current[c][x] + carry[c], 16)
                q = min(max(v, 0), 255) >> (8 - b)
                error = v - rebuild(q, b)
                if x > 0:
                    below[c][x - 1] += 3 * error
                below[c][x] += 5 * error
                if x + 1 < width:
                    below[c][x + 1] += error
                carry[c] = 7 * error
                word |= q << shifts[c]
            words.append(word)
        rows.append(words)
        current, below = below, [[0] * width for _ in bits]
    return rows


def main():
    mode, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if mode not in ("rgb565", "rgba4444"):
        sys.exit("unknown mode " + mode)
    pixels = sys.stdin.buffer.read()
    if len(pixels) != width * height * 4:
        sys.exit("expected %d bytes, got %d" % (width * height * 4, len(pixels)))
    for words in dither(mode, width, height, pixels):
        print(" ".join("%04x" % w for w in words))


main()
