// The text kinds of vector objects: label of a label line, text (plain and on a path) and memo.
// Rulers and angles are in ievect_draw_text_measures.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "iesrc/core/hyiedefs.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/ievect_draw_text_private.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/TextCodecs.h"

namespace vect_text {

namespace {
// These are byte offsets into the font record: the escapement int and the charset byte.
constexpr int32_t kEscapement = 8, kCharset = 23;
constexpr uint8_t kGreekCharset = 161;

int32_t ReadInt(const TVectFont& f, int32_t at) {
  int32_t v;
  // memcpy reads the 4 bytes in native order with no alignment requirement.
  std::memcpy(&v, &f[at], 4);
  return v;
}

// Rounds, then saturates to the int32_t range.
int32_t Conv(double v) { return SaturatingCast<int32_t>(int64_t{Round(v)}); }
}  // namespace

int32_t FontHeight(const TVectFont& f) { return ReadInt(f, kVectFontHeight); }
int32_t FontEscapement(const TVectFont& f) { return ReadInt(f, kEscapement); }

TFontStyles FontStyles(const TVectFont& f) {
  TFontStyles s;
  // A weight of 700 or more counts as bold.
  if (ReadInt(f, kVectFontWeight) >= 700) s.Include(fsBold);
  if (f[kVectFontItalic]) s.Include(fsItalic);
  if (f[kVectFontUnderline]) s.Include(fsUnderline);
  if (f[kVectFontStrikeOut]) s.Include(fsStrikeOut);
  return s;
}

std::string FontFace(const TVectFont& f) {
  const char* p = reinterpret_cast<const char*>(&f[kVectFontFace]);
  // The face name is text up to a zero byte; strnlen stops at the end of the record if there is
  // none. It is converted from ANSI to UTF-8.
  return AnsiToUtf8(std::string(p, strnlen(p, f.size() - kVectFontFace)));
}

// The caller passes the height already scaled for zoom; the styles, escapement and charset come
// from the record.
void SelectRecordFont(TCanvas* c, const TVectFont& f, int32_t height, uint8_t quality, TColor colour) {
  TFont* font = c->Font();
  font->SetName(FontFace(f));
  font->SetHeight(height);
  font->SetStyle(FontStyles(f));
  font->SetEscapement(FontEscapement(f));
  font->SetCharset(f[kCharset]);
  font->SetQuality(quality);
  font->SetColor(colour);
}

void SelectMeasureFont(TCanvas* c, const TVectFont& f, int32_t points, TColor colour) {
  TFont* font = c->Font();
  font->SetName(FontFace(f));
  font->SetSize(points);
  font->SetStyle(TFontStyles());
  font->SetEscapement(0);
  // The charset is kGreekCharset under a Greek system locale, else 1. The record's styles and
  // escapement are ignored.
  font->SetCharset(MsgLanguageFromLocaleName(SystemLocaleName()) == msGreek ? kGreekCharset : 1);
  font->SetQuality(0);
  font->SetColor(colour);
}

int32_t DrawX(TRoradIrVect& v, const TRoradIrVect::TVectDrawState& s, int32_t bx) {
  // Bitmap coordinates go to view coordinates when zoomed, then are multiplied by F, saturating.
  // For example, view x 150 with F=2 gives 300.
  return SaturatingMul(s.Zoomed ? v.BitmapToViewX(bx) : bx, s.F);
}
int32_t DrawY(TRoradIrVect& v, const TRoradIrVect::TVectDrawState& s, int32_t by) {
  return SaturatingMul(s.Zoomed ? v.BitmapToViewY(by) : by, s.F);
}
int32_t BitmapX(TRoradIrVect& v, const TRoradIrVect::TVectDrawState& s, int32_t x) {
  // This is the inverse of DrawX. It divides by F first (at least 1), so x=301 with F=2 maps back
  // from 150.
  const int32_t f = std::max(1, s.F);
  return s.Zoomed ? v.ViewToBitmapX(x / f) : x / f;
}
int32_t BitmapY(TRoradIrVect& v, const TRoradIrVect::TVectDrawState& s, int32_t y) {
  const int32_t f = std::max(1, s.F);
  return s.Zoomed ? v.ViewToBitmapY(y / f) : y / f;
}

void WidenByRect(TVectObject& o, const TRect& r) {
  TRoradIrVect::WidenDrawnRect(o, r.Left, r.Top);
  TRoradIrVect::WidenDrawnRect(o, r.Right, r.Bottom);
}

}  // namespace vect_text

using namespace vect_text;

