// TCanvas: figures are turned into pixels here, without Qt's painter, so that every pixel
// format (palettes and 1-bit masks included) and every raster operation behaves the same way.
// Qt only supplies the outlines of wide pens (QPainterPathStroker) and the glyphs of text.
#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"
#include "platform/rtl/Exceptions.h"

using namespace graphics_detail;

namespace {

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
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  const int yStart = std::max(mask.Top(), static_cast<int>(std::max(-1e9, std::floor(ymin - 0.5))));
  const int yEnd = std::min(mask.Bottom(), static_cast<int>(std::min(1e9, std::ceil(ymax))));
  std::vector<std::pair<double, int>> crossings;
  for (int y = yStart; y < yEnd; ++y) {
    const double sy = y + 0.5;
    crossings.clear();
    for (const Edge& e : edges) {
      if (e.y0 > sy) break;
      if (sy >= e.y1) continue;
      crossings.emplace_back(e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += nonZero ? crossings[i].second : 1;
      const bool inside = nonZero ? winding != 0 : (winding & 1) != 0;
      if (!inside) continue;
      const double xa = crossings[i].first, xb = crossings[i + 1].first;
      const double from = std::ceil(xa - 0.5), to = std::ceil(xb - 0.5);
      if (to <= from) continue;
      mask.SetRun(y, static_cast<int64_t>(std::max(from, -1e9)), static_cast<int64_t>(std::min(to, 1e9)), value);
    }
  }
}

// The outline of a wide pen along `points` (pixel centres), round caps and joins. A path that
// never leaves its first point gives a round dot of the pen's width.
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
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    outline = stroker.createStroke(path);
  }
  std::vector<Poly> polys;
  for (const QPolygonF& q : outline.toSubpathPolygons()) {
    Poly p;
    p.reserve(static_cast<size_t>(q.size()));
    for (const QPointF& v : q) p.push_back(PtF{v.x(), v.y()});
    polys.push_back(std::move(p));
  }
  return polys;
}

// Dash patterns of one-pixel pens: lengths of alternating drawn and skipped runs.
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

// Pixels of a one-pixel line from (x0, y0) towards (x1, y1), end point left out; plot(x, y, i)
// gets the step number i (for dash patterns). Steps outside `bounds` are skipped without
// walking them, so far-away coordinates cost nothing.
template <typename Plot>
void ThinLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, int height, Plot plot) {
  const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
  const int64_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
  const bool xMajor = dx >= dy;
  const int64_t n = xMajor ? dx : dy;
  if (n == 0) return;
  // Range of steps whose major coordinate lies inside the picture.
  const int64_t m0 = xMajor ? x0 : y0, ms = xMajor ? sx : sy, limit = xMajor ? width : height;
  int64_t lo = 0, hi = n - 1;
  if (ms > 0) {
    lo = std::max<int64_t>(lo, -m0);
    hi = std::min<int64_t>(hi, limit - 1 - m0);
  } else {
    lo = std::max<int64_t>(lo, m0 - (limit - 1));
    hi = std::min<int64_t>(hi, m0);
  }
  const int64_t minor = xMajor ? dy : dx;
  for (int64_t i = lo; i <= hi; ++i) {
    // Nearest minor coordinate; a half step stays on the start point's side.
    const int64_t off = (2 * i * minor + n - 1) / (2 * n);
    if (xMajor) plot(x0 + i * sx, y0 + off * sy, i);
    else plot(x0 + off * sx, y0 + i * sy, i);
  }
}

bool HatchBit(TBrushStyle style, int x, int y) {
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

int ThinPen(const TPen& pen) { return pen.Width() <= 1; }

}  // namespace

// ---------------------------------------------------------------------------------------------

TCanvas::TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
TCanvas::~TCanvas() = default;

