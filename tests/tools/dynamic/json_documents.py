#!/usr/bin/env python3
"""JSON documents for the value library's round-trip test, written by Python's json module.

  json_documents.py generate DIR COUNT SEED
      writes DIR/doc-NNNN.json: random documents in varied layouts (indentation, separators,
      escaped or raw non-ASCII text).
  json_documents.py check DIR
      for every DIR/doc-NNNN.json compares DIR/out-NNNN.json, the library's printed form, with
      it: the same values (numbers beyond 64-bit integers compared as doubles), member order kept,
      and compact text (no white space outside strings). Prints "ok COUNT" or the first difference, exiting 1.
"""

import json
import math
import random
import struct
import sys
from pathlib import Path

SPECIAL_TEXTS = ["", "\"", "\\", "/", "\b\f\n\r\t", "\x00", "\x01\x1f\x7f", "é", "日本語", "\U0001F600",
                 "a" * 14, "b" * 15, "key with spaces", "\u2028\u2029", "\ufeff"]
SPECIAL_INTS = [0, 1, -1, 2**31 - 1, -2**31, 2**53, 2**63 - 1, -2**63,
                # beyond 64 bits, where only values a double holds exactly survive the trip
                2**63, 2**64, 10**20, -2**70]
SPECIAL_FLOATS = [0.0, -0.0, 0.1, 1.5, -2.5e-8, 1e21, 1e20, 1e-7, 1e-6, 5e-324, 2.2250738585072014e-308,
                  1.7976931348623157e308, 123456.789, 0.30000000000000004]


def random_text(rng):
    roll = rng.random()
    if roll < 0.2:
        return rng.choice(SPECIAL_TEXTS)
    length = rng.choice([0, 1, 5, 13, 14, 15, 16, 40, 200])
    chars = []
    for _ in range(length):
        kind = rng.random()
        if kind < 0.7:
            chars.append(chr(rng.randint(0x20, 0x7e)))
        elif kind < 0.8:
            chars.append(chr(rng.randint(0, 0x1f)))
        elif kind < 0.95:
            code = rng.randint(0x80, 0xfffd)
            chars.append(chr(code) if not 0xd800 <= code <= 0xdfff else "\u00e9")
        else:
            chars.append(chr(rng.randint(0x10000, 0x10ffff)))
    return "".join(chars)


def random_float(rng):
    roll = rng.random()
    if roll < 0.2:
        return rng.choice(SPECIAL_FLOATS)
    if roll < 0.6:
        return rng.uniform(-1, 1) * 10 ** rng.randint(-10, 25)
    while True:
        value = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if math.isfinite(value):
            return value


def random_value(rng, depth, budget):
    """budget: a one-element list, the number of values the document may still hold."""
    budget[0] -= 1
    roll = rng.random()
    if depth < 8 and budget[0] > 0 and roll < 0.25:
        return [random_value(rng, depth + 1, budget) for _ in range(rng.choice([0, 1, 2, 3, 5, 9]))]
    if depth < 8 and budget[0] > 0 and roll < 0.5:
        count = rng.choice([0, 1, 3, 8, 9, 12]) if rng.random() < 0.9 else rng.randint(30, 80)
        return {random_text(rng): random_value(rng, depth + 1, budget) for _ in range(count)}
    roll = rng.random()
    if roll < 0.1:
        return None
    if roll < 0.2:
        return rng.random() < 0.5
    if roll < 0.45:
        return rng.choice(SPECIAL_INTS) if rng.random() < 0.3 else rng.randint(-10**6, 10**6)
    if roll < 0.7:
        return random_float(rng)
    return random_text(rng)


def generate(directory, count, seed):
    rng = random.Random(seed)
    directory.mkdir(parents=True, exist_ok=True)
    for index in range(count):
        document = random_value(rng, 0, [rng.choice([5, 50, 300])])
        options = rng.choice([{}, {"indent": 2}, {"indent": "\t"}, {"separators": (",", ":")},
                              {"separators": (" , ", " : ")}])
        text = json.dumps(document, ensure_ascii=rng.random() < 0.5, **options)
        (directory / f"doc-{index:04d}.json").write_bytes(text.encode("utf-8"))


def same(a, b, path):
    if isinstance(a, bool) or isinstance(b, bool) or a is None or b is None:
        if type(a) is not type(b) or a != b:
            return f"{path}: {a!r} != {b!r}"
        return None
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        # Integers within 64 bits stay integers; other numbers travel as doubles, whose shortest
        # text may read back as an integer that only the same double equals.
        if all(isinstance(x, int) and -2**63 <= x < 2**63 for x in (a, b)):
            return None if a == b else f"{path}: {a!r} != {b!r}"
        return None if float(a) == float(b) else f"{path}: {a!r} != {b!r}"
    if isinstance(a, str) and isinstance(b, str):
        return None if a == b else f"{path}: {a!r} != {b!r}"
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return f"{path}: {len(a)} elements != {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            difference = same(x, y, f"{path}[{i}]")
            if difference:
                return difference
        return None
    if isinstance(a, dict) and isinstance(b, dict):
        if list(a) != list(b):
            return f"{path}: keys {list(a)!r} != {list(b)!r}"
        for key in a:
            difference = same(a[key], b[key], f"{path}[{key!r}]")
            if difference:
                return difference
        return None
    return f"{path}: {type(a).__name__} != {type(b).__name__}"


def white_space_outside_strings(text):
    in_string = escaped = False
    for position, char in enumerate(text):
        if in_string:
            if escaped:
                escaped = False
            elif char == "\\":
                escaped = True
            elif char == '"':
                in_string = False
        elif char == '"':
            in_string = True
        elif char in " \t\r\n":
            return position
    return None


def check(directory):
    documents = sorted(directory.glob("doc-*.json"))
    for document in documents:
        printed = directory / document.name.replace("doc-", "out-")
        text = printed.read_bytes().decode("utf-8")
        position = white_space_outside_strings(text)
        if position is not None:
            print(f"{printed.name}: white space at offset {position}")
            return 1
        difference = same(json.loads(document.read_bytes()), json.loads(text), "$")
        if difference:
            print(f"{printed.name}: {difference}")
            return 1
    print(f"ok {len(documents)}")
    return 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "generate":
        generate(Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        return check(Path(sys.argv[2]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
