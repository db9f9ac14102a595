#!/usr/bin/env python3
"""Makes a video clip whose every frame says which it is, with gst-launch-1.0: diagonal colour bands
that move with each frame, GStreamer's timeoverlay (the running time, for whoever looks), and at
the bottom a strip of blocks that codes the frame number in binary, for a test that reads a frame
back from a screenshot (frame_number below). The frames are written here and encoded by GStreamer:
H.264 with AAC audio in MP4, or VP8 with Vorbis audio in WebM.

Usage: make_timecoded_clip.py OUTPUT [--width 640] [--height 360] [--seconds 14] [--fps 30]
                              [--container mp4|webm] [--no-audio]
"""

import argparse
import subprocess
import sys

# The code strip: a white block, BITS blocks of the frame number (most significant first, white
# for 1) and a black block, each BLOCK pixels square and GAP apart, MARGIN from the left and the
# bottom, on a grey ground.
BITS = 10
BLOCK = 24
GAP = 8
MARGIN = 16
WHITE = 235
BLACK = 16
GREY = 128


def block_centres(width, height):
    """Centres (x, y) of the strip's blocks in a frame of that size, the two reference blocks
    first and last."""
    y = height - MARGIN - BLOCK // 2
    return [(MARGIN + i * (BLOCK + GAP) + BLOCK // 2, y) for i in range(BITS + 2)]


def frame_number(rgb, rect, width, height):
    """The number a frame of a width x height clip codes, read through rgb(x, y) -> (r, g, b) from
    a picture that shows it scaled into rect (x, y, w, h); None when the reference blocks are not
    white and black (no frame of such a clip there)."""
    x0, y0, w, h = rect

    def level(point):
        r, g, b = rgb(int(round(x0 + (point[0] + 0.5) * w / width)), int(round(y0 + (point[1] + 0.5) * h / height)))
        return (r + g + b) / 3

    levels = [level(point) for point in block_centres(width, height)]
    if levels[0] < 190 or levels[-1] > 60:
        return None
    value = 0
    for bit in levels[1:-1]:
        value = value * 2 + (1 if bit > 128 else 0)
    return value


# The bands repeat every BAND_PERIOD pixels (each channel's ramp divides it), so that a slice
# starting anywhere within the first period continues them without a seam.
BAND_PERIOD = 256


def band_row(width):
    """A frame width and a period of RGB colour bands: a frame row is a slice of it."""
    row = bytearray()
    for x in range(width + BAND_PERIOD):
        phase = (x * 6) % 768
        row += bytes([min(255, phase) if phase < 256 else max(0, 511 - phase) if phase < 512 else 0,
                      (x * 3) % 256, 255 - (x * 5) % 256])
    return bytes(row)


def strip_rows(width, number):
    """The rows of the code strip for a frame number, from the strip's top to the frame's bottom."""
    row = bytearray([GREY] * (width * 3))
    levels = [WHITE] + [WHITE if number >> (BITS - 1 - i) & 1 else BLACK for i in range(BITS)] + [BLACK]
    for i, value in enumerate(levels):
        start = (MARGIN + i * (BLOCK + GAP)) * 3
        row[start:start + BLOCK * 3] = bytes([value]) * (BLOCK * 3)
    ground = bytes([GREY] * (width * 3))
    return [ground] * GAP + [bytes(row)] * BLOCK + [ground] * MARGIN


def frames(width, height, count):
    bands = band_row(width)
    for number in range(count):
        strip = strip_rows(width, number)
        top = height - len(strip)
        rows = []
        for y in range(top):
            offset = ((y + 4 * number) % BAND_PERIOD) * 3
            rows.append(bands[offset:offset + width * 3])
        yield b"".join(rows + strip)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--height", type=int, default=360)
    parser.add_argument("--seconds", type=int, default=14)
    parser.add_argument("--fps", type=int, default=30)
    parser.add_argument("--container", choices=["mp4", "webm"], default="mp4")
    parser.add_argument("--no-audio", action="store_true")
    args = parser.parse_args()
    if (BITS + 2) * (BLOCK + GAP) + MARGIN > args.width or 1 << BITS < args.seconds * args.fps:
        sys.exit("the frame is too small or the clip too long for the code strip")

    video = ["fdsrc", "fd=0", "blocksize=%d" % (args.width * args.height * 3), "!", "rawvideoparse",
             "width=%d" % args.width, "height=%d" % args.height, "format=rgb", "framerate=%d/1" % args.fps, "!",
             "videoconvert", "!", "timeoverlay", "font-desc=Sans Bold %d" % max(12, args.height // 10),
             "halignment=left", "valignment=top", "!"]
    if args.container == "mp4":
        video += ["x264enc", "speed-preset=ultrafast", "key-int-max=%d" % args.fps, "!", "h264parse", "!", "mux."]
        audio = ["avenc_aac", "!", "aacparse"]
        mux = ["mp4mux", "name=mux", "faststart=true"]
    else:
        video += ["vp8enc", "deadline=1", "cpu-used=16", "keyframe-max-dist=%d" % args.fps, "!", "mux."]
        audio = ["vorbisenc"]
        mux = ["webmmux", "name=mux"]
    pipeline = video + mux + ["!", "filesink", "location=" + args.output]
    if not args.no_audio:
        pipeline += ["audiotestsrc", "num-buffers=%d" % (args.seconds * 48000 // 1024), "samplesperbuffer=1024",
                     "!", "audio/x-raw,rate=48000,channels=2", "!", "audioconvert", "!"] + audio + ["!", "mux."]
    encoder = subprocess.Popen(["gst-launch-1.0", "-q"] + pipeline, stdin=subprocess.PIPE)
    try:
        for frame in frames(args.width, args.height, args.seconds * args.fps):
            encoder.stdin.write(frame)
        encoder.stdin.close()
    except BrokenPipeError:
        pass
    if encoder.wait() != 0:
        sys.exit("gst-launch-1.0 failed")


if __name__ == "__main__":
    main()