namespace {

// Composes a figure's mask: pen cells in the pen colour, brush cells and (with a solid brush)
// dash gaps in the brush colour, all through the pen mode.
void Compose(TBitmap& b, const Mask& m, const TPen& pen, const TBrush& brush) {
  if (m.Empty()) return;
  Writer w(b);
  const uint32_t penValue = w.Native(pen.Color());
  const uint32_t brushValue = w.Native(brush.Color());
  const TPenMode mode = pen.Mode();
  const TBrushStyle bs = brush.Style();
  for (int y = m.Top(); y < m.Bottom(); ++y) {
    for (int x = m.Left(); x < m.Right(); ++x) {
      switch (m.Get(x, y)) {
        case kPen: w.Put(x, y, mode, penValue); break;
        case kPenGap:
          if (bs == bsSolid) w.Put(x, y, mode, brushValue);
          break;
        case kBrush:
          if (HatchBit(bs, x, y)) w.Put(x, y, mode, brushValue);
          break;
        default: break;
      }
    }
  }
}

// Where a wide pen's path runs for pixel (x, y): through the pixel's centre for odd widths, through
// its top-left corner for even ones, so that the pen covers exactly `width` pixels across and a
// dot is symmetric (width 8 at (10, 10) covers columns and rows 6..13).
PtF PenPoint(int64_t x, int64_t y, int width) {
  const double shift = (width & 1) ? 0.5 : 0.0;
  return PtF{static_cast<double>(x) + shift, static_cast<double>(y) + shift};
}

// Bounding box of polygons, in whole pixels.
void PolyBounds(const std::vector<Poly>& polys, int64_t& l, int64_t& t, int64_t& r, int64_t& b) {
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const Poly& p : polys) {
    for (const PtF& v : p) {
      minX = std::min(minX, v.x); maxX = std::max(maxX, v.x);
      minY = std::min(minY, v.y); maxY = std::max(maxY, v.y);
    }
  }
  l = static_cast<int64_t>(std::max(-1e12, std::floor(minX)));
  t = static_cast<int64_t>(std::max(-1e12, std::floor(minY)));
  r = static_cast<int64_t>(std::min(1e12, std::ceil(maxX))) + 1;
  b = static_cast<int64_t>(std::min(1e12, std::ceil(maxY))) + 1;
}

}  // namespace

void TCanvas::LineTo(int x, int y) {
  const TPoint from = penPos_;
  penPos_ = TPoint{x, y};
  if (pen_.Style() == psClear) return;
  TBitmap& b = *bitmap_;
  if (ThinPen(pen_)) {
    Writer w(b);
    const uint32_t penValue = w.Native(pen_.Color());
    const uint32_t gapValue = w.Native(brush_.Color());
    const bool opaque = brush_.Style() == bsSolid;
    const TPenMode mode = pen_.Mode();
    const TPenStyle style = pen_.Style();
    ThinLine(from.X, from.Y, x, y, b.Width(), b.Height(), [&](int64_t px, int64_t py, int64_t i) {
      if (StyleOn(style, i)) w.Put(px, py, mode, penValue);
      else if (opaque) w.Put(px, py, mode, gapValue);
    });
  } else {
    const std::vector<Poly> polys =
        StrokeOutline({PenPoint(from.X, from.Y, pen_.Width()), PenPoint(x, y, pen_.Width())}, false, pen_.Width());
    int64_t l, t, r, bt;
    PolyBounds(polys, l, t, r, bt);
    Mask m(b, l, t, r, bt);
    FillPolygons(m, polys, true, kPen);
    Compose(b, m, pen_, brush_);
  }
  b.Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.size() < 2 || pen_.Style() == psClear) return;
  TBitmap& b = *bitmap_;
  if (ThinPen(pen_)) {
    Writer w(b);
    const uint32_t penValue = w.Native(pen_.Color());
    const uint32_t gapValue = w.Native(brush_.Color());
    const bool opaque = brush_.Style() == bsSolid;
    const TPenMode mode = pen_.Mode();
    const TPenStyle style = pen_.Style();
    int64_t counter = 0;  // the dash pattern runs on from one segment to the next
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      const TPoint p = points[k], q = points[k + 1];
      ThinLine(p.X, p.Y, q.X, q.Y, b.Width(), b.Height(), [&](int64_t px, int64_t py, int64_t i) {
        if (StyleOn(style, counter + i)) w.Put(px, py, mode, penValue);
        else if (opaque) w.Put(px, py, mode, gapValue);
      });
      counter += std::max(std::llabs(static_cast<int64_t>(q.X) - p.X), std::llabs(static_cast<int64_t>(q.Y) - p.Y));
    }
  } else {
    std::vector<PtF> centres;
    for (const TPoint& p : points) centres.push_back(PenPoint(p.X, p.Y, pen_.Width()));
    const std::vector<Poly> polys = StrokeOutline(centres, false, pen_.Width());
    int64_t l, t, r, bt;
    PolyBounds(polys, l, t, r, bt);
    Mask m(b, l, t, r, bt);
    FillPolygons(m, polys, true, kPen);
    Compose(b, m, pen_, brush_);
  }
  b.Changed();
}

