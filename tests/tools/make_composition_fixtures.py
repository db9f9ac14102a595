#!/usr/bin/env python3
"""Writes composition (".layout") and timeline (".timeline") stream fixtures.

Message bodies come from the .txtpb sources through `protoc --encode`. Bodies that no schema-true
writer can produce (enum values the schema does not declare, field numbers it does not assign) are
spliced in as raw wire bytes through Python's protobuf runtime, which keeps them as unknown fields.
Headers and checksums are packed here with struct and hashlib: MAJOR and MINOR as signed
little-endian words, and above version 2.11 the lowercase hex MD5 of the lead bytes, the decimal
MAJOR written twice, the decimal MINOR, then the body.

Each case is written to OUT/<name>.bin; the plain bodies also go to OUT/layout.body and
OUT/timeline.body. Every further timeline_<case>.txtpb source becomes the version 2.20 stream
OUT/timeline_<case>.bin, and every shapes_<case>.txtpb source (an AELayout) the version 2.20
composition stream OUT/shapes_<case>.bin.

Compositions as the asset folder holds them: every comp_<stem>.txtpb source (an AELayout) becomes
the version 2.20 composition file OUT/<stem>.layout, and a comp_<stem>.timeline.txtpb source (an
AETimeline) beside it the version 2.20 timeline file OUT/<stem>.timeline.

Usage: make_composition_fixtures.py --protoc PROTOC --proto-dir DIR --sources DIR --out DIR
"""

import argparse
import hashlib
import importlib
import os
import struct
import subprocess
import sys
import tempfile

LAYOUT_MAGIC = b"Qx\x01L"
TIMELINE_MAGIC = b"Qx\x01T"


