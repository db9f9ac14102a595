#!/usr/bin/env python3
"""Reads and writes the on-disk HTTP cache's item files independently of the engine.

  cache_items.py check FILE...   checks each item (magic, version, lengths, checksum, file name)
                                 and prints one JSON object per file with its fields
  cache_items.py make DIR NOW    writes a valid item and one item per kind of damage, stored at
                                 NOW (seconds since 1970), and prints "kind file-name" lines
"""
import hashlib
import json
import os
import struct
import sys

MAGIC = b"Qx\x01C"


def pack(url, header, body, status=200, lifetime=3600, revalidatable=0, stored_at=0, version=7,
         magic=MAGIC, url_length=None):
    checksum = hashlib.md5(header + body).hexdigest().encode()
    u = url.encode()
    return (magic + struct.pack("<i", version) + checksum + struct.pack("<iqBiI", status, lifetime,
            revalidatable, stored_at, len(u) if url_length is None else url_length) + u +
            struct.pack("<II", len(header), len(body)) + header + body)


def name_of(url):
    return hashlib.md5(url.encode()).hexdigest()


def check(path):
    data = open(path, "rb").read()
    fail = lambda why: sys.exit("%s: %s" % (path, why))
    if len(data) < 69 or data[:4] != MAGIC:
        fail("bad magic or too short")
    (version,) = struct.unpack_from("<i", data, 4)
    checksum = data[8:40].decode()
    status, lifetime, revalidatable, stored_at, u = struct.unpack_from("<iqBiI", data, 40)
    if version != 7 or u == 0 or 61 + u + 8 > len(data):
        fail("bad version or URL length")
    url = data[61:61 + u].decode()
    h, b = struct.unpack_from("<II", data, 61 + u)
    if 69 + u + h + b != len(data):
        fail("lengths do not add up to the file size")
    header = data[69 + u:69 + u + h]
    body = data[69 + u + h:]
    if hashlib.md5(header + body).hexdigest() != checksum:
        fail("checksum mismatch")
    if os.path.basename(path) != name_of(url):
        fail("file name is not the MD5 of the URL")
    print(json.dumps({"url": url, "status": status, "lifetime": lifetime, "revalidatable": revalidatable,
                      "stored_at": stored_at, "header": header.decode("latin-1"), "body_md5":
                      hashlib.md5(body).hexdigest(), "body_length": b}))


def make(directory, now):
    header = b"HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\n\r\n"
    body = bytes(range(256)) * 4
    items = {
        "valid": pack("http://example.com/valid", header, body, stored_at=now),
        "magic": pack("http://example.com/magic", header, body, stored_at=now, magic=b"Qx\x01D"),
        "version": pack("http://example.com/version", header, body, stored_at=now, version=6),
        "urllength": pack("http://example.com/urllength", header, body, stored_at=now, url_length=0),
        "truncated": pack("http://example.com/truncated", header, body, stored_at=now)[:-10],
        "hugeurl": pack("http://example.com/hugeurl", header, body, stored_at=now, url_length=0xFFFFFFF0),
    }
    damaged = bytearray(pack("http://example.com/bodybyte", header, body, stored_at=now))
    damaged[-1] ^= 0xFF
    items["bodybyte"] = bytes(damaged)
    for kind, data in items.items():
        name = name_of("http://example.com/" + kind)
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)
        print(kind, name)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        for item in sys.argv[2:]:
            check(item)
    elif len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