namespace {

const TVectFont& RecordFont(const TVectObject& o, const TVectObject& fallback) {
  static const TVectFont kNone{};
  // The object's own font is used, else the fallback's, else a default-constructed record.
  return o.Font ? *o.Font : fallback.Font ? *fallback.Font : kNone;
}

// Text on a path: one glyph a step along the path scaled onto the box, centred on its baseline.
void DrawTextOnPath(TVectObject& o, TRoradIrVect::TVectDrawState& s, TCanvas* c) {
  const int32_t n = static_cast<int32_t>(o.Text.size());
  // An empty text has no step to divide the path into.
  if (n == 0) return;
  std::vector<std::pair<double, double>> path;
  path.reserve(o.CurvePoints.size());
  // Curve points are fractions of the box. For example, (0.5, 0) with X1=10 and X2=30 gives x=20.
  for (const auto& p : o.CurvePoints) path.emplace_back(s.X1 + p.first * (s.X2 - s.X1), s.Y1 + p.second * (s.Y2 - s.Y1));
  std::vector<double> ends;  // distance from the start to the end of each segment
  double length = 0;
  for (size_t i = 1; i < path.size(); ++i) {
    length += std::hypot(path[i].first - path[i - 1].first, path[i].second - path[i - 1].second);
    ends.push_back(length);
  }
  // The step is truncated to whole pixels. For example, length 100 and 3 glyphs give offsets 0, 33
  // and 66.
  const double step = static_cast<double>(Trunc(length / n));
  const unsigned savedAlign = c->SetTextAlign(TCanvas::TA_BASELINE | TCanvas::TA_CENTER);
  const TBrushStyle savedBrush = c->Brush()->Style();
  c->Brush()->SetStyle(bsClear);
  size_t seg = 0;
  // The text is single-byte, so its bytes are its characters.
  for (int32_t k = 0; k < n; ++k) {
    // Glyph distances only grow, so seg only moves forward.
    const double d = k * step;
    while (seg + 1 < ends.size() && d > ends[seg]) ++seg;
    // With one path point every glyph sits on it, with no direction.
    double x = path[0].first, y = path[0].second, dx = 0, dy = 0;
    if (!ends.empty()) {
      const auto& a = path[seg];
      const auto& b = path[seg + 1];
      dx = b.first - a.first;
      dy = b.second - a.second;
      const double start = seg == 0 ? 0 : ends[seg - 1], len = ends[seg] - start;
      // A zero-length segment puts the glyph at its start.
      const double t = len > 0 ? std::clamp((d - start) / len, 0.0, 1.0) : 0.0;
      x = a.first + t * dx;
      y = a.second + t * dy;
    }
    int32_t angle = o.CurveCharAngle;
    // An angle of -10 means follow the path. A vertical segment heading down gives 2700 tenths of
    // a degree, heading up 900.
    if (angle == -10) {
      if (dx == 0) {
        angle = dy > 0 ? 2700 : dy < 0 ? 900 : 0;
      } else {
        // The screen's y runs down, the escapement counter-clockwise.
        double deg = std::atan(-dy / dx) * 180 / kPi;
        // For example, dx=-1 and dy=-1 (up and left) give atan(-1) = -45, plus 180 = 135 degrees,
        // so 1350.
        if (dx < 0) deg += 180;
        angle = static_cast<int32_t>(Trunc(deg * 10));
      }
    }
    c->Font()->SetEscapement(angle);
    const std::string glyph = AnsiToUtf8(std::string(1, o.Text[k]));
    const int32_t gx = Conv(x), gy = Conv(y);
    c->TextOut(gx, gy, glyph);
    const TRect g = c->GlyphBounds(glyph);
    // Only glyphs with real bounds widen the drawn rectangle.
    if (g.Right > g.Left) WidenByRect(o, Rect(gx + g.Left, gy + g.Top, gx + g.Right, gy + g.Bottom));
  }
  // The brush and alignment are restored for the drawing that follows.
  c->Brush()->SetStyle(savedBrush);
  c->SetTextAlign(savedAlign);
}

}  // namespace

