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

// Pen offsets tried by one call at most (each costs a few segment distances): a pen far wider than
// the picture would otherwise stall hit testing. Below it every offset is tried; above it the
// offsets are spread evenly over their range, so the result is within a step of the exact one.
constexpr int64_t kPenStepBudget = int64_t{1} << 18;
// The same for the ellipse, counted in outline samples.
constexpr int64_t kEllipseSampleBudget = int64_t{1} << 21;

// The offsets lo, lo + step, ... hi of a range, at most `budget` of them (the ends always).
struct TOffsets {
  int64_t Lo = 0, Hi = -1, Step = 1;
  TOffsets(int64_t lo, int64_t hi, int64_t budget) : Lo(lo), Hi(hi) {
    budget = std::max<int64_t>(1, budget);
    const int64_t count = hi - lo + 1;
    if (count > budget) Step = count / budget + 1;
  }
  bool Empty() const { return Hi < Lo; }
  // How many ForEach visits.
  int64_t Count() const { return Empty() ? 0 : (Hi - Lo + Step - 1) / Step + 1; }
  template <class F>
  void ForEach(F f) const {
    if (Empty()) return;
    for (int64_t v = Lo; v < Hi; v += Step) f(v);
    f(Hi);
  }
};

// The shifts lo..hi of the pen that can matter for a point whose coordinate is c and an edge that
// spans a..b on that axis. A shift s moves the edge to a + s..b + s; one that leaves c more than
// a step outside it only moves the edge away from the point, so the range is cut to the shifts
// that keep c within a step of it (the nearest end of the range when none does).
TOffsets UsefulShifts(int64_t c, int64_t a, int64_t b, int64_t lo, int64_t hi, int64_t budget) {
  const int64_t from = std::clamp(c - std::max(a, b) - 1, lo, hi);
  const int64_t to = std::clamp(c - std::min(a, b) + 1, lo, hi);
  return TOffsets(from, std::max(from, to), budget);
}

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
  const size_t segments = mapped.size() - 1 + (closed ? 1 : 0);
  const int64_t perSegment = std::max<int64_t>(1, kPenStepBudget / static_cast<int64_t>(std::max<size_t>(1, segments)));
  auto segment = [&](const TPoint& a, const TPoint& b) {
    best = std::min(best, PointSegmentDistance(x, y, a.X, a.Y, b.X, b.Y));
    if (penWidth <= 1 || half < 2) return;
    // Only shifts that can bring the segment nearer than a step beyond the point are tried.
    const int64_t columns = UsefulShifts(x, a.X, b.X, -half, half, INT64_MAX).Count();
    // The budget is shared between the axes as their lengths are.
    const TOffsets js = UsefulShifts(y, a.Y, b.Y, 2, half, perSegment / std::min(columns, perSegment));
    const TOffsets is = UsefulShifts(x, a.X, b.X, -half, half, perSegment / js.Count());
    is.ForEach([&](int64_t i) {
      js.ForEach([&](int64_t j) {
        best = std::min(best, PointSegmentDistance(x, y, Shifted(a.X, i), Shifted(a.Y, j), Shifted(b.X, i),
                                                   Shifted(b.Y, j)));
      });
    });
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
  // Offsets that make the outline much larger or smaller than the point's distance from the
  // centre (and the box's eccentricity) only move it away; the rest share a budget of samples.
  const int64_t spread = std::abs(halfW - halfH);
  const int64_t far = std::max(std::abs(int64_t{px}), std::abs(int64_t{py}));
  const int64_t reach = SaturatingAdd<int64_t>(SaturatingMul<int64_t>(4, SaturatingAdd(far, spread)), 64);
  const int64_t lo = std::clamp<int64_t>(SaturatingSub(-std::max(halfW, halfH), reach), -half, half);
  const int64_t hi = std::clamp<int64_t>(SaturatingAdd(-std::min(halfW, halfH), reach), -half, half);
  auto sampleCount = [&](int64_t l) {
    int64_t v = Trunc(2 * std::numbers::pi * D(std::min(l + halfW, l + halfH)));
    // A logical shift: a negative count (an inverted box) becomes huge and meets the cap.
    if (!filled) v = static_cast<int64_t>(static_cast<uint64_t>(v) >> 3);
    return std::clamp<int64_t>(v, 2, kMaxEllipseSamples);
  };
  const double d = std::hypot(D(px), D(py));
  std::vector<TPoint> samples;
  auto tryOffset = [&](int64_t l) {
    if (best == 0) return;
    const int64_t rx = l + halfW, ry = l + halfH;
    // Every sample lies within the larger radius of the centre.
    if (d - D(std::max(std::abs(rx), std::abs(ry))) - 1 >= best) return;
    const int64_t v = sampleCount(l);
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
  };
  // First the offsets whose outline passes at the point's distance from the centre (by either
  // radius, of either sign), then the whole range, leaving out what was tried in full.
  struct TTried {
    int64_t From = 0, To = -1;
  } tried[2];
  auto pass = [&](int64_t from, int64_t to, int64_t budget, TTried* mark) {
    from = std::clamp(from, lo, hi);
    to = std::clamp(to, lo, hi);
    if (to < from) return;
    // The samples the range costs: counted where that is cheap, else at the dearer end's rate.
    const int64_t count = to - from + 1;
    int64_t cost = 0;
    if (count <= 65536) {
      for (int64_t l = from; l <= to; ++l) cost += sampleCount(l);
    } else {
      cost = SaturatingMul(count, std::max(sampleCount(from), sampleCount(to)));
    }
    const TOffsets offsets(from, to, cost <= budget ? count : std::max<int64_t>(1, count / (cost / budget + 1)));
    offsets.ForEach([&](int64_t l) {
      for (const TTried& t : tried) {
        if (l >= t.From && l <= t.To) return;
      }
      tryOffset(l);
    });
    if (mark && offsets.Step == 1) *mark = {from, to};
  };
  const int64_t at = Trunc(d);
  pass(at - std::max(halfW, halfH) - 2, at - std::min(halfW, halfH) + 2, kEllipseSampleBudget / 2, &tried[0]);
  pass(-at - std::max(halfW, halfH) - 2, -at - std::min(halfW, halfH) + 2, kEllipseSampleBudget / 4, &tried[1]);
  pass(lo, hi, kEllipseSampleBudget / 4, nullptr);
  return best;
}

double PointRectangleDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              bool filled, int32_t penWidth) {
  double best = kNoDistance;
  if (penWidth < 0) return best;
  const int32_t half = penWidth / 2;
  // The offset moves the whole box along its diagonal: beyond a step past the point on both axes
  // it only moves away.
  const int64_t reach = std::max({std::abs(int64_t{x} - x1), std::abs(int64_t{x} - x2), std::abs(int64_t{y} - y1),
                                  std::abs(int64_t{y} - y2)}) + 1;
  const TOffsets offsets(std::max<int64_t>(-half, -reach), std::min<int64_t>(half, reach), kPenStepBudget / 4);
  bool inside = false;
  offsets.ForEach([&](int64_t l) {
    if (inside) return;
    const int32_t l1 = Shifted(x1, l), t1 = Shifted(y1, l), r1 = Shifted(x2, l), b1 = Shifted(y2, l);
    if (filled && PointInRect(x, y, l1, t1, r1, b1)) {
      inside = true;
      return;
    }
    best = std::min({best, PointSegmentDistance(x, y, l1, t1, r1, t1), PointSegmentDistance(x, y, r1, t1, r1, b1),
                     PointSegmentDistance(x, y, r1, b1, l1, b1), PointSegmentDistance(x, y, l1, b1, l1, t1)});
  });
  return inside ? 0 : best;
}
