// The HALFTONE stretch mode of the canvas: area averaging. Each destination pixel covers a
// rectangle of the source of (source size / destination size) pixels on each axis; its colour is
// the mean of the source pixels under that rectangle, each weighted by the part of it inside.
// Enlarging therefore repeats pixels and blends only across their borders; shrinking averages.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"

using namespace graphics_detail;

namespace {

// The source pixels behind each destination position of one axis, with normalised weights.
struct AxisTaps {
  std::vector<int> first;  // per destination position: index of its first tap (count = next - first)
  std::vector<int> source;
  std::vector<double> weight;
  int lowest = 0, highest = -1;  // the source range any tap touches
  int Count(size_t i) const { return first[i + 1] - first[i]; }
};

// Destination positions d0..d1-1 of a rectangle starting at `destStart` with `destSize` pixels
// (mirrored when `mirror`) over source positions sourceStart..sourceStart+sourceSize-1, of which
// only 0..limit-1 exist.
AxisTaps BuildTaps(int64_t sourceStart, int64_t sourceSize, int64_t destStart, int64_t destSize, bool mirror,
                   int d0, int d1, int limit) {
  AxisTaps taps;
  taps.first.reserve(static_cast<size_t>(d1 - d0) + 1);
  taps.lowest = limit;
  const double scale = static_cast<double>(sourceSize) / static_cast<double>(destSize);
  for (int d = d0; d < d1; ++d) {
    taps.first.push_back(static_cast<int>(taps.source.size()));
    int64_t i = d - destStart;
    if (mirror) i = destSize - 1 - i;
    const double a = static_cast<double>(i) * scale, b = static_cast<double>(i + 1) * scale;
    const size_t begin = taps.source.size();
    double total = 0;
    // Only pixels that exist are visited, however far the rectangle reaches past the picture.
    const int64_t kFirst = std::max(static_cast<int64_t>(std::floor(a)), -sourceStart);
    const int64_t kEnd = std::min(static_cast<int64_t>(std::ceil(b)), limit - sourceStart);
    for (int64_t k = kFirst; k < kEnd; ++k) {
      const int64_t s = sourceStart + k;
      const double overlap = std::min(b, static_cast<double>(k + 1)) - std::max(a, static_cast<double>(k));
      if (overlap <= 0) continue;
      taps.source.push_back(static_cast<int>(s));
      taps.weight.push_back(overlap);
      total += overlap;
    }
    for (size_t t = begin; t < taps.source.size(); ++t) {
      taps.weight[t] /= total;
      taps.lowest = std::min(taps.lowest, taps.source[t]);
      taps.highest = std::max(taps.highest, taps.source[t]);
    }
  }
  taps.first.push_back(static_cast<int>(taps.source.size()));
  return taps;
}

// Halves round up; the small lift keeps a mean that is exactly k + 0.5 from falling below it
// through the rounding of weights such as 1/3.
uint8_t ToByte(double v) {
  const double r = v + 0.5 + 1e-7;
  return r >= 255.0 ? 255 : (r <= 0.0 ? 0 : static_cast<uint8_t>(r));
}

// Area-averaged stretch of `src` (a rectangle of `source`, mirrored when its sides are swapped)
// onto `dest` of `target`, clipped to both pictures.
void HalftoneBitmap(const TBitmap& sourceIn, const TRect& src, TBitmap& target, const TRect& dest) {
  const bool mirrorX = (src.Right < src.Left) != (dest.Right < dest.Left);
  const bool mirrorY = (src.Bottom < src.Top) != (dest.Bottom < dest.Top);
  const int64_t sl = std::min(src.Left, src.Right), st = std::min(src.Top, src.Bottom);
  const int64_t sw = std::abs(static_cast<int64_t>(src.Right) - src.Left);
  const int64_t sh = std::abs(static_cast<int64_t>(src.Bottom) - src.Top);
  const int64_t dl = std::min(dest.Left, dest.Right), dt = std::min(dest.Top, dest.Bottom);
  const int64_t dw = std::abs(static_cast<int64_t>(dest.Right) - dest.Left);
  const int64_t dh = std::abs(static_cast<int64_t>(dest.Bottom) - dest.Top);
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || sourceIn.Empty() || target.Empty()) return;
  const int x0 = static_cast<int>(std::max<int64_t>(dl, 0));
  const int x1 = static_cast<int>(std::min<int64_t>(dl + dw, target.Width()));
  const int y0 = static_cast<int>(std::max<int64_t>(dt, 0));
  const int y1 = static_cast<int>(std::min<int64_t>(dt + dh, target.Height()));
  if (x0 >= x1 || y0 >= y1) return;

