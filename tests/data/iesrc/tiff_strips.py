#!/usr/bin/env python3
"""Minimal TIFF files around given strips, and the strips of a TIFF file, for checking strip
coders against libtiff's tiffcp.

  tiff_strips.py decode OUT W H BPS COMPRESSION FILL T4OPTIONS ROWSPERSTRIP STRIP...
      wraps the strips (one file each) in a little-endian TIFF (one sample per pixel,
      min-is-white when BPS is 1, else min-is-black), lets tiffcp -c none rewrite it and writes
      the uncompressed rows of the result to OUT.
"""
import os
import struct
import subprocess
import sys
import tempfile


def tiff_file(path, w, h, bps, compression, strips, fill=1, t4options=None, rows_per_strip=None):
    """A little-endian TIFF of one sample per pixel whose strips are the given byte strings."""
    rows_per_strip = rows_per_strip or h
    photometric = 0 if bps == 1 else 1
    n = len(strips)
    tags = [(256, 4, [w]), (257, 4, [h]), (258, 3, [bps]), (259, 3, [compression]), (262, 3, [photometric]),
            (266, 3, [fill]), (273, 4, [0] * n), (277, 3, [1]), (278, 4, [rows_per_strip]),
            (279, 4, [len(s) for s in strips])]
    if t4options is not None:
        tags.append((292, 4, [t4options]))
    ifd = 8
    extra = ifd + 2 + 12 * len(tags) + 4
    arrays = b""
    entries = b""
    # Strip offsets and counts of several strips live after the directory; the strips after them.
    strip_at = extra + sum(4 * len(v) for t, ty, v in tags if len(v) > 1)
    offsets = []
    for s in strips:
        offsets.append(strip_at)
        strip_at += len(s)
    for tag, kind, values in tags:
        if tag == 273:
            values = offsets
        if len(values) == 1:
            value = struct.pack("<HH", values[0], 0) if kind == 3 else struct.pack("<I", values[0])
        else:
            value = struct.pack("<I", extra + len(arrays))
            arrays += struct.pack("<%dI" % len(values), *values)
        entries += struct.pack("<HHI", tag, kind, len(values)) + value
    data = b"II*\0" + struct.pack("<IH", ifd, len(tags)) + entries + struct.pack("<I", 0) + arrays
    with open(path, "wb") as f:
        f.write(data + b"".join(strips))


def read_strips(path):
    """The strips of the first directory and its tags (values as lists)."""
    with open(path, "rb") as f:
        d = f.read()
    order = "<" if d[:2] == b"II" else ">"
    off = struct.unpack_from(order + "I", d, 4)[0]
    n = struct.unpack_from(order + "H", d, off)[0]
    tags = {}
    for i in range(n):
        at = off + 2 + 12 * i
        tag, kind, count = struct.unpack_from(order + "HHI", d, at)
        size = {1: 1, 3: 2, 4: 4}.get(kind, 1)
        fmt = {1: "B", 3: "H", 4: "I"}.get(kind, "B")
        raw_at = at + 8 if count * size <= 4 else struct.unpack_from(order + "I", d, at + 8)[0]
        tags[tag] = list(struct.unpack_from(order + "%d%s" % (count, fmt), d, raw_at))
    return [d[o:o + c] for o, c in zip(tags[273], tags[279])], tags


def main():
    if len(sys.argv) < 10 or sys.argv[1] != "decode":
        sys.exit(__doc__)
    out = sys.argv[2]
    w, h, bps, compression, fill, t4, rps = (int(v) for v in sys.argv[3:10])
    strips = []
    for name in sys.argv[10:]:
        with open(name, "rb") as f:
            strips.append(f.read())
    with tempfile.TemporaryDirectory() as folder:
        coded = os.path.join(folder, "coded.tif")
        plain = os.path.join(folder, "plain.tif")
        tiff_file(coded, w, h, bps, compression, strips, fill, t4 if compression == 3 else None, rps)
        subprocess.run(["tiffcp", "-c", "none", "-f", "msb2lsb", "-r", str(h), coded, plain], check=True)
        rows, _ = read_strips(plain)
    with open(out, "wb") as f:
        f.write(b"".join(rows))


if __name__ == "__main__":
    main()
