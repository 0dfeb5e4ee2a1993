// Scan conversion helpers of the canvas (see Graphics_raster.h).
#include "platform/graphics/Graphics_raster.h"

#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>

#include <cmath>

namespace graphics_detail {

namespace {

// Each subpath becomes one polygon; toSubpathPolygons flattens curves into straight segments.
std::vector<Poly> ToPolys(const QPainterPath& outline) {
  std::vector<Poly> polys;
  for (const QPolygonF& q : outline.toSubpathPolygons()) {
    Poly p;
    p.reserve(static_cast<size_t>(q.size()));
    for (const QPointF& v : q) p.push_back(PtF{v.x(), v.y()});
    polys.push_back(std::move(p));
  }
  return polys;
}

QPainterPath Stroke(const QPainterPath& path, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path);
}

}  // namespace

// Edges are stored top-down with dir +1 when the polygon runs downward and -1 upward; (i + 1) % n
// closes each polygon, and horizontal edges are skipped since no row centre crosses them.
void FillPolygons(Mask& mask, const std::vector<Poly>& polys, bool nonZero, uint8_t value) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double ymin = 1e300, ymax = -1e300;
  for (const Poly& p : polys) {
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
      const PtF a = p[i], b = p[(i + 1) % n];
      if (a.y == b.y) continue;
      edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
      ymin = std::min(ymin, std::min(a.y, b.y));
      ymax = std::max(ymax, std::max(a.y, b.y));
    }
  }
  if (edges.empty()) return;
  // Sorting by top edge lets the row loop stop at the first edge starting below the sample line.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  // The row range is clamped to the mask and to ±1e9 so the int conversion stays in range.
  const int yStart = std::max(mask.Top(), static_cast<int>(std::max(-1e9, std::floor(ymin - 0.5))));
  const int yEnd = std::min(mask.Bottom(), static_cast<int>(std::min(1e9, std::ceil(ymax))));
  std::vector<std::pair<double, int>> crossings;
  for (int y = yStart; y < yEnd; ++y) {
    const double sy = y + 0.5;
    crossings.clear();
    for (const Edge& e : edges) {
      // An edge counts when y0 <= sy < y1, so a vertex shared by two edges is crossed once.
      if (e.y0 > sy) break;
      if (sy >= e.y1) continue;
      crossings.emplace_back(e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    // The span between crossings i and i + 1 is filled when the winding after crossing i is
    // inside; even-odd counts every crossing as 1.
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += nonZero ? crossings[i].second : 1;
      const bool inside = nonZero ? winding != 0 : (winding & 1) != 0;
      if (!inside) continue;
      const double xa = crossings[i].first, xb = crossings[i + 1].first;
      // ceil(x - 0.5) is the first pixel whose centre lies at or right of x: xa 2.5, xb 5.5 give
      // pixels 2 to 4.
      const double from = std::ceil(xa - 0.5), to = std::ceil(xb - 0.5);
      if (to <= from) continue;
      mask.SetRun(y, static_cast<int64_t>(std::max(from, -1e9)), static_cast<int64_t>(std::min(to, 1e9)), value);
    }
  }
}

// points must not be empty, since front() is read.
std::vector<Poly> StrokeOutline(const std::vector<PtF>& points, bool closed, double width) {
  QPainterPath path;
  bool moved = false;
  for (const PtF& p : points) {
    if (!(p.x == points.front().x && p.y == points.front().y)) moved = true;
  }
  QPainterPath outline;
  if (!moved) {
    outline.addEllipse(QPointF(points.front().x, points.front().y), width / 2, width / 2);
  } else {
    path.moveTo(points.front().x, points.front().y);
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
    if (closed) path.closeSubpath();
    outline = Stroke(path, width);
  }
  return ToPolys(outline);
}

std::vector<Poly> StrokeEllipse(double x, double y, double w, double h, double width) {
  QPainterPath path;
  path.addEllipse(QRectF(x, y, w, h));
  return ToPolys(Stroke(path, width));
}

// Pattern entries alternate drawn and gap, starting drawn. For psDashDot (period 24) step 30 gives
// pos 6, drawn; step 10 gives pos 1 into the 6-pixel gap. Styles without a pattern always draw.
bool StyleOn(TPenStyle style, int64_t i) {
  static const int dash[] = {18, 6}, dot[] = {3, 3}, dashDot[] = {9, 6, 3, 6}, dashDotDot[] = {9, 3, 3, 3, 3, 3};
  const int* pattern;
  int n;
  switch (style) {
    case psDash: pattern = dash; n = 2; break;
    case psDot: pattern = dot; n = 2; break;
    case psDashDot: pattern = dashDot; n = 4; break;
    case psDashDotDot: pattern = dashDotDot; n = 6; break;
    default: return true;
  }
  int period = 0;
  for (int k = 0; k < n; ++k) period += pattern[k];
  int64_t pos = i % period;
  for (int k = 0; k < n; ++k) {
    if (pos < pattern[k]) return (k & 1) == 0;
    pos -= pattern[k];
  }
  return true;
}

}  // namespace graphics_detail
