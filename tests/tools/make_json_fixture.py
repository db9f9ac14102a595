#!/usr/bin/env python3
"""Writes a JSON document with Python's json module, every non-ASCII character as a \\u escape
(surrogate pairs beyond the BMP), and prints the UTF-8 text of its "title" member.

  make_json_fixture.py PATH
"""
import json
import sys

TITLE = "Crème brûlée \U0001F600 \u65e5\u672c \"quoted\" back\\slash\ttab"
DOCUMENT = {
    "title": TITLE,
    "count": 3,
    "ratio": 0.25,
    "big": 2 ** 63 - 1,
    "flags": [True, False, None],
    "nested": {"deep": {"list": [1, 2.5, "x"]}},
}

with open(sys.argv[1], "w", encoding="ascii") as out:
    json.dump(DOCUMENT, out, ensure_ascii=True, indent=2)
sys.stdout.buffer.write(TITLE.encode("utf-8"))
