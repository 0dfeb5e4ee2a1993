# Reference results of the 38 blend operations, written straight from their table.
# Input lines: "op sb sg sr db dg dr"; output lines: "b g r" of the destination afterwards.
# Hue, saturation and lightness go through Python's colorsys.
import colorsys
import math
import sys


def div(a, b):
    return int(a / b)


def clamp(v):
    return max(0, min(255, v))


C = [round(64 - 64 * math.cos(i * math.pi / 255)) for i in range(256)]


def channel(op, s, d):
    if op == 1: return clamp(d + s)
    if op == 2: return abs(d - s)
    if op == 3: return clamp(div(d, max(1, min(255, s))))
    if op == 4: return (s * d) >> 8
    if op == 5: return d | s
    if op == 6: return d & s
    if op == 7: return d ^ s
    if op == 8: return max(d, s)
    if op == 9: return min(d, s)
    if op == 10: return (d + s) >> 1
    if op == 11: return 255 - (((255 - d) * (255 - s)) >> 8)
    if op == 12: return 255 - abs(255 - s - d)
    if op == 13: return (d + s - div(s * d, 128)) & 255
    if op == 14: return (s * d) >> 7 if d < 128 else 255 - (((255 - d) * (255 - s)) >> 7)
    if op == 15: return (s * d) >> 7 if s < 128 else 255 - (((255 - d) * (255 - s)) >> 7)
    if op == 16:
        a, b = s / 255, d / 255
        v = b * b * (1 - 2 * a) + 2 * a * b if a < 0.5 else math.sqrt(b) * (2 * a - 1) + 2 * b * (1 - a)
        return math.trunc(v * 255)
    if op == 17:
        m = (s * d) >> 8
        q = ((255 - d) * (255 - s)) >> 8
        return m + (((255 - q - m) * d) >> 8)
    if op == 18: return 255 if s == 255 else min(255, div(d * 256, 255 - s))
    if op == 19: return 0 if s == 0 else max(0, 255 - div((255 - d) * 256, s))
    if op == 20: return 255 if d == 255 else min(255, div(s * 256, 255 - d))
    if op == 21: return 0 if d == 0 else max(0, 255 - div((255 - s) * 256, d))
    if op == 22:
        if s + d < 256:
            return 255 if s == 255 else min(255, div(d * 128, 255 - s))
        return max(0, 255 - div((255 - s) * 128, d))
    if op == 23:
        if s + d < 256:
            return 255 if d == 255 else min(255, div(s * 128, 255 - d))
        return max(0, 255 - div((255 - d) * 128, s))
    if op == 24: return 255 if s == 255 else min(255, div(d * d, 255 - s))
    if op == 25: return 255 if d == 255 else min(255, div(s * s, 255 - d))
    if op == 26: return 0 if s == 0 else max(0, 255 - div((255 - d) ** 2, s))
    if op == 27: return 0 if d == 0 else max(0, 255 - div((255 - s) ** 2, d))
    if op == 28: return clamp(d + s - 256)
    if op == 29: return min(255, C[s] + C[d])
    if op == 30: return clamp(d + 2 * s - 256)
    raise ValueError(op)


def hls(b, g, r):
    h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
    return h, s, l


def triple(h, s, l):
    r, g, b = colorsys.hls_to_rgb(h, l, s)
    return [clamp(round(v * 255)) for v in (b, g, r)]


def blend(op, src, dst):
    if op == 0: return list(src)
    if 1 <= op <= 30: return [channel(op, s, d) for s, d in zip(src, dst)]
    if op == 31: return [dst[0], dst[1], src[2]]
    if op == 32: return [dst[0], src[1], dst[2]]
    if op == 33: return [src[0], dst[1], dst[2]]
    if 34 <= op <= 37:
        hs, ss, ls = hls(*src)
        hd, sd, ld = hls(*dst)
        return {34: lambda: triple(hs, sd, ld), 35: lambda: triple(hd, ss, ld),
                36: lambda: triple(hs, ss, ld), 37: lambda: triple(hs, sd, ls)}[op]()
    return list(dst)


for line in sys.stdin:
    v = [int(x) for x in line.split()]
    print(*blend(v[0], v[1:4], v[4:7]))
