#!/usr/bin/env python3
"""Writes a BIF thumbnail index with Python's struct module.

The file: the 8-byte magic, version 0, image count N, interval (ms per index unit), 44 reserved
bytes, N + 1 index entries {time, offset} (the last one time 0xFFFFFFFF and the end offset), then
the images. All words are little-endian unsigned 32-bit.

The recipe is one JSON object on standard input:
  interval  milliseconds per index unit
  images    list of [time, content]: each image's index time and its bytes, given as text (UTF-8)
            or as {"file": path} for the bytes of that file (an image made by a real tool)
  count     image count written in the header instead of the real one (optional)

Standard output is one JSON object: "offsets" (the N + 1 index offsets) and "size".

Usage: make_bif.py OUTPUT < recipe.json
"""

import json
import struct
import sys

MAGIC = bytes([0x89, 0x42, 0x49, 0x46, 0x0D, 0x0A, 0x1A, 0x0A])


def image_bytes(content):
    if isinstance(content, dict):
        with open(content["file"], "rb") as source:
            return source.read()
    return content.encode("utf-8")


def main():
    recipe = json.load(sys.stdin)
    images = [(time, image_bytes(content)) for time, content in recipe["images"]]
    count = recipe.get("count", len(images))
    header = MAGIC + struct.pack("<III", 0, count, recipe["interval"]) + bytes(44)
    offset = len(header) + 8 * (len(images) + 1)
    index = b""
    offsets = []
    for time, data in images:
        index += struct.pack("<II", time, offset)
        offsets.append(offset)
        offset += len(data)
    index += struct.pack("<II", 0xFFFFFFFF, offset)
    offsets.append(offset)
    content = header + index + b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as out:
        out.write(content)
    json.dump({"offsets": offsets, "size": len(content)}, sys.stdout)


if __name__ == "__main__":
    main()
