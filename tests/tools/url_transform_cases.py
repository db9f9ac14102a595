#!/usr/bin/env python3
"""Prints the URL transform rule cases as a JSON list of {"url", "rule", "expected"}.

    url_transform_cases.py

Each expectation is worked out here with Python's own URL handling, not with the rule engine's code:
urllib.parse splits the URL and its query, quotes values (quote with no safe characters keeps
letters, digits and "-._~") and unquotes the whole result ("+" is a space), and json reads and writes
the JSON carried in the URL. A case's expectation is a function of that parsed view; "rule" null means
no rule (the URL comes back as it was written).
"""
import json
import sys
from urllib.parse import parse_qsl, quote, unquote_plus, urlencode, urlsplit, urlunsplit

# Written by hand so that the member "k" holds the number as 2.50.
OBJECT_TEXT = '{"k": 2.50, "o": {"a": [1, true, null], "s": "x y"}, "n": "7"}'
LIST = [{"id": "x", "n": 1}, {"id": "y", "n": 2}, "z"]
NUMBERS = [4294967295, -5, 9007199254740993, 18446744073709551615, 1e-7, 2.0, 1.5, -2147483648, None, False, "t"]

APP = "app://tv.example/open?" + urlencode(
    {"id": "7", "next": "a b&c=d/é", "json": OBJECT_TEXT, "list": json.dumps(LIST), "empty": ""})
# Hosts as written in URLs the platform hands over: braces are not expanded again.
BRACED = "app://{HOST}/x?id=1"
CLOSING = "app://a}b{c/x"


class View:
    """The URL as urllib sees it."""

    def __init__(self, url):
        parts = urlsplit(url)
        self.scheme = parts.scheme
        self.host = parts.netloc
        self.pairs = parse_qsl(parts.query, keep_blank_values=True)

    def query(self, name):
        return next(value for key, value in self.pairs if key == name)


def enc(text):
    return quote(text, safe="")


def text(value):
    """The text of a JSON value as the rules print it."""
    if value is None:
        return "NULL"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return value
    if isinstance(value, (dict, list)):
        return json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    if isinstance(value, int):
        return str(value)
    return ("%f" % value).rstrip("0").rstrip(".")


