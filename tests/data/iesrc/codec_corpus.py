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


def add_png(name, alpha, cmd, ref=None, **extra):
    """The reference is what Pillow decodes, unless given."""
    file = name + ".png"
    with Image.open(path(file)) as im:
        im.load()
        w, h = im.width, im.height
        ref_file = write_ref(name, ref if ref is not None else im)
    add(name, file, "png", w, h, alpha, ref_file, cmd)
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
# native (pixel format with NativePixelFormat).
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
                ("im5_rgba", "bmp_source.png BMP:im5_rgba.bmp", True, {}),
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
                    **({"native": "ie8p"} if src_name == "im3_p8" else {}))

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


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    targa()
    png()
    jpeg()
    bmp()
    strips_and_frames()
    pnm()
    icons()
    # The manifest last: the suites take its presence for a whole corpus.
    with open(path("strips.txt"), "w") as f:
        f.write("\n".join(strip_entries) + "\n")
    with open(path("manifest.txt"), "w") as f:
        f.write("\n".join(entries) + "\n")


main()
