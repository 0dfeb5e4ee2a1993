// Drawing one vector object: the conversion to drawing pixels, the pen and brush, the visibility
// and view checks, the events, and the figures of the shape kinds.
#include <algorithm>
#include <cmath>
#include <climits>
#include <functional>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/ievect_draw_private.h"
#include "platform/rtl/Numbers.h"

namespace vectdraw {

// Provides int32 conversions and arithmetic that saturate instead of wrapping, and draws one
// vector object. DrawObject maps the object's bitmap corners to drawing pixels: view coordinates
// when zoomed, then multiplied by the supersampling factor f. It then sets the canvas pen and
// brush from the object, resets DrawnRect, checks visibility and the view area, and fires the
// before event. Unless the handler claims the object, it draws the object by kind; the after event
// fires either way. Each figure passes the points it draws to WidenDrawnRect, and TVectDrawState
// carries the converted corners, zooms, pen width and canvas to the kind-specific drawers.
int32_t TruncD(double v) {
  // Values at or below -2^31 saturate to INT32_MIN, and so does NaN, because the comparison with
  // NaN is false.
  if (!(v > -2147483648.0)) return INT32_MIN;
  // 2147483647.0 and above clamp to INT32_MAX, so 3e9 gives 2147483647.
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

int32_t RoundD(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  // Under the default rounding mode, halves round to even: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int32_t>(std::nearbyint(v));
}

TRect Inflated(const TRect& r, int32_t by) {
  // A negative `by` shrinks the rectangle; each side saturates.
  return TRect{SatAdd(r.Left, -by), SatAdd(r.Top, -by), SatAdd(r.Right, by), SatAdd(r.Bottom, by)};
}

int32_t SatAdd(int32_t a, int32_t b) {
  // The sum is formed in 64 bits and then clamped, so INT32_MAX + 1 stays INT32_MAX.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

int32_t SatMul(int32_t a, int32_t b) {
  // The product of two int32 values always fits in int64, so the clamp is exact: 100000 * 100000
  // gives INT32_MAX.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} * b, INT32_MIN, INT32_MAX));
}

}  // namespace vectdraw

using namespace vectdraw;

namespace {

// Shape at `p` for a line whose other end is `other`: 1 inward triangle, 2 arrow.
void DrawLineEnd(TVectObject& o, TIECanvas& c, uint8_t shape, TPoint p, TPoint other, int32_t width,
                 int32_t length) {
  if (shape != vleInwardTriangle && shape != vleArrow) return;
  const double dx = static_cast<double>(other.X) - p.X, dy = static_cast<double>(other.Y) - p.Y;
  // The direction is exact for vertical and horizontal lines, whatever the rounding of atan2.
  double ux = 1, uy = 0;
  if (dx == 0 && dy != 0) {
    ux = 0;
    uy = dy > 0 ? 1 : -1;
  } else if (dy == 0) {
    ux = dx < 0 ? -1 : 1;
  } else {
    const double a = std::atan2(dy, dx);
    ux = std::cos(a);
    uy = std::sin(a);
  }
  // (nx, ny) is the unit normal, a quarter turn from the direction, and `half` is half the base
  // width.
  const double half = width / 2.0, nx = -uy, ny = ux;
  // q lies `length` pixels from p toward the other end.
  const double qx = p.X + ux * length, qy = p.Y + uy * length;
  std::vector<TPoint> poly;
  if (shape == vleInwardTriangle) {
    poly = {TPoint{RoundD(p.X + half * nx), RoundD(p.Y + half * ny)},
            TPoint{RoundD(p.X - half * nx), RoundD(p.Y - half * ny)}, TPoint{RoundD(qx), RoundD(qy)}};
  } else {
    // Example: p (0,0), other (10,0), width 4, length 6 give u (1,0) and n (0,1), so the arrow is
    // (6,2), (6,-2), (0,0).
    poly = {TPoint{RoundD(qx + half * nx), RoundD(qy + half * ny)},
            TPoint{RoundD(qx - half * nx), RoundD(qy - half * ny)}, p};
  }
  for (const TPoint& q : poly) TRoradIrVect::WidenDrawnRect(o, q.X, q.Y);
  c.Polygon(poly);
}

// Highlight: 24- and 32-bit pixels AND-ed with the colour per channel, 8-bit ones set to its red.
void HighlightBox(TBitmap* target, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color) {
  const int32_t l = std::max(std::min(x1, x2), 0), r = std::min(std::max(x1, x2), target->Width() - 1);
  const int32_t t = std::max(std::min(y1, y2), 0), b = std::min(std::max(y1, y2), target->Height() - 1);
  // Nothing remains after clamping, as with a box lying wholly off the bitmap.
  if (l > r || t > b) return;
  const TColor rgb = ColorToRGB(color);
  const uint8_t red = GetRValue(rgb), green = GetGValue(rgb), blue = GetBValue(rgb);
  const TPixelFormat format = target->PixelFormat();
  // Any other pixel format is left untouched.
  const int32_t bpp = format == pf24bit ? 3 : format == pf32bit ? 4 : format == pf8bit ? 1 : 0;
  if (bpp == 0) return;
  for (int32_t y = t; y <= b; ++y) {
    uint8_t* p = target->ScanLine(y) + size_t(l) * bpp;
    for (int32_t x = l; x <= r; ++x, p += bpp) {
      if (bpp == 1) {
        *p = red;
      } else {
        // In memory the bytes are blue, green, red. AND-ing with white keeps a pixel and with
        // black clears it; the fourth byte of 32-bit pixels is untouched.
        p[0] &= blue;
        p[1] &= green;
        p[2] &= red;
      }
    }
  }
  target->PixelsChanged();
}

// Points mapped from PointsBox onto the object's box; vx, vy give view pixels of bitmap ones.
void DrawPolylineFigure(TVectObject& o, TRoradIrVect::TVectDrawState& s, const std::function<int32_t(int32_t)>& vx,
                                      const std::function<int32_t(int32_t)>& vy) {
  const TRect& box = o.PointsBox;
  // Draws nothing if the point box collapses to a single point or if there are no points.
  if ((box.Left == box.Right && box.Top == box.Bottom) || o.Points.empty()) return;
  if (o.ViewPoints.size() != o.Points.size()) o.ViewPoints.resize(o.Points.size());
  // Example: box 0..10 onto X1 100, X2 200 gives sx = 10, so point x 5 maps to 150. A zero-width
  // side keeps scale 1.
  const double sx = box.Right != box.Left ? (static_cast<double>(o.X2) - o.X1) / (box.Right - box.Left) : 1.0;
  const double sy = box.Bottom != box.Top ? (static_cast<double>(o.Y2) - o.Y1) / (box.Bottom - box.Top) : 1.0;
  for (size_t i = 0; i < o.Points.size(); ++i) {
    const TPoint& p = o.Points[i];
    const int32_t bx = SatAdd(RoundD((static_cast<double>(p.X) - box.Left) * sx), o.X1);
    const int32_t by = SatAdd(RoundD((static_cast<double>(p.Y) - box.Top) * sy), o.Y1);
    o.ViewPoints[i] = TPoint{SatMul(vx(bx), s.F), SatMul(vy(by), s.F)};
    TRoradIrVect::WidenDrawnRect(o, o.ViewPoints[i].X, o.ViewPoints[i].Y);
  }
  if (o.Closed) {
    s.Canvas->Polygon(o.ViewPoints);
  } else {
    s.Canvas->Polyline(o.ViewPoints);
  }
  if (s.F > 1)
    for (TPoint& p : o.ViewPoints) p = TPoint{p.X / s.F, p.Y / s.F};
}

}  // namespace

int32_t TRoradIrVect::ZoomedPenWidth(const TVectObject& o, double zx, double zy) const {
  // Without zoomed widths the stored width is used as is, even under zoom or supersampling.
  if (!ZoomObjectsWidth) return o.PenWidth;
  // The width follows the smaller zoom, is never below 1 and is rounded up: zooms 1.5 and 0.8 on
  // width 3 give 2.4, then 3.
  const double w = std::max(std::min(zx, zy) * o.PenWidth, 1.0);
  return TruncD(std::ceil(w));
}

bool TRoradIrVect::DrawObject(TVectObject& o, int32_t handle, bool drawingAlpha, int32_t f, TIEBitmap* pictureLayer,
                              bool zoomed, bool clipToView, TBitmap* target) {
  if (SuspendObjectDrawing || !target) return false;
  TVectDrawState s;
  s.Target = target;
  s.PictureLayer = pictureLayer;
  s.Handle = handle;
  s.F = f;
  s.DrawingAlpha = drawingAlpha;
  s.Zoomed = zoomed;
  // 1. Drawing pixels and scale.
  auto cx = [&](int32_t v) { return SatMul(zoomed ? BitmapToViewX(v) : v, f); };
  auto cy = [&](int32_t v) { return SatMul(zoomed ? BitmapToViewY(v) : v, f); };
  s.X1 = cx(o.X1), s.Y1 = cy(o.Y1), s.X2 = cx(o.X2), s.Y2 = cy(o.Y2);
  // The exclusive end is the pixel after X2, converted, so a zoomed box covers the whole of its
  // last source pixel.
  s.X2e = cx(SatAdd(o.X2, 1)), s.Y2e = cy(SatAdd(o.Y2, 1));
  s.Zx = zoomed ? ZoomX() / 100.0 : 1.0;
  s.Zy = zoomed ? ZoomY() / 100.0 : 1.0;
  if (o.Kind == vokPicture) {
    // A picture on a zoomed view ends on the converted corner itself. Supersampling alone does
    // not count: its last column would come out half covered.
    if (s.Zx != 1) s.X2e = s.X2;
    if (s.Zy != 1) s.Y2e = s.Y2;
  }
  // With supersampling the scales include f, so pen widths and shape sizes grow with the drawing
  // pixels.
  if (f > 1) s.Zx *= f, s.Zy *= f;
  // This writes to the object itself, so a highlighted object keeps width 1 afterwards.
  if (o.Highlight) o.PenWidth = 1;
  const int32_t w = ZoomedPenWidth(o, s.Zx, s.Zy);
  s.PenWidth = w;
  // 2. Canvas, pen and brush.
  TIECanvas canvas(target->Canvas(), true, ObjAntialias && !(fastDrawing_ && FastDragDrawing));
  s.Canvas = &canvas;
  TIEPen* pen = canvas.Pen();
  pen->SetStyle(static_cast<TPenStyle>(o.PenStyle));
  pen->SetWidth(static_cast<float>(w));
  pen->SetMode(pmCopy);
  pen->SetColor(o.PenColor);
  pen->SetTransparency(static_cast<uint8_t>(std::clamp(o.Transparency, 0, 255)));
  TIEBrush* brush = canvas.Brush();
  brush->SetTransparency(static_cast<uint8_t>(std::clamp(o.Transparency, 0, 255)));
  auto setBrush = [&] {
    brush->SetColor(o.BrushColor);
    brush->SetStyle(static_cast<TBrushStyle>(o.BrushStyle));
  };
  // 3. What gets drawn is gathered from here on.
  o.DrawnRect = TRect{2000000000, 2000000000, -2000000000, -2000000000};
  o.DrawnPenWidth = w;
  // 4. Visibility, the view's image area, the events and the kind.
  if (!(o.Style & vosVisible)) return false;
  if (clipToView) {
    // This is the view's image region, converted to drawing pixels.
    const TRect area{SatMul(OffsetX(), f), SatMul(OffsetY(), f), SatMul(SatAdd(OffsetX(), DestWidth()), f),
                     SatMul(SatAdd(OffsetY(), DestHeight()), f)};
    const int32_t l = std::min(s.X1, s.X2), r = std::max(s.X1, s.X2);
    const int32_t t = std::min(s.Y1, s.Y2), b = std::max(s.Y1, s.Y2);
    // Skipped only if it lies wholly outside; the area's Right and Bottom are exclusive.
    if (r < area.Left || l >= area.Right || b < area.Top || t >= area.Bottom) return false;
  }
  const TRect destRect{s.X1, s.Y1, s.X2, s.Y2};
  bool handled = false;
  // The handler may set `handled` to replace the built-in drawing; the after event still fires.
  if (OnBeforeDrawObject) OnBeforeDrawObject(this, handle, target, destRect, drawingAlpha, handled);
  if (!handled) {
    bool counted = true;
    switch (o.Kind) {
      case vokLine:
      case vokLabelLine: {
        // Wider pens are always drawn solid, so dashed styles apply only at width 1.
        if (w > 1) pen->SetStyle(psSolid);
        canvas.MoveTo(s.X1, s.Y1);
        canvas.LineTo(s.X2, s.Y2);
        WidenDrawnRect(o, s.X1, s.Y1);
        WidenDrawnRect(o, s.X2, s.Y2);
        // Shape width scales with the X zoom and shape length with the Y zoom.
        const int32_t sw = TruncD(o.ShapeWidth * s.Zx), sl = TruncD(o.ShapeLength * s.Zy);
        setBrush();
        const TPoint p1{s.X1, s.Y1}, p2{s.X2, s.Y2};
        DrawLineEnd(o, canvas, o.StartShape, p1, p2, sw, sl);
        DrawLineEnd(o, canvas, o.EndShape, p2, p1, sw, sl);
        if (o.Kind == vokLabelLine) DrawObjectLabel(o, s);
        break;
      }
      case vokBox:
        setBrush();
        pen->SetLineJoin(LineJoinMiter);
        if (o.Highlight) {
          // A highlight tints the pixels with the brush colour instead of painting a filled
          // rectangle.
          HighlightBox(target, s.X1, s.Y1, s.X2, s.Y2, brush->Color());
        } else {
          // The +1 makes the rectangle include the X2, Y2 pixel.
          canvas.Rectangle(s.X1, s.Y1, SatAdd(s.X2, 1), SatAdd(s.Y2, 1));
        }
        WidenDrawnRect(o, s.X1, s.Y1);
        WidenDrawnRect(o, SatAdd(s.X2, 1), SatAdd(s.Y2, 1));
        break;
      case vokEllipse:
        setBrush();
        canvas.Ellipse(s.X1, s.Y1, SatAdd(s.X2, 1), SatAdd(s.Y2, 1));
        WidenDrawnRect(o, s.X1, s.Y1);
        WidenDrawnRect(o, SatAdd(s.X2, 1), SatAdd(s.Y2, 1));
        break;
      case vokArc: {
        const double rx = (static_cast<double>(s.X2) - s.X1) / 2, ry = (static_cast<double>(s.Y2) - s.Y1) / 2;
        const int32_t sx = SatAdd(s.X1, TruncD(rx + std::cos(o.ArcStart) * rx));
        const int32_t sy = SatAdd(s.Y1, TruncD(ry + std::sin(o.ArcStart) * ry));
        const int32_t ex = SatAdd(s.X1, TruncD(rx + std::cos(o.ArcEnd) * rx));
        const int32_t ey = SatAdd(s.Y1, TruncD(ry + std::sin(o.ArcEnd) * ry));
        // Equal rounded ends, or a span of at least 2π, draw the whole unfilled ellipse.
        if ((sx == ex && sy == ey) || std::fabs(o.ArcEnd - o.ArcStart) >= 2 * M_PI - 1e-9) {
          // A whole turn (the rounded ends may miss each other by a pixel) is the whole outline.
          brush->SetStyle(bsClear);
          canvas.Ellipse(s.X1, s.Y1, SatAdd(s.X2, 1), SatAdd(s.Y2, 1));
        } else {
          canvas.Arc(s.X1, s.Y1, SatAdd(s.X2, 1), SatAdd(s.Y2, 1), sx, sy, ex, ey);
        }
        WidenDrawnRect(o, s.X1, s.Y1);
        WidenDrawnRect(o, SatAdd(s.X2, 1), SatAdd(s.Y2, 1));
        break;
      }
      case vokPicture:
        setBrush();
        DrawObjectPicture(o, s);
        break;
      case vokText:
      case vokMemo:
        pen->SetLineJoin(LineJoinMiter);
        setBrush();
        if (o.Kind == vokText) {
          DrawObjectText(o, s);
        } else {
          // The back picture is skipped while the alpha pass is drawn.
          if (o.HasBackPicture && !drawingAlpha) DrawObjectPicture(o, s);
          DrawObjectMemo(o, s);
        }
        break;
      case vokRuler:
        pen->SetLineJoin(LineJoinMiter);
        setBrush();
        DrawObjectRuler(o, s);
        break;
      case vokPolyline:
        setBrush();
        pen->SetLineJoin(LineJoinRound);
        DrawPolylineFigure(o, s, [&](int32_t v) { return zoomed ? BitmapToViewX(v) : v; },
                           [&](int32_t v) { return zoomed ? BitmapToViewY(v) : v; });
        break;
      case vokAngle:
        pen->SetLineJoin(LineJoinMiter);
        setBrush();
        DrawObjectAngle(o, s);
        break;
      case vokCustom:
        setBrush();
        if (o.Custom) {
          TIEBitmap wrapped;
          wrapped.EncapsulateTBitmap(target, false);
          o.Custom->Draw(&wrapped, s.X1, s.Y1, s.Zy, s.Zx, drawingAlpha, s.X2, s.Y2);
        }
        WidenDrawnRect(o, s.X1, s.Y1);
        WidenDrawnRect(o, SatAdd(s.X2, 1), SatAdd(s.Y2, 1));
        break;
      default:
        // Unknown kinds draw nothing and are not counted, yet the method still returns true.
        counted = false;
        break;
    }
    if (counted) ++drawnCount_;
  }
  // 5.
  if (OnAfterDrawObject) OnAfterDrawObject(this, handle, target, destRect, drawingAlpha, handled);
  // Returns true whenever the object is visible and not clipped, even if a handler drew it.
  return true;
}

