#!/usr/bin/env python3
"""Seals and opens secure-storage values of the sealed format with Python's cryptography package,
apart from the program's own OpenSSL code: the value key is HKDF-SHA256 of the key text (salt
"lumo_qorvex SecureStorage.json", info "value key, AES-256-GCM, format v2"), a value is "v2:" and
the base64 of a 12-byte vector, the AES-256-GCM cipher text and its 16-byte tag, with the entry's
full key ("<store>/<key>") as the associated data.

    secure_storage_value.py seal <key text hex> <full key hex> <value hex>     -> the sealed text
    secure_storage_value.py open <key text hex> <full key hex> <sealed text>   -> the value, hex

Opening a value that does not authenticate exits with status 1.
"""
import base64
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

PREFIX = "v2:"


def value_key(key_text):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=b"lumo_qorvex SecureStorage.json",
                info=b"value key, AES-256-GCM, format v2").derive(key_text)


def main():
    command, key_hex, full_key_hex, data = sys.argv[1:5]
    aead = AESGCM(value_key(bytes.fromhex(key_hex)))
    full_key = bytes.fromhex(full_key_hex)
    if command == "seal":
        iv = os.urandom(12)
        sealed = iv + aead.encrypt(iv, bytes.fromhex(data), full_key)
        sys.stdout.write(PREFIX + base64.b64encode(sealed).decode())
        return 0
    if not data.startswith(PREFIX):
        return 1
    raw = base64.b64decode(data[len(PREFIX):])
    try:
        sys.stdout.write(aead.decrypt(raw[:12], raw[12:], full_key).hex())
    except InvalidTag:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