  // Averaging works on colours: sources other than 24 and 32 bits are read through a copy.
  const TBitmap* source = &sourceIn;
  TBitmap converted;
  if (sourceIn.BitsPerPixel() != 24 && sourceIn.BitsPerPixel() != 32) {
    converted.Assign(sourceIn);
    converted.SetPixelFormat(pf24bit);
    source = &converted;
  }
  const AxisTaps cols = BuildTaps(sl, sw, dl, dw, mirrorX, x0, x1, source->Width());
  const AxisTaps rows = BuildTaps(st, sh, dt, dh, mirrorY, y0, y1, source->Height());
  if (cols.highest < cols.lowest || rows.highest < rows.lowest) return;

  const int sbpp = source->BitsPerPixel() / 8;
  const int tbits = target.BitsPerPixel();
  ColorMapper to(target);
  const int c0 = cols.lowest, span = cols.highest - cols.lowest + 1;
  std::vector<double> line(static_cast<size_t>(span) * 3);
  for (int y = y0; y < y1; ++y) {
    const size_t ry = static_cast<size_t>(y - y0);
    if (rows.Count(ry) == 0) continue;
    std::fill(line.begin(), line.end(), 0.0);
    for (int t = rows.first[ry]; t < rows.first[ry + 1]; ++t) {
      const double w = rows.weight[static_cast<size_t>(t)];
      const uint8_t* in = BitmapAccess::Row(*source, rows.source[static_cast<size_t>(t)]) + static_cast<size_t>(c0) * sbpp;
      double* acc = line.data();
      for (int c = 0; c < span; ++c, in += sbpp, acc += 3) {
        acc[0] += w * in[0];
        acc[1] += w * in[1];
        acc[2] += w * in[2];
      }
    }
    uint8_t* out = BitmapAccess::Row(target, y);
    for (int x = x0; x < x1; ++x) {
      const size_t rx = static_cast<size_t>(x - x0);
      if (cols.Count(rx) == 0) continue;
      double b = 0, g = 0, r = 0;
      for (int t = cols.first[rx]; t < cols.first[rx + 1]; ++t) {
        const double w = cols.weight[static_cast<size_t>(t)];
        const double* acc = line.data() + static_cast<size_t>(cols.source[static_cast<size_t>(t)] - c0) * 3;
        b += w * acc[0];
        g += w * acc[1];
        r += w * acc[2];
      }
      const uint8_t bb = ToByte(b), gg = ToByte(g), rr = ToByte(r);
      if (tbits == 24 || tbits == 32) {
        uint8_t* p = out + static_cast<size_t>(x) * (tbits / 8);
        p[0] = bb;
        p[1] = gg;
        p[2] = rr;
        if (tbits == 32) p[3] = 0xFF;
      } else {
        SetNative(out, x, tbits, to.ToNative(static_cast<TColor>(rr | (gg << 8) | (bb << 16))));
      }
    }
  }
}

}  // namespace

int TCanvas::SetStretchMode(int mode) {
  const int previous = stretchMode_;
  stretchMode_ = mode;
  return previous;
}

bool TCanvas::HalftoneStretch(const TGraphic* graphic, const TRect& source, const TRect& dest) {
  if (stretchMode_ != HALFTONE) return false;
  const auto* from = dynamic_cast<const TBitmap*>(graphic);
  if (from == nullptr) return false;
  // Equal sizes cover exactly one source pixel each: the nearest-pixel copy is the same.
  if (std::abs(static_cast<int64_t>(source.Right) - source.Left) == std::abs(static_cast<int64_t>(dest.Right) - dest.Left) &&
      std::abs(static_cast<int64_t>(source.Bottom) - source.Top) == std::abs(static_cast<int64_t>(dest.Bottom) - dest.Top))
    return false;
  if (from == bitmap_) {
    TBitmap copy;
    copy.Assign(*from);
    HalftoneBitmap(copy, source, *bitmap_, dest);
  } else {
    HalftoneBitmap(*from, source, *bitmap_, dest);
  }
  BitmapAccess::Changed(*bitmap_);
  return true;
}
