// Transition painters on bands of the frame: bars, crisscross wipes, shreds and speckled wipes.
// Each builds its region from rows (horizontal kinds) and columns (vertical kinds).
#include <algorithm>
#include <utility>

#include "iesrc/proc/ieXtraTransitions_private.h"

namespace ietransitions {

namespace {

// Rectangles given along a band direction: `along` runs across the bands (x for the horizontal
// kinds), `across` is the band's own extent (rows for the horizontal kinds).
struct Bands {
  bool vertical;
  std::vector<TRect>* out;
  void Add(int64_t a0, int64_t b0, int64_t a1, int64_t b1) const {
    out->push_back(vertical ? R(b0, a0, b1, a1) : R(a0, b0, a1, b1));
  }
};

// One direction of the bars: bands of 5 every 10, growing by `a` over the side `s`, and once a
// passes s the bands between them. `other` is the extent across the bars.
void BarsPart(const Bands& out, int64_t a, int64_t s, int64_t other, int64_t band, int kind) {
  if (kind == 0) return;
  if (a <= s) {
    if (a + band > s) a = s;
    for (int64_t i = 0; i < other + 5; i += 10) {
      switch (kind) {
        case 1: case 5: out.Add(s - a, i, s, i + 5); break;
        case 2: case 4: out.Add(0, i, a, i + 5); break;
        case 3:
          out.Add(0, i + 5, a, i + 10);
          out.Add(s - a, i, s, i + 5);
          break;
        default: break;
      }
    }
  } else {
    for (int64_t i = 5; i < other + 5; i += 10) {
      out.Add(0, i - 5, s, i);
      if (kind == 1 || kind == 4) out.Add(2 * s - a, i, s, i + 5);
      else if (kind == 2 || kind == 5) out.Add(0, i, a - s, i + 5);
    }
  }
}

// Random(r) - Random(r), the two draws in that order.
int64_t Jitter(int64_t r) {
  const int64_t first = Random(r);
  return first - Random(r);
}

// One direction of the shreds: strips of 5 (the last ones overlapping) with ragged ends.
void ShredsPart(const Bands& out, int64_t a, int64_t s, int64_t other, int kind) {
  if (kind == 0) return;
  const int64_t r = a < s ? s / 7 : 0;
  for (int64_t top = 0; top < other; top += 5) {
    const int64_t bottom = top + other % 5 + 5;
    switch (kind) {
      case 1: out.Add(s - a + Jitter(r), top, s, bottom); break;
      case 2: out.Add(0, top, a + Jitter(r), bottom); break;
      case 3: {
        const int64_t left = (s - a + Jitter(r)) / 2;
        out.Add(left, top, s / 2, bottom);
        const int64_t right = (s + a + Jitter(r)) / 2;
        out.Add(s / 2, top, right, bottom);
        break;
      }
      case 4: {
        const int64_t left = s - (a + Jitter(r)) / 2;
        out.Add(left, top, s, bottom);
        const int64_t right = (a + Jitter(r)) / 2;
        out.Add(0, top, right, bottom);
        break;
      }
      default: break;
    }
  }
}

// One direction of the specks: rows of squares of side f every f/2, the wipe's edge frayed by
// squares kept at random, more of them near the edge.
void SpecksPart(const Bands& out, int64_t a, int64_t s, int64_t other, int kind) {
  if (kind == 0) return;
  const int64_t e = a < s ? s / 10 : 0;
  const int64_t f = std::max<int64_t>(e / 20, 2);
  const int64_t n = e / f, dense = (3 * e / f) / 4;
  for (int64_t y = 0; y < other; y += f / 2) {
    if (kind == 1) out.Add(s - a, y, s, y + f);
    else out.Add(0, y, a, y + f);
    for (int64_t k = n; k >= 1; --k) {
      const int64_t draw = Random(k);
      if (!(k <= dense ? draw <= 1 : draw == 0)) continue;
      if (kind == 1) out.Add(s - a - f * k, y, s - a - f * k + f, y + f);
      else out.Add(a + f * k - f, y, a + f * k, y + f);
    }
  }
}

}  // namespace

TRegion Bars(int64_t a, int64_t b, int64_t w, int64_t h, int64_t band, int hKind, int vKind) {
  std::vector<TRect> rects;
  BarsPart(Bands{false, &rects}, a, w, h, band, hKind);
  BarsPart(Bands{true, &rects}, b, h, w, band, vKind);
  return FrameRects(rects, w, h);
}

TRegion Shreds(int64_t a, int64_t b, int64_t w, int64_t h, int hKind, int vKind) {
  std::vector<TRect> rects;
  ShredsPart(Bands{false, &rects}, a, w, h, hKind);
  ShredsPart(Bands{true, &rects}, b, h, w, vKind);
  return FrameRects(rects, w, h);
}

TRegion Specks(int64_t a, int64_t b, int64_t w, int64_t h, int hKind, int vKind) {
  std::vector<TRect> rects;
  SpecksPart(Bands{false, &rects}, a, w, h, hKind);
  SpecksPart(Bands{true, &rects}, b, h, w, vKind);
  return FrameRects(rects, w, h);
}

namespace {

enum Extent { kSingle, kDouble };

void PaintBars(TCanvas* canvas, TBitmap* target, const TRect& rect, int step, int percent, int hKind, int vKind,
               Extent extent, bool withBand) {
  const Metrics m(rect, step, percent);
  const int64_t k = extent == kDouble ? 2 : 1;
  DrawThrough(canvas, target, Bars(k * m.PW, k * m.PH, m.W, m.H, withBand ? m.B : 0, hKind, vKind));
}

void PaintShreds(TCanvas* canvas, TBitmap* target, const TRect& rect, int step, int percent, int hKind, int vKind) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, Shreds(m.PW, m.PH, m.W, m.H, hKind, vKind));
}

