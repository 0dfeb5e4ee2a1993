#!/usr/bin/env python3
"""Writes metafiles of filled rectangles in known colours, record by record.

usage: metafiles.py <folder>

Every picture is WIDTH x HEIGHT pixels at 96 DPI on a transparent (undrawn) ground, with the
rectangles of RECTS (left, top, right, bottom, RGB) filled without outline. Files:
  placeable.wmf  the 22-byte placeable header (96 units per inch), then the metafile
  plain.wmf      the same records without the placeable header
  picture.emf    an enhanced metafile in device pixels, frame in 0.01 mm
  bad_sig.emf    picture.emf with "EMF " instead of " EMF" at offset 40
  big.wmf        a placeable metafile of 16000 x 4000 pixels (one rectangle)
The colours are among SVG's named ones, as libwmf's SVG writer gives each colour the nearest
name. The rectangles and sizes are also written to rects.txt ("w h" then "l t r b rrggbb" lines).
"""
import os
import struct
import sys

WIDTH, HEIGHT = 400, 200
RECTS = [
    (0, 0, 200, 100, 0xFF0000),
    (200, 0, 400, 100, 0x00FF00),
    (0, 100, 200, 200, 0x0000FF),
    (240, 120, 360, 180, 0x808000),
]


def colorref(rgb):
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)


def wmf_record(function, words):
    return struct.pack("<IH", 3 + len(words), function) + b"".join(struct.pack("<h", w) for w in words)


def wmf_body(width, height, rects):
    records = [
        wmf_record(0x0103, [8]),               # SETMAPMODE MM_ANISOTROPIC
        wmf_record(0x020B, [0, 0]),            # SETWINDOWORG y, x
        wmf_record(0x020C, [height, width]),   # SETWINDOWEXT y, x
        # CREATEPENINDIRECT: PS_NULL, width 0, black; object 0
        struct.pack("<IHHhhI", 8, 0x02FA, 5, 0, 0, 0),
        wmf_record(0x012D, [0]),               # SELECTOBJECT pen
    ]
    for l, t, r, b, rgb in rects:
        # CREATEBRUSHINDIRECT: BS_SOLID; object 1 (the slot freed by the previous delete)
        records.append(struct.pack("<IHHIH", 7, 0x02FC, 0, colorref(rgb), 0))
        records.append(wmf_record(0x012D, [1]))
        records.append(wmf_record(0x041B, [b, r, t, l]))
        records.append(wmf_record(0x01F0, [1]))  # DELETEOBJECT
    records.append(wmf_record(0x0000, []))       # EOF
    body = b"".join(records)
    max_record = max(len(r) for r in records) // 2
    size_words = (18 + len(body)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, size_words, 2, max_record, 0)
    return header + body


def placeable(width, height, body, inch=96):
    words = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, inch, 0)
    checksum = 0
    for (w,) in struct.iter_unpack("<H", words):
        checksum ^= w
    return words + struct.pack("<H", checksum) + body


def emf_record(kind, payload):
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def emf(width, height, rects, signature_at=40):
    """signature_at other than 40: the bytes of the signature in the wrong order."""
    records = [emf_record(17, struct.pack("<I", 1))]  # SETMAPMODE MM_TEXT
    for l, t, r, b, rgb in rects:
        records.append(emf_record(39, struct.pack("<IIII", 1, 0, colorref(rgb), 0)))  # brush 1
        records.append(emf_record(37, struct.pack("<I", 1)))
        records.append(emf_record(37, struct.pack("<I", 0x80000008)))  # NULL_PEN
        records.append(emf_record(43, struct.pack("<iiii", l, t, r, b)))
        records.append(emf_record(40, struct.pack("<I", 1)))
    records.append(emf_record(14, struct.pack("<III", 0, 16, 20)))
    body = b"".join(records)
    header_size = 108
    total = header_size + len(body)
    frame = (0, 0, round(width * 2540 / 96), round(height * 2540 / 96))
    device = (1920, 1080)
    millimeters = (round(device[0] * 25.4 / 96), round(device[1] * 25.4 / 96))
    fields = struct.pack("<II", 1, header_size)
    fields += struct.pack("<iiii", 0, 0, width - 1, height - 1)
    fields += struct.pack("<iiii", *frame)
    signature = struct.pack("<I", 0x464D4520)
    rest = struct.pack("<IIIHHIIIiiii", 0x10000, total, len(records) + 1, 2, 0, 0, 0, 0,
                       device[0], device[1], millimeters[0], millimeters[1])
    rest += struct.pack("<IIIii", 0, 0, 0, millimeters[0] * 1000, millimeters[1] * 1000)
    if signature_at != 40:
        signature = b"EMF "
    header = fields + signature + rest
    assert len(header) == header_size
    return header + body


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    body = wmf_body(WIDTH, HEIGHT, RECTS)
    files = {
        "placeable.wmf": placeable(WIDTH, HEIGHT, body),
        "plain.wmf": body,
        "picture.emf": emf(WIDTH, HEIGHT, RECTS),
        "bad_sig.emf": emf(WIDTH, HEIGHT, RECTS, signature_at=0),
        "big.wmf": placeable(16000, 4000, wmf_body(16000, 4000, [(0, 0, 8000, 4000, 0xFF0000)])),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "rects.txt"), "w") as f:
        f.write("%d %d\n" % (WIDTH, HEIGHT))
        for l, t, r, b, rgb in RECTS:
            f.write("%d %d %d %d %06x\n" % (l, t, r, b, rgb))


if __name__ == "__main__":
    main()
