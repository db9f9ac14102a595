#!/usr/bin/env python3
"""Makes the video fixtures of the player's tests with gst-launch-1.0: a test pattern (320x240,
30/s) with a tone (48 kHz stereo).

    make_video_fixture.py mp4 FILE [--seconds N] [--keep FRACTION]
        H.264 (x264enc) and AAC (avenc_aac) in MP4 with its index first (mp4mux faststart); with
        --keep, only that fraction of the file's bytes is kept, as a download cut short leaves it.
    make_video_fixture.py webm FILE [--seconds N]
        VP8 (vp8enc) and Vorbis (vorbisenc) in WebM.
    make_video_fixture.py dash FOLDER [--seconds N] [--fragment-ms N]
        A DASH presentation: the two streams of mp4 in fragmented MP4 (mp4mux fragment-duration),
        each cut here at its boxes into an initialisation file and one file per fragment, and a
        static manifest with a segment timeline read from the fragments: FOLDER/manifest.mpd,
        FOLDER/video-init.mp4, FOLDER/video-1.m4s ... and the same for audio.
    make_video_fixture.py smooth FOLDER [--seconds N] [--fragment-ms N]
        A Smooth Streaming presentation: the two streams of mp4 in fragmented MP4 whose tracks
        count in the manifest's time scale (10,000,000 a second), each cut here at its boxes into
        one moof and mdat pair per fragment (no moov: the decoder set-up is the manifest's
        CodecPrivateData), named as the manifest's URL template says, and a manifest whose chunk
        list is read from the fragments: FOLDER/Manifest, FOLDER/QualityLevels(BITRATE)/
        Fragments(video=START) ... and the same for audio.

Prints the duration in milliseconds (dash, smooth) or nothing.
"""
import argparse
import os
import struct
import subprocess
import tempfile

WIDTH, HEIGHT, RATE = 320, 240, 30
SAMPLE_RATE = 48000
AAC_FRAME = 1024


def boxes(data, start=0, end=None):
    """(type, offset, size, header size) of each box in data[start:end]."""
    end = len(data) if end is None else end
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[start + 8:start + 16])[0]
            header = 16
        elif size == 0:
            size = end - start
        yield kind.decode("latin-1"), start, size, header
        start += size


def child(data, parent, path):
    """The box at path (types separated by "/") inside the box (offset, size, header)."""
    offset, size, header = parent
    for kind in path.split("/"):
        for found, at, length, head in boxes(data, offset + header, offset + size):
            if found == kind:
                offset, size, header = at, length, head
                break
        else:
            return None
    return offset, size, header


def full_box(data, box):
    """Version, flags and the offset of the body of a full box."""
    offset, _, header = box
    version_flags = struct.unpack(">I", data[offset + header:offset + header + 4])[0]
    return version_flags >> 24, version_flags & 0xFFFFFF, offset + header + 4


def timescale(data, moov):
    version, _, at = full_box(data, child(data, moov, "trak/mdia/mdhd"))
    return struct.unpack(">I", data[at + (16 if version == 1 else 8):][:4])[0]


def sample_entry_box(data, moov, fields, kind):
    """The body of the box of that kind inside the track's first sample entry, whose own fields
    take that many bytes after its header."""
    stsd = child(data, moov, "trak/mdia/minf/stbl/stsd")
    _, _, at = full_box(data, stsd)
    entry = next(boxes(data, at + 4, stsd[0] + stsd[1]))
    box = child(data, (entry[1], entry[2], entry[3] + fields), kind)
    return data[box[0] + box[2]:box[0] + box[1]]


def avc_config(data, moov):
    """The H.264 stream's avcC record."""
    return sample_entry_box(data, moov, 78, "avcC")


def video_codec(data, moov):
    """The RFC 6381 name of the H.264 stream from its avcC record."""
    profile, compatibility, level = avc_config(data, moov)[1:4]
    return "avc1.%02X%02X%02X" % (profile, compatibility, level)


