// Points, rectangles and polygons of the views: hit tests, the rubber band's snapping, rotation.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Numbers.h"

// All four bounds are inclusive. A rectangle with left > right, or top > bottom, contains no
// point.
bool PointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return left <= x && x <= right && top <= y && y <= bottom;
}

// Only the bounding boxes are compared, so a diagonal segment can pass beside the rectangle and
// still count as a hit.
bool SegmentBoxHitsRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top,
                        int32_t right, int32_t bottom) {
  return std::min(x1, x2) <= right && std::max(x1, x2) >= left && std::min(y1, y2) <= bottom &&
         std::max(y1, y2) >= top;
}

void SnapLineEnd(int32_t fixedX, int32_t fixedY, int32_t& x, int32_t& y) {
  // Differences of two 32-bit coordinates need 33 bits.
  const int64_t dx = int64_t{x} - fixedX, dy = int64_t{y} - fixedY;
  const int64_t a = dx < 0 ? -dx : dx, b = dy < 0 ? -dy : dy;
  // This snaps to vertical when the horizontal offset is more than 30 pixels smaller than the
  // vertical one. Example: from (0, 0), the end (5, 100) becomes (0, 100).
  if (a + 30 < b) {
    x = fixedX;
    return;
  }
  // This snaps to horizontal in the same way. Example: the end (100, 20) becomes (100, 0).
  if (b < a - 30) {
    y = fixedY;
    return;
  }
  // Otherwise the end moves onto the diagonal, one axis by k. Where both offsets are negative, the
  // longer one shrinks to the shorter's length. In the other quadrants the shorter grows to the
  // longer's. Example: from (0, 0), the end (40, 50) has k = 10 and becomes (50, 50).
  const int64_t k = a >= b ? a - b : b - a;
  auto moved = [](int32_t v, int64_t by) { return SaturatingCast<int32_t>(int64_t{v} + by); };
  if (dx > 0 && dy > 0) {
    if (a >= b) y = moved(y, k); else x = moved(x, k);
  } else if (dx < 0 && dy < 0) {
    if (a >= b) x = moved(x, k); else y = moved(y, k);
  } else if (dx < 0 && dy >= 0) {
    if (a >= b) y = moved(y, k); else x = moved(x, -k);
  } else if (dy < 0 && dx >= 0) {
    if (a >= b) y = moved(y, -k); else x = moved(x, k);
  }
  // Left: straight below the fixed point (dx = 0, dy >= 0) or right of it (dy = 0, dx > 0).
}

void RotatePoints(std::span<TPoint> points, int32_t lastIndex, int32_t centerX, double angle, int32_t centerY) {
  // The angle is negated because y points down, so a positive angle turns counter-clockwise on
  // screen. Example at 90 degrees: an offset of (10, 0) from the centre becomes (0, -10), straight
  // up.
  const double theta = -angle * std::numbers::pi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  // Indices are clipped to the span. A negative lastIndex turns no point.
  const int64_t last = std::min<int64_t>(lastIndex, static_cast<int64_t>(points.size()) - 1);
  for (int64_t i = 0; i <= last; ++i) {
    TPoint& p = points[static_cast<size_t>(i)];
    // The differences are taken in double, so no int32 subtraction can overflow.
    const double dx = static_cast<double>(p.X) - centerX, dy = static_cast<double>(p.Y) - centerY;
    p.X = SaturatingCast<int32_t>(SaturatingAdd<int64_t>(centerX, Trunc(c * dx - s * dy)));
    p.Y = SaturatingCast<int32_t>(SaturatingAdd<int64_t>(centerY, Trunc(s * dx + c * dy)));
  }
}

namespace {

// Even-odd crossing test over real vertices: the edge from j to i flips the parity when y lies in
// its half-open span and x is left of the crossing.
struct TRealPoint {
  double X;
  double Y;
};

bool EvenOdd(double x, double y, const std::vector<TRealPoint>& points) {
  if (points.empty()) return false;
  bool inside = false;
  size_t j = points.size() - 1;
  // j starts at the last vertex, so the edge closing the polygon is tested too.
  for (size_t i = 0; i < points.size(); j = i++) {
    const TRealPoint& pi = points[i];
    const TRealPoint& pj = points[j];
    // The half-open span never holds a horizontal edge, so the division is never by zero. A strict
    // x < crossing puts left edges inside. In the square from (0, 0) to (10, 10), (0, 5) crosses
    // only the right edge and is inside, while (10, 5) crosses none and is outside.
    if (((pi.Y <= y && y < pj.Y) || (pj.Y <= y && y < pi.Y)) &&
        x < (pj.X - pi.X) * (y - pi.Y) / (pj.Y - pi.Y) + pi.X) {
      inside = !inside;
    }
  }
  return inside;
}

}  // namespace

// At most lastIndex + 1 points are used, cut to the span. A negative lastIndex leaves none and
// gives false.
bool PointInPolygon(int32_t x, int32_t y, std::span<const TPoint> points, int32_t lastIndex) {
  const int64_t n = std::min<int64_t>(int64_t{lastIndex} + 1, static_cast<int64_t>(points.size()));
  std::vector<TRealPoint> copy;
  copy.reserve(static_cast<size_t>(std::max<int64_t>(n, 0)));
  for (int64_t i = 0; i < n; ++i) copy.push_back({static_cast<double>(points[i].X), static_cast<double>(points[i].Y)});
  return EvenOdd(x, y, copy);
}

bool PointInScaledPolygon(int32_t x, int32_t y, std::span<const TPoint> points, int32_t count, int32_t originX,
                          int32_t originY, int32_t offsetX, int32_t offsetY, double scaleX, double scaleY) {
  const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(points.size()));
  std::vector<TRealPoint> mapped;
  mapped.reserve(static_cast<size_t>(std::max<int64_t>(n, 0)));
  for (int64_t i = 0; i < n; ++i) {
    // Mapped vertices stay real-valued, so the test sees fractional positions rather than rounded
    // ones.
    mapped.push_back({offsetX + scaleX * (static_cast<double>(points[i].X) - originX),
                      offsetY + scaleY * (static_cast<double>(points[i].Y) - originY)});
  }
  return EvenOdd(x, y, mapped);
}
