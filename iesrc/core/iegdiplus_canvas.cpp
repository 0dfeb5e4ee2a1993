// TIECanvas: each figure either through the painter over the bitmap's rows ("GDI+"), with the
// coordinates and sizes GDI+ would get, or through the wrapped TCanvas.
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygon>

#include <algorithm>
#include <cmath>

#include "iesrc/core/hyieutils_geometry.h"
#include "iesrc/core/iegdiplus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

namespace {

// Degrees per radian, which turns the radian results of LineAngle and ThreePointAngle into the
// degree angles that QPainterPath takes.
constexpr double kDegrees = 57.29577951308232;

QPolygon ToQPolygon(const std::vector<TPoint>& points) {
  QPolygon poly;
  poly.reserve(static_cast<qsizetype>(points.size()));
  for (const TPoint& p : points) poly.append(QPoint(p.X, p.Y));
  return poly;
}

// GDI+ angles run clockwise on the screen, Qt's counter-clockwise.
void AddArc(QPainterPath& path, const QRectF& r, double start, double sweep) {
  // Only the first arc moves the path to its start; each later arc is joined by a straight line
  // from the previous end, which gives RoundRect its sides.
  if (path.elementCount() == 0) path.arcMoveTo(r, -start);
  // Both angles are negated so that clockwise GDI+ angles become Qt's counter-clockwise ones.
  path.arcTo(r, -start, -sweep);
}

}  // namespace

TRect IEEllipseCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float penWidth) {
  if (penWidth == 1) return Rect(x1, y1, x2, y2);
  // The outline is kept inside the rectangle as a wide GDI pen keeps it.
  const int64_t e = Round(static_cast<double>(penWidth) / 2);
  // Traced with e = 2 and corners 10 and 12: the gap check 2 >= 1 sets a2 = 12, then a1 == a2 - e
  // moves a1 to 8, so the result is (8, 12); corners 10 and 20 stay unchanged.
  auto adjust = [e](int32_t& c1, int32_t& c2) {
    int64_t a1 = c1, a2 = c2;
    if (a1 > a2) a1 += e;
    if (a1 <= a2 && e >= a2 - a1 - 1) a2 = a1 + e;
    if (a1 > a2 && e >= a1 - a2 - 1) a2 = a1 - e;
    if (a1 == a2 - e) a1 -= e;
    // Corners that coincide would give no figure at all.
    if (a1 == a2) a2 = a1 + e + 1;
    // Working in 64 bits keeps the moves by e from overflowing; the result is clamped back to
    // int32.
    c1 = SaturatingCast<int32_t>(a1);
    c2 = SaturatingCast<int32_t>(a2);
  };
  adjust(x1, x2);
  adjust(y1, y2);
  return Rect(x1, y1, x2, y2);
}

TIECanvas::TIECanvas(TCanvas* canvas, bool useGdiPlus, bool antialias)
    : canvas_(canvas),
      pen_(std::make_unique<TIEPen>(canvas->Pen())),
      brush_(std::make_unique<TIEBrush>(canvas->Brush())) {
  // A bitmap whose rows the painter cannot take is drawn on plainly.
  useGdi_ = useGdiPlus && GdiPlusActive() && !canvas->Bitmap()->RowImage().isNull();
  // Building the painter here makes a bitmap whose rows cannot be painted throw in the
  // constructor, not at the first figure.
  if (useGdi_) Painter();
  // Called after the painter exists, so the antialias hint reaches it.
  SetSmoothingMode(antialias ? 5 : 2);
}

TIECanvas::~TIECanvas() {
  brush_.reset();
  pen_.reset();
  // Ends painting on the row image before the object is destroyed.
  if (painter_) painter_->end();
}

