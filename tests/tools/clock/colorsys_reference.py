#!/usr/bin/env python3
"""Prints HSL conversions of a grid of colours as Python's colorsys computes them.

Lines "hsl H S L R G B" give the RGB of an HSL triple (hue a fraction of a turn); lines
"rgb R G B H S L" give the HSL of an RGB triple. Numbers are written with 9 significant digits.
"""

import colorsys

STEPS = [i / 12 for i in range(13)] + [0.05, 0.37, 0.99]
LEVELS = [0.0, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 1.0]
CHANNELS = [0.0, 0.2, 0.35, 0.5, 0.8, 1.0]


def number(value):
    return "%.9g" % value


for h in STEPS:
    for s in LEVELS:
        for l in LEVELS:
            r, g, b = colorsys.hls_to_rgb(h, l, s)
            print("hsl", *map(number, (h, s, l, r, g, b)))

for r in CHANNELS:
    for g in CHANNELS:
        for b in CHANNELS:
            h, l, s = colorsys.rgb_to_hls(r, g, b)
            print("rgb", *map(number, (r, g, b, h, s, l)))
