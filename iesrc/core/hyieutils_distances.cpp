// Distances from points to lines, segments, polylines, ellipses and rectangles: how the vector
// views decide which object the mouse hits. Everything is computed in double, so squares of 32-bit
// coordinates cannot overflow; what still comes out not finite counts as far away.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Numbers.h"

namespace {

// Ends further than this on an axis count as not hit at all.
constexpr double kEndCutOff = 45000;

// A coordinate as a real, so that products and squares of 32-bit values stay exact enough.
double D(int64_t v) { return static_cast<double>(v); }

double Finite(double d) { return std::isfinite(d) ? d : kFarDistance; }

int32_t Shifted(int32_t v, int64_t by) { return SaturatingCast<int32_t>(SaturatingAdd<int64_t>(v, by)); }

}  // namespace

double PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const double dx = D(x2) - x1, dy = D(y2) - y1;
  return Finite(std::sqrt(dx * dx + dy * dy));
}

double PointLineDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const double dx = D(x2) - x1, dy = D(y2) - y1;
  const double cross = (D(y1) - y2) * x + dx * y + D(x1) * y2 - D(x2) * y1;
  return Finite(std::fabs(cross) / std::sqrt(dx * dx + dy * dy));
}

double PointSegmentDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 == x2 && y1 == y2) return PointDistance(x, y, x1, y1);
  const double dx = D(x2) - x1, dy = D(y2) - y1;
  const double t = ((D(x) - x1) * dx + (D(y) - y1) * dy) / (dx * dx + dy * dy);
  if (!std::isfinite(t)) return kFarDistance;
  if (t > 1) {
    if (std::fabs(D(x) - x2) > kEndCutOff || std::fabs(D(y) - y2) > kEndCutOff) return kFarDistance;
    return PointDistance(x, y, x2, y2);
  }
  if (t >= 0) return PointLineDistance(x, y, x1, y1, x2, y2);
  if (std::fabs(D(x1) - x) > kEndCutOff || std::fabs(D(y1) - y) > kEndCutOff) return kFarDistance;
  return PointDistance(x, y, x1, y1);
}

double PointPolylineDistance(int32_t x, int32_t y, std::span<const TPoint> points, int32_t count,
                             int32_t originX, int32_t originY, int32_t offsetX, int32_t offsetY, double scaleX,
                             double scaleY, int32_t penWidth, bool closed) {
  const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(points.size()));
  if (n <= 0) return kFarDistance;
  std::vector<TPoint> mapped(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const double vx = offsetX + scaleX * (D(points[i].X) - originX);
    const double vy = offsetY + scaleY * (D(points[i].Y) - originY);
    if (!std::isfinite(vx) || !std::isfinite(vy)) return kFarDistance;
    // Round: halves go to the even neighbour, as everywhere in the views.
    mapped[static_cast<size_t>(i)] = {SaturatingCast<int32_t>(Round(vx)), SaturatingCast<int32_t>(Round(vy))};
  }
  const int32_t half = penWidth / 2;
  double best = kFarDistance;
  auto segment = [&](const TPoint& a, const TPoint& b) {
    best = std::min(best, PointSegmentDistance(x, y, a.X, a.Y, b.X, b.Y));
    if (penWidth <= 1) return;
    for (int32_t i = -half; i <= half; ++i) {
      for (int32_t j = 2; j <= half; ++j) {
        best = std::min(best, PointSegmentDistance(x, y, Shifted(a.X, i), Shifted(a.Y, j), Shifted(b.X, i),
                                                   Shifted(b.Y, j)));
      }
    }
  };
  for (size_t i = 1; i < mapped.size(); ++i) segment(mapped[i - 1], mapped[i]);
  if (closed) segment(mapped.back(), mapped.front());
  return best;
}

double PointEllipseDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool filled,
                            int32_t penWidth) {
  double best = kNoDistance;
  if (penWidth < 0) return best;
  const int32_t half = penWidth / 2;
  const int64_t halfW = (int64_t{x2} - x1) / 2, halfH = (int64_t{y2} - y1) / 2;
  // The point relative to the centre; the pen offset cancels out of it.
  const int32_t px = SaturatingCast<int32_t>(int64_t{x} - x1 - halfW);
  const int32_t py = SaturatingCast<int32_t>(int64_t{y} - y1 - halfH);
  std::vector<TPoint> samples;
  for (int32_t l = -half; l <= half; ++l) {
    const int64_t rx = l + halfW, ry = l + halfH;
    int64_t v = Trunc(2 * std::numbers::pi * D(std::min(rx, ry)));
    // A logical shift: a negative count (an inverted box) becomes huge and meets the cap.
    if (!filled) v = static_cast<int64_t>(static_cast<uint64_t>(v) >> 3);
    v = std::clamp<int64_t>(v, 2, kMaxEllipseSamples);
    samples.resize(static_cast<size_t>(v));
    for (int64_t k = 0; k < v; ++k) {
      const double a = 2 * std::numbers::pi * D(k) / D(v);
      samples[static_cast<size_t>(k)] = {SaturatingCast<int32_t>(Trunc(std::cos(a) * D(rx))),
                                         SaturatingCast<int32_t>(Trunc(std::sin(a) * D(ry)))};
    }
    for (size_t k = 1; k < samples.size(); ++k) {
      const TPoint& s = samples[k];
      if (filled) {
        best = std::min(best, std::trunc(PointSegmentDistance(px, py, 0, 0, s.X, s.Y)));
      } else {
        const TPoint& r = samples[k - 1];
        best = std::min(best, PointSegmentDistance(px, py, r.X, r.Y, s.X, s.Y));
      }
    }
  }
  return best;
}

double PointRectangleDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              bool filled, int32_t penWidth) {
  double best = kNoDistance;
  if (penWidth < 0) return best;
  const int32_t half = penWidth / 2;
  for (int32_t l = -half; l <= half; ++l) {
    const int32_t l1 = Shifted(x1, l), t1 = Shifted(y1, l), r1 = Shifted(x2, l), b1 = Shifted(y2, l);
    if (filled && PointInRect(x, y, l1, t1, r1, b1)) return 0;
    best = std::min({best, PointSegmentDistance(x, y, l1, t1, r1, t1), PointSegmentDistance(x, y, r1, t1, r1, b1),
                     PointSegmentDistance(x, y, r1, b1, l1, b1), PointSegmentDistance(x, y, l1, b1, l1, t1)});
  }
  return best;
}
