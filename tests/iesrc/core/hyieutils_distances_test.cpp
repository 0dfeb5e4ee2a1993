// The pen offsets of the hit-testing distances: a pen of any width is answered without trying
// every offset, yet, within the budget of one call, with the same value as trying them all one by
// one (the plain loops below, written straight from the rules).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Numbers.h"

namespace {

int32_t Shift(int32_t v, int64_t by) { return static_cast<int32_t>(std::clamp<int64_t>(v + by, INT32_MIN, INT32_MAX)); }

double PlainPolyline(int32_t x, int32_t y, const std::vector<TPoint>& p, int32_t pen, bool closed) {
  double best = kFarDistance;
  const int32_t half = pen / 2;
  auto segment = [&](const TPoint& a, const TPoint& b) {
    best = std::min(best, PointSegmentDistance(x, y, a.X, a.Y, b.X, b.Y));
    if (pen <= 1) return;
    for (int32_t i = -half; i <= half; ++i)
      for (int32_t j = 2; j <= half; ++j)
        best = std::min(best, PointSegmentDistance(x, y, Shift(a.X, i), Shift(a.Y, j), Shift(b.X, i), Shift(b.Y, j)));
  };
  for (size_t i = 1; i < p.size(); ++i) segment(p[i - 1], p[i]);
  if (closed) segment(p.back(), p.front());
  return best;
}

double PlainRectangle(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool filled, int32_t pen) {
  double best = kNoDistance;
  const int32_t half = pen / 2;
  for (int32_t l = -half; l <= half; ++l) {
    const int32_t l1 = x1 + l, t1 = y1 + l, r1 = x2 + l, b1 = y2 + l;
    if (filled && PointInRect(x, y, l1, t1, r1, b1)) return 0;
    best = std::min({best, PointSegmentDistance(x, y, l1, t1, r1, t1), PointSegmentDistance(x, y, r1, t1, r1, b1),
                     PointSegmentDistance(x, y, r1, b1, l1, b1), PointSegmentDistance(x, y, l1, b1, l1, t1)});
  }
  return best;
}

double PlainEllipse(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool filled, int32_t pen,
                    int64_t* samples = nullptr) {
  double best = kNoDistance;
  const int32_t half = pen / 2;
  const int64_t halfW = (int64_t{x2} - x1) / 2, halfH = (int64_t{y2} - y1) / 2;
  const int32_t px = static_cast<int32_t>(x - x1 - halfW), py = static_cast<int32_t>(y - y1 - halfH);
  for (int32_t l = -half; l <= half; ++l) {
    const int64_t rx = l + halfW, ry = l + halfH;
    int64_t v = Trunc(2 * std::numbers::pi * static_cast<double>(std::min(rx, ry)));
    if (!filled) v = static_cast<int64_t>(static_cast<uint64_t>(v) >> 3);
    v = std::clamp<int64_t>(v, 2, kMaxEllipseSamples);
    if (samples) *samples += v;
    std::vector<TPoint> s(static_cast<size_t>(v));
    for (int64_t k = 0; k < v; ++k) {
      const double a = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(v);
      s[static_cast<size_t>(k)] = {static_cast<int32_t>(Trunc(std::cos(a) * static_cast<double>(rx))),
                                   static_cast<int32_t>(Trunc(std::sin(a) * static_cast<double>(ry)))};
    }
    for (size_t k = 1; k < s.size(); ++k) {
      best = filled ? std::min(best, std::trunc(PointSegmentDistance(px, py, 0, 0, s[k].X, s[k].Y)))
                    : std::min(best, PointSegmentDistance(px, py, s[k - 1].X, s[k - 1].Y, s[k].X, s[k].Y));
    }
  }
  return best;
}

TEST(PenWidths, EveryOffsetThatCanMatterIsTried) {
  std::mt19937 random(75);
  auto coordinate = [&](int spread) { return static_cast<int32_t>(random() % (2 * spread + 1)) - spread; };
  for (int n = 0; n < 300; ++n) {
    const int32_t pen = static_cast<int32_t>(random() % 90);
    const int32_t x = coordinate(120), y = coordinate(120);
    std::vector<TPoint> points(2 + random() % 3);
    for (TPoint& p : points) p = {coordinate(60), coordinate(60)};
    const bool closed = random() & 1, filled = random() & 2;
    SCOPED_TRACE("case " + std::to_string(n) + ", pen " + std::to_string(pen));
    EXPECT_EQ(PointPolylineDistance(x, y, points, static_cast<int32_t>(points.size()), 0, 0, 0, 0, 1, 1, pen, closed),
              PlainPolyline(x, y, points, pen, closed));
    const int32_t x1 = coordinate(50), y1 = coordinate(50);
    const int32_t x2 = x1 + static_cast<int32_t>(random() % 80), y2 = y1 + static_cast<int32_t>(random() % 80);
    EXPECT_EQ(PointRectangleDistance(x, y, x1, y1, x2, y2, filled, pen),
              PlainRectangle(x, y, x1, y1, x2, y2, filled, pen));
    // Outlines of a negative radius take the most samples: past half a million in all, the
    // offsets are spread and the answer may be a little farther.
    int64_t samples = 0;
    const double plain = PlainEllipse(x, y, x1, y1, x2, y2, filled, pen, &samples);
    const double ellipse = PointEllipseDistance(x, y, x1, y1, x2, y2, filled, pen);
    if (samples <= (int64_t{1} << 19)) {
      EXPECT_EQ(ellipse, plain) << x << "," << y << " in " << x1 << "," << y1 << "-" << x2 << "," << y2;
    } else {
      EXPECT_GE(ellipse, plain);
      EXPECT_LE(ellipse, plain + 1.5);
    }
  }
}

// A pen as wide as an int allows, from an object file: the answer is that of a pen just wide
// enough to reach the point, and it comes at once (the plain loops would run for hours).
TEST(PenWidths, AHugePenIsAnsweredAsAWideOne) {
  const std::vector<TPoint> line = {{0, 0}, {100, 0}};
  EXPECT_EQ(PointPolylineDistance(50, 40, line, 2, 0, 0, 0, 0, 1, 1, INT32_MAX, false), 0);
  EXPECT_EQ(PointPolylineDistance(50, 40, line, 2, 0, 0, 0, 0, 1, 1, INT32_MAX, false),
            PlainPolyline(50, 40, line, 200, false));
  // Shifts only go down: a point above stays where the unshifted line leaves it.
  EXPECT_EQ(PointPolylineDistance(50, -40, line, 2, 0, 0, 0, 0, 1, 1, INT32_MAX, false), 40);
  EXPECT_EQ(PointRectangleDistance(500, 500, 0, 0, 10, 20, false, INT32_MAX),
            PlainRectangle(500, 500, 0, 0, 10, 20, false, 2000));
  EXPECT_EQ(PointRectangleDistance(500, 500, 0, 0, 10, 20, true, INT32_MAX), 0);
  EXPECT_EQ(PointEllipseDistance(90, 20, 0, 0, 40, 40, false, INT32_MAX),
            PlainEllipse(90, 20, 0, 0, 40, 40, false, 400));
  EXPECT_EQ(PointEllipseDistance(90, 20, 0, 0, 40, 40, true, INT32_MAX), 0);
  // Far-flung corners and a point at the other end of the plane.
  EXPECT_GE(PointRectangleDistance(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN + 5, INT32_MIN + 5, false,
                                   INT32_MAX),
            0);
  EXPECT_GE(PointEllipseDistance(INT32_MAX, INT32_MIN, INT32_MIN, 0, INT32_MAX, 9, true, INT32_MAX), 0);
  const std::vector<TPoint> across = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}};
  EXPECT_GE(PointPolylineDistance(0, 0, across, 3, 0, 0, 0, 0, 1, 1, INT32_MAX, true), 0);
}

// Beyond the budget of one call the offsets are spread evenly: the answer is within a step of the
// exact one, and still 0 when the pen covers the point.
TEST(PenWidths, SpreadOffsetsStayNearTheExactAnswer) {
  const std::vector<TPoint> diagonal = {{0, 0}, {30000, 30000}};
  EXPECT_LE(PointPolylineDistance(15000, 9000, diagonal, 2, 0, 0, 0, 0, 1, 1, 40000, false), 2);
  EXPECT_LE(PointRectangleDistance(200000, 200005, 0, 0, 10, 10, false, 1000000), 10);
}

}  // namespace
