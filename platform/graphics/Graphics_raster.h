#pragma once
// Scan conversion of the canvas: figure masks, polygon filling, wide-pen outlines, one-pixel
// lines with dash patterns and raster-operation writes. Private to the Graphics unit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"

namespace graphics_detail {

struct PtF {
  double x, y;
};
using Poly = std::vector<PtF>;

// What a mask cell holds: nothing, the brush, the pen, or a gap of a dashed pen.
enum : uint8_t { kNone = 0, kBrush = 1, kPen = 2, kPenGap = 3 };

// Cells of one figure over its bounding box clipped to the bitmap; the figure is composed into
// the picture in one pass, so every pixel meets the raster operation once.
class Mask {
 public:
  Mask(const TBitmap& b, int64_t l, int64_t t, int64_t r, int64_t bottom)
      : left_(static_cast<int>(std::clamp<int64_t>(l, 0, b.Width()))),
        top_(static_cast<int>(std::clamp<int64_t>(t, 0, b.Height()))),
        right_(static_cast<int>(std::clamp<int64_t>(r, 0, b.Width()))),
        bottom_(static_cast<int>(std::clamp<int64_t>(bottom, 0, b.Height()))) {
    if (right_ < left_) right_ = left_;
    if (bottom_ < top_) bottom_ = top_;
    cells_.assign(static_cast<size_t>(right_ - left_) * (bottom_ - top_), kNone);
  }
  bool Empty() const { return cells_.empty(); }
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Right() const { return right_; }
  int Bottom() const { return bottom_; }
  bool Inside(int64_t x, int64_t y) const { return x >= left_ && x < right_ && y >= top_ && y < bottom_; }
  void Set(int64_t x, int64_t y, uint8_t v) {
    if (Inside(x, y)) cells_[Index(static_cast<int>(x), static_cast<int>(y))] = v;
  }
  uint8_t Get(int x, int y) const { return cells_[Index(x, y)]; }
  // Cells x0..x1-1 of row y, clipped.
  void SetRun(int y, int64_t x0, int64_t x1, uint8_t v) {
    if (y < top_ || y >= bottom_) return;
    x0 = std::max<int64_t>(x0, left_);
    x1 = std::min<int64_t>(x1, right_);
    if (x0 >= x1) return;
    std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(Index(static_cast<int>(x0), y)), x1 - x0, v);
  }

 private:
  size_t Index(int x, int y) const {
    return static_cast<size_t>(y - top_) * (right_ - left_) + static_cast<size_t>(x - left_);
  }
  int left_, top_, right_, bottom_;
  std::vector<uint8_t> cells_;
};

// Scan conversion with the pixel-centre rule: pixel (x, y) is inside when its centre
// (x + 0.5, y + 0.5) is, with left and top edges inside and right and bottom edges outside.
void FillPolygons(Mask& mask, const std::vector<Poly>& polys, bool nonZero, uint8_t value);

// The outline of a wide pen along `points`, round caps and joins. A path that never leaves its
// first point gives a round dot of the pen's width.
std::vector<Poly> StrokeOutline(const std::vector<PtF>& points, bool closed, double width);
// The outline of a wide pen along the ellipse inscribed in (x, y, w, h).
std::vector<Poly> StrokeEllipse(double x, double y, double w, double h, double width);

// Whether step i of a one-pixel line is drawn (true) or a gap of the dash pattern.
bool StyleOn(TPenStyle style, int64_t i);

