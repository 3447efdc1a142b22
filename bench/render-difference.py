#!/usr/bin/env python3
"""Peak difference in dBFS between two 32-bit float WAV files of the same
length and layout, such as renders of the same settings through two builds
of the plug-in (vendrel-host render ... --bits 32).

    bench/render-difference.py A.wav B.wav
"""
import array
import math
import struct
import sys


def samples(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    position, fmt, payload = 12, None, None
    while position + 8 <= len(data):
        tag, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            payload = body
        position += 8 + size + (size & 1)
    if fmt is None or payload is None:
        sys.exit(f"{path}: no fmt or data chunk")
    code, channels, _, _, _, bits = fmt
    if bits != 32 or code not in (3, 0xFFFE):
        sys.exit(f"{path}: not 32-bit float")
    values = array.array("f")
    values.frombytes(payload[:len(payload) // 4 * 4])
    return channels, values


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    (ca, a), (cb, b) = samples(sys.argv[1]), samples(sys.argv[2])
    if ca != cb or len(a) != len(b):
        sys.exit("the files differ in layout or length")
    peak = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
    level = max((abs(x) for x in a), default=0.0)
    decibels = 20.0 * math.log10(peak) if peak > 0.0 else float("-inf")
    print(f"peak difference {peak:.3g} ({decibels:.1f} dBFS), peak level {level:.3g}, {len(a) // ca} frames")


main()
