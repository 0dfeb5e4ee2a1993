// Cell metrics of the canvas font and the vertical text alignment, for layouts that put glyphs of
// several fonts on one baseline.
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>

#include <algorithm>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"
#include "platform/rtl/Numbers.h"

using namespace graphics_detail;

TCanvas::TTextMetric TCanvas::GetTextMetrics() {
  RequireGuiApplication();
  const QFont q = MakeQFont(font_);
  const QFontMetrics m(q);
  const int em = q.pixelSize() > 0 ? q.pixelSize() : m.height();
  return TTextMetric{m.height(), m.ascent(), m.descent(), std::max(0, m.height() - em)};
}

unsigned TCanvas::SetTextAlign(unsigned flags) {
  const unsigned old = textAlign_;
  textAlign_ = flags;
  return old;
}

int TCanvas::CellTop(int y) {
  switch (textAlign_ & TA_BASELINE) {
    case TA_BASELINE: return SaturatingSub(y, GetTextMetrics().Ascent);
    case TA_BOTTOM: return SaturatingSub(y, GetTextMetrics().Height);
    default: return y;
  }
}

int TCanvas::CellLeftOffset(int width) const {
  switch (textAlign_ & TA_CENTER) {
    case TA_CENTER: return -(width / 2);
    case TA_RIGHT: return -width;
    default: return 0;
  }
}
