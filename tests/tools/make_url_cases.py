#!/usr/bin/env python3
"""URL cases with the answers of Python's urllib.parse, for the engine's URL tests.

Writes one case per line to standard output: a kind, then tab-separated fields "name=HEX" whose
values are the hexadecimal bytes of the text (so any byte survives the trip). Kinds:

  url    text: a URL built from percent-encoded components; c_<component>: the components a parser
         must find; d_<component>: the same passed through unquote_plus; p<mask> and q<mask>: the URL
         printed with that component mask, as stored and decoded (urlunsplit of the components).
  enc    raw: a text; e_<component>: quote() of it with the component's safe set; e_all: quote()
         with nothing but the unreserved characters safe.
  dec    raw: a text with stray '%'; out: unquote_plus of it (a '%' without two hex digits stays).
  query  text: a query; n<i>, v<i>: its pairs, decoded; built: the query rebuilt from the pairs.

The cases come from a fixed seed, so every run writes the same table.
"""

import random
import sys
from urllib.parse import quote, unquote_plus, urlunsplit

SUB_DELIMITERS = "!$&'()*+,;="
SAFE = {
    "user": SUB_DELIMITERS,
    "password": SUB_DELIMITERS,
    "host": SUB_DELIMITERS + ":[]",
    "path": SUB_DELIMITERS + ":@/",
    "query": SUB_DELIMITERS + ":@/?",
    "fragment": SUB_DELIMITERS + ":@/?",
}
COMPONENTS = ["scheme", "user", "password", "host", "port", "path", "query", "fragment"]
BIT = {name: 1 << i for i, name in enumerate(COMPONENTS)}
# Schemes with an authority in both urllib and the engine.
SCHEMES = ["http", "https", "ftp", "file", "gopher", "nntp", "telnet", "wais", "prospero"]
ALPHABET = (
    list("abcXYZ019-._~")
    + list(SUB_DELIMITERS)
    + list(":/?#[]@% ")
    + ["é", "日", "\u00a0", "\x7f", "%4", "%zz", "%2F"]
)


def hexed(text):
    return text.encode("utf-8", "surrogateescape").hex()


def decode(text):
    # Bytes kept as they are: latin-1 maps every byte to one character and back.
    return unquote_plus(text.encode("utf-8").decode("latin-1"), encoding="latin-1").encode("latin-1").decode(
        "utf-8", "surrogateescape")


def field(name, text):
    return f"{name}={hexed(text)}"


def raw_text(rng, low, high, alphabet=ALPHABET):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


def masks_for():
    """Masks whose printing urlunsplit reproduces: every one keeps the scheme and the host."""
    everything = 255
    return [
        everything,
        everything & ~(BIT["user"] | BIT["password"]),
        everything & ~(BIT["query"] | BIT["fragment"]),
        BIT["scheme"] | BIT["host"] | BIT["port"] | BIT["path"],
        BIT["scheme"] | BIT["host"] | BIT["path"] | BIT["query"],
    ]


def printed(parts, mask):
    """urlunsplit of the components that mask selects (the host is always among them)."""
    pick = lambda name: parts[name] if mask & BIT[name] else ""
    userinfo = pick("user")
    if pick("password"):
        userinfo += ":" + pick("password")
    netloc = (userinfo + "@" if userinfo else "") + pick("host")
    if pick("port"):
        netloc += ":" + pick("port")
    return urlunsplit((pick("scheme"), netloc, pick("path"), pick("query"), pick("fragment")))


def url_case(rng):
    raw = {
        "user": raw_text(rng, 0, 6),
        "password": raw_text(rng, 0, 6) if rng.random() < 0.6 else "",
        # A host keeps no ':' or brackets: those would make the port part of it.
        "host": raw_text(rng, 1, 8, [c for c in ALPHABET if not set(c) & set(":[]")]),
        # A path starting with '/' prints with one '/' less under urlunsplit than the URL text has.
        "path": raw_text(rng, 0, 10).lstrip("/"),
        "query": raw_text(rng, 0, 10),
        "fragment": raw_text(rng, 0, 6),
    }
    parts = {name: quote(value, safe=SAFE[name]) for name, value in raw.items()}
    if not parts["user"]:
        parts["password"] = ""
    if rng.random() < 0.15:
        parts["host"] = "[::%x]" % rng.randint(1, 0xFFFF)
    parts["scheme"] = rng.choice(SCHEMES)
    # A file URL's path is the file's absolute path: it keeps the "/" after the host.
    if parts["scheme"] == "file" and parts["path"]:
        parts["path"] = "/" + parts["path"]
    parts["port"] = str(rng.randint(1, 65535)) if rng.random() < 0.5 else ""
    text = printed(parts, 255)
    fields = [field("text", text)]
    fields += [field("c_" + name, parts[name]) for name in COMPONENTS]
    decoded = {name: (parts[name] if name in ("scheme", "port") else decode(parts[name])) for name in COMPONENTS}
    fields += [field("d_" + name, decoded[name]) for name in COMPONENTS]
    for mask in masks_for():
        fields.append(field(f"p{mask}", printed(parts, mask)))
        fields.append(field(f"q{mask}", printed(decoded, mask)))
    return "url\t" + "\t".join(fields)


def enc_case(rng):
    raw = raw_text(rng, 0, 12)
    fields = [field("raw", raw)]
    fields += [field("e_" + name, quote(raw, safe=safe)) for name, safe in SAFE.items()]
    fields.append(field("e_all", quote(raw, safe="")))
    return "enc\t" + "\t".join(fields)


def dec_case(rng):
    raw = raw_text(rng, 0, 10, ALPHABET + ["%", "%4", "%A", "%41", "%c3%a9", "+", "%%41"])
    return "dec\t" + "\t".join([field("raw", raw), field("out", decode(raw))])


def query_case(rng):
    pieces = []
    for _ in range(rng.randint(0, 5)):
        name = quote(raw_text(rng, 0, 4), safe="")
        value = quote(raw_text(rng, 0, 4), safe="=")
        pieces.append(rng.choice([name, name + "=", name + "=" + value]))
    text = "&".join(pieces)
    # A trailing '&' leaves no empty last pair; any other empty piece is a pair of empty texts.
    split = text.split("&") if text else []
    if split and split[-1] == "":
        split.pop()
    pairs = []
    for piece in split:
        name, _, value = piece.partition("=")
        pairs.append((decode(name), decode(value)))
    built = "&".join(quote(n, safe="") + ("=" + quote(v, safe="") if v else "") for n, v in pairs)
    fields = [field("text", text)]
    for i, (name, value) in enumerate(pairs):
        fields += [field(f"n{i}", name), field(f"v{i}", value)]
    fields.append(field("built", built))
    return "query\t" + "\t".join(fields)


def main():
    rng = random.Random(20261214)
    makers = [(url_case, 300), (enc_case, 150), (dec_case, 150), (query_case, 150)]
    out = sys.stdout
    for maker, count in makers:
        for _ in range(count):
            out.write(maker(rng) + "\n")


if __name__ == "__main__":
    main()