void PaintSpecks(TCanvas* canvas, TBitmap* target, const TRect& rect, int step, int percent, int hKind, int vKind) {
  const Metrics m(rect, step, percent);
  DrawThrough(canvas, target, Specks(m.PW, m.PH, m.W, m.H, hKind, vKind));
}

}  // namespace

#define IE_BARS(name, h, v, extent, band) \
  IE_TRANSITION_PAINTER(name) { PaintBars(canvas, target, rect, step, percent, h, v, extent, band); }
#define IE_SHREDS(name, h, v) \
  IE_TRANSITION_PAINTER(name) { PaintShreds(canvas, target, rect, step, percent, h, v); }
#define IE_SPECKS(name, h, v) \
  IE_TRANSITION_PAINTER(name) { PaintSpecks(canvas, target, rect, step, percent, h, v); }

IE_BARS(BarsInFromLeft, 2, 0, kDouble, true)
IE_BARS(BarsInFromRight, 1, 0, kDouble, true)
IE_BARS(BarsFromTop, 0, 2, kDouble, true)
IE_BARS(BarsFromBottom, 0, 1, kDouble, true)
IE_BARS(BarsLeftThenRight, 4, 0, kDouble, true)
IE_BARS(BarsRightThenLeft, 5, 0, kDouble, true)
IE_BARS(BarsTopThenBottom, 0, 4, kDouble, true)
IE_BARS(BarsBottomThenTop, 0, 5, kDouble, true)
IE_BARS(BarsFromBothSides, 3, 0, kSingle, false)
IE_BARS(BarsFromTopAndBottom, 0, 3, kSingle, false)

IE_SHREDS(ShreddedFromLeft, 2, 0)
IE_SHREDS(ShreddedFromRight, 1, 0)
IE_SHREDS(ShreddedFromTop, 0, 2)
IE_SHREDS(ShreddedFromBottom, 0, 1)
IE_SHREDS(ShreddedFromTopAndLeft, 2, 2)
IE_SHREDS(ShreddedFromTopAndRight, 1, 2)
IE_SHREDS(ShreddedFromBottomAndLeft, 2, 1)
IE_SHREDS(ShreddedFromBottomAndRight, 1, 1)
IE_SHREDS(ShreddedFromHorizonAndLeft, 2, 3)
IE_SHREDS(ShreddedFromHorizonAndRight, 1, 3)
IE_SHREDS(ShreddedFromTopAndVerticalCenter, 3, 2)
IE_SHREDS(ShreddedFromBottomAndVerticalCenter, 3, 1)
IE_SHREDS(ShreddedToCenter, 4, 4)
IE_SHREDS(ShreddedFromCenter, 3, 3)
IE_SHREDS(ShreddedInToHorizon, 0, 4)
IE_SHREDS(ShreddedInToVerticalCenter, 4, 0)
IE_SHREDS(ShreddedOutFromHorizon, 0, 3)
IE_SHREDS(ShreddedOutFromVerticalCenter, 3, 0)

IE_BARS(CrisscrossWipeFromTopLeft, 2, 2, kDouble, true)
IE_BARS(CrisscrossWipeFromTopRight, 1, 2, kDouble, true)
IE_BARS(CrisscrossWipeFromBottomLeft, 2, 1, kDouble, true)
IE_BARS(CrisscrossWipeFromBottomRight, 1, 1, kDouble, true)
IE_BARS(CrisscrossWipeBounceFromTopLeft, 4, 4, kDouble, true)
IE_BARS(CrisscrossWipeBounceFromTopRight, 5, 4, kDouble, true)
IE_BARS(CrisscrossWipeBounceFromBottomLeft, 4, 5, kDouble, true)
IE_BARS(CrisscrossWipeBounceFromBottomRight, 5, 5, kDouble, true)
IE_BARS(CrisscrossWipeFromLeftRightAndTop, 3, 2, kSingle, true)
IE_BARS(CrisscrossWipeFromLeftRightAndBottom, 3, 1, kSingle, true)
IE_BARS(CrisscrossWipeFromLeftTopAndBottom, 2, 3, kSingle, true)
IE_BARS(CrisscrossWipeFromTopLeftRightAndBottom, 3, 3, kSingle, false)
IE_BARS(CrisscrossWipeFromRightTopAndBottom, 1, 3, kSingle, true)

IE_TRANSITION_PAINTER(CrisscrossWipeFromBottomLeftTopRight) {
  const Metrics m(rect, step, percent);
  // The regions of the crisscross wipes from the bottom right and from the top left, united.
  DrawThrough(canvas, target,
              TRegion::Combine(Bars(2 * m.PW, 2 * m.PH, m.W, m.H, m.B, 1, 1),
                               Bars(2 * m.PW, 2 * m.PH, m.W, m.H, m.B, 2, 2), rgnOr));
}

IE_SPECKS(SpeckledWipeFromLeft, 2, 0)
IE_SPECKS(SpeckledWipeFromRight, 1, 0)
IE_SPECKS(SpeckledWipeFromTop, 0, 2)
IE_SPECKS(SpeckledWipeFromBottom, 0, 1)

}  // namespace ietransitions
