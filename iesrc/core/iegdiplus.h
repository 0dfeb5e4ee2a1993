#pragma once
// Anti-aliased drawing for the view controls. A TIECanvas wraps a TCanvas: with GDI+ in use every
// figure is painted by a QPainter straight into the rows of the canvas's bitmap (24- and 32-bit
// bitmaps), with float coordinates, transparency and smoothing; otherwise the TCanvas draws it
// with its own pixel rules. TIEPen and TIEBrush mirror the canvas's pen and brush and add a
// transparency. "GDI+" is loaded with a reference count; the use switch off stands for a system
// without it.
#include <QtGui/QBrush>
#include <QtGui/QPen>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

class QImage;
class QPainter;

// Unit state. The use switch is on after start-up; off, nothing loads and every canvas draws
// plainly.
extern bool GdiPlusEnabled;
bool GdiPlusLoaded();
// The switch is on and the library is loaded.
bool GdiPlusActive();
// Count + 1; loads when the switch is on and it is not loaded yet.
void LoadGdiPlus();
// Count - 1 (never below 0); unloads at 0.
void UnloadGdiPlus();
int32_t GdiPlusLoadCount();
void GdiPlusUnitInit();
void GdiPlusUnitFinal();

// GDI+ line joins.
constexpr int32_t LineJoinMiter = 0;
constexpr int32_t LineJoinBevel = 1;
constexpr int32_t LineJoinRound = 2;
constexpr int32_t LineJoinMiterClipped = 3;

// $AARRGGBB of a colour (system colours resolved) with an alpha.
uint32_t IEColorToARGB(TColor color, uint8_t alpha);

// The corners an Ellipse through GDI+ uses for (x1, y1, x2, y2) with a pen of this width: for a
// width other than 1 they move by e = Round(width / 2) so that the outline stays inside.
TRect IEEllipseCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float penWidth);

class TIEPen {
 public:
  // Takes colour, width, style and mode of `pen`, which the setters keep in step.
  explicit TIEPen(TPen* pen);
  ~TIEPen();
  TIEPen(const TIEPen&) = delete;
  TIEPen& operator=(const TIEPen&) = delete;

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  uint8_t Transparency() const { return transparency_; }
  void SetTransparency(uint8_t t);
  float Width() const { return width_; }
  // The TPen gets Trunc(w).
  void SetWidth(float w);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s);
  TPenMode Mode() const { return mode_; }
  // The TPen's mode only: GDI+ knows no raster operations.
  void SetMode(TPenMode m);
  int32_t LineJoin() const { return lineJoin_; }
  void SetLineJoin(int32_t j);
  // The wrapped pen takes the settings of `pen` (the other fields stay).
  void SetHandle(const TPen& pen);
  uint32_t ARGB() const;
  // Deletes and makes again the GDI+ pen.
  void Recreate();
  // The GDI+ pen; null while GDI+ is not active.
  const QPen* GdiPen() const { return gdi_.get(); }
  // GDI+ dash style of the GDI+ pen: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot.
  int32_t GdiDashStyle() const { return dash_; }
  TPen* VclPen() const { return pen_; }

 private:
  void SetGdiColor();
  TPen* pen_;
  std::unique_ptr<QPen> gdi_;
  TColor color_;
  uint8_t transparency_ = 255;
  float width_;
  TPenStyle style_;
  TPenMode mode_;
  int32_t lineJoin_ = LineJoinRound;
  int32_t dash_ = 0;
};

class TIEBrush {
 public:
  explicit TIEBrush(TBrush* brush);
  ~TIEBrush();
  TIEBrush(const TIEBrush&) = delete;
  TIEBrush& operator=(const TIEBrush&) = delete;

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  uint8_t Transparency() const { return transparency_; }
  void SetTransparency(uint8_t t);
  // Colour and transparency behind the lines of a hatch brush.
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor c);
  uint8_t BackTransparency() const { return backTransparency_; }
  void SetBackTransparency(uint8_t t);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s);
  uint32_t ARGB() const;
  void Recreate();
  // The GDI+ brush and, for hatches, the ground painted first (transparent when none); null while
  // GDI+ is not active.
  const QBrush* GdiBrush() const { return gdi_.get(); }
  const QBrush* GdiGround() const { return ground_.get(); }
  TBrush* VclBrush() const { return brush_; }

 private:
  TBrush* brush_;
  std::unique_ptr<QBrush> gdi_;
  std::unique_ptr<QBrush> ground_;
  TColor color_;
  uint8_t transparency_ = 255;
  TColor backColor_ = 0;
  uint8_t backTransparency_ = 0;
  TBrushStyle style_;
};

class TIECanvas {
 public:
  // GDI+ is used when asked, active, and the canvas's bitmap is 24- or 32-bit; smoothing 5 with
  // antialias, else 2.
  TIECanvas(TCanvas* canvas, bool useGdiPlus = true, bool antialias = true);
  ~TIECanvas();
  TIECanvas(const TIECanvas&) = delete;
  TIECanvas& operator=(const TIECanvas&) = delete;

  TIEPen* Pen() const { return pen_.get(); }
  TIEBrush* Brush() const { return brush_.get(); }
  TCanvas* Canvas() const { return canvas_; }
  bool UsesGdiPlus() const { return useGdi_; }
  // 5 anti-aliased, 2 high speed (GDI+ smoothing mode + 1).
  void SetSmoothingMode(int32_t mode);
  int32_t SmoothingMode() const { return smoothing_; }

  // Always the canvas's own.
  TCanvas* Handle() const { return canvas_; }
  TFont* Font() const { return canvas_->Font(); }
  int TextWidth(const std::string& text) { return canvas_->TextWidth(text); }
  int TextHeight(const std::string& text) { return canvas_->TextHeight(text); }
  void TextOut(int x, int y, const std::string& text) { canvas_->TextOut(x, y, text); }
  void TextRect(const TRect& r, int x, int y, const std::string& text) { canvas_->TextRect(r, x, y, text); }

  TPoint PenPos() const { return penPos_; }
  void SetPenPos(TPoint p);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void DrawLine(int x1, int y1, int x2, int y2);
  void FillRect(const TRect& r);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void Polygon(const std::vector<TPoint>& points);
  void Polyline(const std::vector<TPoint>& points);
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void RoundRect(int x1, int y1, int x2, int y2, int cw, int ch);

 private:
  QPainter& Painter();
  void Painted();
  void FillWith(const std::function<void(const QBrush&)>& fill);

  TCanvas* canvas_;
  std::unique_ptr<TIEPen> pen_;
  std::unique_ptr<TIEBrush> brush_;
  bool useGdi_ = false;
  int32_t smoothing_ = 2;
  TPoint penPos_;
  uint64_t stamp_ = 0;
  std::unique_ptr<QImage> image_;
  std::unique_ptr<QPainter> painter_;
};

// Messages of failed GDI+ objects.
extern const char* const IECanvasCreateError;
extern const char* const IEPenCreateError;
extern const char* const IEBrushSolidError;
extern const char* const IEBrushHatchError;