def annex_b_parameter_sets(record):
    """The sequence and picture parameter sets of an avcC record, each after a start code."""
    sets = []
    at = 5
    for mask in (0x1F, 0xFF):
        count = record[at] & mask
        at += 1
        for _ in range(count):
            length = struct.unpack(">H", record[at:at + 2])[0]
            sets.append(b"\0\0\0\1" + record[at + 2:at + 2 + length])
            at += 2 + length
    return b"".join(sets)


def descriptor(data, at):
    """The tag, body offset and body length of the MPEG-4 descriptor at data[at]."""
    tag, length = data[at], 0
    at += 1
    while True:
        byte = data[at]
        at += 1
        length = length << 7 | byte & 0x7F
        if not byte & 0x80:
            return tag, at, length


def audio_specific_config(data, moov):
    """The AAC stream's AudioSpecificConfig from its esds box."""
    esds = sample_entry_box(data, moov, 28, "esds")
    tag, at, _ = descriptor(esds, 4)
    assert tag == 0x03
    flags = esds[at + 2]
    at += 3 + (2 if flags & 0x80 else 0) + (1 + esds[at + 3] if flags & 0x40 else 0) + (2 if flags & 0x20 else 0)
    tag, at, _ = descriptor(esds, at)
    assert tag == 0x04
    tag, at, length = descriptor(esds, at + 13)
    assert tag == 0x05
    return esds[at:at + length]


def fragment_time(data, moof):
    """The decode time and duration of a fragment, in its track's time scale."""
    traf = child(data, moof, "traf")
    version, _, at = full_box(data, child(data, traf, "tfdt"))
    base = struct.unpack(">Q" if version == 1 else ">I", data[at:at + (8 if version == 1 else 4)])[0]
    _, flags, at = full_box(data, child(data, traf, "tfhd"))
    at += 4
    default_duration = 0
    for flag, width in ((0x1, 8), (0x2, 4), (0x8, 4), (0x10, 4), (0x20, 4)):
        if flags & flag:
            if flag == 0x8:
                default_duration = struct.unpack(">I", data[at:at + 4])[0]
            at += width
    _, flags, at = full_box(data, child(data, traf, "trun"))
    count = struct.unpack(">I", data[at:at + 4])[0]
    at += 4 + (4 if flags & 0x1 else 0) + (4 if flags & 0x4 else 0)
    if not flags & 0x100:
        return base, count * default_duration
    per_sample = 4 * bin(flags & 0xF00).count("1")
    duration = sum(struct.unpack(">I", data[at + i * per_sample:at + i * per_sample + 4])[0] for i in range(count))
    return base, duration


def read_fragmented(path):
    """The manifest facts of one fragmented stream, with the bytes of each moof and mdat pair."""
    with open(path, "rb") as f:
        data = f.read()
    top = list(boxes(data))
    moov = next((at, size, head) for kind, at, size, head in top if kind == "moov")
    timeline = []
    fragments = []
    for index, (kind, at, size, head) in enumerate(top):
        if kind != "moof":
            continue
        mdat = top[index + 1]
        fragments.append(data[at:mdat[1] + mdat[2]])
        timeline.append(fragment_time(data, (at, size, head)))
    return {"timescale": timescale(data, moov), "timeline": timeline, "fragments": fragments, "bytes": len(data),
            "top": top, "moov": moov, "data": data}


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def split(path, folder, name):
    """Writes the initialisation and fragment files of one stream; answers its manifest facts."""
    facts = read_fragmented(path)
    data = facts["data"]
    write(os.path.join(folder, name + "-init.mp4"),
          b"".join(data[at:at + size] for kind, at, size, _ in facts["top"] if kind in ("ftyp", "moov")))
    for number, fragment in enumerate(facts["fragments"], 1):
        write(os.path.join(folder, "%s-%d.m4s" % (name, number)), fragment)
    return facts


