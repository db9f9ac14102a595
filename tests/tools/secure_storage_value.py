#!/usr/bin/env python3
"""Seals and opens secure-storage values of the sealed format with Python's cryptography package,
apart from the program's own OpenSSL code: the value key is HKDF-SHA256 of the key text (salt
"lumo_qorvex SecureStorage.json", info "value key, AES-256-GCM, format v2"), a value is "v2:" and
the base64 of a 12-byte vector, the AES-256-GCM cipher text and its 16-byte tag, with the entry's
full key ("<store>/<key>") as the associated data.

    secure_storage_value.py seal <key text hex> <full key hex> <value hex>     -> the sealed text
    secure_storage_value.py open <key text hex> <full key hex> <sealed text>   -> the value, hex

Opening a value that does not authenticate exits with status 1. Imported, it also reads what a
store file and its journal hold together (store_entries).
"""
import base64
import json
import os
import struct
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

PREFIX = "v2:"


def value_key(key_text):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=b"lumo_qorvex SecureStorage.json",
                info=b"value key, AES-256-GCM, format v2").derive(key_text)


def seal_value(key_text, full_key, value):
    """The sealed text of the value's bytes, under a fresh vector."""
    iv = os.urandom(12)
    return PREFIX + base64.b64encode(iv + AESGCM(value_key(key_text)).encrypt(iv, value, full_key)).decode()


def open_value(key_text, full_key, sealed):
    """The value's bytes, or None when it is not sealed or does not authenticate."""
    if not sealed.startswith(PREFIX):
        return None
    raw = base64.b64decode(sealed[len(PREFIX):])
    try:
        return AESGCM(value_key(key_text)).decrypt(raw[:12], raw[12:], full_key)
    except InvalidTag:
        return None


def store_entries(path):
    """The entries of a store file with its journal ("<path>.journal") replayed over them."""
    with open(path, encoding="utf-8") as file:
        entries = json.load(file)
    try:
        with open(path + ".journal", "rb") as file:
            journal = file.read()
    except FileNotFoundError:
        return entries
    offset = len(b"QXSTORE-JOURNAL1\n")
    while offset + 8 <= len(journal):
        length = struct.unpack_from("<I", journal, offset)[0]
        payload = journal[offset + 8:offset + 8 + length]
        if len(payload) < length:
            break
        key_bytes = struct.unpack_from("<I", payload, 1)[0]
        key = payload[5:5 + key_bytes].decode()
        if payload[0:1] == b"S":
            entries[key] = payload[5 + key_bytes:].decode()
        else:
            entries.pop(key, None)
        offset += 8 + length
    return entries


def main():
    command, key_hex, full_key_hex, data = sys.argv[1:5]
    full_key = bytes.fromhex(full_key_hex)
    if command == "seal":
        sys.stdout.write(seal_value(bytes.fromhex(key_hex), full_key, bytes.fromhex(data)))
        return 0
    value = open_value(bytes.fromhex(key_hex), full_key, data)
    if value is None:
        return 1
    sys.stdout.write(value.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
