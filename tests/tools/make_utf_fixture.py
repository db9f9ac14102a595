#!/usr/bin/env python3
"""Writes random texts with Python's own UTF-8, UTF-16 and UTF-32 encodings of them.

One record per line, four hex fields ("-" for none):
  utf8     the text's UTF-8 bytes (surrogates, where present, as their 3-byte forms)
  utf16    its UTF-16 code units, 4 hex digits each
  utf32    its code points, 8 hex digits each
  from16   the UTF-8 bytes of the text that the utf16 units read back as: a lead surrogate
           directly before a trail surrogate pairs up, every other surrogate stands alone

Records flagged with surrogates hold lone surrogates; others are valid Unicode. Code point 0
appears in some records. Lines starting with "#" are comments.

Usage: make_utf_fixture.py [--seed N] [--count N]
"""

import argparse
import random
import sys


def random_code_point(rng, with_surrogates):
    kind = rng.random()
    if with_surrogates and kind < 0.15:
        return rng.randint(0xD800, 0xDFFF)
    if kind < 0.35:
        return rng.randint(0x20, 0x7E)
    if kind < 0.37:
        return 0
    if kind < 0.55:
        return rng.randint(0x80, 0x7FF)
    if kind < 0.75:
        while True:
            cp = rng.randint(0x800, 0xFFFF)
            if not 0xD800 <= cp <= 0xDFFF:
                return cp
    if kind < 0.8:
        return rng.choice([0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF])
    return rng.randint(0x10000, 0x10FFFF)


def hex_or_dash(data):
    return data.hex() if data else "-"


def record(text):
    utf8 = text.encode("utf-8", "surrogatepass")
    utf16 = text.encode("utf-16-be", "surrogatepass")
    utf32 = text.encode("utf-32-be", "surrogatepass")
    from16 = utf16.decode("utf-16-be", "surrogatepass").encode("utf-8", "surrogatepass")
    return " ".join(hex_or_dash(field) for field in (utf8, utf16, utf32, from16))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1101)
    parser.add_argument("--count", type=int, default=400)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    lines = [f"# seed {args.seed}"]
    lines.append(record(""))
    # Every surrogate order that a UTF-16 reader must tell apart.
    for fixed in ("\ud800", "\udc00", "\ud800\udc00", "\udc00\ud800", "\ud800A", "A\udbff",
                  "\ud800\ud800\udc00", "\U0010ffff", "\U00010000\ud800"):
        lines.append(record(fixed))
    for index in range(args.count):
        with_surrogates = index % 3 == 0
        length = rng.randint(1, 40)
        text = "".join(chr(random_code_point(rng, with_surrogates)) for _ in range(length))
        lines.append(record(text))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
