// Rounded rectangles, arcs and clipped text on the canvas, built from the canvas's own figures so
// that they keep its pixel rules, pen modes and pixel formats.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"

namespace {

// Points along the centre line of the outline that Ellipse draws in x1..x2, y1..y2 (right and
// bottom exclusive), in pixel indexes, counter-clockwise on screen from angle a through `sweep`
// radians (y grows downwards, so counter-clockwise is decreasing y at angle pi/2).
void AddArcPoints(std::vector<TPoint>& out, double l, double t, double r, double b, double a, double sweep) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  // About one point per pixel of the arc's length keeps the steps inside one pixel.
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

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int cw, int ch) {
  ClipScope clip(*this);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  // The outline runs on the outermost pixels, as Rectangle's and Polygon's do.
  const double l = x1, t = y1, r = static_cast<double>(x2) - 1, b = static_cast<double>(y2) - 1;
  if (r < l || b < t) return;
  const double w = std::clamp<double>(cw, 0, r - l), h = std::clamp<double>(ch, 0, b - t);
  if (w < 2 || h < 2) {
    Rectangle(x1, y1, x2, y2);
    return;
  }
  // One quarter, mirrored into the other corners, so that the figure is symmetric whatever the
  // rounding does.
  std::vector<TPoint> quarter;
  AddArcPoints(quarter, r - w, t, r, t + h, 0, std::numbers::pi / 2);
  const int32_t sx = x1 + x2 - 1, sy = y1 + y2 - 1;
  std::vector<TPoint> points(quarter);
  for (auto it = quarter.rbegin(); it != quarter.rend(); ++it) points.push_back({sx - it->X, it->Y});
  for (const TPoint& p : quarter) points.push_back({sx - p.X, sy - p.Y});
  for (auto it = quarter.rbegin(); it != quarter.rend(); ++it) points.push_back({it->X, sy - it->Y});
  if (points.size() > 1 && points.front() == points.back()) points.pop_back();
  Polygon(points);
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  ClipScope clip(*this);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const double l = x1, t = y1, r = static_cast<double>(x2) - 1, b = static_cast<double>(y2) - 1;
  if (r < l || b < t) return;
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  constexpr double kTwoPi = 2 * std::numbers::pi;
  const double a3 = std::atan2(cy - y3, x3 - cx), a4 = std::atan2(cy - y4, x4 - cx);
  double sweep = std::fmod(a4 - a3, kTwoPi);
  if (sweep <= 0) sweep += kTwoPi;
  std::vector<TPoint> points;
  AddArcPoints(points, l, t, r, b, a3, sweep);
  if (points.size() == 1) points.push_back(points.front());
  Polyline(points);
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  ClipScope clip(*this);
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  if (brush_.Style() != bsClear) {
    const TBrushStyle style = brush_.Style();
    brush_.SetStyle(bsSolid);
    FillRect(r);
    brush_.SetStyle(style);
  }
  penPos_ = TPoint{x + TextWidth(text), y};
  // The text goes onto a copy of the rectangle's pixels on the picture, which then goes back:
  // nothing outside r changes.
  const TRect c = Rect(std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, bitmap_->Width()),
                       std::min(r.Bottom, bitmap_->Height()));
  if (c.Right <= c.Left || c.Bottom <= c.Top) return;
  TBitmap part(c.Width(), c.Height(), bitmap_->PixelFormat());
  if (!bitmap_->ColorTable().empty()) part.SetColorTable(bitmap_->ColorTable());
  const TRect local = Rect(0, 0, c.Width(), c.Height());
  TCanvas* pc = part.Canvas();
  pc->CopyRect(local, this, c);
  pc->Font()->Assign(font_);
  pc->Brush()->SetStyle(bsClear);
  pc->SetTextAlign(textAlign_);
  pc->TextOut(x - c.Left, y - c.Top, text);
  CopyRect(c, pc, local);
}