// The painter over the bitmap's current rows, made again after the bitmap replaced them.
QPainter& TIECanvas::Painter() {
  TBitmap* bitmap = canvas_->Bitmap();
  // A changed StorageStamp means the bitmap has new rows, so the old QImage no longer covers its
  // pixels and a new one is made.
  if (!painter_ || stamp_ != bitmap->StorageStamp()) {
    if (painter_) painter_->end();
    painter_.reset();
    image_ = std::make_unique<QImage>(bitmap->RowImage());
    stamp_ = bitmap->StorageStamp();
    painter_ = std::make_unique<QPainter>();
    if (image_->isNull() || !painter_->begin(image_.get())) {
      painter_.reset();
      throw Exception(IECanvasCreateError);
    }
    // A new painter takes the current smoothing, so a rebuild keeps the chosen antialias setting.
    painter_->setRenderHint(QPainter::Antialiasing, smoothing_ == 5);
  }
  return *painter_;
}

// Every figure drawn by the painter calls this, so the bitmap learns that its pixels changed.
void TIECanvas::Painted() { canvas_->Bitmap()->PixelsChanged(); }

void TIECanvas::SetSmoothingMode(int32_t mode) {
  smoothing_ = mode;
  if (useGdi_) Painter().setRenderHint(QPainter::Antialiasing, mode == 5);
}

void TIECanvas::SetPenPos(TPoint p) {
  // With GDI+ in use only penPos_ moves; the TCanvas's own pen position is not touched.
  penPos_ = p;
  if (!useGdi_) canvas_->SetPenPos(p);
}

void TIECanvas::MoveTo(int x, int y) {
  penPos_ = TPoint{x, y};
  if (!useGdi_) canvas_->MoveTo(x, y);
}

void TIECanvas::LineTo(int x, int y) {
  if (!useGdi_) {
    canvas_->LineTo(x, y);
    return;
  }
  QPainter& p = Painter();
  p.setPen(*pen_->GdiPen());
  // Draws from the stored position and then moves it to the end point, as TCanvas::LineTo does.
  p.drawLine(QPointF(penPos_.X, penPos_.Y), QPointF(x, y));
  penPos_ = TPoint{x, y};
  Painted();
}

void TIECanvas::DrawLine(int x1, int y1, int x2, int y2) {
  if (!useGdi_) {
    canvas_->Polygon({TPoint{x1, y1}, TPoint{x2, y2}});
    return;
  }
  QPainter& p = Painter();
  p.setPen(*pen_->GdiPen());
  p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
  Painted();
}

// Fills with the brush; a hatch's ground goes first unless it is fully transparent.
void TIECanvas::FillWith(const std::function<void(const QBrush&)>& fill) {
  const QBrush* ground = brush_->GdiGround();
  if (ground != nullptr && ground->color().alpha() != 0) fill(*ground);
  fill(*brush_->GdiBrush());
}

void TIECanvas::FillRect(const TRect& r) {
  if (!useGdi_) {
    canvas_->FillRect(r);
    return;
  }
  const int x1 = std::min(r.Left, r.Right), x2 = std::max(r.Left, r.Right);
  const int y1 = std::min(r.Top, r.Bottom), y2 = std::max(r.Top, r.Bottom);
  // The size is one less than the span, like GDI+'s rectangles: (0, 0, 10, 5) becomes a 9 by 4
  // rectangle at the origin.
  const QRectF rect(x1, y1, static_cast<double>(x2) - x1 - 1, static_cast<double>(y2) - y1 - 1);
  QPainter& p = Painter();
  FillWith([&](const QBrush& b) { p.fillRect(rect, b); });
  Painted();
}

void TIECanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (!useGdi_) {
    canvas_->Rectangle(x1, y1, x2, y2);
    return;
  }
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const QRectF rect(x1, y1, static_cast<double>(x2) - x1 - 1, static_cast<double>(y2) - y1 - 1);
  QPainter& p = Painter();
  FillWith([&](const QBrush& b) { p.fillRect(rect, b); });
  p.setPen(*pen_->GdiPen());
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect);
  Painted();
}

void TIECanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (!useGdi_) {
    canvas_->Ellipse(x1, y1, x2, y2);
    return;
  }
  // The corners are moved first, so a wide outline stays inside the given rectangle.
  const TRect a = IEEllipseCorners(x1, y1, x2, y2, pen_->Width());
  const int64_t ax1 = a.Left, ay1 = a.Top, ax2 = a.Right, ay2 = a.Bottom;
  const QRectF rect(static_cast<double>(ax1), static_cast<double>(ay1), static_cast<double>(ax2 - ax1 - 1),
                    static_cast<double>(ay2 - ay1 - 1));
  QPainter& p = Painter();
  // The fill is drawn without a pen and the outline without a brush, so neither step draws over
  // the other's part twice.
  p.setPen(Qt::NoPen);
  FillWith([&](const QBrush& b) {
    p.setBrush(b);
    p.drawEllipse(rect);
  });
  p.setPen(*pen_->GdiPen());
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(rect);
  Painted();
}

void TIECanvas::Polygon(const std::vector<TPoint>& points) {
  if (!useGdi_) {
    canvas_->Polygon(points);
    return;
  }
  const QPolygon poly = ToQPolygon(points);
  QPainter& p = Painter();
  // Here the outline comes first and the odd-even fill is drawn over it afterwards.
  p.setPen(*pen_->GdiPen());
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(poly);
  p.setPen(Qt::NoPen);
  FillWith([&](const QBrush& b) {
    p.setBrush(b);
    p.drawPolygon(poly, Qt::OddEvenFill);
  });
  Painted();
}

void TIECanvas::Polyline(const std::vector<TPoint>& points) {
  if (!useGdi_) {
    canvas_->Polyline(points);
    return;
  }
  QPainter& p = Painter();
  p.setPen(*pen_->GdiPen());
  p.drawPolyline(ToQPolygon(points));
  Painted();
}

void TIECanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (!useGdi_) {
    canvas_->Arc(x1, y1, x2, y2, x3, y3, x4, y4);
    return;
  }
  // The sums are taken in 64 bits so that two large coordinates cannot overflow before the
  // halving.
  const int32_t cx = static_cast<int32_t>((int64_t{x1} + x2) / 2), cy = static_cast<int32_t>((int64_t{y1} + y2) / 2);
  // The start is the negated angle of the ray from the centre to (x3, y3); the sweep is the angle
  // between that ray and the ray to (x4, y4).
  const double start = -LineAngle(cx, cy, x3, y3) * kDegrees;
  const double sweep = ThreePointAngle(x3, y3, cx, cy, x4, y4) * kDegrees;
  // Unlike the other figures, the arc's rectangle is one larger than the span.
  const QRectF rect(x1, y1, static_cast<double>(x2) - x1 + 1, static_cast<double>(y2) - y1 + 1);
  QPainterPath path;
  AddArc(path, rect, start, sweep);
  QPainter& p = Painter();
  p.strokePath(path, *pen_->GdiPen());
  Painted();
}

void TIECanvas::RoundRect(int x1, int y1, int x2, int y2, int cw, int ch) {
  if (!useGdi_) {
    canvas_->RoundRect(x1, y1, x2, y2, cw, ch);
    return;
  }
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const double w = static_cast<double>(x2) - x1, h = static_cast<double>(y2) - y1;
  // A corner ellipse is never wider or taller than the rectangle itself.
  const double aw = std::min<double>(cw, w), ah = std::min<double>(ch, h);
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  // The corners go clockwise in GDI+ angles: top-left from 180, top-right from 270, bottom-right
  // from 0, bottom-left from 90, each sweeping 90.
  AddArc(path, QRectF(x1, y1, aw, ah), 180, 90);
  AddArc(path, QRectF(x1 + w - aw, y1, aw, ah), 270, 90);
  AddArc(path, QRectF(x1 + w - aw, y1 + h - ah, aw, ah), 0, 90);
  AddArc(path, QRectF(x1, y1 + h - ah, aw, ah), 90, 90);
  // GDI+ joins a line to the figure's last point.
  path.lineTo(x1, y1 + h - ah);
  // Ends at the point on the left edge where the first arc began, so the outline is closed.
  path.lineTo(x1, y1 + ah / 2);
  QPainter& p = Painter();
  FillWith([&](const QBrush& b) { p.fillPath(path, b); });
  p.strokePath(path, *pen_->GdiPen());
  Painted();
}
