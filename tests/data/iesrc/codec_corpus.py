#!/usr/bin/env python3
"""Writes the codec corpus into a folder of the build tree: pictures made by independent tools
(ImageMagick, Pillow, netpbm) or laid out byte by byte here, each with the pixels it is expected
to read as. The manifest has one line per fixture of tab-separated key=value fields:

  name   fixture id             file  picture file     codec  tga, png ...
  w, h   expected size          alpha 1 when the reader keeps an alpha channel
  ref    RGBA reference, top row first, 4 bytes per pixel (written by Pillow, or computed here)
  twin   another fixture that must read the same (an uncompressed twin of a run-length file)
  cmd    how the picture was made

Strip and frame coders (TIFF LZW, CCITT, GIF LZW) list theirs in strips.txt, in the same form:
ref there is the uncompressed rows or indices (see the section below).

Usage: codec_corpus.py <folder>. Tools that are missing leave their fixtures out; the folder is
rebuilt from scratch each time. Later codecs add their own section below.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import zlib

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tiff_strips import read_strips, tiff_file  # noqa: E402

OUT = sys.argv[1]
W, H = 37, 23  # odd sizes: row padding and run ends away from powers of two
entries = []
strip_entries = []
dicom_entries = []


def path(name):
    return os.path.join(OUT, name)


def source_rgba():
    """A photo-like pattern with flat stretches (for runs) and an alpha ramp."""
    im = Image.new("RGBA", (W, H))
    px = im.load()
    for y in range(H):
        for x in range(W):
            if 10 <= x < 30:
                px[x, y] = (200, 40, 10, 255)  # a run crossing many pixels
            else:
                px[x, y] = ((x * 7 + y * 3) % 256, (x * 11) % 256, (y * 13 + 5) % 256, (x * 9 + y * 5) % 256)
    return im


def write_ref(name, im):
    ref = name + ".rgba"
    with open(path(ref), "wb") as f:
        f.write(im.convert("RGBA").tobytes())
    return ref


def add(name, file, codec, w, h, alpha, ref, cmd, twin=None):
    fields = dict(name=name, file=file, codec=codec, w=w, h=h, alpha=int(alpha), ref=ref)
    if twin:
        fields["twin"] = twin
    fields["cmd"] = cmd
    entries.append("\t".join("%s=%s" % kv for kv in fields.items()))


def add_decoded(name, file, codec, alpha, cmd, twin=None):
    """The reference is what Pillow decodes from the file."""
    formats = {"tga": ["TGA"]}.get(codec)  # Targa has no magic: keep Pillow from guessing
    with Image.open(path(file), formats=formats) as im:
        im.load()
        add(name, file, codec, im.width, im.height, alpha, write_ref(name, im), cmd, twin)


def run(cmd):
    subprocess.run(cmd, shell=True, check=True, cwd=OUT, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def tool(name):
    return shutil.which(name) is not None


# ---------------------------------------------------------------------------------------------
# Targa


def tga_header(idlen, maptype, imgtype, mapfirst, maplen, mapbits, w, h, depth, desc):
    return struct.pack("<BBBHHBHHHHBB", idlen, maptype, imgtype, mapfirst, maplen, mapbits, 0, 0,
                       w, h, depth, desc)


def rle_packets(pixels, size):
    """Run-length packets over a flat list of pixels (bytes objects), runs crossing rows."""
    out = bytearray()
    i = 0
    while i < len(pixels):
        run = 1
        while i + run < len(pixels) and run < 128 and pixels[i + run] == pixels[i]:
            run += 1
        if run > 1:
            out.append(0x80 | (run - 1))
            out += pixels[i]
            i += run
            continue
        raw = 1
        while i + raw < len(pixels) and raw < 128 and pixels[i + raw] != pixels[i + raw - 1]:
            raw += 1
        out.append(raw - 1)
        for p in pixels[i:i + raw]:
            out += p
        i += raw
    return bytes(out)


def handmade(name, header, body, ref_im, alpha, what, twin=None):
    file = name + ".tga"
    with open(path(file), "wb") as f:
        f.write(header + body)
    add(name, file, "tga", ref_im.width, ref_im.height, alpha, write_ref(name, ref_im),
        "handmade: " + what, twin)


def targa():
    src = source_rgba()
    src.save(path("tga_source.png"))
    rgb = src.convert("RGB")

    # Pillow: every mode it writes, both compressions, both row orders.
    modes = {"rgb": rgb, "rgba": src, "l": rgb.convert("L"), "la": src.convert("LA"),
             "p": rgb.quantize(64), "1": rgb.convert("1")}
    for key, im in modes.items():
        for rle in (False, True):
            if key == "1" and rle:
                continue  # Pillow has no run-length writer for 1-bit Targa
            for top in (False, True):
                name = "pil_%s%s%s" % (key, "_rle" if rle else "", "_top" if top else "")
                opts = {"orientation": 1 if top else -1}
                if rle:
                    opts["compression"] = "tga_rle"
                im.save(path(name + ".tga"), **opts)
                add_decoded(name, name + ".tga", "tga", key in ("rgba", "la"),
                            "PIL save mode %s %r" % (im.mode, opts))

    if tool("convert"):
        for name, opts, alpha in (("im_rgb", "-alpha off -compress None", False),
                                  ("im_rgb_rle", "-alpha off -compress RLE", False),
                                  ("im_rgba", "-compress None", True),
                                  ("im_rgba_rle", "-compress RLE", True),
                                  ("im_gray", "-alpha off -colorspace Gray -compress None", False),
                                  ("im_palette_rle", "-alpha off -colors 50 -type Palette -compress RLE", False)):
            cmd = "convert tga_source.png %s %s.tga" % (opts, name)
            run(cmd)
            add_decoded(name, name + ".tga", "tga", alpha, cmd)

    if tool("ppmtotga") and tool("pngtopnm"):
        run("pngtopnm -mix -background=#000000 tga_source.png > tga_source.ppm")
        for name, opts in (("pbm_rgb", "-rgb -norle"), ("pbm_rgb_rle", "-rgb"),
                           ("pbm_cmap_rle", "-cmap"), ("pbm_gray_rle", "-mono")):
            src_ppm = "tga_source.ppm"
            if opts == "-mono":
                run("ppmtopgm tga_source.ppm > tga_source.pgm")
                src_ppm = "tga_source.pgm"
            elif opts == "-cmap":
                run("pnmquant 64 tga_source.ppm > tga_source64.ppm")
                src_ppm = "tga_source64.ppm"
            cmd = "ppmtotga %s %s > %s.tga" % (opts, src_ppm, name)
            run(cmd)
            add_decoded(name, name + ".tga", "tga", False, cmd)

    # Laid out here: what no tool writes.
    pix24 = [bytes((b, g, r)) for (r, g, b) in rgb.transpose(Image.FLIP_TOP_BOTTOM).getdata()]
    handmade("hand_rgb", tga_header(0, 0, 2, 0, 0, 0, W, H, 24, 0), b"".join(pix24), rgb, False,
             "type 2, 24 bits, bottom-up")
    handmade("hand_rgb_rle_rows", tga_header(0, 0, 10, 0, 0, 0, W, H, 24, 0), rle_packets(pix24, 3),
             rgb, False, "type 10, 24 bits, runs across rows", twin="hand_rgb")
    grey = rgb.convert("L")
    pix8 = [bytes((v,)) for v in grey.transpose(Image.FLIP_TOP_BOTTOM).getdata()]
    handmade("hand_grey", tga_header(0, 0, 3, 0, 0, 0, W, H, 8, 0), b"".join(pix8), grey, False,
             "type 3, 8 bits grey")
    handmade("hand_grey_rle_rows", tga_header(0, 0, 11, 0, 0, 0, W, H, 8, 0), rle_packets(pix8, 1),
             grey, False, "type 11, 8 bits, runs across rows", twin="hand_grey")

    # Right to left, bottom to top: each row mirrored.
    mirrored = rgb.transpose(Image.FLIP_TOP_BOTTOM).transpose(Image.FLIP_LEFT_RIGHT)
    pixm = [bytes((b, g, r)) for (r, g, b) in mirrored.getdata()]
    handmade("hand_rgb_mirrored", tga_header(0, 0, 2, 0, 0, 0, W, H, 24, 0x10), b"".join(pixm), rgb,
             False, "type 2, descriptor bit 4, bottom-up")

    # 16 bits 5-5-5: channels expand by c x 8.
    words, ref16 = [], Image.new("RGB", (W, H))
    for i, (r, g, b) in enumerate(rgb.getdata()):
        r5, g5, b5 = r >> 3, g >> 3, b >> 3
        words.append(struct.pack("<H", (r5 << 10) | (g5 << 5) | b5 | 0x8000))
        ref16.putpixel((i % W, i // W), (r5 * 8, g5 * 8, b5 * 8))
    handmade("hand_rgb16_top", tga_header(0, 0, 2, 0, 0, 0, W, H, 16, 0x20), b"".join(words), ref16,
             False, "type 2, 16 bits 5-5-5, top-down")
    handmade("hand_rgb16_rle_top", tga_header(0, 0, 10, 0, 0, 0, W, H, 16, 0x20),
             rle_packets(words, 2), ref16, False, "type 10, 16 bits, runs across rows",
             twin="hand_rgb16_top")

    # Colour maps: 32-bit entries carry alpha; 15-bit entries; a map starting at entry 3.
    pal = src.quantize(40, method=Image.Quantize.FASTOCTREE)
    entries_rgba = []
    palette = pal.getpalette()[:40 * 3]
    for i in range(40):
        entries_rgba.append((palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], (i * 37) % 256))
    idx = list(pal.getdata())
    map32 = b"".join(bytes((b, g, r, a)) for (r, g, b, a) in entries_rgba)
    ref_map32 = Image.new("RGBA", (W, H))
    ref_map32.putdata([entries_rgba[i] for i in idx])
    handmade("hand_map32_top", tga_header(0, 1, 1, 0, 40, 32, W, H, 8, 0x20), map32 + bytes(idx),
             ref_map32, True, "type 1, 32-bit map entries with alpha, top-down")
    map15 = b"".join(struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
                     for (r, g, b, a) in entries_rgba)
    ref_map15 = Image.new("RGB", (W, H))
    ref_map15.putdata([((entries_rgba[i][0] >> 3) * 8, (entries_rgba[i][1] >> 3) * 8,
                        (entries_rgba[i][2] >> 3) * 8) for i in idx])
    shifted = bytes(i + 3 for i in idx)
    handmade("hand_map15_first3_top", tga_header(0, 1, 9, 3, 40, 15, W, H, 8, 0x20),
             map15 + rle_packets([bytes((i,)) for i in shifted], 1), ref_map15, False,
             "type 9, 15-bit map from entry 3, runs across rows")

    # 4 bits: packed nibbles, high first, with a 16-entry map.
    p16 = rgb.quantize(16)
    pal16 = p16.getpalette()[:48] + [0] * max(0, 48 - len(p16.getpalette()[:48]))
    map24 = b"".join(bytes((pal16[3 * i + 2], pal16[3 * i + 1], pal16[3 * i])) for i in range(16))
    nib = bytearray()
    data = list(p16.getdata())
    for y in range(H):
        row = data[y * W:(y + 1) * W] + [0]
        for x in range(0, W, 2):
            nib.append((row[x] << 4) | (row[x + 1] if x + 1 < W else 0))
    ref4 = Image.new("RGB", (W, H))
    ref4.putdata([(pal16[3 * i], pal16[3 * i + 1], pal16[3 * i + 2]) for i in data])
    handmade("hand_4bit_top", tga_header(0, 1, 1, 0, 16, 24, W, H, 4, 0x20), map24 + bytes(nib),
             ref4, False, "type 1, 4 bits packed high nibble first, top-down")


# ---------------------------------------------------------------------------------------------
# PNG
#
# Extra fields: dpi (resolution read back), bkgd (background "r,g,b"), format (pixel format when
# not ie24RGB), native (pixel format with NativePixelFormat), text (keyword=value pairs joined by
# "|", UTF-8), grey16 (the samples are (x * 1799 + y * 4099) & 0xFFFF).


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def pack_samples(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc, bits = (acc << depth) | s, bits + depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def png_file(name, w, h, depth, ctype, pixels, interlace=False, chunks=()):
    """A PNG laid out here; pixels[y][x] is a tuple of samples. Filter 0 on every row."""
    raw = bytearray()
    if interlace:
        for x0, y0, dx, dy in ADAM7:
            if x0 >= w:
                continue
            for y in range(y0, h, dy):
                raw += b"\0" + pack_samples([s for x in range(x0, w, dx) for s in pixels[y][x]], depth)
    else:
        for y in range(h):
            raw += b"\0" + pack_samples([s for p in pixels[y] for s in p], depth)
    ihdr = struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, int(interlace))
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + b"".join(chunks)
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b"")
    with open(path(name + ".png"), "wb") as f:
        f.write(data)


def add_png(name, alpha, cmd, ref=None, imref=False, **extra):
    """The reference is what Pillow decodes, unless given; with `imref` what ImageMagick decodes
    is a second one."""
    file = name + ".png"
    with Image.open(path(file)) as im:
        im.load()
        w, h = im.width, im.height
        ref_file = write_ref(name, ref if ref is not None else im)
    add(name, file, "png", w, h, alpha, ref_file, cmd)
    if imref and tool("convert"):
        run("convert %s -depth 8 rgba:%s.im.rgba" % (file, name))
        extra["imref"] = name + ".im.rgba"
    entries[-1] += "".join("\t%s=%s" % kv for kv in extra.items())


def png():
    from PIL import PngImagePlugin

    src = source_rgba()
    src.save(path("png_source.png"))
    rgb = src.convert("RGB")

    # Pillow.
    for key, im, alpha, extra in (("rgb", rgb, False, {}), ("rgba", src, True, {}),
                                  ("la", src.convert("LA"), True, {}),
                                  ("l", rgb.convert("L"), False, {"native": "ie8g"}),
                                  ("1", rgb.convert("1"), False, {"format": "ie1g", "native": "ie1g"}),
                                  ("p256", rgb.quantize(256), False, {"native": "ie8p"})):
        name = "pil_" + key
        im.save(path(name + ".png"))
        add_png(name, alpha, "PIL save mode " + im.mode, **extra)
    p = rgb.quantize(64)
    p.save(path("pil_p_trns.png"), transparency=bytes((i * 4) % 256 for i in range(64)))
    add_png("pil_p_trns", True, "PIL save mode P, 64 colours, tRNS per entry", native="ie8p")
    rgb.save(path("pil_dpi72.png"), dpi=(72, 72))
    add_png("pil_dpi72", False, "PIL save dpi 72", dpi=72)
    info = PngImagePlugin.PngInfo()
    info.add_text("Author", "Zo\u00eb")
    info.add_text("Comment", "zipped text " * 8, zip=True)
    info.add_itxt("Title", "\u65e5\u672c", lang="ja")
    rgb.save(path("pil_texts.png"), pnginfo=info)
    add_png("pil_texts", False, "PIL save tEXt (Latin-1), zTXt, iTXt",
            text="Author=Zo\u00eb|Comment=" + "zipped text " * 8 + "|Title=\u65e5\u672c")
    g16 = Image.new("I;16", (W, H))
    g16.putdata([(x * 1799 + y * 4099) & 0xFFFF for y in range(H) for x in range(W)])
    g16.save(path("pil_grey16.png"))
    hi = Image.new("L", (W, H))
    hi.putdata([((x * 1799 + y * 4099) & 0xFFFF) >> 8 for y in range(H) for x in range(W)])
    add_png("pil_grey16", False, "PIL save mode I;16", ref=hi, native="ie16g", grey16=1)

    # ImageMagick: 16-bit colour and Adam7.
    if tool("convert"):
        for name, opts, alpha in (("im_rgb16", "-alpha off -depth 16 PNG48:", False),
                                  ("im_rgba16", "-depth 16 PNG64:", True),
                                  ("im_adam7_rgb", "-alpha off -interlace PNG PNG24:", False),
                                  ("im_adam7_rgba", "-interlace PNG PNG32:", True)):
            cmd = "convert png_source.png %s%s.png" % (opts, name)
            run(cmd)
            add_png(name, alpha, cmd)

    # netpbm: grey of 4 bits, which the reader expands.
    if tool("pnmtopng") and tool("pngtopnm"):
        cmd = "pngtopnm -mix png_source.png | ppmtopgm | pamdepth 15 | pnmtopng > pbm_grey4.png"
        run(cmd)
        add_png("pbm_grey4", False, cmd)

    # Laid out here: what the tools do not choose to write.
    px = rgb.load()
    bits = [[(1 if (x * 3 + y * 5) % 7 < 3 else 0,) for x in range(W)] for y in range(H)]
    two = png_chunk(b"PLTE", bytes((200, 40, 10, 20, 90, 250)))
    for interlace in (False, True):
        suffix = "_adam7" if interlace else ""
        png_file("hand_pal1" + suffix, W, H, 1, 3, bits, interlace, [two])
        add_png("hand_pal1" + suffix, False, "handmade: 1-bit palette" + suffix)
        png_file("hand_grey1" + suffix, W, H, 1, 0, bits, interlace)
        add_png("hand_grey1" + suffix, False, "handmade: 1-bit grey" + suffix, format="ie1g")
    # 1 bit with tRNS: the packed rows gain alpha. Pillow 9.4 compares a 1-bit grey tRNS of 1
    # with its 255 and finds no pixel, so that file's reference is computed here.
    trns = (("hand_grey1_trns0", 0, [png_chunk(b"tRNS", struct.pack(">H", 0))], False),
            ("hand_grey1_trns1_adam7", 0, [png_chunk(b"tRNS", struct.pack(">H", 1))], True),
            ("hand_pal1_trns0", 3, [two, png_chunk(b"tRNS", bytes((0,)))], False),
            ("hand_pal1_trns_part_adam7", 3, [two, png_chunk(b"tRNS", bytes((255, 100)))], True))
    for name, ctype, chunks, interlace in trns:
        png_file(name, W, H, 1, ctype, bits, interlace, chunks)
        ref = None
        if name.startswith("hand_grey1_trns1"):
            ref = Image.new("RGBA", (W, H))
            ref.putdata([(255, 255, 255, 0) if v[0] else (0, 0, 0, 255) for row in bits for v in row])
        add_png(name, True, "handmade: 1-bit %s with tRNS%s" % ("grey" if ctype == 0 else "palette",
                                                                ", Adam7" if interlace else ""),
                ref=ref, imref=True, **({"format": "ie1g"} if ctype == 0 else {}))
    # A flat grey picture deflates far below its expanded colour rows: the size check must go by
    # the file's own rows.
    Image.new("L", (1024, 1024), 255).save(path("pil_white_l_1024.png"), compress_level=9)
    add_png("pil_white_l_1024", False, "PIL save mode L, 1024 x 1024 white, level 9 (2385 bytes)", native="ie8g")
    grey2 = [[((x + y) % 4,) for x in range(W)] for y in range(H)]
    png_file("hand_grey2_bkgd", W, H, 2, 0, grey2, chunks=[png_chunk(b"bKGD", struct.pack(">H", 2))])
    add_png("hand_grey2_bkgd", False, "handmade: 2-bit grey, bKGD 2", bkgd="170,170,170")
    grey8 = [[(px[x, y][1],) for x in range(W)] for y in range(H)]
    png_file("hand_grey8_bkgd", W, H, 8, 0, grey8, chunks=[png_chunk(b"bKGD", struct.pack(">H", 77))])
    add_png("hand_grey8_bkgd", False, "handmade: 8-bit grey, bKGD 77", bkgd="77,77,77")
    rgb8 = [[px[x, y] for x in range(W)] for y in range(H)]
    png_file("hand_rgb8_bkgd", W, H, 8, 2, rgb8,
             chunks=[png_chunk(b"bKGD", struct.pack(">HHH", 10, 20, 30)),
                     png_chunk(b"pHYs", struct.pack(">IIB", 3780, 3780, 0))])
    add_png("hand_rgb8_bkgd", False, "handmade: 8-bit RGB, bKGD 10 20 30, pHYs without unit",
            bkgd="10,20,30", dpi=300)
    rgb16 = [[tuple(v * 257 for v in px[x, y]) for x in range(W)] for y in range(H)]
    png_file("hand_rgb16_bkgd", W, H, 16, 2, rgb16,
             chunks=[png_chunk(b"bKGD", struct.pack(">HHH", 0x1234, 0x5678, 0x9ABC))])
    add_png("hand_rgb16_bkgd", False, "handmade: 16-bit RGB, bKGD 0x1234 0x5678 0x9abc",
            bkgd="18,86,154")
    pal4 = [[((x + 2 * y) % 16,) for x in range(W)] for y in range(H)]
    plte = png_chunk(b"PLTE", bytes(v for i in range(16) for v in (i * 16, 255 - i * 16, i * 5)))
    png_file("hand_pal4_bkgd", W, H, 4, 3, pal4, chunks=[plte, png_chunk(b"bKGD", bytes((3,)))])
    add_png("hand_pal4_bkgd", False, "handmade: 4-bit palette, bKGD entry 3", bkgd="48,207,15")


# ---------------------------------------------------------------------------------------------
# JPEG
#
# The references are what the same libjpeg's djpeg decodes (slow integer DCT), so the reader must
# give equal bytes. Extra fields: native (pixel format with NativePixelFormat), cmyk (a file of the
# stored CMYK samples, 4 bytes per pixel, 255 meaning no ink), junk (bytes before the SOI),
# loads (0 when the read must fail), dpi (resolution read back), icc (a file whose profile chunks
# are out of order; its reference is the plain decode).

JPEG_W, JPEG_H = 67, 45  # several MCU rows and columns, partial ones at the edges


def jpeg_source():
    im = Image.new("RGB", (JPEG_W, JPEG_H))
    px = im.load()
    for y in range(JPEG_H):
        for x in range(JPEG_W):
            px[x, y] = ((x * 4 + y * 2) % 256, (x * 3 + 120) % 256, (y * 5 + x) % 256) \
                if not 20 <= x < 40 else (230, 60 + y, 20)
    return im


def add_jpeg(name, file, cmd, ref_pnm=None, **extra):
    """The reference is djpeg's decode of `file` (or of the file given)."""
    ref_pnm = ref_pnm or file
    run("djpeg -dct int -pnm %s > %s.pnm" % (ref_pnm, name))
    with Image.open(path(name + ".pnm")) as im:
        im.load()
        add(name, file, "jpeg", im.width, im.height, False, write_ref(name, im), cmd)
    entries[-1] += "".join("\t%s=%s" % kv for kv in extra.items())