namespace {

// The outline of a closed figure through `corners` into the mask: one-pixel lines with the
// dash pattern running round, or a wide stroke.
void OutlineClosed(Mask& m, const TBitmap& b, const TPen& pen, const std::vector<TPoint>& corners) {
  if (pen.Style() == psClear) return;
  if (ThinPen(pen)) {
    int64_t counter = 0;
    const size_t n = corners.size();
    for (size_t k = 0; k < n; ++k) {
      const TPoint p = corners[k], q = corners[(k + 1) % n];
      ThinLine(p.X, p.Y, q.X, q.Y, b.Width(), b.Height(), [&](int64_t px, int64_t py, int64_t i) {
        m.Set(px, py, StyleOn(pen.Style(), counter + i) ? kPen : kPenGap);
      });
      counter += std::max(std::llabs(static_cast<int64_t>(q.X) - p.X), std::llabs(static_cast<int64_t>(q.Y) - p.Y));
    }
    // A figure of one pixel has no line to walk.
    if (counter == 0 && n > 0) m.Set(corners[0].X, corners[0].Y, kPen);
  } else {
    std::vector<PtF> centres;
    for (const TPoint& p : corners) centres.push_back(PenPoint(p.X, p.Y, pen.Width()));
    FillPolygons(m, StrokeOutline(centres, true, pen.Width()), true, kPen);
  }
}

}  // namespace

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;  // the system draws nothing for fewer than two points
  TBitmap& b = *bitmap_;
  int64_t l = points[0].X, t = points[0].Y, r = l, bt = t;
  for (const TPoint& p : points) {
    l = std::min<int64_t>(l, p.X); r = std::max<int64_t>(r, p.X);
    t = std::min<int64_t>(t, p.Y); bt = std::max<int64_t>(bt, p.Y);
  }
  const int64_t grow = pen_.Style() == psClear ? 1 : pen_.Width() / 2 + 2;
  Mask m(b, l - grow, t - grow, r + grow, bt + grow);
  if (brush_.Style() != bsClear && points.size() >= 3) {
    Poly poly;
    for (const TPoint& p : points) poly.push_back(PtF{static_cast<double>(p.X), static_cast<double>(p.Y)});
    FillPolygons(m, {poly}, false, kBrush);  // alternate filling, the system's default
  }
  OutlineClosed(m, b, pen_, points);
  Compose(b, m, pen_, brush_);
  b.Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const bool pen = pen_.Style() != psClear;
  int64_t r = x2, bt = y2;
  if (!pen) { --r; --bt; }
  if (r <= x1 || bt <= y1) return;
  TBitmap& b = *bitmap_;
  const int64_t grow = pen ? pen_.Width() / 2 + 2 : 0;
  Mask m(b, x1 - grow, y1 - grow, r + grow, bt + grow);
  if (brush_.Style() != bsClear) {
    for (int64_t y = y1; y < bt; ++y) {
      if (y >= m.Top() && y < m.Bottom()) m.SetRun(static_cast<int>(y), x1, r, kBrush);
    }
  }
  if (pen) {
    const int rr = static_cast<int>(r - 1), bb = static_cast<int>(bt - 1);
    OutlineClosed(m, b, pen_, {{x1, y1}, {rr, y1}, {rr, bb}, {x1, bb}});
  }
  Compose(b, m, pen_, brush_);
  b.Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const bool pen = pen_.Style() != psClear;
  int64_t r = x2, bt = y2;
  if (!pen) { --r; --bt; }
  if (r <= x1 || bt <= y1) return;
  TBitmap& b = *bitmap_;
  const bool thin = ThinPen(pen_);
  const int64_t grow = pen && !thin ? pen_.Width() / 2 + 2 : 0;
  Mask m(b, x1 - grow, y1 - grow, r + grow, bt + grow);
  // Pixel centres inside the ellipse inscribed in x1..r, y1..bt; all terms are exact in doubles.
  const double cx = (static_cast<double>(x1) + r) / 2, cy = (static_cast<double>(y1) + bt) / 2;
  const double rx = (r - static_cast<double>(x1)) / 2, ry = (bt - static_cast<double>(y1)) / 2;
  auto inside = [&](int64_t x, int64_t y) {
    if (x < x1 || x >= r || y < y1 || y >= bt) return false;
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
  };
  const int64_t ya = std::max<int64_t>(y1, m.Top()), yb = std::min<int64_t>(bt, m.Bottom());
  const int64_t xa = std::max<int64_t>(x1, m.Left()), xb = std::min<int64_t>(r, m.Right());
  for (int64_t y = ya; y < yb; ++y) {
    for (int64_t x = xa; x < xb; ++x) {
      if (!inside(x, y)) continue;
      if (pen && thin && (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1))) {
        m.Set(x, y, kPen);
      } else if (brush_.Style() != bsClear) {
        m.Set(x, y, kBrush);
      }
    }
  }
  if (pen && !thin) {
    QPainterPath path;
    path.addEllipse(QRectF(x1 + 0.5, y1 + 0.5, static_cast<double>(r - x1 - 1), static_cast<double>(bt - y1 - 1)));
    QPainterPathStroker stroker;
    stroker.setWidth(pen_.Width());
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    std::vector<Poly> polys;
    for (const QPolygonF& q : stroker.createStroke(path).toSubpathPolygons()) {
      Poly p;
      for (const QPointF& v : q) p.push_back(PtF{v.x(), v.y()});
      polys.push_back(std::move(p));
    }
    FillPolygons(m, polys, true, kPen);
  }
  Compose(b, m, pen_, brush_);
  b.Changed();
}

