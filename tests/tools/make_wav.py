#!/usr/bin/env python3
"""Writes a WAV file: integer PCM with Python's wave module, 32-bit float with struct.

The recipe is one JSON object on standard input:
  rate      sample rate in Hz
  channels  channel count
  bits      8, 16, 24 or 32 (32 means IEEE float, format tag 3)
  samples   the interleaved sample values as the file stores them: unsigned 0..255 for 8 bits,
            signed integers for 16 and 24 bits, floats for 32 bits (optional)
  frames    instead of samples: this many frames of a ramp, frame i holding i mod 100 in every
            channel (scaled as an integer of the sample size, or i mod 100 / 100 for floats)

Usage: make_wav.py OUTPUT < recipe.json
"""

import json
import struct
import sys
import wave


def ramp(recipe):
    bits = recipe["bits"]
    values = []
    for i in range(recipe["frames"]):
        step = i % 100
        if bits == 8:
            value = 128 + step
        elif bits == 32:
            value = step / 100.0
        else:
            value = step * (1 << (bits - 9))
        values.extend([value] * recipe["channels"])
    return values


def pcm_bytes(bits, samples):
    if bits == 8:
        return bytes(samples)
    if bits == 16:
        return struct.pack("<%dh" % len(samples), *samples)
    out = bytearray()
    for value in samples:
        out += (value & 0xFFFFFF).to_bytes(3, "little")
    return bytes(out)


def write_float(path, rate, channels, samples):
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHHH", 3, channels, rate, rate * channels * 4, channels * 4, 32, 0)
    fact = struct.pack("<I", len(samples) // channels)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"fact" + struct.pack("<I", len(fact)) + fact
    body += b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def main():
    recipe = json.load(sys.stdin)
    samples = recipe["samples"] if "samples" in recipe else ramp(recipe)
    bits = recipe["bits"]
    if bits == 32:
        write_float(sys.argv[1], recipe["rate"], recipe["channels"], samples)
        return
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(recipe["channels"])
        out.setsampwidth(bits // 8)
        out.setframerate(recipe["rate"])
        out.writeframes(pcm_bytes(bits, samples))


if __name__ == "__main__":
    main()
