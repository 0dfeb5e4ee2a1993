#!/usr/bin/env python3
"""Reads a layers file ("RIZODEVEDEROV") with struct and zlib alone and prints every field as
"name value" lines, so that tests compare our writer with an independent reader.

Usage: layers_file.py FILE [OFFSET]
"""
import struct
import sys
import zlib



def raw_bitmap(data, prefix, out):
    """A "TIEBITMAPRAW" stream: head, palette, rows, alpha flag and alpha rows."""
    if data[:12] != b"TIEBITMAPRAW":
        raise ValueError("raw magic")
    version, palette = struct.unpack_from("<ii", data, 12)
    p = 20 + palette * 3
    width, height, fmt, full, used, black, white = struct.unpack_from("<iiBBidd", data, p)
    p += 30
    p += 16  # channel offsets
    enabled, contrast, alignment = struct.unpack_from("<Bii", data, p)
    p += 9
    out.append((prefix + "raw.width", width))
    out.append((prefix + "raw.height", height))
    out.append((prefix + "raw.format", fmt))
    out.append((prefix + "raw.alignment", alignment))
    bits = 24
    row = ((width * bits + alignment - 1) // alignment) * alignment // 8
    for y in range(height):
        out.append((prefix + "row%d" % y, data[p:p + width * 3].hex()))
        p += row
    (alpha,) = struct.unpack_from("<B", data, p)
    p += 1
    out.append((prefix + "raw.alpha", alpha))
    if alpha:
        arow = ((width * 8 + 31) // 32) * 4
        for y in range(height):
            out.append((prefix + "alpha%d" % y, data[p:p + width].hex()))
            p += arow
        p += 1
    out.append((prefix + "raw.bytes", p))
    if p != len(data):
        raise ValueError("raw stream of %d bytes, %d read" % (len(data), p))


def main():
    data = open(sys.argv[1], "rb").read()
    base = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    out = [("file.bytes", len(data) - base)]
    magic = data[base:base + 13]
    version, codec, count = struct.unpack_from("<iii", data, base + 13)
    out += [("magic", magic.decode("ascii")), ("version", version), ("codec", codec), ("count", count)]
    p = base + 25
    for i in range(count):
        pre = "layer%d." % i
        fields = []
        visible, showbox, transparency, x, y, crop, locked, loupe, rate, shape, source, blend, w, h, flt, own = \
            struct.unpack_from("<BBiiiBBBdBBBiiBB", data, p)
        p += 38
        (namelen,) = struct.unpack_from("<i", data, p)
        p += 4
        name = data[p:p + namelen].decode("latin-1")
        p += namelen
        (udlen,) = struct.unpack_from("<i", data, p)
        p += 4
        ud = data[p:p + max(udlen, 0)].hex()
        p += max(udlen, 0)
        mask, selectable, dim, low, high = struct.unpack_from("<BBBii", data, p)
        p += 11
        position = low | (high << 32)
        fields += [("Visible", visible), ("ShowBox", showbox), ("Transparency", transparency), ("PosX", x),
                   ("PosY", y), ("CropToBackground", crop), ("Locked", locked), ("LoupeEnabled", loupe),
                   ("LoupeRate", rate), ("LoupeShape", shape), ("LoupeSource", source), ("BlendOperation", blend),
                   ("Width", w), ("Height", h), ("ResampleFilter", flt), ("UseOwnFilter", own), ("Name", name),
                   ("UserData", ud), ("MaskLayer", mask), ("Selectable", selectable), ("DimOutside", dim),
                   ("DataPosition", position - base)]
        out += [(pre + k, v) for k, v in fields]
        if codec in (-1, -2):
            (n,) = struct.unpack_from("<i", data, position)
            block = data[position + 4:position + 4 + n]
            out.append((pre + "BlockBytes", n))
            if codec == -1:
                z = zlib.decompressobj()
                block = z.decompress(block)
                if not z.eof or z.unused_data:
                    raise ValueError("zlib block")
            raw_bitmap(block, pre, out)
    for k, v in out:
        print(k, v)


main()
