#!/usr/bin/env python3
"""Reads and writes the on-disk HTTP cache's item files independently of the engine.

  cache_items.py check KEY FILE...     checks each item (magic, version, lengths, keyed digest, file
                                       name) and prints one JSON object per file with its fields
  cache_items.py make KEY DIR NOW      writes a valid item and one item per kind of damage or
                                       forgery, stored at NOW (seconds since 1970), and prints
                                       "kind file-name" lines
  cache_items.py plant DIR URL BODY [KEY]
                                       writes what someone without the cache's key can write for
                                       URL and prints its file name: an item of the format before
                                       the keyed digest (version 7, MD5 of header and body), or
                                       with KEY a keyed item under that key (made when missing)

KEY is the cache's key file (32 raw bytes beside the cache folder); make writes one when it is
missing. "device:TEXT" stands for the key a device key text gives the cache: HKDF-SHA256 of TEXT
(salt "lumo_qorvex device key", info "http cache item"). The digest is the first 16 bytes, in
hexadecimal, of the HMAC-SHA256 under the key of every byte of the file but the digest itself.
"""
import hashlib
import hmac
import json
import os
import struct
import sys
import time

MAGIC = b"Qx\x01C"
VERSION = 9


def device_key(text):
    # RFC 5869, extract then one block of expand.
    pseudo_random = hmac.new(b"lumo_qorvex device key", text, hashlib.sha256).digest()
    return hmac.new(pseudo_random, b"http cache item\x01", hashlib.sha256).digest()


def load_key(path, create=False):
    if path.startswith("device:"):
        return device_key(path[len("device:"):].encode())
    if create and not os.path.exists(path):
        with open(path, "wb") as out:
            out.write(os.urandom(32))
    key = open(path, "rb").read()
    if len(key) != 32:
        sys.exit("%s: not a key of 32 bytes" % path)
    return key


def digest(key, head, header, body):
    return hmac.new(key, head + header + body, hashlib.sha256).hexdigest()[:32].encode()


def varied_block(pairs):
    return b"".join(struct.pack("<I", len(t)) + t for pair in pairs for t in (pair[0].encode(), pair[1].encode()))


def pack(url, header, body, key, status=200, lifetime=3600, revalidatable=0, stored_at=0, version=VERSION,
         magic=MAGIC, url_length=None, varied=()):
    u = url.encode()
    length = len(u) if url_length is None else url_length
    if version >= 9:
        # The exchange's times and the varied request fields came with version 9.
        v = varied_block(varied)
        fields = (struct.pack("<iqBiqqI", status, lifetime, revalidatable, stored_at, stored_at, stored_at, length) +
                  u + struct.pack("<I", len(v)) + v + struct.pack("<II", len(header), len(body)))
    else:
        fields = struct.pack("<iqBiI", status, lifetime, revalidatable, stored_at, length) + u + struct.pack(
            "<II", len(header), len(body))
    if version == 7:
        checksum = hashlib.md5(header + body).hexdigest().encode()
    else:
        checksum = digest(key, magic + struct.pack("<i", version) + fields, header, body)
    return magic + struct.pack("<i", version) + checksum + fields + header + body


def name_of(url):
    return hashlib.md5(url.encode()).hexdigest()


def check(key, path):
    data = open(path, "rb").read()
    fail = lambda why: sys.exit("%s: %s" % (path, why))
    if len(data) < 89 or data[:4] != MAGIC:
        fail("bad magic or too short")
    (version,) = struct.unpack_from("<i", data, 4)
    checksum = data[8:40]
    status, lifetime, revalidatable, stored_at, request_time, response_time, u = struct.unpack_from(
        "<iqBiqqI", data, 40)
    if version != VERSION or u == 0 or 77 + u + 12 > len(data):
        fail("bad version or URL length")
    url = data[77:77 + u].decode()
    (v,) = struct.unpack_from("<I", data, 77 + u)
    start = 81 + u + v
    if start + 8 > len(data):
        fail("bad varied length")
    h, b = struct.unpack_from("<II", data, start)
    if start + 8 + h + b != len(data):
        fail("lengths do not add up to the file size")
    header = data[start + 8:start + 8 + h]
    body = data[start + 8 + h:]
    if digest(key, data[:8] + data[40:start + 8], header, body) != checksum:
        fail("digest mismatch")
    if os.path.basename(path) != name_of(url):
        fail("file name is not the MD5 of the URL")
    print(json.dumps({"url": url, "status": status, "lifetime": lifetime, "revalidatable": revalidatable,
                      "stored_at": stored_at, "request_time": request_time, "response_time": response_time,
                      "varied": data[81 + u:81 + u + v].decode("latin-1"), "header": header.decode("latin-1"), "body_md5":
                      hashlib.md5(body).hexdigest(), "body_length": b}))


def make(key, directory, now):
    header = b"HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\n\r\n"
    body = bytes(range(256)) * 4
    base = "http://example.com/"
    item = lambda kind, **options: pack(base + kind, header, body, key, stored_at=now, **options)
    items = {
        "valid": item("valid"),
        "magic": item("magic", magic=b"Qx\x01D"),
        "version": item("version", version=6),
        "urllength": item("urllength", url_length=0),
        "truncated": item("truncated")[:-10],
        "hugeurl": item("hugeurl", url_length=0xFFFFFFF0),
        # What anyone could write before the digest had a key.
        "unkeyed": item("unkeyed", version=7),
        # Keyed, without the exchange's times and varied fields.
        "untimed": item("untimed", version=8),
        "otherkey": pack(base + "otherkey", header, body, os.urandom(32), stored_at=now),
    }
    damaged = bytearray(item("bodybyte"))
    damaged[-1] ^= 0xFF
    items["bodybyte"] = bytes(damaged)
    # A revalidatable item whose flag byte was changed to another value that is also true.
    flagged = bytearray(item("flagbyte", revalidatable=1))
    flagged[52] = 0x80
    items["flagbyte"] = bytes(flagged)
    for kind, data in items.items():
        name = name_of(base + kind)
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)
        print(kind, name)
    # A sound item of one URL under the file name of another.
    moved = name_of(base + "moved")
    with open(os.path.join(directory, moved), "wb") as out:
        out.write(item("original"))
    print("moved", moved)


def plant(directory, url, body, key=None):
    header = b"HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\n\r\n"
    name = name_of(url)
    with open(os.path.join(directory, name), "wb") as out:
        out.write(pack(url, header, body.encode(), key, stored_at=int(time.time()),
                       version=7 if key is None else VERSION))
    print(name)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "check":
        key = load_key(sys.argv[2])
        for item in sys.argv[3:]:
            check(key, item)
    elif len(sys.argv) == 5 and sys.argv[1] == "make":
        make(load_key(sys.argv[2], create=True), sys.argv[3], int(sys.argv[4]))
    elif len(sys.argv) in (5, 6) and sys.argv[1] == "plant":
        plant(sys.argv[2], sys.argv[3], sys.argv[4], load_key(sys.argv[5], create=True) if len(sys.argv) == 6 else None)
    else:
        sys.exit(__doc__)