def segment_template(name, facts):
    entries = "".join('<S t="%d" d="%d"/>' % entry for entry in facts["timeline"])
    return ('<SegmentTemplate timescale="%d" initialization="%s-init.mp4" media="%s-$Number$.m4s" startNumber="1">'
            "<SegmentTimeline>%s</SegmentTimeline></SegmentTemplate>" % (facts["timescale"], name, name, entries))


def seconds_of(facts):
    start, duration = facts["timeline"][-1]
    return (start + duration) / facts["timescale"]


def video_source(seconds, encoder):
    return ["videotestsrc", "num-buffers=%d" % (seconds * RATE), "!",
            "video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1" % (WIDTH, HEIGHT, RATE), "!"] + encoder


def audio_source(seconds, encoder):
    return ["audiotestsrc", "num-buffers=%d" % (seconds * SAMPLE_RATE // AAC_FRAME), "!",
            "audio/x-raw,rate=%d,channels=2" % SAMPLE_RATE, "!"] + encoder


def h264(fragment_ms=2000):
    return ["x264enc", "speed-preset=ultrafast", "bitrate=300", "key-int-max=%d" % (RATE * fragment_ms // 1000), "!",
            "h264parse", "!"]


AAC = ["avenc_aac", "!", "aacparse", "!"]


def launch(*branches):
    subprocess.run(["gst-launch-1.0", "-q"] + [word for branch in branches for word in branch], check=True)


def make_mp4(path, seconds, keep):
    launch(video_source(seconds, h264()), ["mp4mux", "faststart=true", "name=mux", "!", "filesink",
                                           "location=" + path], audio_source(seconds, AAC + ["mux."]))
    if keep is not None:
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:int(len(data) * keep)])


def make_webm(path, seconds):
    launch(video_source(seconds, ["vp8enc", "deadline=1", "!"]),
           ["webmmux", "name=mux", "!", "filesink", "location=" + path],
           audio_source(seconds, ["vorbisenc", "!", "mux."]))


def fragmented_streams(work, seconds, fragment_ms, track_timescale=0):
    """The paths of the video and the audio stream of mp4, each in fragmented MP4 on its own."""
    video = os.path.join(work, "video.mp4")
    audio = os.path.join(work, "audio.mp4")
    mux = ["mp4mux", "fragment-duration=%d" % fragment_ms, "trak-timescale=%d" % track_timescale, "!", "filesink"]
    launch(video_source(seconds, h264(fragment_ms) + mux + ["location=" + video]))
    launch(audio_source(seconds, AAC + mux + ["location=" + audio]))
    return video, audio


def make_dash(folder, seconds, fragment_ms):
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        video, audio = fragmented_streams(work, seconds, fragment_ms)
        video_facts = split(video, folder, "video")
        audio_facts = split(audio, folder, "audio")
    seconds = max(seconds_of(video_facts), seconds_of(audio_facts))
    bandwidth = {name: int(facts["bytes"] * 8 / seconds_of(facts)) for name, facts in
                 (("video", video_facts), ("audio", audio_facts))}
    manifest = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" '
        'profiles="urn:mpeg:dash:profile:isoff-live:2011" mediaPresentationDuration="PT%.3fS" minBufferTime="PT2S">'
        '<Period id="0" start="PT0S">'
        '<AdaptationSet contentType="video" mimeType="video/mp4" segmentAlignment="true" startWithSAP="1">'
        '<Representation id="video" bandwidth="%d" width="%d" height="%d" frameRate="%d" codecs="%s">%s'
        "</Representation></AdaptationSet>"
        '<AdaptationSet contentType="audio" mimeType="audio/mp4" segmentAlignment="true" startWithSAP="1">'
        '<Representation id="audio" bandwidth="%d" audioSamplingRate="%d" codecs="mp4a.40.2">%s'
        "</Representation></AdaptationSet></Period></MPD>\n"
        % (seconds, bandwidth["video"], WIDTH, HEIGHT, RATE, video_codec(video_facts["data"], video_facts["moov"]),
           segment_template("video", video_facts), bandwidth["audio"], SAMPLE_RATE,
           segment_template("audio", audio_facts)))
    with open(os.path.join(folder, "manifest.mpd"), "w") as f:
        f.write(manifest)
    print(int(round(seconds * 1000)))


