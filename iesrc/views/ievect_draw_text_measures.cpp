// The measuring kinds of vector objects: rulers (graduated or labelled with their length) and
// angles (the value at the vertex with its arc).
#include <algorithm>
#include <cmath>
#include <vector>

#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/ievect_draw_text_private.h"
#include "platform/rtl/Formats.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/TextCodecs.h"

using namespace vect_text;

namespace {

// Graduated rulers longer than this many tenths draw only their line: the ticks would be too
// many to draw and too dense to see.
constexpr double kMaxTicks = 1000000;

const TVectFont& MeasureFont(const TVectObject& o, const TVectObject& fallback) {
  static const TVectFont kNone{};
  return o.Font ? *o.Font : fallback.Font ? *fallback.Font : kNone;
}

int32_t Conv(double v) { return SaturatingCast<int32_t>(int64_t{Round(v)}); }

int32_t MeasurePoints(const TVectFont& f, double zy) {
  return std::max<int32_t>(3, static_cast<int32_t>(Trunc(std::abs(static_cast<double>(FontHeight(f))) * zy)));
}

// Pen and font of rulers and angles: the pen is not zoomed.
void PrepareMeasure(TIECanvas& c, const TVectObject& o, const TVectFont& font, double zy) {
  c.Pen()->SetWidth(static_cast<float>(o.PenWidth));
  c.Pen()->SetStyle(psSolid);
  c.Pen()->SetColor(o.PenColor);
  c.Brush()->SetStyle(bsClear);
  SelectMeasureFont(c.Canvas(), font, MeasurePoints(font, zy), o.PenColor);
}

void Widen15(TVectObject& o, int32_t x, int32_t y) { WidenByRect(o, Rect(x - 15, y - 15, x + 15, y + 15)); }

}  // namespace

void TRoradIrVect::DrawObjectRuler(TVectObject& o, TVectDrawState& s) {
  if (o.X1 == o.X2 && o.Y1 == o.Y2) return;
  // Size of a bitmap pixel in the ruler's own unit, by the rule of the view's measure unit.
  double ux = 1.0, uy = 1.0;
  const uint8_t unit = o.RulerUnit < 8 ? o.RulerUnit : uint8_t{ieuPIXELS};
  if (unit != ieuPIXELS) {
    static const double kFactor[8] = {1, 1, 2.54 / 100000, 2.54 / 100, 2.54, 2.54 * 10, 2.54 * 10000, 2.54 * 10000000};
    ux = kFactor[unit] / std::max(1, DpiX());
    uy = kFactor[unit] / std::max(1, DpiY());
  }
  ux *= UnitScale();
  uy *= UnitScale();
  const double lx = std::abs(static_cast<double>(o.X2) - o.X1) * ux, ly = std::abs(static_cast<double>(o.Y2) - o.Y1) * uy;
  const double length = std::sqrt(lx * lx + ly * ly);

  TIECanvas& c = *s.Canvas;
  TCanvas* tc = c.Canvas();
  PrepareMeasure(c, o, MeasureFont(o, template_), s.Zy);
  const int32_t x1 = s.X1, y1 = s.Y1, x2 = s.X2, y2 = s.Y2;
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
  WidenDrawnRect(o, x1, y1);
  WidenDrawnRect(o, x2, y2);
  // Direction and normal of the line on the drawing.
  const double ddx = static_cast<double>(x2) - x1, ddy = static_cast<double>(y2) - y1;
  const double dl = std::hypot(ddx, ddy);
  const double nx = dl > 0 ? -ddy / dl : 0, ny = dl > 0 ? ddx / dl : 0;

  if (o.RulerStyle == vrsGraduated) {
    if (!(length * 10 <= kMaxTicks) || length <= 0 || ux <= 0 || uy <= 0) return;
    // A tenth of a unit along the line, in drawing pixels.
    const double cu = (static_cast<double>(o.X2) - o.X1) * ux / length, su = (static_cast<double>(o.Y2) - o.Y1) * uy / length;
    const double stepX = cu / (10 * ux) * s.Zx, stepY = su / (10 * uy) * s.Zy;
    const int32_t left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
    for (int64_t k = 0; k / 10.0 < length; ++k) {
      const int32_t bx = Conv(x1 + k * stepX), by = Conv(y1 + k * stepY);
      if (bx < left || bx > right || by < top || by > bottom) continue;
      const double tick = k % 10 == 0 ? 12 : k % 5 == 0 ? 8 : 6;
      const int32_t ex = Conv(bx + nx * static_cast<double>(Trunc(tick * s.Zx)));
      const int32_t ey = Conv(by + ny * static_cast<double>(Trunc(tick * s.Zy)));
      c.MoveTo(bx, by);
      c.LineTo(ex, ey);
      WidenDrawnRect(o, ex, ey);
      if (k % 10 != 0) continue;
      const std::string label = IntToStr(k / 10);
      const int32_t tw = tc->TextWidth(label), th = tc->TextHeight(label);
      const int32_t ax = Conv(bx + nx * (2 * th + 1)), ay = Conv(by + ny * (2 * th + 1)) + 20;
      tc->TextOut(ax - tw / 2, ay - th / 2, label);
      Widen15(o, ax, ay);
      WidenByRect(o, Rect(ax - tw / 2, ay - th / 2, ax - tw / 2 + tw, ay - th / 2 + th));
    }
    return;
  }

  const int32_t hx = static_cast<int32_t>(Trunc(9 * s.Zx)), hy = static_cast<int32_t>(Trunc(9 * s.Zy));
  for (const TPoint p : {Point(x1, y1), Point(x2, y2)}) {
    const int32_t ax = Conv(p.X - nx * hx), ay = Conv(p.Y - ny * hy), bx = Conv(p.X + nx * hx), by = Conv(p.Y + ny * hy);
    c.MoveTo(ax, ay);
    c.LineTo(bx, by);
    WidenDrawnRect(o, ax, ay);
    WidenDrawnRect(o, bx, by);
  }
  std::string text = FloatToStrF(length, ffFixed, FloatPrecision, FloatDigits) + " " + IEUnitNames[unit];
  double dir = std::atan2(-ddy, ddx) * 180 / kPi;
  if (dir < 0) dir += 360;
  const bool turned = UprightLabels && dir > 90 && dir < 270;
  if (turned) dir = std::fmod(dir + 180, 360);
  tc->Font()->SetEscapement(static_cast<int32_t>(Round(dir * 10)));
  // The text stands on the line; read in its own direction it starts, centres or ends there.
  TPoint anchor;
  unsigned align = TCanvas::TA_BOTTOM;
  switch (o.RulerStyle) {
    case vrsLabelAtStart:
      text = " " + text;
      anchor = turned ? Point(x2, y2) : Point(x1, y1);
      break;
    case vrsLabelAtEnd:
      text += " ";
      anchor = turned ? Point(x1, y1) : Point(x2, y2);
      align |= TCanvas::TA_RIGHT;
      break;
    default:
      anchor = Point(Conv((x1 + static_cast<double>(x2)) / 2), Conv((y1 + static_cast<double>(y2)) / 2));
      align |= TCanvas::TA_CENTER;
      break;
  }
  const std::string shown = AnsiToUtf8(text);
  const unsigned savedAlign = tc->SetTextAlign(align);
  tc->TextOut(anchor.X, anchor.Y, shown);
  const TRect box = tc->TextBounds(shown);
  tc->SetTextAlign(savedAlign);
  WidenByRect(o, Rect(anchor.X + box.Left, anchor.Y + box.Top, anchor.X + box.Right, anchor.Y + box.Bottom));
  Widen15(o, anchor.X, anchor.Y);
}

