// Regions of figures: the same pixel rules as the canvas's filled figures, so that a region
// built from a shape clips exactly what the canvas would fill.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/Region.h"

namespace {

using Span = TRegion::Span;
using Rows = std::vector<std::vector<Span>>;

struct PointF {
  double x, y;
};

// Rows of the pixels whose centres lie inside the polygon; the crossings are computed as the
// canvas's own scan conversion computes them, so shared edges split their pixels the same way.
TRegion ScanPolygon(const std::vector<PointF>& poly, bool nonZero) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double ymin = 1e300, ymax = -1e300;
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const PointF a = poly[i], b = poly[(i + 1) % n];
    if (a.y == b.y) continue;
    edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
    ymin = std::min(ymin, std::min(a.y, b.y));
    ymax = std::max(ymax, std::max(a.y, b.y));
  }
  if (edges.empty()) return TRegion();
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  const int64_t yStart = static_cast<int64_t>(std::max(-2e9, std::floor(ymin - 0.5)));
  const int64_t yEnd = static_cast<int64_t>(std::min(2e9, std::ceil(ymax)));
  if (yEnd <= yStart) return TRegion();
  Rows rows(static_cast<size_t>(yEnd - yStart));
  std::vector<std::pair<double, int>> crossings;
  for (int64_t y = yStart; y < yEnd; ++y) {
    const double sy = static_cast<double>(y) + 0.5;
    crossings.clear();
    for (const Edge& e : edges) {
      if (e.y0 > sy) break;
      if (sy >= e.y1) continue;
      crossings.emplace_back(e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    std::vector<Span>& row = rows[static_cast<size_t>(y - yStart)];
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += nonZero ? crossings[i].second : 1;
      const bool inside = nonZero ? winding != 0 : (winding & 1) != 0;
      if (!inside) continue;
      const double from = std::ceil(crossings[i].first - 0.5), to = std::ceil(crossings[i + 1].first - 0.5);
      if (to <= from) continue;
      row.push_back(Span{static_cast<int32_t>(std::clamp(from, -2e9, 2e9)),
                         static_cast<int32_t>(std::clamp(to, -2e9, 2e9))});
    }
  }
  return TRegion::FromRows(static_cast<int32_t>(yStart), rows);
}

// The corner points of the canvas's round rectangle outline: one quarter of the ellipse in
// (l, t, r, b), from angle a through `sweep`, rounded to pixel indexes.
void AddArcPoints(std::vector<TPoint>& out, double l, double t, double r, double b, double a, double sweep) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  const double length = std::abs(sweep) * std::max(rx, ry);
  const int steps = std::clamp(static_cast<int>(std::ceil(length)), 1, 1 << 16);
  for (int i = 0; i <= steps; ++i) {
    const double angle = a + sweep * i / steps;
    const TPoint p{static_cast<int32_t>(std::lround(cx + rx * std::cos(angle))),
                   static_cast<int32_t>(std::lround(cy - ry * std::sin(angle)))};
    if (out.empty() || !(out.back() == p)) out.push_back(p);
  }
}

}  // namespace

TRegion PolygonRegion(const std::vector<TPoint>& points, TPolyFillMode mode) {
  if (points.size() < 3) return TRegion();
  std::vector<PointF> poly;
  poly.reserve(points.size());
  for (const TPoint& p : points) poly.push_back(PointF{static_cast<double>(p.X), static_cast<double>(p.Y)});
  return ScanPolygon(poly, mode == pfmWinding);
}

TRegion RoundRectRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cw, int32_t ch) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  // The outline would run on the outermost pixels; without a pen the fill stops inside it.
  const double l = x1, t = y1, r = static_cast<double>(x2) - 1, b = static_cast<double>(y2) - 1;
  if (r < l || b < t) return TRegion();
  const double w = std::clamp<double>(cw, 0, r - l), h = std::clamp<double>(ch, 0, b - t);
  if (w < 2 || h < 2) return TRegion(Rect(x1, y1, x2 - 1, y2 - 1));
  std::vector<TPoint> quarter;
  AddArcPoints(quarter, r - w, t, r, t + h, 0, std::numbers::pi / 2);
  const int32_t sx = x1 + x2 - 1, sy = y1 + y2 - 1;
  std::vector<TPoint> points(quarter);
  for (auto it = quarter.rbegin(); it != quarter.rend(); ++it) points.push_back({sx - it->X, it->Y});
  for (const TPoint& p : quarter) points.push_back({sx - p.X, sy - p.Y});
  for (auto it = quarter.rbegin(); it != quarter.rend(); ++it) points.push_back({it->X, sy - it->Y});
  if (points.size() > 1 && points.front() == points.back()) points.pop_back();
  return PolygonRegion(points, pfmAlternate);
}

TRegion RectsRegion(const std::vector<TRect>& rects) {
  std::vector<int32_t> ys;
  for (const TRect& r : rects) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
    ys.push_back(r.Top);
    ys.push_back(r.Bottom);
  }
  if (ys.empty()) return TRegion();
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // The spans of each stretch of rows between two neighbouring edges.
  std::vector<std::vector<Span>> stretches(ys.size() - 1);
  for (const TRect& r : rects) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
    const size_t first = static_cast<size_t>(std::lower_bound(ys.begin(), ys.end(), r.Top) - ys.begin());
    for (size_t k = first; k + 1 < ys.size() && ys[k] < r.Bottom; ++k) stretches[k].push_back(Span{r.Left, r.Right});
  }
  Rows rows(static_cast<size_t>(static_cast<int64_t>(ys.back()) - ys.front()));
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    for (int64_t y = ys[k]; y < ys[k + 1]; ++y) rows[static_cast<size_t>(y - ys.front())] = stretches[k];
  }
  return TRegion::FromRows(ys.front(), rows);
}
