#!/usr/bin/env python3
"""OAuth signatures made with Python's hmac, hashlib and base64, for the OAuth request tests.

Reads lines of four tab-separated hexadecimal fields: the signature method name, the request URL
text before signing, the consumer secret and the token secret. Writes one signature per line:
base64 of HMAC-SHA1 over "<method name>&<URL percent-encoded>", keyed with
"<consumer secret encoded>&<token secret encoded>", where encoding keeps only the unreserved
characters (quote with nothing else safe).
"""

import base64
import hashlib
import hmac
import sys
from urllib.parse import quote


def text(field):
    return bytes.fromhex(field).decode("utf-8", "surrogateescape")


def encoded(value):
    return quote(value.encode("utf-8", "surrogateescape"), safe="")


for line in sys.stdin:
    method, url, consumer_secret, token_secret = (text(f) for f in line.rstrip("\n").split("\t"))
    base = method + "&" + encoded(url)
    key = encoded(consumer_secret) + "&" + encoded(token_secret)
    digest = hmac.new(key.encode("ascii"), base.encode("utf-8", "surrogateescape"), hashlib.sha1).digest()
    print(base64.b64encode(digest).decode("ascii"))