def jpeg():
    if not (tool("cjpeg") and tool("djpeg")):
        return
    jpeg_source().save(path("jpeg_source.ppm"))
    for name, opts, extra in (("cj_420", "-sample 2x2", {}),
                              ("cj_444", "-sample 1x1", {}),
                              ("cj_rgb", "-rgb", {}),
                              ("cj_grey", "-grayscale", {"native": "ie8g"}),
                              ("cj_progressive", "-progressive", {}),
                              ("cj_restart", "-restart 1", {}),
                              ("cj_arithmetic", "-arithmetic", {})):
        cmd = "cjpeg -dct int -quality 85 %s jpeg_source.ppm > %s.jpg" % (opts, name)
        run(cmd)
        add_jpeg(name, name + ".jpg", cmd, **extra)

    base = open(path("cj_420.jpg"), "rb").read()
    for junk, loads in ((100, 1), (150, 0)):
        name = "hand_junk%d" % junk
        with open(path(name + ".jpg"), "wb") as f:
            f.write(bytes((i * 7 + 3) % 251 for i in range(junk)) + base)
        add_jpeg(name, name + ".jpg", "handmade: %d bytes before cj_420.jpg" % junk, "cj_420.jpg",
                 junk=junk, loads=loads)

    # The JFIF density in dots per centimetre (cjpeg writes dots per inch).
    assert base[6:11] == b"JFIF\0"
    dense = bytearray(base)
    dense[13:18] = struct.pack(">BHH", 2, 28, 28)
    with open(path("hand_density_cm.jpg"), "wb") as f:
        f.write(dense)
    add_jpeg("hand_density_cm", "hand_density_cm.jpg", "handmade: cj_420.jpg with 28 dots per cm",
             dpi=71)

    if tool("convert"):
        # ImageMagick writes CMYK with an Adobe marker (inverted samples, YCCK transform).
        jpeg_source().save(path("jpeg_source.png"))
        cmd = "convert jpeg_source.png -colorspace CMYK -quality 90 im_cmyk.jpg"
        run(cmd)
        with Image.open(path("im_cmyk.jpg")) as im:
            im.load()
            # Pillow undoes the Adobe inversion; the codec keeps the samples as stored. As ie24RGB
            # they read through the plain formula red = C x K / 255 (and so on).
            stored = bytes(255 - v for v in im.tobytes())
            with open(path("im_cmyk.cmyk"), "wb") as f:
                f.write(stored)
            rgb = Image.new("RGB", im.size)
            rgb.putdata([(stored[i] * stored[i + 3] // 255, stored[i + 1] * stored[i + 3] // 255,
                          stored[i + 2] * stored[i + 3] // 255) for i in range(0, len(stored), 4)])
            add("im_cmyk", "im_cmyk.jpg", "jpeg", im.width, im.height, False, write_ref("im_cmyk", rgb), cmd)
        entries[-1] += "\tcmyk=im_cmyk.cmyk\tnative=ieCMYK"

    if tool("exiftool"):
        cmd = ("exiftool -q -o meta_exif.jpg -Comment=pelu-comment -IPTC:ObjectName=relief "
               "-IPTC:Keywords=sculpt -EXIF:Artist=tobri -XResolution=300 -YResolution=300 cj_420.jpg")
        run(cmd)
        add_jpeg("meta_exif", "meta_exif.jpg", cmd, iptc="2:5=relief|2:25=sculpt")

    icc = "/usr/share/color/icc/colord/SwappedRedAndGreen.icc"
    if os.path.exists(icc):
        profile = open(icc, "rb").read()
        third = (len(profile) + 2) // 3
        parts = [profile[i * third:(i + 1) * third] for i in range(3)]
        chunks = [b"\xff\xe2" + struct.pack(">H", len(p) + 16) + b"ICC_PROFILE\0" + bytes((i + 1, 3)) + p
                  for i, p in enumerate(parts)]
        app0_end = 4 + struct.unpack(">H", base[4:6])[0]
        with open(path("hand_icc_swapped.jpg"), "wb") as f:
            f.write(base[:app0_end] + chunks[2] + chunks[0] + chunks[1] + base[app0_end:])
        add_jpeg("hand_icc_swapped", "hand_icc_swapped.jpg",
                 "handmade: cj_420.jpg with SwappedRedAndGreen.icc in APP2 chunks 3, 1, 2", "cj_420.jpg",
                 icc=icc)
# BMP
#
# Extra fields: imref (what ImageMagick decodes, RGBA, when it is a reference too), keep (per
# channel "r,g,b" masks of the bits compared: 16-bit files keep a 5- or 6-bit channel in the top
# bits of its byte, where the tools widen it to 0..255), format (pixel format when not ie24RGB),
# native (pixel format with NativePixelFormat), fieldalpha (1 when a bit-field alpha mask gives
# alpha even to a reader told to ignore the fourth byte).
#
# Pillow 9.4 reads four bytes for a run-length delta, so files with deltas take a reference
# computed here; ImageMagick's reading of them is the second reference.


def bmp_file(name, w, h, bits, comp, palette, data, header=40, extra=b"", core=False):
    """A BMP laid out here: palette as (r, g, b) triples, data as stored (bottom row first unless
    h is negative), `extra` bytes between the header's 40 bytes and the palette's start."""
    if core:
        hdr = struct.pack("<IHHHH", 12, w, h, 1, bits)
        pal = b"".join(bytes((b, g, r)) for (r, g, b) in palette)
    else:
        hdr = struct.pack("<IiiHHIIiiII", header, w, h, 1, bits, comp, len(data), 2835, 2835,
                          len(palette), 0) + extra
        hdr += bytes(header - len(hdr))
        pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    off = 14 + len(hdr) + pal.__len__()
    with open(path(name + ".bmp"), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + hdr + pal + data)


def add_bmp(name, alpha, cmd, ref=None, **extra):
    """Pillow's decode is the reference unless one is given; ImageMagick's is a second one."""
    file = name + ".bmp"
    with Image.open(path(file)) as pic:
        pic.load()
        w, h = pic.width, pic.height
        ref_file = write_ref("bmp_" + name, ref if ref is not None else pic)  # apart from other codecs' refs
    add(name, file, "bmp", w, h, alpha, ref_file, cmd)
    if tool("convert"):
        run("convert %s -depth 8 rgba:bmp_%s.im.rgba" % (file, name))
        extra["imref"] = "bmp_%s.im.rgba" % name
    entries[-1] += "".join("\t%s=%s" % kv for kv in extra.items())


def bmp_rows(file):
    """(header bytes up to the pixels, stored rows, row length, width, height) of a BMP."""
    d = open(path(file), "rb").read()
    off = struct.unpack("<I", d[10:14])[0]
    size = struct.unpack("<I", d[14:18])[0]
    if size == 12:
        w, h, _, bits = struct.unpack("<HHHH", d[18:26])
    else:
        w, h, _, bits = struct.unpack("<iiHH", d[18:30])
    stride = (w * bits + 31) // 32 * 4
    rows = [d[off + i * stride:off + (i + 1) * stride] for i in range(abs(h))]
    return d[:off], rows, w, h


def top_down(src, name):
    """The same picture with its rows stored top first and a negative height."""
    head, rows, w, h = bmp_rows(src)
    head = bytearray(head)
    head[22:26] = struct.pack("<i", -h)
    with open(path(name + ".bmp"), "wb") as f:
        f.write(bytes(head) + b"".join(reversed(rows)))


def rle_encode(rows, four, deltas):
    """RLE8 or RLE4 of index rows (stored order): runs of equal indexes, literal runs of at least
    three, and with `deltas` a delta over every stretch of index 0 and over whole rows of it."""
    out = bytearray()
    y = 0
    while y < len(rows):
        row = rows[y]
        if deltas and not any(row) and y + 1 < len(rows):
            skip = 1
            while y + skip < len(rows) and not any(rows[y + skip]) and skip < 255:
                skip += 1
            if y + skip < len(rows):
                out += bytes((0, 2, 0, skip))  # from column 0 of row y to row y + skip
                y += skip
                continue
        x = 0
        while x < len(row):
            if deltas and row[x] == 0:
                n = 1
                while x + n < len(row) and row[x + n] == 0 and n < 255:
                    n += 1
                if x + n < len(row):
                    out += bytes((0, 2, n, 0))
                    x += n
                    continue
            n = 1
            while x + n < len(row) and row[x + n] == row[x] and n < 255:
                n += 1
            if n >= 2 or len(row) - x < 3:
                out += bytes((n, row[x] * 17 if four else row[x]))
                x += n
                continue
            n = 1
            while x + n < len(row) and n < 255 and (x + n + 1 >= len(row) or row[x + n] != row[x + n + 1]):
                if deltas and row[x + n] == 0:
                    break
                n += 1
            lit = row[x:x + n]
            if n < 3:
                for v in lit:
                    out += bytes((1, v * 17 if four else v))
            else:
                if four:
                    packed = bytes((lit[i] << 4) | (lit[i + 1] if i + 1 < n else 0) for i in range(0, n, 2))
                else:
                    packed = bytes(lit)
                out += bytes((0, n)) + packed + bytes(len(packed) & 1)
            x += n
        out += b"\0\0"
        y += 1
    return bytes(out + b"\0\1")


def bmp():
    src = source_rgba()
    src.save(path("bmp_source.png"))
    rgb = src.convert("RGB")
    rgb.save(path("bmp_rgb.png"))
    rgb.quantize(16).convert("RGB").save(path("bmp_16.png"))
    rgb.quantize(200).convert("RGB").save(path("bmp_200.png"))
    keep565 = "248,252,248"

    for key, im in (("rgb", rgb), ("p", rgb.quantize(100)), ("l", rgb.convert("L")), ("1", rgb.convert("1"))):
        name = "pil_" + key
        im.save(path(name + ".bmp"))
        add_bmp(name, False, "PIL save mode " + im.mode, format="ie1g" if key == "1" else "ie24RGB",
                native="ie8p" if key in ("p", "l") else ("ie1g" if key == "1" else "ie24RGB"))

    if tool("convert"):
        for name, cmd, alpha, extra in (
                ("im2_rgb", "bmp_rgb.png BMP2:im2_rgb.bmp", False, {}),
                ("im2_p8", "bmp_200.png -colors 200 -type Palette BMP2:im2_p8.bmp", False, {"native": "ie8p"}),
                ("im3_rgb", "bmp_rgb.png BMP3:im3_rgb.bmp", False, {}),
                ("im3_p4", "bmp_16.png -type Palette BMP3:im3_p4.bmp", False, {"native": "ie8p"}),
                ("im3_p8", "bmp_200.png -type Palette -compress None BMP3:im3_p8.bmp", False, {"native": "ie8p"}),
                ("im3_rle8", "bmp_200.png -type Palette -compress RLE BMP3:im3_rle8.bmp", False, {"native": "ie8p"}),
                ("im3_mono", "bmp_rgb.png -monochrome BMP3:im3_mono.bmp", False, {"format": "ie1g"}),
                ("im5_rgb", "bmp_rgb.png BMP:im5_rgb.bmp", False, {}),
                ("im5_rgba", "bmp_source.png BMP:im5_rgba.bmp", True, {"fieldalpha": 1}),
                ("im5_565", "bmp_rgb.png -define bmp:subtype=RGB565 BMP:im5_565.bmp", False, {"keep": keep565}),
                ("im5_p8", "bmp_200.png -type Palette -compress None BMP:im5_p8.bmp", False, {"native": "ie8p"})):
            run("convert " + cmd)
            add_bmp(name, alpha, "convert " + cmd, **extra)

        # A 108-byte header: the 124-byte one without its last 16 bytes (profile fields).
        d = bytearray(open(path("im5_p8.bmp"), "rb").read())
        off = struct.unpack("<I", d[10:14])[0]
        d = d[:14] + struct.pack("<I", 108) + d[18:14 + 108] + d[14 + 124:]
        d[10:14] = struct.pack("<I", off - 16)
        d[2:6] = struct.pack("<I", len(d))
        open(path("im4_p8.bmp"), "wb").write(bytes(d))
        add_bmp("im4_p8", False, "im5_p8.bmp with the header cut to 108 bytes", native="ie8p")

        for src_name in ("im3_rgb", "im3_p8", "im5_rgba"):
            name = src_name + "_top"
            top_down(src_name + ".bmp", name)
            add_bmp(name, src_name == "im5_rgba", "rows of %s.bmp stored top first" % src_name,
                    **({"native": "ie8p"} if src_name == "im3_p8" else
                       {"fieldalpha": 1} if src_name == "im5_rgba" else {}))

    if tool("ppmtobmp") and tool("pngtopnm"):
        for name, source, opts in (("pbm_p4", "bmp_16.png", "-bpp 4"), ("pbm_os2_rgb", "bmp_rgb.png", "-os2"),
                                   ("pbm_os2_p8", "bmp_200.png", "-os2 -bpp 8"), ("pbm_os2_p4", "bmp_16.png", "-os2 -bpp 4")):
            cmd = "pngtopnm %s | ppmtobmp %s > %s.bmp" % (source, opts, name)
            run(cmd)
            add_bmp(name, False, cmd, native="ie24RGB" if "rgb" in name else "ie8p")

    # 1 bit: white, black (the same picture as Pillow's black, white) and two colours.
    one = rgb.convert("1")
    bits = bytes(one.transpose(Image.FLIP_TOP_BOTTOM).tobytes())  # Pillow packs rows to bytes
    stride_in, stride = (W + 7) // 8, (W + 31) // 32 * 4
    rows = [bits[y * stride_in:(y + 1) * stride_in] for y in range(H)]
    inverted = b"".join(bytes(255 - v for v in r) + bytes(stride - stride_in) for r in rows)
    bmp_file("hand_1_white_black", W, H, 1, 0, [(255, 255, 255), (0, 0, 0)], inverted)
    add_bmp("hand_1_white_black", False, "handmade: 1 bit, palette white, black", ref=one, format="ie1g")
    plain = b"".join(r + bytes(stride - stride_in) for r in rows)
    bmp_file("hand_1_red_blue", W, H, 1, 0, [(220, 20, 30), (10, 40, 200)], plain)
    add_bmp("hand_1_red_blue", False, "handmade: 1 bit, palette red, blue", native="ie8p")

    # 32 bits with bit fields and an alpha mask, in orders ImageMagick does not write: the alpha
    # comes from the mask, whatever the reader is told about the fourth byte.
    for name, header, masks in (("hand_v5_rgba", 124, (0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
                                ("hand_v4_abgr", 108, (0xFF000000, 0xFF0000, 0xFF00, 0xFF))):
        shifts = [(m & -m).bit_length() - 1 for m in masks]
        data = b"".join(struct.pack("<I", sum(v << sh for v, sh in zip(src.getpixel((x, y)), shifts)))
                        for y in reversed(range(H)) for x in range(W))
        bmp_file(name, W, H, 32, 3, [], data, header=header, extra=struct.pack("<4I", *masks) + b"BGRs")
        add_bmp(name, True, "handmade: %d-byte header, 32 bits, masks %s" % (header, " ".join("%08x" % m for m in masks)),
                fieldalpha=1)

    # Run-length data laid out here, with an uncompressed twin.
    for four in (False, True):
        bits = 4 if four else 8
        colours = 16 if four else 64
        q = rgb.quantize(colours - 1)
        pal = [(0, 0, 0)] + [tuple(q.getpalette()[3 * i:3 * i + 3]) for i in range(colours - 1)]
        idx = [[v + 1 for v in list(q.getdata())[y * W:(y + 1) * W]] for y in range(H)]
        # Index 0: a hole in rows 3-5, a whole row and the last rows but one, for the deltas.
        for y in range(3, 6):
            for x in range(2, 9):
                idx[y][x] = 0
        idx[12] = [0] * W
        for y in range(19, 22):
            idx[y] = [0] * W
        stored = list(reversed(idx))
        ref = Image.new("RGB", (W, H))
        ref.putdata([pal[v] for row in idx for v in row])
        stride = (W * bits + 31) // 32 * 4
        raw = bytearray()
        for row in stored:
            if four:
                packed = bytes((row[i] << 4) | (row[i + 1] if i + 1 < W else 0) for i in range(0, W, 2))
            else:
                packed = bytes(row)
            raw += packed + bytes(stride - len(packed))
        twin = "hand_%d" % bits
        bmp_file(twin, W, H, bits, 0, pal, bytes(raw))
        add_bmp(twin, False, "handmade: %d bits uncompressed" % bits, ref=ref, native="ie8p")
        for deltas in (False, True):
            name = "hand_rle%d%s" % (bits, "_delta" if deltas else "")
            bmp_file(name, W, H, bits, 2 if four else 1, pal, rle_encode(stored, four, deltas))
            add_bmp(name, False, "handmade: RLE%d, runs and literal runs%s" % (bits, ", deltas" if deltas else ""),
                    ref=ref, native="ie8p")
            entries[-1] += "\ttwin=" + twin


# ---------------------------------------------------------------------------------------------
# TIFF LZW and CCITT strips written by libtiff's tiffcp, GIF frames by Pillow and ImageMagick.
# Strips go to <name>.s0, .s1 ...; the manifest gives their count, the rows per strip, the fill
# order, and as ref the uncompressed rows (bilevel rows MinIsWhite: 1 black).

FAX_W, FAX_H = 2611, 24  # wider than the longest make-up code, not a whole number of bytes


def fax_page():
    """Runs past 2560, single pixels, edges moving a few pixels from row to row, whole rows."""
    seed = [1]

    def rnd(n):
        seed[0] = (seed[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return (seed[0] >> 8) % n

    rows = []
    for y in range(FAX_H):
        px = [0] * FAX_W
        if y == 1:
            px = [1] * FAX_W
        elif y == 2:
            px[10:2600] = [1] * 2590
        elif y % 4 == 3:
            px = [x & 1 for x in range(FAX_W)]
        elif y > 2:
            for k in range(40):
                a = (k * 61 + y * 2 + rnd(3)) % FAX_W
                b = min(FAX_W, a + 5 + rnd(50))
                px[a:b] = [1] * (b - a)
        row = bytearray((FAX_W + 7) // 8)
        for x, v in enumerate(px):
            if v:
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    return b"".join(rows)


def add_strips(name, tif, codec, w, h, ref, cmd, **extra):
    strips, tags = read_strips(path(tif))
    for i, strip in enumerate(strips):
        with open(path("%s.s%d" % (name, i)), "wb") as f:
            f.write(strip)
    fields = dict(name=name, file=tif, codec=codec, w=w, h=h, ref=ref, strips=len(strips),
                  rps=tags.get(278, [h])[0], fill=tags.get(266, [1])[0], t4=tags.get(292, [0])[0])
    fields.update(extra)
    fields["cmd"] = cmd
    strip_entries.append("\t".join("%s=%s" % kv for kv in fields.items()))


def gif_data_offset(file):
    """Where the first image's LZW data starts, and whether the image is interlaced."""
    with open(path(file), "rb") as f:
        d = f.read()
    at = 13
    if d[10] & 0x80:
        at += 3 << ((d[10] & 7) + 1)
    while d[at] == 0x21:  # extensions
        at += 2
        while d[at]:
            at += d[at] + 1
        at += 1
    assert d[at] == 0x2C
    flags = d[at + 9]
    at += 10
    if flags & 0x80:
        at += 3 << ((flags & 7) + 1)
    return at, bool(flags & 0x40)


def add_gif(name, file, cmd):
    offset, interlaced = gif_data_offset(file)
    with Image.open(path(file)) as im:
        im.load()
        with open(path(name + ".idx"), "wb") as f:
            f.write(im.tobytes())
        strip_entries.append("\t".join("%s=%s" % kv for kv in dict(
            name=name, file=file, codec="giflzw", w=im.width, h=im.height, ref=name + ".idx",
            offset=offset, interlaced=int(interlaced), cmd=cmd).items()))


def strips_and_frames():
    if tool("tiffcp"):
        with open(path("fax_page.rows"), "wb") as f:
            f.write(fax_page())
        with open(path("fax_page.rows"), "rb") as f:
            tiff_file(path("fax_page.tif"), FAX_W, FAX_H, 1, 1, [f.read()])
        for scheme, opts in (("g3", "g3"), ("g3_2d", "g3:2d"), ("g4", "g4")):
            for fill in (1, 2):
                name = "fax_%s_fill%d" % (scheme, fill)
                cmd = "tiffcp -c %s -r %d%s fax_page.tif %s.tif" % (opts, FAX_H, " -f lsb2msb" if fill == 2 else "", name)
                run(cmd)
                add_strips(name, name + ".tif", "ccitt", FAX_W, FAX_H, "fax_page.rows", cmd, scheme=scheme)
        grey = source_rgba().convert("L")
        with open(path("lzw_grey.rows"), "wb") as f:
            f.write(grey.tobytes())
        tiff_file(path("lzw_grey.tif"), W, H, 8, 1, [grey.tobytes()])
        for fill in (1, 2):
            name = "lzw_grey_fill%d" % fill
            cmd = "tiffcp -c lzw -r 5%s lzw_grey.tif %s.tif" % (" -f lsb2msb" if fill == 2 else "", name)
            run(cmd)
            add_strips(name, name + ".tif", "tifflzw", W, H, "lzw_grey.rows", cmd)
    # GIF frames: 256 colours from Pillow, plain and interlaced; fewer colours from ImageMagick.
    big = source_rgba().convert("RGB").resize((W * 3, H * 3))
    big.save(path("gif_source.png"))
    pal = big.quantize(256)
    for interlace in (0, 1):
        name = "gif_pillow_i%d" % interlace
        pal.save(path(name + ".gif"), interlace=interlace)
        add_gif(name, name + ".gif", "Pillow: quantize(256), save(interlace=%d)" % interlace)
    if tool("convert"):
        for colours, interlace in ((2, "none"), (16, "GIF"), (200, "none")):
            name = "gif_magick_%d_%s" % (colours, interlace.lower())
            cmd = "convert gif_source.png -colors %d -interlace %s %s.gif" % (colours, interlace, name)
            run(cmd)
            add_gif(name, name + ".gif", cmd)

# ---------------------------------------------------------------------------------------------
# TIFF pages written by tiffcp, ImageMagick, Pillow and by hand. The reference is what libtiff's
# own RGBA reader gives (tiff2rgba, read back by Pillow). Extra fields: tol (largest difference
# per channel allowed: JPEG, and colour spaces converted by formula), pages (tiffinfo's count of
# directories), format (pixel format when not ie24RGB), native (with NativePixelFormat).

def tiff_ref(name, file):
    # tiff2rgba keeps the fill order tag, which Pillow does not follow: tiffcp rewrites it. Pages
    # libtiff gives no RGBA for (16-bit CMYK) take ImageMagick's 8-bit copy first.
    # (tiff2rgba cannot write to /dev/null: its probe writes a scratch file.)
    if subprocess.run("tiff2rgba %s %s.probe.tif" % (file, name), shell=True, cwd=OUT, stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        run("convert %s -depth 8 %s.depth8.tif" % (file, name))
        file = name + ".depth8.tif"
    run("tiff2rgba -c none %s %s.rgba0.tif && tiffcp -f msb2lsb %s.rgba0.tif %s.rgba.tif" % (file, name, name, name))
    with Image.open(path(name + ".rgba.tif")) as im:
        im.load()
        return im.width, im.height, write_ref(name, im)


def add_tiff(name, file, cmd, alpha=False, ref_im=None, **extra):
    """ref_im: the reference picture when libtiff's RGBA reading is not one: alpha (tiff2rgba
    premultiplies), CIE L*a*b* and subsampled YCbCr (which it misreads)."""
    if ref_im is not None or alpha:
        if ref_im is None:
            ref_im = Image.open(path(file))
        w, h, ref = ref_im.width, ref_im.height, write_ref(name, ref_im)
    else:
        w, h, ref = tiff_ref(name, file)
    fields = dict(name=name, file=file, codec="tiff", w=w, h=h, alpha=int(alpha), ref=ref)
    info = subprocess.run(["tiffinfo", file], cwd=OUT, capture_output=True, text=True).stdout
    fields["pages"] = info.count("TIFF Directory at")
    fields.update(extra)
    fields["cmd"] = cmd
    entries.append("\t".join("%s=%s" % kv for kv in fields.items()))


def tiff_le_be(order, tags, strips):
    """A TIFF of one directory whose strips are given; tags (tag, type, values), order "<" or ">"."""
    size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1}
    code = {1: "B", 2: "B", 3: "H", 4: "I", 7: "B"}
    tags = sorted(tags + [(273, 4, [0] * len(strips)), (279, 4, [len(x) for x in strips])])
    ifd = 8
    extra_at = ifd + 2 + 12 * len(tags) + 4
    extra = b""
    offsets_pos = None
    entries_b = b""
    for tag, kind, values in tags:
        n = len(values)
        if kind == 5:
            data = b"".join(struct.pack(order + "II", *v) for v in values)
        else:
            data = struct.pack(order + "%d%s" % (n, code[kind]), *values)
        if len(data) <= 4:
            value = data.ljust(4, b"\0")
        else:
            if tag == 273:
                offsets_pos = extra_at + len(extra)
            value = struct.pack(order + "I", extra_at + len(extra))
            extra += data
        entries_b += struct.pack(order + "HHI", tag, kind, n) + value
    head = (b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", ifd)
    body = head + struct.pack(order + "H", len(tags)) + entries_b + struct.pack(order + "I", 0) + extra
    offsets = []
    at = len(body)
    for x in strips:
        offsets.append(at)
        at += len(x)
    out = bytearray(body)
    if len(strips) == 1:
        for i in range(len(tags)):
            e = ifd + 2 + 12 * i
            if struct.unpack_from(order + "H", out, e)[0] == 273:
                struct.pack_into(order + "I", out, e + 8, offsets[0])
    else:
        struct.pack_into(order + "%dI" % len(offsets), out, offsets_pos, *offsets)
    return bytes(out) + b"".join(strips)


def pack_bits(values, bits, w):
    rows = b""
    for y in range(len(values) // w):
        acc, n, row = 0, 0, bytearray()
        for v in values[y * w:(y + 1) * w]:
            acc = (acc << bits) | v
            n += bits
            while n >= 8:
                row.append((acc >> (n - 8)) & 255)
                n -= 8
        if n:
            row.append((acc << (8 - n)) & 255)
        rows += bytes(row)
    return rows


def magick_rgba(file):
    """ImageMagick's reading of a page as 8-bit RGBA (for depths libtiff's RGBA reading refuses)."""
    size = subprocess.run(["identify", "-format", "%w %h", file + "[0]"], cwd=OUT, capture_output=True,
                          text=True, check=True).stdout.split()
    run("convert '%s[0]' -depth 8 rgba:%s.magick.rgba" % (file, file))
    with open(path(file + ".magick.rgba"), "rb") as f:
        return Image.frombytes("RGBA", (int(size[0]), int(size[1])), f.read())


def libtiff_rgba(file):
    """libtiff's RGBA reading of a page, alpha kept."""
    run("tiff2rgba -c none %s %s.libtiff.tif" % (file, file))
    with Image.open(path(file + ".libtiff.tif")) as im:
        return im.convert("RGBA")


def tiff_depths(src):
    """Every sample width from 1 to 16 bits and 32, floats, planes and byte orders, as ImageMagick
    writes them; tiffcp adds the predictors and planar tiles. ImageMagick's own reading is the
    reference where libtiff's RGBA reading refuses the page (scaling differs by a rounding: tol 1)."""
    src.save(path("tiff_srca.png"))
    rgb, grey, fp = "tiff_src.png", "-colorspace Gray", "-define quantum:format=floating-point"
    pages = [
        ("rgb2", rgb, "-depth 2 -compress none", {}),
        ("rgb4", rgb, "-depth 4 -compress lzw", {}),
        ("rgb6", rgb, "-depth 6", {}),
        ("rgb10", rgb, "-depth 10 -compress none", {}),
        ("rgb10_planar", rgb, "-depth 10 -interlace plane", {}),
        ("rgb12", rgb, "-depth 12 -compress lzw", {}),
        ("rgb12_mm", rgb, "-depth 12 -endian MSB", {}),
        ("rgb14", rgb, "-depth 14", {}),
        ("rgb32", rgb, "-depth 32 -compress none", {}),
        ("rgb32_mm", rgb, "-depth 32 -endian MSB -compress lzw", {}),
        ("grey10", rgb, grey + " -depth 10", {}),
        ("grey12", rgb, grey + " -depth 12 -compress none", {}),
        ("grey14", rgb, grey + " -depth 14 -compress lzw", {}),
        ("grey32", rgb, grey + " -depth 32", {}),
        ("float16", rgb, fp + " -depth 16", {}),
        ("float32", rgb, fp + " -depth 32 -compress lzw", {}),
        ("float32_mm", rgb, fp + " -depth 32 -endian MSB", {}),
        ("grey_float64", rgb, grey + " " + fp + " -depth 64", {}),
        ("cmyk12", rgb, "-colorspace CMYK -depth 12", {"tol": 3}),
        ("rgba10", "tiff_srca.png", "-depth 10", {"alpha": True}),
        ("rgba12_planar", "tiff_srca.png", "-depth 12 -interlace plane", {"alpha": True}),
        ("grey_alpha16", "tiff_srca.png", grey + " -depth 16", {"alpha": True}),
        ("grey_alpha4", "tiff_srca.png", grey + " -depth 4 -compress none", {"alpha": True}),
    ]
    for suffix, source, opts, extra in pages:
        name = "tiff_depth_" + suffix
        cmd = "convert %s %s %s.tif" % (source, opts, name)
        run(cmd)
        extra.setdefault("tol", 1)
        add_tiff(name, name + ".tif", cmd, ref_im=magick_rgba(name + ".tif"), **extra)
    # ImageMagick misreads its own 24-bit pages: the 16-bit twin's reading is the reference.
    run("convert tiff_src.png -depth 16 tiff_depth_rgb24_twin.tif")
    cmd = "convert tiff_src.png -depth 24 tiff_depth_rgb24.tif"
    run(cmd)
    add_tiff("tiff_depth_rgb24", "tiff_depth_rgb24.tif", cmd, ref_im=libtiff_rgba("tiff_depth_rgb24_twin.tif"), tol=1)
    coded = [
        ("rgb32_lzw_predictor", "tiffcp -c lzw:2 tiff_depth_rgb32.tif %s.tif"),
        ("float32_zip_predictor", "tiffcp -c zip:3 tiff_depth_float32.tif %s.tif"),
        ("float32_lzw_predictor_mm", "tiffcp -c lzw:3 tiff_depth_float32_mm.tif %s.tif"),
    ]
    for suffix, cmd in coded:
        name = "tiff_depth_" + suffix
        cmd = cmd % name
        run(cmd)
        add_tiff(name, name + ".tif", cmd, ref_im=magick_rgba(name + ".tif"), tol=1)
    run("convert tiff_src.png -depth 16 -interlace plane -compress none tiff_planar16.tif")
    for name, source, native in (("tiff_planar_tiles", "-p separate tiff_rgb.tif", {}),
                                 ("tiff_planar_tiles16", "tiff_planar16.tif", {"native": "ieRGB48"})):
        cmd = "tiffcp -t -w 16 -l 16 -c zip:2 %s %s.tif" % (source, name)
        run(cmd)
        add_tiff(name, name + ".tif", cmd, tol=1, **native)


def tiff_rare_codes(src):
    """Laid out here: ThunderScan rows, LogLuv pages (float XYZ coded by tiffcp -c sgilog), a
    16-bit palette, signed samples, YCbCr with its own black and white levels, grey with
    associated alpha in both plane layouts. libtiff's RGBA reading is the reference."""
    w, h = W, H
    grey = list(src.convert("L").tobytes())
    rgba = list(src.getdata())

    def page(name, tags, strips, cmd, order="<", **extra):
        with open(path(name + ".tif"), "wb") as f:
            f.write(tiff_le_be(order, [(256, 3, [w]), (257, 3, [h])] + tags, strips))
        add_tiff(name, name + ".tif", cmd, **extra)

    # ThunderScan: raw pixels, runs of the last one and deltas of two or three bits, in rows of
    # 4-bit samples; runs that reach the row's end as well.
    def thunder_row(px):
        out, last, i = bytearray(), 0, 0
        two, three = {0: 0, 1: 1, -1: 3}, {0: 0, 1: 1, 2: 2, 3: 3, -3: 5, -2: 6, -1: 7}
        while i < len(px):
            n = 0
            while i + n < len(px) and px[i + n] == last and n < 63:
                n += 1
            if n >= 2:
                out.append(n)
                i += n
                continue
            codes, prev, j = [], last, i
            while j < len(px) and len(codes) < 3 and px[j] - prev in two:
                codes.append(two[px[j] - prev])
                prev, j = px[j], j + 1
            if len(codes) >= 2:
                codes += [2] * (3 - len(codes))  # 2: no pixel
                out.append(0x40 | codes[0] << 4 | codes[1] << 2 | codes[2])
                i, last = j, prev
            elif px[i] - last in three and i + 1 < len(px) and px[i + 1] - px[i] in three:
                out.append(0x80 | three[px[i] - last] << 3 | three[px[i + 1] - px[i]])
                last, i = px[i + 1], i + 2
            else:
                out.append(0xC0 | px[i])
                last, i = px[i], i + 1
        return bytes(out)

    rows = [[v >> 4 for v in grey[y * w:(y + 1) * w]] for y in range(h)]
    for y in range(0, h, 3):
        rows[y][-6:] = [rows[y][-7]] * 6
    thunder = b"".join(thunder_row(row) for row in rows)
    for photometric in (0, 1):
        page("tiff_thunderscan_%d" % photometric, [(258, 3, [4]), (259, 3, [32809]), (262, 3, [photometric]),
                                                   (277, 3, [1]), (278, 3, [h])], [thunder], "struct: ThunderScan")
    # LogLuv and LogL: XYZ and Y as floats, coded by tiffcp.
    xyz, lum = b"", b""
    for (r, g, b, a) in rgba:
        lin = [(c / 255.0) ** 2.2 for c in (r, g, b)]
        xyz += struct.pack("<3f", 0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2],
                           0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2],
                           0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2])
        lum += struct.pack("<f", 0.002 + 1.3 * (r + g + b) / 765.0)
    for name, photometric, samples, data in (("tiff_logluv", 32845, 3, xyz), ("tiff_logl", 32844, 1, lum)):
        with open(path(name + "_float.tif"), "wb") as f:
            f.write(tiff_le_be("<", [(256, 3, [w]), (257, 3, [h]), (258, 3, [32] * samples), (259, 3, [1]),
                                     (262, 3, [photometric]), (277, 3, [samples]), (278, 3, [h]),
                                     (339, 3, [3] * samples)], [data]))
        cmd = "struct float + tiffcp -c sgilog %s_float.tif %s.tif" % (name, name)
        run("tiffcp -c sgilog %s_float.tif %s.tif" % (name, name))
        add_tiff(name, name + ".tif", cmd)
    # A 16-bit palette of 65536 entries, indexes spread over it.
    index = [((r >> 3) << 11 | (g >> 2) << 5 | b >> 3) for (r, g, b, a) in rgba]
    cmap = [((i >> 11) << 3) * 257 for i in range(65536)] + [((i >> 5 & 63) << 2) * 257 for i in range(65536)] + \
        [((i & 31) << 3) * 257 for i in range(65536)]
    for order in ("<", ">"):
        name = "tiff_palette16_%s" % ("ii" if order == "<" else "mm")
        ref = Image.new("RGB", (w, h))
        ref.putdata([((i >> 11) << 3, (i >> 5 & 63) << 2, (i & 31) << 3) for i in index])
        page(name, [(258, 3, [16]), (259, 3, [1]), (262, 3, [3]), (277, 3, [1]), (278, 3, [h]), (320, 3, cmap)],
             [struct.pack(order + "%dH" % len(index), *index)], "struct: 16-bit palette", order, ref_im=ref)
    # Signed 16-bit grey: libtiff reads the samples as unsigned.
    signed = struct.pack("<%dh" % len(grey), *[(v - 128) * 200 for v in grey])
    page("tiff_grey16_signed", [(258, 3, [16]), (259, 3, [1]), (262, 3, [1]), (277, 3, [1]), (278, 3, [h]),
                                (339, 3, [2])], [signed], "struct: signed 16-bit grey", tol=1, native="ie16g")
    # YCbCr codes between 16 and 235 (240 for chroma), told by ReferenceBlackWhite.
    ycc = src.convert("RGB").convert("YCbCr")
    codes = bytes(c for (y, cb, cr) in ycc.getdata() for c in (16 + y * 219 // 255, 16 + cb * 224 // 255,
                                                                 16 + cr * 224 // 255))
    page("tiff_ycbcr_reference", [(258, 3, [8, 8, 8]), (259, 3, [1]), (262, 3, [6]), (277, 3, [3]), (278, 3, [h]),
                                  (530, 3, [1, 1]), (532, 5, [(16, 1), (235, 1), (128, 1), (240, 1), (128, 1),
                                                              (240, 1)])], [codes], "struct: YCbCr 16..235")
    # Grey with associated alpha: the grey multiplied by it.
    la = src.convert("LA")
    pre = [(g * a + 127) // 255 for (g, a) in la.getdata()]
    alpha = [a for (g, a) in la.getdata()]
    common = [(258, 3, [8, 8]), (259, 3, [1]), (262, 3, [1]), (277, 3, [2]), (278, 3, [h]), (338, 3, [1])]
    for name, planar, strips in (("tiff_grey_assoc_alpha", 1, [bytes(v for pair in zip(pre, alpha) for v in pair)]),
                                 ("tiff_grey_assoc_alpha_planar", 2, [bytes(pre), bytes(alpha)])):
        with open(path(name + ".tif"), "wb") as f:
            f.write(tiff_le_be("<", [(256, 3, [w]), (257, 3, [h]), (284, 3, [planar])] + common, strips))
        add_tiff(name, name + ".tif", "struct: grey, associated alpha", alpha=True, ref_im=libtiff_rgba(name + ".tif"),
                 tol=1)


def tiff():
    if not (tool("tiffcp") and tool("tiff2rgba")):
        return
    src = source_rgba()
    src.convert("RGB").save(path("tiff_rgb.tif"))
    src.save(path("tiff_rgba.tif"))
    codes = ["none", "lzw", "lzw:2", "zip", "zip:2", "packbits", "jpeg", "jpeg:r"]
    for c in codes:
        name = "tiff_tiffcp_" + c.replace(":", "_")
        tol = dict(tol=2) if c.startswith("jpeg") else {}
        for opts, suffix in (("", ""), ("-r 5", "_r5"), ("-t -w 16 -l 16", "_tiles"), ("-p separate", "_planar"),
                             ("-B", "_mm")):
            if c.startswith("jpeg") and opts == "-p separate":
                continue
            if c.startswith("jpeg") and suffix == "_r5":
                opts = "-r 16"  # JPEG strips hold whole blocks of rows
            cmd = "tiffcp -c %s %s tiff_rgb.tif %s%s.tif" % (c, opts, name, suffix)
            run(cmd)
            add_tiff(name + suffix, name + suffix + ".tif", cmd, **tol)
    for c in ("none", "lzw:2", "zip"):
        name = "tiff_tiffcp_rgba_" + c.replace(":", "_")
        cmd = "tiffcp -c %s tiff_rgba.tif %s.tif" % (c, name)
        run(cmd)
        add_tiff(name, name + ".tif", cmd, alpha=True)
    # Grey and palette pictures by Pillow.
    grey = src.convert("L")
    grey.save(path("tiff_pil_grey.tif"))
    add_tiff("tiff_pil_grey", "tiff_pil_grey.tif", "Pillow: L", native="ie8g")
    grey.save(path("tiff_pil_grey_lzw.tif"), compression="tiff_lzw")
    add_tiff("tiff_pil_grey_lzw", "tiff_pil_grey_lzw.tif", "Pillow: L, tiff_lzw", native="ie8g")
    src.convert("RGB").quantize(200).save(path("tiff_pil_palette.tif"))
    add_tiff("tiff_pil_palette", "tiff_pil_palette.tif", "Pillow: quantize(200)", native="ie8p", tol=1)
    la = src.convert("LA")
    la.save(path("tiff_pil_la.tif"))
    add_tiff("tiff_pil_la", "tiff_pil_la.tif", "Pillow: LA", alpha=True)
    # Bilevel pages, both polarities, in every code that takes them.
    bw = grey.point(lambda v: 255 if v > 100 else 0).convert("1")
    bw.save(path("tiff_bw.tif"))
    for c in ("none", "lzw", "packbits", "g3", "g3:2d", "g4", "zip"):
        for fill in ("", " -f lsb2msb"):
            name = "tiff_bw_%s%s" % (c.replace(":", "_"), "_fill2" if fill else "")
            cmd = "tiffcp -c %s%s tiff_bw.tif %s.tif" % (c, fill, name)
            run(cmd)
            add_tiff(name, name + ".tif", cmd, format="ie1g")
    if tool("convert"):
        for c in ("none", "lzw", "group4", "fax"):
            for pol in ("min-is-white", "min-is-black"):
                name = "tiff_magick_bw_%s_%s" % (c, pol.replace("-", ""))
                cmd = "convert tiff_bw.tif -compress %s -define quantum:polarity=%s %s.tif" % (c, pol, name)
                run(cmd)
                add_tiff(name, name + ".tif", cmd, format="ie1g")
        src.convert("RGB").save(path("tiff_src.png"))
        magick = [
            ("rgb16", "-depth 16", {"native": "ieRGB48"}),
            ("rgb16_mm", "-depth 16 -endian MSB", {"native": "ieRGB48"}),
            # 16-bit samples keep their high byte; libtiff rounds v / 257.
            ("grey16", "-colorspace Gray -depth 16", {"tol": 1, "native": "ie16g"}),
            ("grey16_lzw", "-colorspace Gray -depth 16 -compress lzw", {"tol": 1, "native": "ie16g"}),
            ("grey4", "-colorspace Gray -depth 4", {}),
            ("grey2", "-colorspace Gray -depth 2", {}),
            ("cmyk8", "-colorspace CMYK", {"tol": 3, "native": "ieCMYK"}),
            ("cmyk8_mm", "-colorspace CMYK -endian MSB", {"tol": 3, "native": "ieCMYK"}),
            ("cmyk16", "-colorspace CMYK -depth 16", {"tol": 3, "native": "ieCMYK"}),
            ("cmyk16_mm", "-colorspace CMYK -depth 16 -endian MSB", {"tol": 3, "native": "ieCMYK"}),
            # 16-bit colour maps keep their high byte; libtiff rounds v / 257.
            ("palette", "-type Palette", {"tol": 1, "native": "ie8p"}),
            ("palette16", "-colors 12 -type Palette", {"tol": 1}),
        ]
        for suffix, opts, extra in magick:
            name = "tiff_magick_" + suffix
            cmd = "convert tiff_src.png %s %s.tif" % (opts, name)
            run(cmd)
            add_tiff(name, name + ".tif", cmd, **extra)
        cmd = "convert tiff_src.png tiff_bw.tif tiff_pil_grey.tif tiff_multi.tif"
        run(cmd)
        add_tiff("tiff_multi", "tiff_multi.tif", cmd)
    # Laid out here: 3, 5 and 6-bit grey, both byte orders; a 2 x 2 YCbCr page.
    w, h = W, H
    vals = list(grey.tobytes())
    for bits in (3, 5, 6):
        top = (1 << bits) - 1
        samples = [v * top // 255 for v in vals]
        for order in ("<", ">"):
            name = "tiff_grey%d_%s" % (bits, "ii" if order == "<" else "mm")
            data = tiff_le_be(order, [(256, 3, [w]), (257, 3, [h]), (258, 3, [bits]), (259, 3, [1]), (262, 3, [1]),
                                      (277, 3, [1]), (278, 3, [h])], [pack_bits(samples, bits, w)])
            with open(path(name + ".tif"), "wb") as f:
                f.write(data)
            add_tiff(name, name + ".tif", "struct: %d-bit grey" % bits)
    for hs, vs in ((1, 1), (2, 1), (2, 2)):
        ycc = src.convert("YCbCr")
        pw, ph = (w + hs - 1) // hs * hs, (h + vs - 1) // vs * vs
        yb = ycc.resize((pw, ph)) if (pw, ph) != (w, h) else ycc
        px = yb.load()
        blocks = bytearray()
        for by in range(0, ph, vs):
            for bx in range(0, pw, hs):
                ys = [px[bx + i, by + j][0] for j in range(vs) for i in range(hs)]
                blocks += bytes(ys) + bytes([px[bx, by][1], px[bx, by][2]])
        name = "tiff_ycbcr_%dx%d" % (hs, vs)
        data = tiff_le_be("<", [(256, 3, [pw]), (257, 3, [ph]), (258, 3, [8, 8, 8]), (259, 3, [1]), (262, 3, [6]),
                                (277, 3, [3]), (278, 3, [ph]), (530, 3, [hs, vs])], [bytes(blocks)])
        with open(path(name + ".tif"), "wb") as f:
            f.write(data)
        # The reference: each pixel's own Y with its block's Cb and Cr, converted by Pillow.
        ref = Image.new("YCbCr", (pw, ph))
        rp = ref.load()
        for y in range(ph):
            for x in range(pw):
                b = px[x - x % hs, y - y % vs]
                rp[x, y] = (px[x, y][0], b[1], b[2])
        add_tiff(name, name + ".tif", "struct: YCbCr %d x %d" % (hs, vs), tol=3, ref_im=ref.convert("RGB"))
    # Old-style JPEG: a whole JPEG that JPEGInterchangeFormat points at, and the same as one strip.
    src.convert("RGB").save(path("tiff_ojpeg.jpg"), quality=95)
    with open(path("tiff_ojpeg.jpg"), "rb") as f:
        jpeg = f.read()
    base = [(256, 3, [w]), (257, 3, [h]), (258, 3, [8, 8, 8]), (259, 3, [6]), (262, 3, [6]), (277, 3, [3]),
            (278, 3, [h])]
    for name, extra in (("tiff_ojpeg_jif", [(513, 4, [0]), (514, 4, [len(jpeg)])]), ("tiff_ojpeg_strip", [])):
        data = bytearray(tiff_le_be("<", base + extra, [jpeg]))
        if extra:
            # JPEGInterchangeFormat at the strip's offset; no strip byte counts.
            at = data.index(struct.pack("<HHI", 273, 4, 1))
            offset = struct.unpack_from("<I", data, at + 8)[0]
            jif = data.index(struct.pack("<HHI", 513, 4, 1))
            struct.pack_into("<I", data, jif + 8, offset)
            counts = data.index(struct.pack("<HHI", 279, 4, 1))
            struct.pack_into("<H", data, counts, 65000)  # an unknown tag now
        with open(path(name + ".tif"), "wb") as f:
            f.write(bytes(data))
        with Image.open(path("tiff_ojpeg.jpg")) as im:
            im.load()
            add_tiff(name, name + ".tif", "struct + Pillow JPEG: old-style JPEG", tol=2, ref_im=im.convert("RGB"))
    # JPEG strips with tables on a page marked RGB, their streams YCbCr (as an image editor writes
    # them): libtiff hands out the samples unconverted. One strip, and two through one decoder.
    def jpeg_parts(im):
        out = io.BytesIO()
        im.save(out, "JPEG", quality=90, subsampling=0)
        data, i, tables, rest = out.getvalue(), 2, b"\xff\xd8", b"\xff\xd8"
        while data[i + 1] != 0xDA:
            n = struct.unpack(">H", data[i + 2:i + 4])[0]
            if data[i + 1] in (0xDB, 0xC4):
                tables += data[i:i + 2 + n]
            else:
                rest += data[i:i + 2 + n]
            i += 2 + n
        return tables + b"\xff\xd9", rest + data[i:]
    rgb = src.convert("RGB")
    for name, rows in (("tiff_jpeg_rgb_ycbcr_stream", h), ("tiff_jpeg_rgb_ycbcr_stream_strips", 16)):
        parts = [jpeg_parts(rgb.crop((0, y, w, min(h, y + rows)))) for y in range(0, h, rows)]
        data = tiff_le_be("<", [(256, 3, [w]), (257, 3, [h]), (258, 3, [8, 8, 8]), (259, 3, [7]), (262, 3, [2]),
                                (277, 3, [3]), (278, 3, [rows]), (347, 7, list(parts[0][0]))], [p[1] for p in parts])
        with open(path(name + ".tif"), "wb") as f:
            f.write(data)
        add_tiff(name, name + ".tif", "struct + Pillow JPEG: YCbCr streams on a page marked RGB", tol=1)
    if tool("convert"):
        tiff_depths(src)
    tiff_rare_codes(src)


# ---------------------------------------------------------------------------------------------
# DICOM
#
# Listed in dicom.txt (grey files have samples, not an RGBA ref). Files written by pydicom from
# known samples, converted by dcmtk (dcmconv, dcmcjpeg, dcmcrle,
# dcmcjpls). The reference of grey files is "samples": the stored samples (uint8, or uint16
# little-endian) of the frame read, as given to pydicom or as dcmdjpeg/dcmdrle decompress them;
# the test applies rescale, window, stretch and inversion itself. Colour files have an RGBA ref.
# Extra fields: spp, alloc, stored, signed, slope, icpt, wc, ww (absent: none), mono1, window
# (0: an uncompressed 8-bit file, which is shifted, not windowed), index (ImageIndex), loads (0:
# must fail), tags (dcmdump's top-level elements: "gggg,eeee VR length" lines, then the text).


def dcm_run(args):
    subprocess.run(args, check=True, cwd=OUT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def dicom_file(name, rows, cols, spp, alloc, stored, signed, photometric, data, syntax="1.2.840.10008.1.2.1",
               planar=None, frames=None, extra=None, preamble=True, meta=True):
    import pydicom
    from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
    fm = FileMetaDataset()
    fm.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    fm.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.2.1125.1." + str(abs(hash(name)) % 10**9)
    fm.TransferSyntaxUID = syntax
    ds = FileDataset(path(name), {}, file_meta=fm if meta else None, preamble=b"\0" * 128 if preamble else None)
    ds.is_little_endian = True
    ds.is_implicit_VR = syntax == "1.2.840.10008.1.2"
    ds.SOPClassUID = fm.MediaStorageSOPClassUID
    ds.SOPInstanceUID = fm.MediaStorageSOPInstanceUID
    ds.PatientName = "Corpus^" + name
    ds.Modality = "OT"
    ds.SamplesPerPixel = spp
    ds.PhotometricInterpretation = photometric
    if planar is not None:
        ds.PlanarConfiguration = planar
    if frames is not None:
        ds.NumberOfFrames = frames
    ds.Rows = rows
    ds.Columns = cols
    ds.BitsAllocated = alloc
    ds.BitsStored = stored
    ds.HighBit = stored - 1
    ds.PixelRepresentation = 1 if signed else 0
    if extra:
        extra(ds)
    ds.PixelData = bytes(data)
    ds["PixelData"].VR = "OB" if alloc == 8 else "OW"
    ds.save_as(path(name), write_like_original=not meta)


def dicom_samples(file, frame=0):
    import pydicom
    ds = pydicom.dcmread(file)
    n = ds.Rows * ds.Columns * ds.SamplesPerPixel * (ds.BitsAllocated // 8)
    return ds.PixelData[frame * n:(frame + 1) * n]


def dicom_tags(name, file):
    out = subprocess.run(["dcmdump", "-q", "+L", file], capture_output=True, text=True).stdout
    lines = []
    for line in out.splitlines():
        if not line.startswith("(") or line.startswith("(7fe0,0010)"):
            continue
        tag, vr = line[1:10], line[12:14]
        length = line.rsplit("#", 1)[1].split(",")[0].strip()
        if length == "u/l":
            continue
        text = line[15:].split("#")[0].strip()
        text = text[1:-1] if text.startswith("[") and text.endswith("]") else ""
        lines.append("%s %s %s %s" % (tag.replace(",", ","), vr, length, text))
    with open(path(name + ".tags"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return name + ".tags"


def add_dicom(name, file, cmd, samples=None, ref=None, **extra):
    fields = ["name=" + name, "file=" + file, "codec=dicom", "w=%d" % W, "h=%d" % H, "alpha=0"]
    if samples is not None:
        with open(path(name + ".samples"), "wb") as f:
            f.write(samples)
        fields.append("samples=" + name + ".samples")
    if ref is not None:
        fields.append("ref=" + ref)
    fields += ["%s=%s" % (k, v) for k, v in extra.items()]
    fields.append("cmd=" + cmd)
    dicom_entries.append("\t".join(fields))


def dicom():
    if not (tool("dcmdump") and tool("dcmcjpeg") and tool("dcmcrle")):
        return
    try:
        import pydicom  # noqa: F401
    except ImportError:
        return
    g8 = bytes((x * 7 + y * 5) % 256 if not 10 <= x < 30 else 200 for y in range(H) for x in range(W))
    ct = [((x * 97 + y * 131) % 4096) for y in range(H) for x in range(W)]
    ct16 = b"".join(struct.pack("<H", v) for v in ct)
    s16 = b"".join(struct.pack("<h", (x * 1500 - y * 900) % 65536 - 32768) for y in range(H) for x in range(W))
    rgb_im = source_rgba().convert("RGB")
    rgb = rgb_im.tobytes()
    planes = bytes(rgb[i::3][j] for i in range(3) for j in range(W * H))
    rgb_ref = write_ref("dcm_rgb", rgb_im)

    def ct_params(ds):
        ds.RescaleIntercept = "-1024"
        ds.RescaleSlope = "1"
        ds.WindowCenter = "40\\50"
        ds.WindowWidth = "400"

    def private(ds):
        block = ds.private_block(0x0029, "PELU CORPUS", create=True)
        block.add_new(0x10, "LO", "private text")
        block.add_new(0x11, "UL", 123456)

    def icon(ds):
        from pydicom.dataset import Dataset
        from pydicom.sequence import Sequence
        item = Dataset()
        item.SamplesPerPixel = 1
        item.PhotometricInterpretation = "MONOCHROME2"
        item.Rows = 4
        item.Columns = 6
        item.BitsAllocated = 8
        item.BitsStored = 8
        item.HighBit = 7
        item.PixelRepresentation = 0
        item.PixelData = bytes(range(24))
        item.is_undefined_length_sequence_item = True
        ds.IconImageSequence = Sequence([item])
        ds["IconImageSequence"].is_undefined_length = True

    ct_fields = dict(spp=1, alloc=16, stored=12, signed=0, slope=1, icpt=-1024, wc=40, ww=400, window=1)
    grey8 = dict(spp=1, alloc=8, stored=8, signed=0, window=0)
    made = "pydicom"
    dicom_file("dcm_g8_explicit.dcm", H, W, 1, 8, 8, False, "MONOCHROME2", g8)
    add_dicom("dcm_g8_explicit", "dcm_g8_explicit.dcm", made, g8, tags=dicom_tags("dcm_g8_explicit", path("dcm_g8_explicit.dcm")), **grey8)
    dicom_file("dcm_g8_implicit.dcm", H, W, 1, 8, 8, False, "MONOCHROME2", g8, syntax="1.2.840.10008.1.2", extra=private)
    add_dicom("dcm_g8_implicit", "dcm_g8_implicit.dcm", made + " implicit, private tags", g8,
              tags=dicom_tags("dcm_g8_implicit", path("dcm_g8_implicit.dcm")), **grey8)
    dicom_file("dcm_g8_bare.dcm", H, W, 1, 8, 8, False, "MONOCHROME2", g8, syntax="1.2.840.10008.1.2", preamble=False, meta=False)
    add_dicom("dcm_g8_bare", "dcm_g8_bare.dcm", made + " no preamble, no meta", g8, **grey8)
    dicom_file("dcm_g8_mono1.dcm", H, W, 1, 8, 8, False, "MONOCHROME1", g8)
    add_dicom("dcm_g8_mono1", "dcm_g8_mono1.dcm", made, g8, mono1=1, **grey8)
    dicom_file("dcm_g8_icon.dcm", H, W, 1, 8, 8, False, "MONOCHROME2", g8, extra=icon)
    add_dicom("dcm_g8_icon", "dcm_g8_icon.dcm", made + " undefined-length icon sequence", g8, **grey8)
    dicom_file("dcm_ct.dcm", H, W, 1, 16, 12, False, "MONOCHROME2", ct16, extra=ct_params)
    add_dicom("dcm_ct", "dcm_ct.dcm", made, ct16, tags=dicom_tags("dcm_ct", path("dcm_ct.dcm")), **ct_fields)
    dcm_run(["dcmconv", "+tb", path("dcm_ct.dcm"), path("dcm_ct_big.dcm")])
    add_dicom("dcm_ct_big", "dcm_ct_big.dcm", "dcmconv +tb", ct16, **ct_fields)
    dcm_run(["dcmconv", "+ti", path("dcm_ct.dcm"), path("dcm_ct_implicit.dcm")])
    add_dicom("dcm_ct_implicit", "dcm_ct_implicit.dcm", "dcmconv +ti", ct16, **ct_fields)
    dicom_file("dcm_s16_mono1.dcm", H, W, 1, 16, 16, True, "MONOCHROME1", s16)
    add_dicom("dcm_s16_mono1", "dcm_s16_mono1.dcm", made, s16, spp=1, alloc=16, stored=16, signed=1, mono1=1, window=1)
    dicom_file("dcm_rgb0.dcm", H, W, 3, 8, 8, False, "RGB", rgb, planar=0)
    add_dicom("dcm_rgb0", "dcm_rgb0.dcm", made, ref=rgb_ref, spp=3)
    dicom_file("dcm_rgb1.dcm", H, W, 3, 8, 8, False, "RGB", planes, planar=1)
    add_dicom("dcm_rgb1", "dcm_rgb1.dcm", made, ref=rgb_ref, spp=3)

    # Palette colour: 16-bit entries, of which the high byte counts.
    def palette(ds):
        for i, colour in enumerate(("Red", "Green", "Blue")):
            setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
            words = [((v * (i + 3)) % 256) * 257 for v in range(256)]
            setattr(ds, colour + "PaletteColorLookupTableData", b"".join(struct.pack("<H", w) for w in words))
    dicom_file("dcm_palette.dcm", H, W, 1, 8, 8, False, "PALETTE COLOR", g8, extra=palette)
    pal = Image.new("RGB", (W, H))
    pal.putdata([tuple((v * (i + 3)) % 256 for i in range(3)) for v in g8])
    add_dicom("dcm_palette", "dcm_palette.dcm", made, ref=write_ref("dcm_palette", pal), spp=1)

    # Compressed by dcmtk; the samples are what its decompressors give back.
    def compressed(name, source, cmd, fields, decompress="dcmdjpeg", frame=0, **more):
        out = path(name + ".dcm")
        dcm_run(cmd + [path(source), out])
        back = path(name + ".back.dcm")
        dcm_run([decompress, out, back])
        if fields.get("spp") == 3:
            im = Image.frombytes("RGB", (W, H), dicom_samples(back, frame))
            add_dicom(name, name + ".dcm", " ".join(cmd[:3]), ref=write_ref(name, im), **fields, **more)
        else:
            add_dicom(name, name + ".dcm", " ".join(cmd[:3]), dicom_samples(back, frame), **fields, **more)

    windowed8 = dict(grey8, window=1)
    for sv in range(1, 8):
        compressed("dcm_ll_ct_sv%d" % sv, "dcm_ct.dcm", ["dcmcjpeg", "+el", "+sv", str(sv)], ct_fields)
        compressed("dcm_ll_g8_sv%d" % sv, "dcm_g8_explicit.dcm", ["dcmcjpeg", "+el", "+sv", str(sv)], windowed8)
    compressed("dcm_ll_ct_pt2", "dcm_ct.dcm", ["dcmcjpeg", "+el", "+sv", "4", "+pt", "2"], ct_fields)
    compressed("dcm_ll_mono1", "dcm_s16_mono1.dcm", ["dcmcjpeg", "+e1"],
               dict(spp=1, alloc=16, stored=16, signed=1, mono1=1, window=1))
    compressed("dcm_ll_rgb", "dcm_rgb0.dcm", ["dcmcjpeg", "+e1"], dict(spp=3))
    compressed("dcm_jpeg_g8", "dcm_g8_explicit.dcm", ["dcmcjpeg", "+eb"], windowed8, lossy=1)
    compressed("dcm_rle_g8", "dcm_g8_explicit.dcm", ["dcmcrle"], windowed8, decompress="dcmdrle")
    compressed("dcm_rle_ct", "dcm_ct.dcm", ["dcmcrle"], ct_fields, decompress="dcmdrle")
    compressed("dcm_rle_rgb", "dcm_rgb0.dcm", ["dcmcrle"], dict(spp=3), decompress="dcmdrle")

    # Four frames, baseline JPEG: ImageIndex 2 reads the third, a larger index the last.
    frames = b"".join(bytes((x * 7 + y * 5 + 40 * f) % 256 for y in range(H) for x in range(W)) for f in range(4))
    dicom_file("dcm_frames.dcm", H, W, 1, 8, 8, False, "MONOCHROME2", frames, frames=4)
    compressed("dcm_frames_i2", "dcm_frames.dcm", ["dcmcjpeg", "+eb"], windowed8, frame=2, index=2, lossy=1)
    compressed("dcm_frames_i9", "dcm_frames.dcm", ["dcmcjpeg", "+eb"], windowed8, frame=3, index=9, lossy=1)

    # Syntaxes that are not decoded must fail, not pass raw bytes off as a picture.
    if tool("dcmcjpls"):
        dcm_run(["dcmcjpls", path("dcm_g8_explicit.dcm"), path("dcm_jpegls.dcm")])
        add_dicom("dcm_jpegls", "dcm_jpegls.dcm", "dcmcjpls", loads=0)
    if tool("opj_compress"):
        Image.frombytes("L", (W, H), g8).save(path("dcm_g8.pgm"))
        dcm_run(["opj_compress", "-n", "3", "-i", path("dcm_g8.pgm"), "-o", path("dcm_g8.j2k")])
        with open(path("dcm_g8.j2k"), "rb") as f:
            j2k = f.read()
        from pydicom.encaps import encapsulate
        dicom_file("dcm_j2k.dcm", H, W, 1, 8, 8, False, "MONOCHROME2", encapsulate([j2k]),
                   syntax="1.2.840.10008.1.2.4.90")
        add_dicom("dcm_j2k", "dcm_j2k.dcm", "opj_compress, pydicom encapsulate", loads=0)

    # Variants that dcmtk renders at test time (iedicom_reference_test.cpp): the field dcmtk names
    # the renderer and its options, kind how the picture compares (grey8, grey16 with the reader's
    # stretch after dcmtk's window, bits1, colour, colour16), tol the largest difference allowed,
    # render another file dcmtk renders for this one.
    def add_rendered(name, file, cmd, kind, renderer, w=W, h=H, tol=0, **more):
        fields = ["name=" + name, "file=" + file, "codec=dicom", "w=%d" % w, "h=%d" % h, "alpha=0",
                  "kind=" + kind, "dcmtk=" + renderer, "tol=%d" % tol]
        if kind in ("colour", "colour16"):
            more.setdefault("spp", 3)
        fields += ["%s=%s" % (k, v) for k, v in more.items()]
        fields.append("cmd=" + cmd)
        dicom_entries.append("\t".join(fields))

    def words(values, endian="<"):
        return struct.pack(endian + "%dH" % len(values), *values)

    def packed(values, bits):
        acc = n = 0
        out = bytearray()
        for v in values:
            acc |= v << n
            n += bits
            while n >= 8:
                out.append(acc & 255)
                acc >>= 8
                n -= 8
        if n:
            out.append(acc & 255)
        # Element values have an even length.
        return bytes(out) + b"\0" * (len(out) & 1)

    rgb16 = [(v * 257 + 11 * (x + y)) % 65536 for y in range(H) for x in range(W) for v in rgb[3 * (y * W + x):3 * (y * W + x) + 3]]
    dicom_file("dcm_rgb16.dcm", H, W, 3, 16, 16, False, "RGB", words(rgb16), planar=0)
    add_rendered("dcm_rgb16", "dcm_rgb16.dcm", made, "colour16", "dcm2pnm", tol=1)
    planes16 = [rgb16[3 * j + i] for i in range(3) for j in range(W * H)]
    dicom_file("dcm_rgb16_planar.dcm", H, W, 3, 16, 16, False, "RGB", words(planes16), planar=1)
    add_rendered("dcm_rgb16_planar", "dcm_rgb16_planar.dcm", made, "colour16", "dcm2pnm", tol=1)
    dicom_file("dcm_rgb12.dcm", H, W, 3, 16, 12, False, "RGB", words([v >> 4 for v in rgb16]), planar=0)
    add_rendered("dcm_rgb12", "dcm_rgb12.dcm", made + " 12 bits stored", "colour16", "dcm2pnm", tol=1)

    # Big endian: 8-bit samples stored as words (OW, as an implicit file has them) swap in pairs.
    for name, source in (("dcm_rgb_be_ow", "dcm_rgb0.dcm"), ("dcm_g8_be_ow", "dcm_g8_explicit.dcm"),
                         ("dcm_palette_be", "dcm_palette.dcm")):
        dcm_run(["dcmconv", "+ti", path(source), path(name + "_implicit.dcm")])
        dcm_run(["dcmconv", "+tb", path(name + "_implicit.dcm"), path(name + ".dcm")])
        kind = "grey8" if "g8" in name else "colour"
        add_rendered(name, name + ".dcm", "dcmconv +ti, dcmconv +tb", kind, "dcm2pnm", **({} if kind == "colour" else {"spp": 1}))
    dcm_run(["dcmconv", "+tb", path("dcm_rgb16.dcm"), path("dcm_rgb16_be.dcm")])
    add_rendered("dcm_rgb16_be", "dcm_rgb16_be.dcm", "dcmconv +tb", "colour16", "dcm2pnm", tol=1)

    # Deflated data sets.
    dcm_run(["dcmconv", "+td", path("dcm_ct.dcm"), path("dcm_ct_deflated.dcm")])
    add_rendered("dcm_ct_deflated", "dcm_ct_deflated.dcm", "dcmconv +td", "grey16", "dcm2pnm +Wi 1", tol=1, spp=1)
    dcm_run(["dcmconv", "+td", path("dcm_rgb1.dcm"), path("dcm_rgb_deflated.dcm")])
    add_rendered("dcm_rgb_deflated", "dcm_rgb_deflated.dcm", "dcmconv +td", "colour", "dcm2pnm")

    # YBR_FULL (both planar configurations, 8 and 16 bits, RLE) and YBR_FULL_422 (an even width).
    ybr = bytes((x * 7 + y * 3) % 256 if i == 0 else (x * 11 + y * 29 + 80 * i) % 256
                for y in range(H) for x in range(W) for i in range(3))
    dicom_file("dcm_ybr_full.dcm", H, W, 3, 8, 8, False, "YBR_FULL", ybr, planar=0)
    add_rendered("dcm_ybr_full", "dcm_ybr_full.dcm", made, "colour", "dcm2pnm", tol=1)
    dicom_file("dcm_ybr_full_planar.dcm", H, W, 3, 8, 8, False, "YBR_FULL", bytes(ybr[i::3][j] for i in range(3) for j in range(W * H)), planar=1)
    add_rendered("dcm_ybr_full_planar", "dcm_ybr_full_planar.dcm", made, "colour", "dcm2pnm", tol=1)
    dcm_run(["dcmcrle", path("dcm_ybr_full.dcm"), path("dcm_ybr_rle.dcm")])
    add_rendered("dcm_ybr_rle", "dcm_ybr_rle.dcm", "dcmcrle", "colour", "dcm2pnm", tol=1)
    ybr16 = [(v * 251 + x * 13) % 65536 for y in range(H) for x in range(W) for v in ybr[3 * (y * W + x):3 * (y * W + x) + 3]]
    dicom_file("dcm_ybr16.dcm", H, W, 3, 16, 16, False, "YBR_FULL", words(ybr16), planar=0)
    add_rendered("dcm_ybr16", "dcm_ybr16.dcm", made, "colour16", "dcm2pnm", tol=1)
    w2 = W - 1
    ybr422 = bytes(v for y in range(H) for x in range(0, w2, 2)
                   for v in ((x * 7 + y * 3) % 256, (x * 7 + y * 3 + 5) % 256, (x * 11 + y * 29 + 80) % 256, (x * 5 + y * 13 + 160) % 256))
    dicom_file("dcm_ybr_422.dcm", H, w2, 3, 8, 8, False, "YBR_FULL_422", ybr422, planar=0)
    add_rendered("dcm_ybr_422", "dcm_ybr_422.dcm", made, "colour", "dcm2pnm", w=w2, tol=1)

    # Colour of 16 bits compressed: RLE (six segments) and lossless JPEG.
    dcm_run(["dcmcrle", path("dcm_rgb16.dcm"), path("dcm_rgb16_rle.dcm")])
    add_rendered("dcm_rgb16_rle", "dcm_rgb16_rle.dcm", "dcmcrle", "colour16", "dcm2pnm", tol=1)
    dcm_run(["dcmcjpeg", "+e1", path("dcm_rgb16.dcm"), path("dcm_rgb16_ll.dcm")])
    add_rendered("dcm_rgb16_ll", "dcm_rgb16_ll.dcm", "dcmcjpeg +e1", "colour16", "dcmj2pnm", tol=1)

    # Lossy JPEG colour: YBR_FULL_422 (converted by the library) and RGB without a transform.
    dcm_run(["dcmcjpeg", "+eb", path("dcm_rgb0.dcm"), path("dcm_jpeg_ybr.dcm")])
    add_rendered("dcm_jpeg_ybr", "dcm_jpeg_ybr.dcm", "dcmcjpeg +eb", "colour", "dcmj2pnm", tol=2, lossy=1)
    dcm_run(["dcmcjpeg", "+eb", "+cr", path("dcm_rgb0.dcm"), path("dcm_jpeg_rgb.dcm")])
    add_rendered("dcm_jpeg_rgb", "dcm_jpeg_rgb.dcm", "dcmcjpeg +eb +cr", "colour", "dcmj2pnm", tol=2, lossy=1)

    # Extended sequential JPEG: 8 bits through the library, 12 bits through the reader's own
    # decoder. A sample one apart from dcmtk's becomes 65535 / (width - 1) apart in the window.
    dcm_run(["dcmcjpeg", "+ee", path("dcm_g8_explicit.dcm"), path("dcm_ee_g8.dcm")])
    add_rendered("dcm_ee_g8", "dcm_ee_g8.dcm", "dcmcjpeg +ee", "grey8", "dcmj2pnm +Wm", tol=2, lossy=1, spp=1)
    # The frame's JPEG stream and dcmtk's decompressed samples test the decoder on its own.
    from pydicom.encaps import generate_pixel_data_frame
    for name, q in (("dcm_ee_ct", "90"), ("dcm_ee_ct_q50", "50")):
        dcm_run(["dcmcjpeg", "+ee", "+q", q, path("dcm_ct.dcm"), path(name + ".dcm")])
        add_rendered(name, name + ".dcm", "dcmcjpeg +ee +q " + q, "grey16", "dcmj2pnm +Wi 1", tol=170, lossy=1, spp=1)
        dcm_run(["dcmdjpeg", path(name + ".dcm"), path(name + ".back.dcm")])
        with open(path(name + ".samples"), "wb") as f:
            f.write(dicom_samples(path(name + ".back.dcm")))
        with open(path(name + ".jpg"), "wb") as f:
            f.write(next(generate_pixel_data_frame(pydicom.dcmread(path(name + ".dcm")).PixelData)))

    # Palettes: 16-bit indexes, and a segmented table beside its plain twin (dcmtk renders only
    # plain tables).
    def palette16(ds):
        for i, colour in enumerate(("Red", "Green", "Blue")):
            setattr(ds, colour + "PaletteColorLookupTableDescriptor", [4096, 0, 16])
            setattr(ds, colour + "PaletteColorLookupTableData", words([(v * (i + 5) * 16 + 300 * i) % 65536 for v in range(4096)]))
    index16 = [(x * 97 + y * 131) % 4096 for y in range(H) for x in range(W)]
    dicom_file("dcm_palette16.dcm", H, W, 1, 16, 12, False, "PALETTE COLOR", words(index16), extra=palette16)
    add_rendered("dcm_palette16", "dcm_palette16.dcm", made, "colour", "dcm2pnm", tol=1, spp=1)

    # Discrete, linear (in whole steps, so the expansion has one answer) and an indirect segment
    # that repeats the first two.
    segments = [[0, 3, 0, 4000, 9000, 1, 100, 60000, 1, 52, 8000, 2, 2, 0, 0],
                [0, 2, 100, 30000, 1, 150, 0, 1, 104, 52000], [0, 1, 65535, 1, 255, 255]]

    def expand(seg, at=0, count=None):
        out = []
        while at + 1 < len(seg) and count != 0:
            op, n = seg[at], seg[at + 1]
            at += 2
            if op == 0:
                out += seg[at:at + n]
                at += n
            elif op == 1:
                y0 = out[-1] if out else expand.last
                out += [y0 + (seg[at] - y0) * i // n for i in range(1, n + 1)]
                at += 1
            else:
                expand.last = out[-1]
                out += expand(seg, seg[at] | seg[at + 1] << 16, n)
                at += 2
            if count is not None:
                count -= 1
        return out
    tables = [expand(seg)[:256] for seg in segments]
    def segmented(ds):
        for i, colour in enumerate(("Red", "Green", "Blue")):
            setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
            ds.add_new((0x0028, 0x1221 + i), "OW", words(segments[i]))
    def plain(ds):
        for i, colour in enumerate(("Red", "Green", "Blue")):
            setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
            setattr(ds, colour + "PaletteColorLookupTableData", words(tables[i]))
    dicom_file("dcm_palette_seg.dcm", H, W, 1, 8, 8, False, "PALETTE COLOR", g8, extra=segmented)
    dicom_file("dcm_palette_seg_plain.dcm", H, W, 1, 8, 8, False, "PALETTE COLOR", g8, extra=plain)
    add_rendered("dcm_palette_seg", "dcm_palette_seg.dcm", made + " segmented palette", "colour", "dcm2pnm", tol=1,
                 spp=1, render="dcm_palette_seg_plain.dcm")

    # Bits that are not whole bytes: 1 bit (both polarities), 12 packed, 4 packed, bits stored
    # below a high bit, unused high bits set, signed 12-bit samples.
    bits = [int((x * 3 + y) % 5 == 0 or x == y) for y in range(H) for x in range(W)]
    for photometric in ("MONOCHROME2", "MONOCHROME1"):
        name = "dcm_bits1_" + photometric[-1]
        dicom_file(name + ".dcm", H, W, 1, 1, 1, False, photometric, packed(bits, 1))
        add_rendered(name, name + ".dcm", made + " 1 bit", "bits1", "dcm2pnm +Wm", spp=1)
    v12 = [(x * 311 + y * 977) % 4096 for y in range(H) for x in range(W)]
    def window12(ds):
        ds.WindowCenter = "1500"
        ds.WindowWidth = "2000"
    dicom_file("dcm_packed12.dcm", H, W, 1, 12, 12, False, "MONOCHROME2", packed(v12, 12), extra=window12)
    add_rendered("dcm_packed12", "dcm_packed12.dcm", made + " 12 bits packed", "grey16", "dcm2pnm +Wi 1", tol=1, spp=1)
    dicom_file("dcm_packed4.dcm", H, W, 1, 4, 4, False, "MONOCHROME2", packed([v >> 8 for v in v12], 4))
    # Uncompressed grey of up to 8 bits is shifted to the top (15 to 240), dcmtk scales (to 255).
    add_rendered("dcm_packed4", "dcm_packed4.dcm", made + " 4 bits packed", "grey8", "dcm2pnm +Wm", tol=15, spp=1)
    overlay = [v | (0xA000 if (x + y) % 3 == 0 else 0) for v, x, y in ((v12[y * W + x], x, y) for y in range(H) for x in range(W))]
    dicom_file("dcm_overlay_bits.dcm", H, W, 1, 16, 12, False, "MONOCHROME2", words(overlay))
    add_rendered("dcm_overlay_bits", "dcm_overlay_bits.dcm", made + " bits above the high bit set", "grey16", "dcm2pnm +Wm",
                 tol=1, spp=1)
    def high15(ds):
        ds.HighBit = 15
    dicom_file("dcm_highbit15.dcm", H, W, 1, 16, 12, False, "MONOCHROME2", words([(v << 4) | 5 for v in v12]), extra=high15)
    add_rendered("dcm_highbit15", "dcm_highbit15.dcm", made + " high bit 15 of 12 stored", "grey16", "dcm2pnm +Wm", tol=1, spp=1)
    def signed_window(ds):
        ds.RescaleIntercept = "0"
        ds.RescaleSlope = "1"
        ds.WindowCenter = "-300"
        ds.WindowWidth = "1500"
    signed12 = [((v - 2048) & 0xFFF) | (0x3000 if v % 7 == 0 else 0) for v in v12]
    dicom_file("dcm_signed12.dcm", H, W, 1, 16, 12, True, "MONOCHROME2", words(signed12), extra=signed_window)
    add_rendered("dcm_signed12", "dcm_signed12.dcm", made + " signed 12 bits", "grey16", "dcm2pnm +Wi 1", tol=1, spp=1)
    def mono1_window(ds):
        ds.WindowCenter = "-2000"
        ds.WindowWidth = "30000"
    dicom_file("dcm_s16_mono1_window.dcm", H, W, 1, 16, 16, True, "MONOCHROME1", s16, extra=mono1_window)
    add_rendered("dcm_s16_mono1_window", "dcm_s16_mono1_window.dcm", made + " MONOCHROME1 with a window", "grey16",
                 "dcm2pnm +Wi 1", tol=1, spp=1)
    dicom_file("dcm_g6.dcm", H, W, 1, 8, 6, False, "MONOCHROME2", bytes(v >> 2 for v in g8))
    # The reader shifts the stored bits to the top; a renderer that scales is 3 apart at most.
    add_rendered("dcm_g6", "dcm_g6.dcm", made + " 6 bits stored", "grey8", "dcm2pnm", tol=3, spp=1)


# ---------------------------------------------------------------------------------------------
# PNM and WBMP
#
# Pillow writes the 255 pictures, netpbm changes their maxima (pamdepth) and writes their text
# kinds (pnmtoplainpnm) and the wireless bitmaps (pbmtowbmp); references are Pillow's decodes
# (of the netpbm bitmap for a WBMP). Extra field: comments (lines "|"-joined that PXM_Comments
# must hold).


def with_comment(data, lines):
    """The any-map `data` with comment lines after its magic."""
    return data[:3] + b"".join(b"# " + l.encode() + b"\n" for l in lines) + data[3:]


def pnm():
    src = source_rgba().convert("RGB")
    src.save(path("pnm_src.ppm"))
    src.convert("L").save(path("pnm_src.pgm"))
    src.convert("L").point(lambda v: 255 if v > 100 else 0).convert("1").save(path("pnm_src.pbm"))
    for name, file, cmd in (("pnm_p6_255", "pnm_src.ppm", "Pillow: save as PPM"),
                            ("pnm_p5_255", "pnm_src.pgm", "Pillow: save as PGM"),
                            ("pnm_p4", "pnm_src.pbm", "Pillow: save as PBM")):
        add_decoded(name, file, "pnm", False, cmd)
    if not tool("pamdepth"):
        return
    for kind, ext in (("p6", "ppm"), ("p5", "pgm")):
        for maximum in (1, 15, 65535):
            name = "pnm_%s_%d" % (kind, maximum)
            cmd = "pamdepth %d pnm_src.%s > %s.%s" % (maximum, ext, name, ext)
            run(cmd)
            if kind == "p5" and maximum == 65535:
                # Pillow keeps 16-bit grey as 32-bit integers; the samples are the source's x 257.
                with Image.open(path("pnm_src.pgm")) as im:
                    add(name, name + ".pgm", "pnm", W, H, False, write_ref(name, im), cmd)
                continue
            add_decoded(name, name + "." + ext, "pnm", False, cmd)
    for binary, file in (("p6_255", "pnm_src.ppm"), ("p6_15", "pnm_p6_15.ppm"), ("p5_255", "pnm_src.pgm"),
                         ("p5_65535", "pnm_p5_65535.pgm"), ("p4", "pnm_src.pbm")):
        plain = "pnm_plain_" + binary
        ext = file[-3:]
        cmd = "pnmtoplainpnm %s > %s.%s" % (file, plain, ext)
        run(cmd)
        if binary == "p5_65535":
            with Image.open(path("pnm_src.pgm")) as im:
                add(plain, plain + ".pgm", "pnm", W, H, False, write_ref(plain, im), cmd)
        else:
            add_decoded(plain, plain + "." + ext, "pnm", False, cmd)
        if binary == "p6_15":
            # Comments between the magic and the size, and one between the samples.
            with open(path(plain + "." + ext), "rb") as f:
                data = with_comment(f.read(), ["made by netpbm", "  second line  "])
            at = data.index(b"\n", data.index(b"15\n") + 3)
            data = data[:at + 1] + b"# inside the samples 7 7 7\n" + data[at + 1:]
            name = "pnm_comments"
            with open(path(name + ".ppm"), "wb") as f:
                f.write(data)
            add_decoded(name, name + ".ppm", "pnm", False, cmd + ", comment lines inserted")
            entries[-1] += "\tcomments=made by netpbm|second line"
    if tool("pbmtowbmp"):
        for w, h in ((100, 50), (300, 20)):
            bw = source_rgba().convert("L").resize((w, h)).point(lambda v: 255 if v > 100 else 0).convert("1")
            base = "wbmp_%dx%d" % (w, h)
            bw.save(path(base + ".pbm"))
            cmd = "pbmtowbmp %s.pbm > %s.wbmp" % (base, base)
            run(cmd)
            with Image.open(path(base + ".pbm")) as im:
                add(base, base + ".wbmp", "wbmp", w, h, False, write_ref(base, im), cmd)


# ---------------------------------------------------------------------------------------------
# Icons and cursors
#
# ImageMagick writes icons at 1, 4, 8 and 32 bits and PNG entries (256 pixels), pamtowinicon 32-bit
# and PNG entries; a 24-bit icon and a cursor are laid out here. References are Pillow's decodes
# (RGBA, alpha 0 where the mask is set). Extra fields: index (the entry read), bits (its depth),
# hotspot ("x,y" of a cursor).


def icon_source():
    im = source_rgba()
    px = im.load()
    for y in range(H):
        for x in range(W):
            r, g, b, _ = px[x, y]
            px[x, y] = (r, g, b, 0 if (x < 4 or y > 19) else 255)
    return im


def add_icon(name, file, cmd, index, bits, size=None, hotspot=None):
    with Image.open(path(file)) as im:
        if size:
            im.size = size
        im.load()
        add(name, file, "ico", im.width, im.height, True, write_ref(name, im), cmd)
    with open(path(file), "rb") as f:
        d = f.read()
    offset = struct.unpack("<I", d[6 + 16 * index + 12:6 + 16 * index + 16])[0]
    if d[offset:offset + 4] != b"\x89PNG":
        bits = struct.unpack("<H", d[offset + 14:offset + 16])[0]  # what the tool chose
    entries[-1] += "\tindex=%d\tbits=%d" % (index, bits)
    if hotspot:
        entries[-1] += "\thotspot=%d,%d" % hotspot


def icon_bitmap(w, h, bits, rows, mask_rows, palette=b""):
    """The data of one entry: information header, palette, colour and mask rows (bottom first)."""
    info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, 0, 3780, 3780, 0, 0)
    return info + palette + b"".join(reversed(rows)) + b"".join(reversed(mask_rows))


def icons():
    src = icon_source()
    src.save(path("ico_src.png"))
    bw = src.copy()
    bw.putdata([(0, 0, 0, a) if r + g + b < 384 else (255, 255, 255, a) for r, g, b, a in src.getdata()])
    bw.save(path("ico_bw.png"))
    if tool("convert"):
        for name, opts, index, bits, size in (
                ("ico_magick_32_16", "-define icon:auto-resize=16,32,256", 0, 32, (16, 16)),
                ("ico_magick_32_32", "-define icon:auto-resize=16,32,256", 1, 32, (32, 32)),
                ("ico_magick_png_256", "-define icon:auto-resize=16,32,256", 2, 32, (256, 256)),
                ("ico_magick_8", "-colors 200", 0, 8, None),
                ("ico_magick_4", "-colors 16", 0, 4, None),
                ("ico_magick_bw", "-colors 2", 0, 1, None)):
            file = name + ".ico"
            if index:
                file = "ico_magick_multi.ico"
            cmd = "convert %s %s %s" % ("ico_bw.png" if name == "ico_magick_bw" else "ico_src.png", opts, file)
            run(cmd)
            add_icon(name, file, cmd, index, bits, size)
    if tool("pamtowinicon") and tool("pngtopam"):
        run("pngtopam -alphapam ico_src.png > ico_src.pam")
        for name, opts in (("ico_netpbm_32", ""), ("ico_netpbm_png", "-pngthreshold 16")):
            cmd = "pamtowinicon %s ico_src.pam > %s.ico" % (opts, name)
            run(cmd)
            # Its 32-bit pictures keep alpha 0 and carry the transparency in the mask rows, which
            # Pillow ignores: the reference is netpbm's own decode.
            run("winicontopam %s.ico | pamtopng > %s_ref.png" % (name, name))
            with Image.open(path(name + "_ref.png")) as im:
                add(name, name + ".ico", "ico", im.width, im.height, True, write_ref(name, im), cmd)
            entries[-1] += "\tindex=0\tbits=32"
    # 24 bits with a mask, and a 4-bit cursor with a hot spot.
    rgb = src.convert("RGB")
    pad = lambda row: row + b"\0" * (-len(row) % 4)
    masks = [pad(bytes(sum(0x80 >> i for i in range(8) if x + i < W and src.getpixel((x + i, y))[3] == 0)
                       for x in range(0, W, 8))) for y in range(H)]
    rows24 = [pad(b"".join(bytes(reversed(rgb.getpixel((x, y)))) for x in range(W))) for y in range(H)]
    data = icon_bitmap(W, H, 24, rows24, masks)
    with open(path("ico_hand_24.ico"), "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", W, H, 0, 0, 1, 24, len(data), 22) + data)
    add_icon("ico_hand_24", "ico_hand_24.ico", "laid out here: 24 bits and mask", 0, 24)
    colours = [(0, 0, 0), (255, 0, 0), (0, 200, 0), (10, 20, 250)] + [(16 * i, 16 * i, 16 * i) for i in range(4, 16)]
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    idx = lambda x, y: (x * 3 + y) % 16
    rows4 = [pad(bytes((idx(x, y) << 4) | (idx(x + 1, y) if x + 1 < W else 0) for x in range(0, W, 2))) for y in range(H)]
    data = icon_bitmap(W, H, 4, rows4, masks, pal)
    with open(path("cur_hand_4.cur"), "wb") as f:
        f.write(struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", W, H, 16, 0, 5, 7, len(data), 22) + data)
    ref = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            masked = src.getpixel((x, y))[3] == 0
            ref.putpixel((x, y), (255, 255, 255, 0) if masked else colours[idx(x, y)] + (255,))
    add("cur_hand_4", "cur_hand_4.cur", "ico", W, H, True, write_ref("cur_hand_4", ref), "laid out here: 4-bit cursor")
    entries[-1] += "\tindex=0\tbits=4\thotspot=5,7\tcursor=1"


# ---------------------------------------------------------------------------------------------
# Camera RAW
#
# A headerless "Creative" "PC-CAM 600" file, known by its size of 787,456 bytes: a 1,024-byte
# header, then 768 rows of 1,024 8-bit sensor values. The scene is a grid of colour patches
# (4 rows of 192 sensor rows, 4 columns of 256), laid on the camera's colour pattern (rows
# alternate green, blue / red, green) and divided by the camera's daylight multipliers, so a
# correct white balance gives the patches back. Listed in raw.txt; patches= gives each patch's
# colour, row by row, as r,g,b;r,g,b...

RAW_PATCHES = [(40, 40, 40), (90, 90, 90), (140, 140, 140), (190, 190, 190),
               (200, 40, 30), (40, 190, 40), (40, 50, 200), (120, 120, 120),
               (60, 60, 60), (220, 120, 40), (100, 160, 200), (160, 160, 160),
               (30, 30, 30), (110, 110, 110), (170, 40, 170), (210, 210, 210)]
RAW_PREMUL = (1.14, 1.0, 2.73)
raw_entries = []


def camera_raw():
    rows, cols = 768, 1024
    # $49494949: row 0 green, blue; row 1 red, green.
    pattern = ((1, 2), (0, 1))
    data = bytearray(1024)
    for y in range(rows):
        line = bytearray(cols)
        for x in range(cols):
            patch = RAW_PATCHES[(y // 192) * 4 + x // 256]
            c = pattern[y & 1][x & 1]
            line[x] = min(255, int(round(patch[c] / RAW_PREMUL[c])))
        data += line
    with open(path("raw_pccam600.raw"), "wb") as f:
        f.write(data)
    # The same sensor data with an 8 x 8 TIFF thumbnail (Pillow) inside the header, 16 bytes in:
    # its left half 200, 100, 50, its right half 40, 80, 160.
    import io
    thumb = io.BytesIO()
    small = Image.new("RGB", (8, 8), (200, 100, 50))
    small.paste((40, 80, 160), (4, 0, 8, 8))
    small.save(thumb, "TIFF")
    assert 16 + len(thumb.getvalue()) <= 1024
    with open(path("raw_pccam600_thumb.raw"), "wb") as f:
        f.write(bytes(16) + thumb.getvalue() + data[16 + len(thumb.getvalue()):])
    patches = ";".join("%d,%d,%d" % p for p in RAW_PATCHES)
    raw_entries.append("\t".join(("name=raw_pccam600", "file=raw_pccam600.raw", "codec=raw", "w=1022", "h=766",
                                  "patches=" + patches, "cmd=laid out here: PC-CAM 600 sensor values")))
    raw_entries.append("\t".join(("name=raw_pccam600_thumb", "file=raw_pccam600_thumb.raw", "codec=raw_thumb",
                                  "w=1022", "h=766", "thumb=200,100,50;40,80,160",
                                  "cmd=the PC-CAM 600 file with a Pillow TIFF thumbnail in its header")))


# ---------------------------------------------------------------------------------------------
# PSD: layered files written by ImageMagick. The reference is its reading of the merged image
# ([0]), or Pillow's where the merged image has transparency (ImageMagick 6.9 hands out other
# colours than the file holds for partly transparent merged pixels); layerN= gives each layer's page offset and size as it reads them, and its RGBA reading
# of the layer (none for ZIP channels, which the reader steps over). native= is the merged
# image's samples as ImageMagick reads them (cmyk: ink, 16 bits: big-endian words).


def add_psd(name, cmd, layers, alpha, native=None):
    file = name + ".psd"
    run(cmd.replace("OUT", file))
    ref = name + ".rgba"
    if alpha:
        with Image.open(path(file)) as im:
            im.load()
            ref = write_ref(name, im)
    else:
        run("convert '%s[0]' -depth 8 rgba:%s" % (file, ref))
    size = subprocess.run("identify -format '%%w %%h\\n' '%s[0]'" % file, shell=True, cwd=OUT, check=True,
                          capture_output=True, text=True).stdout.split()
    add(name, file, "psd", int(size[0]), int(size[1]), alpha, ref, "ImageMagick: " + cmd)
    for n in range(1, layers + 1):
        geometry = subprocess.run("identify -format '%%X %%Y %%w %%h' '%s[%d]'" % (file, n), shell=True, cwd=OUT,
                                  check=True, capture_output=True, text=True).stdout.split()
        field = ",".join(str(int(v)) for v in geometry)
        if "Zip" not in cmd:
            layer_ref = "%s_layer%d.rgba" % (name, n)
            run("convert '%s[%d]' -depth 8 rgba:%s" % (file, n, layer_ref))
            field += "," + layer_ref
        entries[-1] += "\tlayer%d=%s" % (n, field)
    entries[-1] += "\tlayers=%d" % layers
    if native:
        kind, depth = native
        raw = name + ".native"
        run("convert '%s[0]' -endian MSB -depth %d %s:%s" % (file, depth, kind, raw))
        entries[-1] += "\tnative=%s\tnativekind=%s%d" % (raw, kind, depth)


def psd():
    if not tool("convert"):
        return
    source_rgba().save(path("psd_src.png"))
    # Two layers over the picture: an opaque one and a half-transparent one, both offset.
    layers = ("psd_src.png \\( -size 11x7 xc:lime -repage +3+2 \\) "
              "\\( -size 9x5 xc:'rgba(0,0,255,0.5)' -repage +20+10 \\)")
    add_psd("psd_rgb8_rle", "convert %s -depth 8 -compress RLE OUT" % layers, 2, True)
    opaque = layers.replace("psd_src.png", "\\( psd_src.png -alpha off \\)", 1)
    add_psd("psd_rgb16_rle", "convert %s -depth 16 -compress RLE OUT" % opaque, 2, False, ("rgb", 16))
    add_psd("psd_rgb8_raw", "convert %s -depth 8 -compress None OUT" % layers, 2, True)
    add_psd("psd_rgb8_zip", "convert %s -depth 8 -compress Zip OUT" % layers, 2, True)
    # -type Grayscale: some ImageMagick 6.9.11 builds otherwise write the grey layer's three RGB
    # channels into the grey file, where a second channel is the layer's transparency.
    grey = ("\\( psd_src.png -alpha off -colorspace gray \\) \\( -size 11x7 xc:gray30 -repage +3+2 \\) "
            "-colorspace gray -type Grayscale")
    add_psd("psd_grey8", "convert %s -depth 8 -compress RLE OUT" % grey, 1, False, ("gray", 8))
    add_psd("psd_cmyk8", "convert \\( psd_src.png -alpha off \\) -colorspace cmyk -depth 8 -compress RLE OUT", 1,
            False, ("cmyk", 8))


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    targa()
    png()
    jpeg()
    bmp()
    strips_and_frames()
    tiff()
    dicom()
    pnm()
    icons()
    camera_raw()
    psd()
    # The manifest last: the suites take its presence for a whole corpus.
    with open(path("strips.txt"), "w") as f:
        f.write("\n".join(strip_entries) + "\n")
    with open(path("dicom.txt"), "w") as f:
        f.write("\n".join(dicom_entries) + "\n")
    with open(path("raw.txt"), "w") as f:
        f.write("\n".join(raw_entries) + "\n")
    with open(path("manifest.txt"), "w") as f:
        f.write("\n".join(entries) + "\n")


main()