void TCanvas::FillRect(const TRect& rc) {
  if (brush_.Style() == bsClear) return;
  TBitmap& b = *bitmap_;
  const int x0 = std::max(rc.Left, 0), x1 = std::min(rc.Right, b.Width());
  const int y0 = std::max(rc.Top, 0), y1 = std::min(rc.Bottom, b.Height());
  if (x0 >= x1 || y0 >= y1) return;
  Writer w(b);
  const uint32_t v = w.Native(brush_.Color());
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (HatchBit(brush_.Style(), x, y)) w.Put(x, y, pmCopy, v);
    }
  }
  b.Changed();
}

void TCanvas::FrameRect(const TRect& rc) {
  if (brush_.Style() == bsClear || rc.Right <= rc.Left || rc.Bottom <= rc.Top) return;
  TBitmap& b = *bitmap_;
  Writer w(b);
  const uint32_t v = w.Native(brush_.Color());
  for (int64_t x = rc.Left; x < rc.Right; ++x) {
    if (x < 0 || x >= b.Width()) continue;
    w.Put(x, rc.Top, pmCopy, v);
    w.Put(x, static_cast<int64_t>(rc.Bottom) - 1, pmCopy, v);
  }
  for (int64_t y = rc.Top; y < rc.Bottom; ++y) {
    if (y < 0 || y >= b.Height()) continue;
    w.Put(rc.Left, y, pmCopy, v);
    w.Put(static_cast<int64_t>(rc.Right) - 1, y, pmCopy, v);
  }
  b.Changed();
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

void RequireGuiApplication() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    throw EInvalidGraphicOperation("Text needs a running QGuiApplication");
  }
}