def encode(protoc, proto_dir, source, message_type):
    with open(source, "rb") as text:
        return subprocess.run(
            [protoc, "--proto_path=" + proto_dir, "--encode=aefilter." + message_type, "AEFilter.proto"],
            stdin=text, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout


def load_schema(protoc, proto_dir, scratch):
    subprocess.run([protoc, "--proto_path=" + proto_dir, "--python_out=" + scratch, "AEFilter.proto"], check=True)
    sys.path.insert(0, scratch)
    return importlib.import_module("AEFilter_pb2")


def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def key(number, wire_type):
    return varint(number << 3 | wire_type)


def word(value):
    return struct.pack("<i", value)


def checksum(lead, major, minor, body):
    text = lead + b"%d%d%d" % (major, major, minor) + body
    return hashlib.md5(text).hexdigest().encode("ascii")


def has_checksum(major, minor):
    return major > 2 or (major == 2 and minor > 11)


def current_form(magic, major, minor, body, digest=None):
    """Magic, MAJOR, MINOR, the checksum when the version needs one (digest overrides it), body."""
    head = magic + word(major) + word(minor)
    if has_checksum(major, minor):
        head += digest if digest is not None else checksum(magic, major, minor, body)
    return head + body


def old_form(major, minor, body, length=0xDEADBEEF):
    """MAJOR, MINOR, the checksum when needed (over the length word and the body), length word,
    body. The length word's value is not read, so it is deliberately not the body's length."""
    lead = word(major)
    rest = struct.pack("<I", length) + body
    head = lead + word(minor)
    if has_checksum(major, minor):
        head += checksum(lead, major, minor, rest)
    return head + rest


def splice(message, raw):
    """Appends raw wire bytes to a message; fields the schema does not know become unknown fields."""
    message.MergeFromString(raw)


def spliced_layouts(pb, layout_body):
    cases = {}

    layout = pb.AELayout()
    layout.ParseFromString(layout_body)
    splice(layout.sources.add(), key(1, 0) + varint(90) + key(2, 0) + varint(10))
    cases["layout_srctype_10"] = layout.SerializePartialToString()

    layout = pb.AELayout()
    layout.ParseFromString(layout_body)
    splice(layout.activecomp.layer[1].shapeLayer.child.add(), key(1, 0) + varint(9))
    cases["layout_shape_type_9"] = layout.SerializePartialToString()

    layout = pb.AELayout()
    layout.ParseFromString(layout_body)
    stroke = layout.activecomp.layer[1].shapeLayer.child[0].shapeGroup.child[3].stroke
    stroke.ClearField("lineCap")
    splice(stroke, key(5, 0) + varint(7))
    cases["layout_line_cap_7"] = layout.SerializePartialToString()

    layout = pb.AELayout()
    layout.ParseFromString(layout_body)
    extra = b"not a field"
    splice(layout.activecomp.layer[0], key(2, 0) + varint(5) + key(17, 2) + varint(len(extra)) + extra)
    cases["layout_unknown_fields"] = layout.SerializePartialToString()

    layout = pb.AELayout()
    layout.ParseFromString(layout_body)
    # A negative enum value takes ten bytes on the wire.
    layout.activecomp.layer[0].textinfo.ClearField("justification")
    splice(layout.activecomp.layer[0].textinfo, key(1, 0) + varint(-2))
    cases["layout_justification_minus_2"] = layout.SerializePartialToString()
    return cases


def spliced_timelines(pb, timeline_body):
    cases = {}
    for name, number, value in (("timeline_inttype_4", 3, 4), ("timeline_datatype_7", 1, 7)):
        timeline = pb.AETimeline()
        timeline.ParseFromString(timeline_body)
        keytime = timeline.tracks[0].keytimes[1]
        keytime.ClearField("inttype" if number == 3 else "datatype")
        splice(keytime, key(number, 0) + varint(value))
        cases[name] = timeline.SerializePartialToString()

    timeline = pb.AETimeline()
    timeline.ParseFromString(timeline_body)
    splice(timeline.tracks[0].keytimes[1], key(4, 5) + struct.pack("<f", 1.5))
    cases["timeline_keytime_field_4"] = timeline.SerializePartialToString()

    timeline = pb.AETimeline()
    timeline.ParseFromString(timeline_body)
    timeline.markers[1].tracksSelection[0].ClearField("binding")
    cases["timeline_selection_without_binding"] = timeline.SerializePartialToString()
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--protoc", required=True)
    parser.add_argument("--proto-dir", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    def source(name):
        return os.path.join(args.sources, name)

    layout = encode(args.protoc, args.proto_dir, source("layout.txtpb"), "AELayout")
    timeline = encode(args.protoc, args.proto_dir, source("timeline.txtpb"), "AETimeline")
    no_comp = encode(args.protoc, args.proto_dir, source("layout_without_activecomp.txtpb"), "AELayout")

    with tempfile.TemporaryDirectory() as scratch:
        pb = load_schema(args.protoc, args.proto_dir, scratch)
        spliced = spliced_layouts(pb, layout)
        spliced.update(spliced_timelines(pb, timeline))

    upper = checksum(LAYOUT_MAGIC, 2, 12, layout).upper()
    corrupt = bytearray(timeline)
    corrupt[-1] ^= 0x01
    cases = {
        "empty": b"",
        "layout_magic_only": LAYOUT_MAGIC,
        "layout_major_cut": LAYOUT_MAGIC + b"\x02\x00\x00",
        "layout_minor_cut": LAYOUT_MAGIC + word(2) + b"\x0b",
        "timeline_magic_only": TIMELINE_MAGIC,
        "timeline_major_cut": TIMELINE_MAGIC + b"\x02\x00",
        "timeline_minor_cut": TIMELINE_MAGIC + word(2) + b"\x0b\x00\x00",
        "layout_3_0": current_form(LAYOUT_MAGIC, 3, 0, layout),
        "layout_1_21": current_form(LAYOUT_MAGIC, 1, 21, layout),
        "timeline_2_21": current_form(TIMELINE_MAGIC, 2, 21, timeline),
        "layout_2_11": current_form(LAYOUT_MAGIC, 2, 11, layout),
        "layout_2_12": current_form(LAYOUT_MAGIC, 2, 12, layout),
        "layout_2_20": current_form(LAYOUT_MAGIC, 2, 20, layout),
        "layout_2_12_without_checksum": LAYOUT_MAGIC + word(2) + word(12) + layout,
        "layout_2_12_upper_checksum": current_form(LAYOUT_MAGIC, 2, 12, layout, digest=upper),
        "layout_2_12_short_checksum": LAYOUT_MAGIC + word(2) + word(12) + checksum(LAYOUT_MAGIC, 2, 12, b"")[:20],
        "timeline_2_15": current_form(TIMELINE_MAGIC, 2, 15, timeline),
        "timeline_2_15_corrupt": current_form(TIMELINE_MAGIC, 2, 15, timeline)[:-len(timeline)] + bytes(corrupt),
        "layout_with_timeline_magic": current_form(TIMELINE_MAGIC, 2, 11, layout),
        "layout_versionless": LAYOUT_MAGIC + layout,
        "timeline_versionless": TIMELINE_MAGIC + timeline,
        "layout_old_1_5": old_form(1, 5, layout),
        "layout_old_2_15": old_form(2, 15, layout),
        "old_without_length": word(1) + word(5),
        "layout_without_activecomp": current_form(LAYOUT_MAGIC, 2, 11, no_comp),
        "layout_truncated": current_form(LAYOUT_MAGIC, 2, 11, layout[:-1]),
        "layout_zero_tag": current_form(LAYOUT_MAGIC, 2, 11, layout + b"\x00"),
        "timeline_empty_2_11": current_form(TIMELINE_MAGIC, 2, 11, b""),
    }
    for name, body in spliced.items():
        magic = TIMELINE_MAGIC if name.startswith("timeline") else LAYOUT_MAGIC
        cases[name] = current_form(magic, 2, 12, body)
    for source_name in sorted(os.listdir(args.sources)):
        stem, extension = os.path.splitext(source_name)
        if stem.startswith("timeline_") and extension == ".txtpb":
            body = encode(args.protoc, args.proto_dir, source(source_name), "AETimeline")
            cases[stem] = current_form(TIMELINE_MAGIC, 2, 20, body)
        elif stem.startswith("shapes_") and extension == ".txtpb":
            body = encode(args.protoc, args.proto_dir, source(source_name), "AELayout")
            cases[stem] = current_form(LAYOUT_MAGIC, 2, 20, body)

    files = {}
    for source_name in sorted(os.listdir(args.sources)):
        stem, extension = os.path.splitext(source_name)
        if not stem.startswith("comp_") or extension != ".txtpb":
            continue
        stem = stem[len("comp_"):]
        if stem.endswith(".timeline"):
            body = encode(args.protoc, args.proto_dir, source(source_name), "AETimeline")
            files[stem] = current_form(TIMELINE_MAGIC, 2, 20, body)
        else:
            body = encode(args.protoc, args.proto_dir, source(source_name), "AELayout")
            files[stem + ".layout"] = current_form(LAYOUT_MAGIC, 2, 20, body)

    os.makedirs(args.out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as out:
            out.write(data)
    for name, data in cases.items():
        with open(os.path.join(args.out, name + ".bin"), "wb") as out:
            out.write(data)
    for name, data in (("layout.body", layout), ("timeline.body", timeline)):
        with open(os.path.join(args.out, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