// Floor and ceiling of a / b for b > 0, in 128 bits.
inline __int128 FloorDivWide(__int128 a, __int128 b) {
  const __int128 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline __int128 CeilDivWide(__int128 a, __int128 b) { return -FloorDivWide(-a, b); }

// Pixels of a one-pixel line from (x0, y0) towards (x1, y1), end point left out; plot(x, y, i)
// gets the step number i (for dash patterns). Step i of n goes i along the major axis and
// off(i) = floor((2*i*m + n - 1) / (2*n)) along the minor one, m being the minor extent: the
// nearest whole number, a half step staying on the start point's side. Only the steps that land
// on the width x height picture are walked; they are found exactly from that formula (products
// of two extents need 128 bits), so far-away coordinates cost nothing and give the pixels the
// whole line would.
template <typename Plot>
void ThinLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, int height, Plot plot) {
  const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
  const bool xMajor = dx >= dy;
  const int64_t n = xMajor ? dx : dy, m = xMajor ? dy : dx;
  if (n == 0) return;
  const int64_t a0 = xMajor ? x0 : y0, b0 = xMajor ? y0 : x0;
  const int64_t sa = (xMajor ? x1 >= x0 : y1 >= y0) ? 1 : -1;
  const int64_t sb = (xMajor ? y1 >= y0 : x1 >= x0) ? 1 : -1;
  const int64_t aSize = xMajor ? width : height, bSize = xMajor ? height : width;
  // Steps whose major coordinate a0 + i*sa lies on the picture.
  __int128 lo = sa > 0 ? -a0 : a0 - (aSize - 1);
  __int128 hi = sa > 0 ? aSize - 1 - a0 : a0;
  lo = std::max<__int128>(lo, 0);
  hi = std::min<__int128>(hi, n - 1);
  // Minor offsets whose coordinate b0 + off*sb lies on the picture; off(i) never decreases.
  const int64_t offLo = sb > 0 ? -b0 : b0 - (bSize - 1);
  const int64_t offHi = sb > 0 ? bSize - 1 - b0 : b0;
  if (m == 0) {
    if (offLo > 0 || offHi < 0) return;
  } else {
    // off(i) >= offLo  <=>  2*i*m >= 2*n*offLo - n + 1;  off(i) <= offHi  <=>  2*i*m <= 2*n*offHi + n.
    const __int128 n2 = 2 * static_cast<__int128>(n), m2 = 2 * static_cast<__int128>(m);
    lo = std::max(lo, CeilDivWide(n2 * offLo - n + 1, m2));
    hi = std::min(hi, FloorDivWide(n2 * offHi + n, m2));
  }
  if (lo > hi) return;
  // From the first visible step on, the division's remainder carries the rounding.
  const __int128 start = 2 * lo * m + n - 1;
  int64_t off = static_cast<int64_t>(start / (2 * static_cast<__int128>(n)));
  int64_t rem = static_cast<int64_t>(start % (2 * static_cast<__int128>(n)));
  for (int64_t i = static_cast<int64_t>(lo); i <= static_cast<int64_t>(hi); ++i) {
    const int64_t a = a0 + i * sa, b = b0 + off * sb;
    if (xMajor) plot(a, b, i);
    else plot(b, a, i);
    rem += 2 * m;
    if (rem >= 2 * n) {
      rem -= 2 * n;
      ++off;
    }
  }
}

// Whether a hatch brush covers pixel (x, y): lines every 8 pixels from the picture's origin.
inline bool HatchBit(TBrushStyle style, int x, int y) {
  switch (style) {
    case bsSolid: return true;
    case bsHorizontal: return (y & 7) == 0;
    case bsVertical: return (x & 7) == 0;
    case bsFDiagonal: return ((x - y) & 7) == 0;
    case bsBDiagonal: return ((x + y) & 7) == 0;
    case bsCross: return (y & 7) == 0 || (x & 7) == 0;
    case bsDiagCross: return ((x - y) & 7) == 0 || ((x + y) & 7) == 0;
    default: return false;
  }
}

// Writes pixels of one bitmap through a raster operation.
class Writer {
 public:
  explicit Writer(TBitmap& b) : b_(b), bits_(b.BitsPerPixel()), mask_(ValueMask(bits_)), mapper_(b) {}
  uint32_t Native(TColor c) { return mapper_.ToNative(ColorToRGB(c) & 0xFFFFFF); }
  void Put(int64_t x, int64_t y, TPenMode mode, uint32_t v) {
    if (x < 0 || y < 0 || x >= b_.Width() || y >= b_.Height()) return;
    uint8_t* row = BitmapAccess::Row(b_, static_cast<int>(y));
    const int xi = static_cast<int>(x);
    SetNative(row, xi, bits_, mode == pmCopy ? v : ApplyRop(mode, v, GetNative(row, xi, bits_), mask_));
  }

 private:
  TBitmap& b_;
  int bits_;
  uint32_t mask_;
  ColorMapper mapper_;
};

}  // namespace graphics_detail
