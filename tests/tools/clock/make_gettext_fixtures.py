#!/usr/bin/env python3
"""Builds gettext catalogues with msgfmt and writes what Python's gettext module answers for them.

Usage: make_gettext_fixtures.py OUTDIR

Writes OUTDIR/messages.po, one .mo per msgfmt variant (hash.mo, nohash.mo, big.mo, bignohash.mo)
and, next to each, NAME.expected: one line per lookup, the lookup key and Python's answer, both as
hexadecimal bytes separated by a tab. A context entry's key is the context, byte 0x04 and the text;
a plural entry is answered by its first form (ngettext with n = 1).
"""

import gettext
import os
import subprocess
import sys

ENTRIES = [
    # (context, msgid, msgid_plural, translations)
    (None, "Hello", None, ["Bonjour"]),
    (None, "Goodbye", None, ["Au revoir"]),
    (None, "file", "files", ["fichier", "fichiers"]),
    (None, "Open", None, ["Ouvrir"]),
    ("menu", "Open", None, ["Ouvrir le menu"]),
    ("player", "Play", None, ["Lire"]),
    (None, "Straße", None, ["Rue"]),
    (None, "café", None, ["コーヒー"]),
    (None, "Line one\nLine two", None, ["Ligne un\nLigne deux"]),
    (None, "100% done", None, ["100 % fait"]),
] + [(None, "key%03d" % i, None, ["valeur %d" % i]) for i in range(0, 200, 3)]

FUZZY = ("Fuzzy text", "Texte flou")
MISSING = ["hello", "Hell", "Hello!", "Zzz", "key001", "menu", "Open ", "files", "a", "\u00ff"]


def po_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def write_po(path):
    lines = [
        'msgid ""',
        'msgstr ""',
        '"Content-Type: text/plain; charset=UTF-8\\n"',
        '"Plural-Forms: nplurals=2; plural=(n != 1);\\n"',
        "",
    ]
    for context, msgid, plural, translations in ENTRIES:
        if context is not None:
            lines.append("msgctxt " + po_quote(context))
        lines.append("msgid " + po_quote(msgid))
        if plural is None:
            lines.append("msgstr " + po_quote(translations[0]))
        else:
            lines.append("msgid_plural " + po_quote(plural))
            for i, form in enumerate(translations):
                lines.append("msgstr[%d] %s" % (i, po_quote(form)))
        lines.append("")
    lines += ["#, fuzzy", "msgid " + po_quote(FUZZY[0]), "msgstr " + po_quote(FUZZY[1]), ""]
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines))


def expectations(mo_path):
    with open(mo_path, "rb") as stream:
        catalogue = gettext.GNUTranslations(stream)
    pairs = []
    for context, msgid, plural, _ in ENTRIES:
        if context is not None:
            pairs.append((context + "\x04" + msgid, catalogue.pgettext(context, msgid)))
        elif plural is not None:
            pairs.append((msgid, catalogue.ngettext(msgid, plural, 1)))
        else:
            pairs.append((msgid, catalogue.gettext(msgid)))
    for text in MISSING + [FUZZY[0]]:
        pairs.append((text, catalogue.gettext(text)))
    return pairs


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    po = os.path.join(out, "messages.po")
    write_po(po)
    variants = {
        "hash": [],
        "nohash": ["--no-hash"],
        "big": ["--endianness=big"],
        "bignohash": ["--endianness=big", "--no-hash"],
    }
    for name, options in variants.items():
        mo = os.path.join(out, name + ".mo")
        subprocess.run(["msgfmt"] + options + ["-o", mo, po], check=True)
        with open(os.path.join(out, name + ".expected"), "w") as expected:
            for key, answer in expectations(mo):
                expected.write(key.encode().hex() + "\t" + answer.encode().hex() + "\n")


if __name__ == "__main__":
    main()
