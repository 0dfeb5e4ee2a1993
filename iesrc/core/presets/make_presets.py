#!/usr/bin/env python3
"""Draws the four preset frames: each picture is a frame around its inner rectangle, which is
left transparent (RGBA) or in a plain ground colour. Run from this folder; the PNG files are kept
in the repository and compiled in by GeneratePresetImages.cmake."""
from PIL import Image, ImageDraw

# name, size, mode, inner rectangle (left, top, right, bottom; right and bottom exclusive)
PRESETS = [
    ("preset1.png", (162, 159), "RGBA", (18, 29, 140, 119)),
    ("preset2.png", (112, 100), "RGB", (13, 1, 95, 98)),
    ("preset3.png", (163, 108), "P", (30, 14, 147, 92)),
    ("preset4.png", (150, 150), "P", (17, 17, 131, 131)),
]


def frame(size, inner, mode):
    w, h = size
    l, t, r, b = inner
    img = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # Wood-like bands that darken towards the picture, with a light bevel on the outer edge.
    steps = max(l, t, w - r, h - b, 1)
    for i in range(steps):
        shade = 200 - (i * 120) // steps
        d.rectangle([i, i, w - 1 - i, h - 1 - i], fill=(shade, shade * 3 // 4, shade // 2, 255))
    d.line([(0, 0), (w - 1, 0)], fill=(250, 235, 200, 255))
    d.line([(0, 0), (0, h - 1)], fill=(250, 235, 200, 255))
    d.rectangle([l - 1, t - 1, r, b], outline=(40, 25, 10, 255))
    hole = (0, 0, 0, 0) if mode == "RGBA" else (255, 255, 255, 255)
    d.rectangle([l, t, r - 1, b - 1], fill=hole)
    if mode == "RGBA":
        return img
    rgb = img.convert("RGB")
    if mode == "P":
        return rgb.quantize(colors=64 if w * h > 20000 else 32, method=Image.Quantize.MEDIANCUT)
    return rgb


for name, size, mode, inner in PRESETS:
    frame(size, inner, mode).save(name, optimize=True)