SMOOTH_TIMESCALE = 10000000


def smooth_quality_level(name, facts, bitrate):
    """The stream's one QualityLevel: the decoder set-up that the fragments, having no moov, lack."""
    data, moov = facts["data"], facts["moov"]
    if name == "video":
        parameter_sets = annex_b_parameter_sets(avc_config(data, moov))
        return ('<QualityLevel Index="0" Bitrate="%d" FourCC="H264" MaxWidth="%d" MaxHeight="%d" '
                'CodecPrivateData="%s"/>' % (bitrate, WIDTH, HEIGHT, parameter_sets.hex().upper()))
    return ('<QualityLevel Index="0" Bitrate="%d" FourCC="AACL" SamplingRate="%d" Channels="2" BitsPerSample="16" '
            'PacketSize="4" AudioTag="255" CodecPrivateData="%s"/>'
            % (bitrate, SAMPLE_RATE, audio_specific_config(data, moov).hex().upper()))


def smooth_stream_index(name, facts, bitrate):
    assert facts["timescale"] == SMOOTH_TIMESCALE
    size = ' MaxWidth="%d" MaxHeight="%d" DisplayWidth="%d" DisplayHeight="%d"' % (WIDTH, HEIGHT, WIDTH, HEIGHT)
    chunks = "".join('<c t="%d" d="%d"/>' % entry for entry in facts["timeline"])
    return ('<StreamIndex Type="%s" Name="%s" Chunks="%d" QualityLevels="1" '
            'Url="QualityLevels({bitrate})/Fragments(%s={start time})"%s>%s%s</StreamIndex>'
            % (name, name, len(facts["timeline"]), name, size if name == "video" else "",
               smooth_quality_level(name, facts, bitrate), chunks))


def make_smooth(folder, seconds, fragment_ms):
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        video, audio = fragmented_streams(work, seconds, fragment_ms, SMOOTH_TIMESCALE)
        streams = {"video": read_fragmented(video), "audio": read_fragmented(audio)}
    indexes = []
    for name, facts in streams.items():
        bitrate = int(facts["bytes"] * 8 / seconds_of(facts))
        levels = os.path.join(folder, "QualityLevels(%d)" % bitrate)
        os.makedirs(levels, exist_ok=True)
        for (start, _), fragment in zip(facts["timeline"], facts["fragments"]):
            write(os.path.join(levels, "Fragments(%s=%d)" % (name, start)), fragment)
        indexes.append(smooth_stream_index(name, facts, bitrate))
    seconds = max(seconds_of(facts) for facts in streams.values())
    with open(os.path.join(folder, "Manifest"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<SmoothStreamingMedia MajorVersion="2" MinorVersion="0" TimeScale="%d" Duration="%d">%s'
                "</SmoothStreamingMedia>\n" % (SMOOTH_TIMESCALE, round(seconds * SMOOTH_TIMESCALE), "".join(indexes)))
    print(int(round(seconds * 1000)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("mp4", "webm", "dash", "smooth"))
    parser.add_argument("out")
    parser.add_argument("--seconds", type=int, default=6)
    parser.add_argument("--fragment-ms", type=int, default=2000)
    parser.add_argument("--keep", type=float)
    options = parser.parse_args()
    if options.kind == "mp4":
        make_mp4(options.out, options.seconds, options.keep)
    elif options.kind == "webm":
        make_webm(options.out, options.seconds)
    elif options.kind == "dash":
        make_dash(options.out, options.seconds, options.fragment_ms)
    else:
        make_smooth(options.out, options.seconds, options.fragment_ms)


if __name__ == "__main__":
    main()