void TRoradIrVect::DrawObjectLabel(TVectObject& o, TVectDrawState& s) {
  if (o.Text.empty()) return;
  TIECanvas& c = *s.Canvas;
  TCanvas* tc = c.Canvas();
  int32_t x1 = s.X1, y1 = s.Y1, x2 = s.X2, y2 = s.Y2;
  // The label sits at X1,Y1, or at the other end when LabelAtEnd is set.
  if (o.LabelAtEnd) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const TVectFont& font = RecordFont(o, template_);
  SelectRecordFont(tc, font, static_cast<int32_t>(Trunc(FontHeight(font) * s.Zy)), VectFontQualityValue(o.FontQuality),
                   o.PenColor);
  // The escapement, in tenths of a degree, is turned into radians.
  const double e = FontEscapement(font) / 10.0 * kPi / 180;
  const std::string text = AnsiToUtf8(o.Text);
  const int32_t tw = tc->TextWidth(text), th = tc->TextHeight(text);
  TRect box;
  // The box extends away from the other end. For example, x1=100, x2=200 and tw=40 give Left=60,
  // Right=100.
  box.Left = x1 < x2 ? x1 - tw : x1;
  box.Top = y1 < y2 ? y1 - th : y1;
  box.Right = box.Left + tw;
  box.Bottom = box.Top + th;
  const double bw = box.Right - box.Left;
  int32_t dx;
  switch (o.TextAlign) {
    // dx and dy place rotated text inside the box; with no escapement, left gives 0 and right
    // gives bw - tw.
    case vtaLeft: dx = static_cast<int32_t>(std::abs(Trunc(std::sin(e) * th))); break;
    case vtaRight: dx = static_cast<int32_t>(Trunc(bw - std::cos(e) * tw)); break;
    default: dx = static_cast<int32_t>(Trunc(bw - std::cos(e) * tw - std::sin(e) * th)) / 2; break;
  }
  const int32_t dy = static_cast<int32_t>(Trunc(th - std::cos(e) * th + std::sin(e) * tw)) / 2;
  c.Brush()->SetColor(o.LabelBrushColor);
  c.Brush()->SetStyle(static_cast<TBrushStyle>(o.LabelBrushStyle));
  c.Pen()->SetStyle(o.LabelShape != vlsNone ? psSolid : psClear);
  c.Pen()->SetColor(o.PenColor);
  switch (o.LabelShape) {
    case vlsRoundRect: c.RoundRect(box.Left, box.Top, box.Right, box.Bottom, 10, 10); break;
    case vlsEllipse:
      // The ellipse reaches th above and below the box, so its own rectangle widens the drawn
      // area.
      c.Ellipse(box.Left, box.Top - th, box.Right, box.Bottom + th);
      WidenByRect(o, Rect(box.Left, box.Top - th, box.Right, box.Bottom + th));
      break;
    default: c.Rectangle(box.Left, box.Top, box.Right, box.Bottom); break;
  }
  c.Brush()->SetStyle(bsClear);
  c.TextRect(box, box.Left + dx, box.Top + dy, text);
  WidenByRect(o, box);
  // The label box is stored back in bitmap coordinates via BitmapX and BitmapY.
  o.LabelRect = Rect(BitmapX(*this, s, box.Left), BitmapY(*this, s, box.Top), BitmapX(*this, s, box.Right),
                     BitmapY(*this, s, box.Bottom));
}

void TRoradIrVect::DrawObjectText(TVectObject& o, TVectDrawState& s) {
  TIECanvas& c = *s.Canvas;
  TCanvas* tc = c.Canvas();
  // While the in-place editor shows this object, only a frame one pixel outside the box is drawn.
  if (editedObject_ >= 0 && editedObject_ == s.Handle) {
    // The in-place editor shows the text; only where the box is.
    c.Brush()->SetStyle(bsClear);
    c.Rectangle(s.X1 - 1, s.Y1 - 1, s.X2 + 1, s.Y2 + 1);
    WidenByRect(o, Rect(s.X1 - 1, s.Y1 - 1, s.X2 + 1, s.Y2 + 1));
    return;
  }
  const TVectFont& font = RecordFont(o, template_);
  const int32_t fontHeight = FontHeight(font);
  // A font height of 0 asks for a cell as high as the box.
  const int32_t height = fontHeight == 0 ? std::abs(s.Y2 - s.Y1) : static_cast<int32_t>(Trunc(fontHeight * s.Zy));
  SelectRecordFont(tc, font, height, VectFontQualityValue(o.FontQuality), o.PenColor);
  if (!o.CurvePoints.empty()) {
    DrawTextOnPath(o, s, tc);
    return;
  }
  const std::string text = AnsiToUtf8(o.Text);
  int32_t x1 = s.X1, y1 = s.Y1, x2 = s.X2, y2 = s.Y2, x2e = s.X2e, y2e = s.Y2e;
  // The corners are put in order while keeping X2e's offset from X2. For example, x1=50, x2=10,
  // x2e=12 become x1=10, x2=50, x2e=52.
  if (x1 > x2) {
    x2e = x1 + (x2e - x2);
    std::swap(x1, x2);
  }
  if (y1 > y2) {
    y2e = y1 + (y2e - y2);
    std::swap(y1, y2);
  }
  const double e = FontEscapement(font) / 10.0 * kPi / 180;
  const int32_t tw = tc->TextWidth(text), th = tc->TextHeight(text);
  // A visible pen insets left and right aligned text by the zoomed pen width plus one.
  const int32_t pen = o.PenStyle != psClear ? static_cast<int32_t>(Round(s.Zx * (o.PenWidth + 1.0))) : 0;
  const double bw = x2 - x1, bh = y2 - y1;
  int32_t dx;
  switch (o.TextAlign) {
    case vtaLeft: dx = static_cast<int32_t>(std::abs(Trunc(std::sin(e) * th))) + pen; break;
    case vtaRight: dx = static_cast<int32_t>(Trunc(bw - std::cos(e) * tw)) - pen; break;
    default: dx = static_cast<int32_t>(Trunc((bw - std::cos(e) * tw - std::sin(e) * th) / 2)); break;
  }
  const int32_t dy = static_cast<int32_t>(Trunc((bh - std::cos(e) * th + std::sin(e) * tw) / 2));
  const TRect box = Rect(x1, y1, x2e, y2e);
  // The frame is drawn with the pen and brush already set on the canvas, then the text is drawn
  // over it with a clear brush.
  c.Rectangle(box);
  c.Brush()->SetStyle(bsClear);
  c.TextRect(box, x1 + dx, y1 + dy, text);
  WidenByRect(o, box);
}