void TRoradIrVect::DrawObjectAngle(TVectObject& o, TVectDrawState& s) {
  const auto& a = o.AnglePoints;
  if (a[0].X == kUnset) return;
  TIECanvas& c = *s.Canvas;
  TCanvas* tc = c.Canvas();
  PrepareMeasure(c, o, MeasureFont(o, template_), s.Zy);
  std::vector<TPoint> drawn;
  for (const TPoint& p : a) {
    if (p.X == kUnset) continue;
    drawn.push_back(Point(DrawX(*this, s, p.X), DrawY(*this, s, p.Y)));
    WidenDrawnRect(o, drawn.back().X, drawn.back().Y);
  }
  if (drawn.size() >= 2) c.Polyline(drawn);
  if (drawn.size() < 3) return;
  // The value comes from bitmap pixels, so it does not change with the zoom.
  const double ux = static_cast<double>(a[0].X) - a[1].X, uy = static_cast<double>(a[0].Y) - a[1].Y;
  const double wx = static_cast<double>(a[2].X) - a[1].X, wy = static_cast<double>(a[2].Y) - a[1].Y;
  const double la = std::hypot(ux, uy), lb = std::hypot(wx, wy);
  double angle = 0;
  if (la > 0 && lb > 0) {
    const double lc2 = (wx - ux) * (wx - ux) + (wy - uy) * (wy - uy);
    // Rounding can push the cosine just past 1 for nearly straight or folded arms.
    angle = std::acos(std::clamp((la * la + lb * lb - lc2) / (2 * la * lb), -1.0, 1.0));
    // With y running down, a negative cross product is a clockwise turn from the first arm
    // through the vertex to the third.
    if (ux * wy - uy * wx < 0) angle = 2 * kPi - angle;
  }
  double value = angle * 180 / kPi;
  const bool reflex = ReflexAngles && value >= 180;
  if (reflex) value = 360 - value;
  const std::string text = AnsiToUtf8(FloatToStrF(value, ffFixed, FloatPrecision, FloatDigits) + "\xB0");
  const TPoint& p1 = drawn[0];
  const TPoint& v = drawn[1];
  const TPoint& p3 = drawn[2];
  const unsigned savedAlign = tc->SetTextAlign(TCanvas::TA_TOP | TCanvas::TA_LEFT);
  tc->TextOut(v.X, v.Y, text);
  tc->SetTextAlign(savedAlign);
  WidenByRect(o, Rect(v.X, v.Y, v.X + tc->TextWidth(text), v.Y + tc->TextHeight(text)));
  if (la == 0 || lb == 0) return;
  const int64_t r = std::min(Trunc(std::hypot(static_cast<double>(p1.X) - v.X, static_cast<double>(p1.Y) - v.Y)) / 4,
                             Trunc(std::hypot(static_cast<double>(p3.X) - v.X, static_cast<double>(p3.Y) - v.Y)) / 4);
  if (r <= 0) return;
  const int32_t ri = static_cast<int32_t>(r);
  const TPoint& from = reflex ? p1 : p3;
  const TPoint& to = reflex ? p3 : p1;
  c.Arc(v.X - ri, v.Y - ri, v.X + ri, v.Y + ri, from.X, from.Y, to.X, to.Y);
  WidenByRect(o, Rect(v.X - ri, v.Y - ri, v.X + ri, v.Y + ri));
}

void TRoradIrVect::SetFloatDigits(int32_t value) {
  FloatDigits = value;
  ReshowMeasureHint();
  Update();
}

void TRoradIrVect::SetFloatPrecision(int32_t value) {
  FloatPrecision = value;
  ReshowMeasureHint();
  Update();
}
