// Text on the canvas: glyphs come from Qt's font engine without antialiasing and are written
// into the bitmap in the font colour, so every pixel format gets the same pixels.
#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"
#include "platform/graphics/Graphics_raster.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

using namespace graphics_detail;

namespace graphics_detail {

void RequireGuiApplication() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    throw EInvalidGraphicOperation("Text needs a running QGuiApplication");
  }
}

// Glyphs are drawn without antialiasing, so that text pixels are either font colour or untouched,
// unless the font's quality asks for smoothing.
QFont MakeQFont(const TFont& f) {
  QFont q(QString::fromStdString(f.Name()));
  int pixels = f.Height() < 0 ? SaturatingSub(0, f.Height()) : f.Height();
  if (pixels == 0) pixels = 11;
  if (f.Height() > 0) {
    // A positive height is the cell height (ascent + descent): scale the character height to it.
    q.setPixelSize(pixels);
    const int cell = QFontMetrics(q).height();
    if (cell > 0) pixels = std::max(1, SaturatingCast<int>((int64_t{pixels} * pixels + cell / 2) / cell));
  }
  q.setPixelSize(pixels);
  q.setBold(f.Style().Contains(fsBold));
  q.setItalic(f.Style().Contains(fsItalic));
  q.setUnderline(f.Style().Contains(fsUnderline));
  q.setStrikeOut(f.Style().Contains(fsStrikeOut));
  q.setStyleStrategy(f.Antialiased() ? QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias)
                                     : QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
  return q;
}

}  // namespace graphics_detail

int TCanvas::TextWidth(const std::string& text) {
  RequireGuiApplication();
  return QFontMetrics(MakeQFont(font_)).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

int TCanvas::TextHeight(const std::string&) {
  RequireGuiApplication();
  return QFontMetrics(MakeQFont(font_)).height();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (font_.Escapement() % 3600 != 0 || font_.Antialiased()) {
    TurnedTextOut(x, y, text);
    return;
  }
  ClipScope clip(*this);
  RequireGuiApplication();
  const QFont qf = MakeQFont(font_);
  const QFontMetrics fm(qf);
  const QString s = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  const int w = fm.horizontalAdvance(s);
  const int h = fm.height();
  penPos_ = TPoint{SaturatingAdd(x, w), y};
  y = CellTop(y);
  x = SaturatingAdd(x, CellLeftOffset(w));
  TBitmap& b = *bitmap_;
  Writer wr(b);
  // Only the part of the cell on the picture is filled and rendered.
  const int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>(int64_t{y} + h, b.Height());
  if (brush_.Style() == bsSolid) {
    const uint32_t bg = wr.Native(brush_.Color());
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(int64_t{x} + w, b.Width());
    for (int64_t yy = top; yy < bottom; ++yy) {
      for (int64_t xx = left; xx < right; ++xx) wr.Put(xx, yy, pmCopy, bg);
    }
  }
  // Italic overhang reaches beyond the advance width; a margin of one cell height keeps it.
  const int64_t margin = h;
  const int64_t left = std::max<int64_t>(int64_t{x} - margin, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + w + margin, b.Width());
  if (!s.isEmpty() && w > 0 && h > 0 && left < right && top < bottom) {
    QImage glyphs(static_cast<int>(right - left), static_cast<int>(bottom - top), QImage::Format_ARGB32_Premultiplied);
    glyphs.fill(0);
    {
      QPainter p(&glyphs);
      p.setRenderHint(QPainter::TextAntialiasing, false);
      p.setFont(qf);
      p.setPen(Qt::white);
      p.drawText(QPointF(static_cast<double>(x - left), static_cast<double>(y - top) + fm.ascent()), s);
    }
    const uint32_t fg = wr.Native(font_.Color());
    for (int gy = 0; gy < glyphs.height(); ++gy) {
      const QRgb* row = reinterpret_cast<const QRgb*>(glyphs.constScanLine(gy));
      for (int gx = 0; gx < glyphs.width(); ++gx) {
        if (qAlpha(row[gx]) >= 128) wr.Put(left + gx, top + gy, pmCopy, fg);
      }
    }
  }
  b.Changed();
}