// Glyphs are drawn without antialiasing so that text pixels are either font colour or untouched.
QFont MakeQFont(const TFont& f) {
  QFont q(QString::fromStdString(f.Name()));
  int pixels = f.Height() < 0 ? -f.Height() : f.Height();
  if (pixels == 0) pixels = 11;
  if (f.Height() > 0) {
    // A positive height is the cell height (ascent + descent): scale the character height to it.
    q.setPixelSize(pixels);
    const int cell = QFontMetrics(q).height();
    if (cell > 0) pixels = std::max(1, (pixels * pixels + cell / 2) / cell);
  }
  q.setPixelSize(pixels);
  q.setBold(f.Style().Contains(fsBold));
  q.setItalic(f.Style().Contains(fsItalic));
  q.setUnderline(f.Style().Contains(fsUnderline));
  q.setStrikeOut(f.Style().Contains(fsStrikeOut));
  q.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
  return q;
}

}  // namespace

int TCanvas::TextWidth(const std::string& text) {
  RequireGuiApplication();
  return QFontMetrics(MakeQFont(font_)).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

int TCanvas::TextHeight(const std::string&) {
  RequireGuiApplication();
  return QFontMetrics(MakeQFont(font_)).height();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  RequireGuiApplication();
  const QFont qf = MakeQFont(font_);
  const QFontMetrics fm(qf);
  const QString s = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  const int w = fm.horizontalAdvance(s);
  const int h = fm.height();
  penPos_ = TPoint{x + w, y};
  TBitmap& b = *bitmap_;
  Writer wr(b);
  if (brush_.Style() == bsSolid) {
    const uint32_t bg = wr.Native(brush_.Color());
    for (int64_t yy = y; yy < static_cast<int64_t>(y) + h; ++yy) {
      for (int64_t xx = x; xx < static_cast<int64_t>(x) + w; ++xx) wr.Put(xx, yy, pmCopy, bg);
    }
  }
  if (!s.isEmpty() && w > 0 && h > 0) {
    // Italic overhang reaches beyond the advance width; a margin of one cell height keeps it.
    const int margin = h;
    QImage glyphs(w + 2 * margin, h, QImage::Format_ARGB32_Premultiplied);
    glyphs.fill(0);
    {
      QPainter p(&glyphs);
      p.setRenderHint(QPainter::TextAntialiasing, false);
      p.setFont(qf);
      p.setPen(Qt::white);
      p.drawText(QPointF(margin, fm.ascent()), s);
    }
    const uint32_t fg = wr.Native(font_.Color());
    for (int gy = 0; gy < glyphs.height(); ++gy) {
      const QRgb* row = reinterpret_cast<const QRgb*>(glyphs.constScanLine(gy));
      for (int gx = 0; gx < glyphs.width(); ++gx) {
        if (qAlpha(row[gx]) >= 128) wr.Put(static_cast<int64_t>(x) - margin + gx, static_cast<int64_t>(y) + gy, pmCopy, fg);
      }
    }
  }
  b.Changed();
}

// ---------------------------------------------------------------------------------------------
// Pictures and pixels

void TCanvas::Draw(int x, int y, const TGraphic* graphic) {
  if (graphic == nullptr || graphic->Empty()) return;
  graphic->DrawOn(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& dest, const TGraphic* graphic) {
  if (graphic == nullptr || graphic->Empty()) return;
  graphic->DrawOn(*this, dest);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
  if (canvas == nullptr) return;
  const TBitmap* from = canvas->Bitmap();
  if (from == bitmap_) {
    TBitmap copy;
    copy.Assign(*from);
    StretchBitmap(copy, source, *bitmap_, dest);
  } else {
    StretchBitmap(*from, source, *bitmap_, dest);
  }
  bitmap_->Changed();
}

TColor TCanvas::Pixels(int x, int y) const { return bitmap_->PixelColor(x, y); }

void TCanvas::SetPixels(int x, int y, TColor color) {
  TBitmap& b = *bitmap_;
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
  Writer w(b);
  w.Put(x, y, pmCopy, w.Native(color));
  b.Changed();
}