# (url, rule, expected text before the final decoding, as a function of the URL's View).
CASES = [
    # No rule, and rules without braces.
    (APP, None, None),
    (APP, "plain+text%20with%2Fcodes%2", lambda v: "plain+text%20with%2Fcodes%2"),
    # Names are case-insensitive; unknown and short expressions are values too.
    (APP, "{scheme}|{SCHEME}|{Host}", lambda v: f"{v.scheme}|{v.scheme}|{v.host}"),
    (APP, "<{}>", lambda v: "<UNRECOGNIZED_FUNCTION>"),
    (APP, "{QUERY}{query:}", lambda v: "NOT_ENOUGH_ARGUMENTS_FOR_QUERY" * 2),
    (APP, "{nope:1:2}", lambda v: "UNRECOGNIZED_FUNCTION"),
    # Queries: decoded for the search, encoded as values, restored by the final decoding.
    (APP, "a{QUERY:id}b", lambda v: f"a{enc(v.query('id'))}b"),
    (APP, "{QUERY:other:none}|{QUERY:other}", lambda v: "none|QUERY_NOT_FOUND"),
    (APP, "{QUERY:next}", lambda v: enc(v.query("next"))),
    (APP, "[{QUERY:empty}]{QUERY:id:}", lambda v: f"[]{enc(v.query('id'))}"),
    (APP, "{SCHEME}://show?q={QUERY:next}", lambda v: f"{v.scheme}://show?q={enc(v.query('next'))}"),
    # Aliases: defined left to right, first value kept, fallback on redefinition.
    (APP, "{ALIAS:x:1}{X}", lambda v: "1"),
    (APP, "{ALIAS:x:1}{ALIAS:X:2}{x}", lambda v: "ALIAS_ALREADY_EXISTS1"),
    (APP, "{ALIAS:x:1}{ALIAS:x:2:dup}", lambda v: "dup"),
    (APP, "{ALIAS:who:{QUERY:id}}id={WHO}", lambda v: f"id={enc(v.query('id'))}"),
    # Nesting, IFEQUAL and MAP.
    (APP, "{IFEQUAL:{SCHEME}:app:in:out}", lambda v: "in" if v.scheme == "app" else "out"),
    (APP, "{IFEQUAL:{QUERY:id}:8:in:out}", lambda v: "in" if v.query("id") == "8" else "out"),
    (APP, "{IFEQUAL:a::b:c}", lambda v: "c"),
    (APP, "{MAP:k:a=1&&k=2&k=3}", lambda v: "2"),
    (APP, "{MAP:k:k=a=b}", lambda v: "a=b"),
    (APP, "{MAP:{QUERY:id}:6=six&7=seven}", lambda v: {"6": "six", "7": "seven"}[v.query("id")]),
    (APP, "{MAP:q:a=1}|{MAP:q:a=1:fallback}", lambda v: "MAP_KEY_NOT_FOUND|fallback"),
    # Unmatched braces stay.
    (APP, "}x{", lambda v: "}x{"),
    (APP, "x}", lambda v: "x}"),
    (APP, "{a{SCHEME}", lambda v: "{a" + v.scheme),
    # JSON carried in the query, read through an inner QUERY.
    (APP, "{JSONVALUE:k:{QUERY:json}}", lambda v: enc(text(json.loads(v.query("json"))["k"]))),
    (APP, "{JSONVALUE:o:{QUERY:json}}", lambda v: enc(text(json.loads(v.query("json"))["o"]))),
    (APP, "{JSONVALUE:{JSONVALUE:n:{QUERY:json}}:%5B%5D}|{JSONVALUE:k:%5B%5D}",
     lambda v: "JSON_IS_NOT_OBJECT|JSON_IS_NOT_OBJECT"),
    (APP, "{JSONVALUE:missing:{QUERY:json}}", lambda v: "JSON_DOES_NOT_HAVE_MEMBER_missing"),
    (APP, "{JSONVALUE:k:not json}|{JSONVALUE:k:not json:fb}", lambda v: "JSON_PARSING_ERROR|fb"),
    (APP, "{JSONARRAYVALUEMATCH:id:y:{QUERY:list}}",
     lambda v: enc(text(next(e for e in json.loads(v.query("list")) if isinstance(e, dict) and e["id"] == "y")))),
    (APP, "{JSONARRAYVALUEMATCH:id:q:{QUERY:list}}", lambda v: "NO_MATCHING_MEMBER_WITH_KEY_id_VALUE_q"),
    (APP, "{JSONARRAYVALUEMATCH:id:y:{QUERY:json}}", lambda v: "JSON_IS_NOT_ARRAY"),
    # JSON written percent-encoded into the rule; array indexes.
    (APP, "{JSONARRAYINDEX:1:%s}" % enc(json.dumps(LIST)), lambda v: enc(text(LIST[1]))),
    (APP, "{JSONARRAYINDEX:abc:%s}" % enc(json.dumps(LIST)), lambda v: enc(text(LIST[0]))),
    (APP, "{JSONARRAYINDEX:3:%s}|{JSONARRAYINDEX:-1:%s}" % (enc(json.dumps(LIST)), enc(json.dumps(LIST))),
     lambda v: "INDEX_OUT_OF_RANGE|INDEX_OUT_OF_RANGE"),
    (APP, "{JSONARRAYINDEX:0:%7B%7D}", lambda v: "JSON_IS_NOT_ARRAY"),
] + [
    (APP, "{JSONARRAYINDEX:%d:%s}" % (i, enc(json.dumps(NUMBERS))), (lambda i: lambda v: enc(text(NUMBERS[i])))(i))
    for i in range(len(NUMBERS))
] + [
    # Values that hold braces are final: they are neither expanded nor matched.
    (BRACED, "{HOST}", lambda v: v.host),
    (BRACED, "x{HOST}{SCHEME}{QUERY:id}", lambda v: f"x{v.host}{v.scheme}{enc(v.query('id'))}"),
    (BRACED, "{ALIAS:h:{HOST}}{h}/{h}", lambda v: f"{v.host}/{v.host}"),
    (BRACED, "{IFEQUAL:{HOST}:{HOST}:same:other}", lambda v: "same"),
    (CLOSING, "{HOST}-{SCHEME}", lambda v: f"{v.host}-{v.scheme}"),
    (CLOSING, "{IFEQUAL:{HOST}:x:y:z}", lambda v: "z"),
]


def main():
    out = []
    for url, rule, expect in CASES:
        if rule is None:
            expected = urlunsplit(urlsplit(url))
        else:
            expected = unquote_plus(expect(View(url)))
        out.append({"url": url, "rule": rule, "expected": expected})
    json.dump(out, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
