// Turned and smoothed text: the cell is laid out in its own frame (x along the baseline, y down)
// round the reference point, turned by the escapement, rendered by Qt into a coverage image and
// then written into the bitmap's rows.
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"
#include "platform/graphics/Graphics_raster.h"
#include "platform/rtl/Numbers.h"

using namespace graphics_detail;

namespace {

// The frame of one text: the turn round the reference point and the cell in the text frame.
struct TextFrame {
  QFont Font;
  QString Text;
  QTransform Turn;  // text frame -> offsets from the reference point
  QRectF Cell;      // in the text frame
  double Ascent = 0;
};

TextFrame MakeFrame(TCanvas& canvas, const TFont& font, const std::string& text) {
  TextFrame f;
  f.Font = MakeQFont(font);
  const QFontMetrics fm(f.Font);
  f.Text = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  const int w = fm.horizontalAdvance(f.Text), h = fm.height();
  f.Ascent = fm.ascent();
  // CellTop gives the cell's top for a reference at y = 0 under the canvas's alignment.
  f.Cell = QRectF(canvas.CellLeftOffset(w), canvas.CellTop(0), w, h);
  // The escapement turns counter-clockwise on the screen; Qt's rotate turns clockwise.
  f.Turn.rotate(-font.Escapement() / 10.0);
  return f;
}

TRect OuterRect(const QRectF& r) {
  if (r.isEmpty()) return Rect(0, 0, 0, 0);
  return Rect(SaturatingCast<int32_t>(Trunc(std::floor(r.left()))), SaturatingCast<int32_t>(Trunc(std::floor(r.top()))),
              SaturatingCast<int32_t>(Trunc(std::ceil(r.right()))), SaturatingCast<int32_t>(Trunc(std::ceil(r.bottom()))));
}

uint8_t Blend(uint32_t d, uint32_t f, int shift, int a) {
  const int dc = static_cast<int>((d >> shift) & 0xFF), fc = static_cast<int>((f >> shift) & 0xFF);
  return static_cast<uint8_t>(dc + ((fc - dc) * a + 127) / 255);
}

}  // namespace

TRect TCanvas::GlyphBounds(const std::string& text) {
  RequireGuiApplication();
  const TextFrame f = MakeFrame(*this, font_, text);
  QPainterPath path;
  path.addText(QPointF(f.Cell.left(), f.Cell.top() + f.Ascent), f.Font, f.Text);
  return OuterRect(f.Turn.map(path).boundingRect());
}

TRect TCanvas::TextBounds(const std::string& text) {
  RequireGuiApplication();
  const TextFrame f = MakeFrame(*this, font_, text);
  return OuterRect(f.Turn.mapRect(f.Cell));
}

void TCanvas::TurnedTextOut(int x, int y, const std::string& text) {
  ClipScope clip(*this);
  RequireGuiApplication();
  const TextFrame f = MakeFrame(*this, font_, text);
  penPos_ = TPoint{SaturatingAdd(x, static_cast<int>(f.Cell.width())), y};
  TBitmap& b = *bitmap_;
  // Italic overhang reaches beyond the advance width; a margin of one cell height keeps it.
  const double margin = f.Cell.height();
  QTransform place = f.Turn * QTransform::fromTranslate(x, y);
  const QRectF reach = place.mapRect(f.Cell.adjusted(-margin, 0, margin, 0)).adjusted(-2, -2, 2, 2);
  const int64_t left = std::max<int64_t>(static_cast<int64_t>(std::floor(reach.left())), 0);
  const int64_t top = std::max<int64_t>(static_cast<int64_t>(std::floor(reach.top())), 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(std::ceil(reach.right())), b.Width());
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(std::ceil(reach.bottom())), b.Height());
  if (f.Cell.isEmpty() || left >= right || top >= bottom) {
    b.Changed();
    return;
  }
  const int gw = static_cast<int>(right - left), gh = static_cast<int>(bottom - top);
  place *= QTransform::fromTranslate(static_cast<double>(-left), static_cast<double>(-top));
  const bool smooth = font_.Antialiased();
  QImage cell, glyphs(gw, gh, QImage::Format_ARGB32_Premultiplied);
  glyphs.fill(0);
  if (brush_.Style() == bsSolid) {
    cell = QImage(gw, gh, QImage::Format_ARGB32_Premultiplied);
    cell.fill(0);
    QPainter p(&cell);
    p.setTransform(place);
    p.fillRect(f.Cell, Qt::white);
  }
  {
    QPainter p(&glyphs);
    p.setRenderHint(QPainter::Antialiasing, smooth);
    p.setRenderHint(QPainter::TextAntialiasing, smooth);
    p.setTransform(place);
    p.setFont(f.Font);
    p.setPen(Qt::white);
    p.drawText(QPointF(f.Cell.left(), f.Cell.top() + f.Ascent), f.Text);
  }
  Writer wr(b);
  const int bits = b.BitsPerPixel();
  const uint32_t bg = wr.Native(brush_.Color()), fg = wr.Native(font_.Color());
  for (int gy = 0; gy < gh; ++gy) {
    const QRgb* g = reinterpret_cast<const QRgb*>(glyphs.constScanLine(gy));
    const QRgb* c = cell.isNull() ? nullptr : reinterpret_cast<const QRgb*>(cell.constScanLine(gy));
    uint8_t* row = BitmapAccess::Row(b, static_cast<int>(top + gy));
    for (int gx = 0; gx < gw; ++gx) {
      const int64_t bx = left + gx;
      if (c != nullptr && qAlpha(c[gx]) >= 128) wr.Put(bx, top + gy, pmCopy, bg);
      const int a = qAlpha(g[gx]);
      if (a == 0) continue;
      // 24- and 32-bit stored values are the colour's bytes, so they blend channel by channel.
      if (smooth && bits >= 24 && a < 255) {
        const uint32_t d = GetNative(row, static_cast<int>(bx), bits);
        const uint32_t v = Blend(d, fg, 0, a) | (uint32_t{Blend(d, fg, 8, a)} << 8) |
                           (uint32_t{Blend(d, fg, 16, a)} << 16);
        SetNative(row, static_cast<int>(bx), bits, v);
      } else if (a >= 128) {
        wr.Put(bx, top + gy, pmCopy, fg);
      }
    }
  }
  b.Changed();
}