void TRoradIrVect::DrawObjectMemo(TVectObject& o, TVectDrawState& s) {
  // While being edited the memo is left to the editor: nothing is drawn or widened.
  if (editedObject_ >= 0 && editedObject_ == s.Handle) return;
  const TVectFont& font = RecordFont(o, template_);
  TIETextControl memo;
  // Every character needs a format index for the layout.
  if (o.CharFormatIndex.size() < o.Text.size()) o.CharFormatIndex.resize(o.Text.size(), 0);
  // The text and formats are moved into the control and taken back after layout, so o.Text is
  // empty during LayoutAndDraw.
  memo.SetText(std::move(o.Text));
  memo.SetCharFormats(std::move(o.CharFormats));
  memo.SetFormatIndexes(std::move(o.CharFormatIndex));
  memo.Zoom = s.Zx;
  memo.MarginLeft = o.MarginLeft;
  memo.MarginTop = o.MarginTop;
  memo.MarginRight = o.MarginRight;
  memo.MarginBottom = o.MarginBottom;
  memo.Font()->SetName(FontFace(font));
  memo.Font()->SetStyle(FontStyles(font));
  memo.Font()->SetColor(o.PenColor);
  memo.Font()->SetHeight(FontHeight(font));
  memo.BackBrush()->SetColor(o.BrushColor);
  memo.BackBrush()->SetStyle(static_cast<TBrushStyle>(o.MemoBackStyle));
  memo.Alignment = static_cast<TVectTextAlign>(o.TextAlign);
  memo.BoxBrush()->SetColor(o.BrushColor);
  memo.BoxBrush()->SetStyle(static_cast<TBrushStyle>(o.BrushStyle));
  memo.DrawingAlpha = s.DrawingAlpha;
  memo.SetUniformFormat(o.UniformFormat);
  memo.AutoSize = o.AutoSize;
  memo.LineSpacing = o.LineSpacing;
  memo.BorderPen()->SetColor(o.MemoBorderColor);
  memo.BorderPen()->SetStyle(static_cast<TPenStyle>(o.MemoBorderStyle));
  memo.FixedLineHeight = o.FixedLineHeight;
  // In the alpha pass the glyphs and the ground take the canvas's colours.
  TCanvas* tc = s.Canvas->Canvas();
  tc->Font()->SetColor(o.PenColor);
  tc->Brush()->SetColor(o.BrushColor);
  const int32_t left = std::min(s.X1, s.X2), top = std::min(s.Y1, s.Y2);
  // The size is in bitmap units, ends inclusive. For example, X1=10 and X2=49 give 40; memo.Zoom
  // scales it for drawing.
  const int32_t w = SaturatingAdd(std::abs(SaturatingSub(o.X2, o.X1)), 1);
  const int32_t h = SaturatingAdd(std::abs(SaturatingSub(o.Y2, o.Y1)), 1);
  memo.LayoutAndDraw(s.Canvas, left, top, w, h);
  o.Text = memo.TakeText();
  o.CharFormats = memo.TakeCharFormats();
  o.CharFormatIndex = memo.TakeFormatIndexes();
  // The drawn rectangle is widened by the size scaled with the zoom.
  WidenByRect(o, Rect(left, top, SaturatingCast<int32_t>(left + Round(w * s.Zx)),
                      SaturatingCast<int32_t>(top + Round(h * s.Zy))));
}
