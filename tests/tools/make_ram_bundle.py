#!/usr/bin/env python3
"""Writes an indexed RAM bundle file with Python's struct module, and describes where its parts are.

The file: magic 0xFB0BD1E5, module count N, startup code length L (with its NUL), then N entries
{offset, length} (offsets count from the end of the table, lengths include the code's NUL; a
module without code has length 0), the startup code and its NUL, then each module's code and NUL.
All words are little-endian unsigned 32-bit.

The recipe is one JSON object on standard input:
  startup       startup code (text)
  modules       list of module codes (text), null for a module without code
  padding       bytes of filler written after the startup code, before the modules (default 0)
  count         module count written in the header instead of the real one (optional)
  startupLength startup length written in the header instead of the real one (optional)
  truncate      cut the file after this many bytes (optional)

Standard output is one JSON object: "base" (offset of the first byte after the table),
"startup" and "modules" ([file offset, code length without NUL] each, null for no code), "size".

Usage: make_ram_bundle.py OUTPUT < recipe.json
"""

import json
import struct
import sys

MAGIC = 0xFB0BD1E5


def main():
    output = sys.argv[1]
    recipe = json.load(sys.stdin)
    startup = recipe["startup"].encode("utf-8")
    modules = [None if code is None else code.encode("utf-8") for code in recipe["modules"]]
    padding = b"\xAA" * recipe.get("padding", 0)

    count = len(modules)
    base = 12 + 8 * count
    body = startup + b"\0" + padding
    table = b""
    placed = []
    for code in modules:
        if code is None:
            table += struct.pack("<II", 0, 0)
            placed.append(None)
            continue
        table += struct.pack("<II", len(body), len(code) + 1)
        placed.append([base + len(body), len(code)])
        body += code + b"\0"

    header = struct.pack("<III", MAGIC, recipe.get("count", count), recipe.get("startupLength", len(startup) + 1))
    data = header + table + body
    if "truncate" in recipe:
        data = data[: recipe["truncate"]]
    with open(output, "wb") as out:
        out.write(data)
    json.dump({"base": base, "startup": [base, len(startup)], "modules": placed, "size": len(data)}, sys.stdout)


if __name__ == "__main__":
    main()
