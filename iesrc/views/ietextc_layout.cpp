// The memo's layout, drawing, painting and mouse.
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ietextc.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/TextCodecs.h"

namespace {

// Same bit layout as the Style field: bold 1, italic 2, underline 4, strike-out 8.
TFontStyles StylesOf(uint8_t bits) {
  TFontStyles s;
  if (bits & 1) s.Include(fsBold);
  if (bits & 2) s.Include(fsItalic);
  if (bits & 4) s.Include(fsUnderline);
  if (bits & 8) s.Include(fsStrikeOut);
  return s;
}

// The cell of a font as the canvas draws it: height with internal leading and descent.
TCanvas::TTextMetric MetricsOf(TCanvas* c, const TFont& f) {
  // The canvas font is saved and restored, so a caller's font survives the measurement.
  const TFont saved = *c->Font();
  *c->Font() = f;
  const TCanvas::TTextMetric m = c->GetTextMetrics();
  *c->Font() = saved;
  return m;
}

std::string Glyph(char c) {
  const uint8_t code = static_cast<uint8_t>(c);
  // Bytes below 31 and 127 are measured and drawn as a space, so a line break gets a space's
  // width.
  return AnsiToUtf8(std::string(1, code < 31 || code == 127 ? ' ' : c));
}

// A glyph kept at unzoomed coordinates when zoom is not 1; it is drawn after layout with a scaled
// font height.
struct PendingGlyph {
  int32_t X, Baseline;
  char C;
  TFont Font;
  TBrush Brush;
};

}  // namespace

// Lays the text out in unzoomed units and draws it in a single pass: first the border box, then
// each wrapped line, which is aligned, given its top, and drawn when it fits; then the caret
// position; then the deferred zoomed glyphs. Character positions are stored relative to the text
// area, whose origin is textX0_, textY0_ inside the box.
void TIETextControl::LayoutAndDraw(TIECanvas* canvas, int32_t left, int32_t top, int32_t W0, int32_t H0) {
  if (W0 <= 1 || H0 <= 1) return;
  TCanvas* c = canvas->Canvas();
  const double zoom = Zoom;
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetStyle(borderPen_.Style());
  canvas->Pen()->SetColor(DrawingAlpha ? font_.Color() : borderPen_.Color());
  canvas->Pen()->SetMode(pmCopy);
  canvas->Brush()->SetColor(boxBrush_.Color());
  canvas->Brush()->SetStyle(boxBrush_.Style());
  // Only the box is scaled here; W0 and H0 themselves stay unzoomed.
  canvas->Rectangle(left, top, left + static_cast<int32_t>(Round(W0 * zoom)), top + static_cast<int32_t>(Round(H0 * zoom)));
  canvas->Pen()->SetStyle(psSolid);

  // Margins are percentages of the box, and 2 is taken off for the border. For example, W0 200
  // with MarginLeft 10 and MarginRight 5 gives 200 - 20 - 10 - 2 = 168, and textX0_ = 21.
  const int32_t W = static_cast<int32_t>(Trunc(W0 - W0 * MarginRight / 100 - W0 * MarginLeft / 100)) - 2;
  const int32_t H = static_cast<int32_t>(Trunc(H0 - H0 * MarginBottom / 100 - H0 * MarginTop / 100)) - 2;
  textX0_ = static_cast<int32_t>(Trunc(W0 * MarginLeft / 100)) + 1;
  textY0_ = static_cast<int32_t>(Trunc(H0 * MarginTop / 100)) + 1;
  if (W <= 0 || H <= 0) return;
  const int32_t n = TextLength();
  // from = n only resizes the arrays, so earlier measurements are kept; characters reset by edits
  // already hold h 0 and are measured again.
  ResetLayout(n);  // sizes the arrays
  TFont savedFont = *c->Font();
  TBrush savedBrush = *c->Brush();
  // Baseline alignment makes the y passed to TextOut the text's baseline.
  const unsigned savedAlign = c->SetTextAlign(TCanvas::TA_BASELINE);

  // Uses the control's font and back brush in uniform mode or for an invalid index. With
  // DrawingAlpha, the colours are replaced by the canvas's saved font and brush colours.
  auto formatFont = [&](int32_t i, TFont& font, TBrush& brush) {
    if (uniform_ || i < 0 || i >= n || indexes_[i] < 0 || indexes_[i] >= static_cast<int32_t>(formats_.size())) {
      font = font_;
      brush = backBrush_;
    } else {
      const TVectCharFormat& f = formats_[indexes_[i]];
      font.SetName(f.FontName());
      font.SetHeight(f.Height);
      font.SetStyle(StylesOf(f.Style));
      font.SetColor(f.Color);
      brush.SetColor(f.BackColor);
      brush.SetStyle(static_cast<TBrushStyle>(f.BrushStyle));
    }
    if (DrawingAlpha) {
      font.SetColor(savedFont.Color());
      brush.SetColor(savedBrush.Color());
    }
  };
  auto measure = [&](int32_t i) {
    // A non-zero h_ means the character is already measured; only characters that the line loop
    // reaches get measured.
    if (h_[i] != 0) return;
    TFont font;
    TBrush brush;
    formatFont(i, font, brush);
    *c->Font() = font;
    w_[i] = static_cast<uint16_t>(std::clamp(c->TextWidth(Glyph(text_[i])), 0, 65535));
    // FixedLineHeight replaces the font height, and leading and descent become 0, so the baseline
    // sits at the bottom of the line.
    if (FixedLineHeight > 0) {
      h_[i] = static_cast<uint16_t>(std::min(FixedLineHeight, 65535));
      leading_[i] = descent_[i] = 0;
    } else {
      const TCanvas::TTextMetric m = c->GetTextMetrics();
      h_[i] = static_cast<uint16_t>(std::clamp(m.Height, 1, 65535));
      leading_[i] = static_cast<uint8_t>(std::clamp(m.InternalLeading, 0, 255));
      descent_[i] = static_cast<uint8_t>(std::clamp(m.Descent, 0, 255));
    }
  };

  std::vector<PendingGlyph> glyphs;
  // At zoom 1 the glyph is drawn at once; otherwise it is queued for the zoomed pass at the end.
  auto drawGlyph = [&](int32_t x, int32_t baseline, char ch, const TFont& font, const TBrush& brush) {
    if (zoom != 1.0) {
      glyphs.push_back({x, baseline, ch, font, brush});
      return;
    }
    *c->Font() = font;
    *c->Brush() = brush;
    const std::string g = Glyph(ch);
    c->TextOut(left + x, top + baseline, g);
  };

  int32_t lineTop = 0;
  int32_t i = 0;
  while (i < n) {
    int32_t x = 0, j = i, lastSpace = -1;
    while (j < n) {
      measure(j);
      // A line break ends its line and belongs to it; it gets an x position, but its width is not
      // added.
      if (text_[j] == '\n') {
        x_[j] = x;
        ++j;
        break;
      }
      // Every line takes at least one character, however narrow the box.
      if (j > i && x + w_[j] + 2 >= W) {
        if (lastSpace >= i) j = lastSpace + 1;
        break;
      }
      if (text_[j] == ' ') lastSpace = j;
      x_[j] = x;
      x += w_[j];
      ++j;
    }
    const int32_t end = j;  // exclusive
    int32_t lineH = 0, lineDescent = 0;
    for (int32_t k = i; k < end; ++k) {
      lineH = std::max<int32_t>(lineH, h_[k]);
      lineDescent = std::max<int32_t>(lineDescent, descent_[k]);
    }
    const int32_t last = end - 1;
    const TVectTextAlign align =
        uniform_ ? Alignment : static_cast<TVectTextAlign>(formats_.empty() ? 0 : formats_[indexes_[last]].Align);
    // The last line of a paragraph is never justified.
    const bool paragraphEnd = text_[last] == '\n' || end == n;
    if (align == vtaRight || align == vtaCentre) {
      // Right alignment puts the line's right edge at W - 1, and centre alignment uses half the
      // free space. With W 168 and a line ending at 100, the shift is 67 for right and 34 for
      // centre.
      int32_t shift = W - (x_[last] + w_[last]) - 1;
      if (align == vtaCentre) shift = (W - (x_[last] + w_[last])) / 2;
      for (int32_t k = i; k < end; ++k) x_[k] += shift;
    } else if (align == vtaJustify && !paragraphEnd) {
      // Trailing spaces and the break are left out of the width being stretched.
      int32_t visible = last;
      while (visible > i && (text_[visible] == ' ' || text_[visible] == '\n')) --visible;
      const int32_t xEnd = x_[visible] + w_[visible];
      // Scales every x by W / (xEnd + 1) while widths stay the same, so gaps open between
      // characters. With xEnd 99 and W 168, x 50 becomes 84.
      for (int32_t k = i; k < end; ++k) x_[k] = static_cast<int32_t>(Trunc(static_cast<double>(x_[k]) * W / (xEnd + 1)));
    }
    for (int32_t k = i; k < end; ++k) top_[k] = lineTop;
    // Only lines that fit inside H are drawn; the baseline is the line's bottom minus its largest
    // descent.
    if (lineTop + lineH <= H) {
      const int32_t baseline = textY0_ + lineTop + lineH - lineDescent;
      for (int32_t k = i; k < end; ++k) {
        TFont font;
        TBrush brush;
        formatFont(k, font, brush);
        // Selected characters are drawn with the text and background colours swapped, on a solid
        // brush.
        if (k >= selStart_ && k < selEnd_) {
          const TColor fg = font.Color();
          font.SetColor(brush.Color());
          brush.SetColor(fg);
          brush.SetStyle(bsSolid);
        }
        drawGlyph(textX0_ + x_[k], baseline, text_[k], font, brush);
        // A gap opened by justification is filled with spaces.
        if (k + 1 < end && brush.Style() == bsSolid) {
          // The gap is filled with spaces, each step the width of one space in this character's
          // font.
          for (int32_t gx = x_[k] + w_[k]; gx < x_[k + 1];) {
            *c->Font() = font;
            const int32_t sw = std::max(1, c->TextWidth(" "));
            drawGlyph(textX0_ + gx, baseline, ' ', font, brush);
            gx += sw;
          }
        }
      }
    } else if (AutoSize) {
      // With AutoSize, the first line that does not fit grows the widget to hold it, converted to
      // zoomed pixels, and layout stops. Without AutoSize, the loop goes on giving hidden lines
      // their tops without drawing them.
      const int32_t needed = static_cast<int32_t>(Trunc((textY0_ + lineTop + lineH + 1 + H0 * MarginBottom / 100) * zoom));
      if (needed > height()) resize(width(), needed);
      break;
    }
    lineTop += lineH + LineSpacing;
    i = end;
  }

  // The caret: at its character, after the last one, or at the origin of an empty text.
  int32_t cx = 0, cy = 0, ch = 0;
  // The fallback case covers empty text, a caret after a trailing line break, and a caret whose
  // character was not laid out. The caret then goes to x 0 on the line below the last character,
  // with a height from the control's font.
  if (n == 0 || (caret_ >= n && text_[n - 1] == '\n' && top_[n - 1] >= 0) || top_[std::min(caret_, n - 1)] < 0) {
    cx = 0;
    cy = n == 0 ? 0 : (top_[n - 1] >= 0 ? top_[n - 1] + h_[n - 1] + LineSpacing : 0);
    ch = MetricsOf(c, font_).Height;
  } else if (caret_ >= n) {
    // A caret past the end of a line without a break sits at the right edge of the last character.
    cx = x_[n - 1] + w_[n - 1];
    cy = top_[n - 1];
    ch = h_[n - 1];
  } else {
    cx = x_[caret_];
    cy = top_[caret_];
    ch = h_[caret_];
  }
  layoutCaretX_ = cx;
  layoutCaretY_ = cy;
  // Converted to zoomed client coordinates that include the box origin and the text-area offset.
  caretX_ = left + static_cast<int32_t>(Trunc((textX0_ + cx) * zoom));
  caretY_ = top + static_cast<int32_t>(Trunc((textY0_ + cy) * zoom));
  caretH_ = static_cast<int32_t>(Trunc(ch * zoom));

  for (const PendingGlyph& g : glyphs) {
    TFont font = g.Font;
    // The queued glyph's font height is scaled by zoom, just like its position.
    font.SetHeight(static_cast<int>(Trunc(font.Height() * zoom)));
    *c->Font() = font;
    *c->Brush() = g.Brush;
    c->TextOut(left + static_cast<int32_t>(Trunc(g.X * zoom)),
               top + static_cast<int32_t>(Trunc(g.Baseline * zoom)), Glyph(g.C));
  }
  *c->Font() = savedFont;
  *c->Brush() = savedBrush;
  c->SetTextAlign(savedAlign);
  // AutoSize also grows the widget so the whole caret stays inside it.
  if (AutoSize && caretY_ + caretH_ > static_cast<int32_t>(Trunc(H0 * zoom))) resize(width(), caretY_ + caretH_);
}

void TIETextControl::EnsureLayout() {
  // Any character not laid out, or empty text, triggers a full Paint, which lays the text out
  // again while drawing into the off-screen bitmap.
  if (std::any_of(top_.begin(), top_.end(), [](int32_t t) { return t < 0; }) || text_.empty()) Paint();
}

// The view's pixels under the control (any pixel format of the back buffer), then the box brush
// over them.
void TIETextControl::PrepareBackground() {
  // The bitmap always matches the widget and is at least 1x1; with a clear box brush nothing more
  // is drawn here.
  offscreen_.SetSize(std::max(1, width()), std::max(1, height()));
  if (boxBrush_.Style() == bsClear) return;
  if (ViewBackBuffer && ViewBackBuffer->PixelFormat() != ieNull) {
    const int32_t bw = ViewBackBuffer->Width(), bh = ViewBackBuffer->Height();
    for (int32_t y = 0; y < offscreen_.Height(); ++y) {
      // The control's position in its parent maps its pixels onto the back buffer, and pixels
      // outside the back buffer are skipped.
      const int32_t sy = y + this->y();
      if (sy < 0 || sy >= bh) continue;
      const auto* src = static_cast<const uint8_t*>(ViewBackBuffer->GetScanLine(sy));
      uint8_t* dst = offscreen_.ScanLine(y);
      for (int32_t x = 0; x < offscreen_.Width(); ++x) {
        const int32_t sx = x + this->x();
        if (sx < 0 || sx >= bw) continue;
        const TIEColorTriple rgb = ViewBackBuffer->RowPixelAsRGB(src, sx);
        // Written in b, g, r order to match the 24-bit bitmap.
        dst[3 * x] = rgb.b;
        dst[3 * x + 1] = rgb.g;
        dst[3 * x + 2] = rgb.r;
      }
    }
  }
  TCanvas* c = offscreen_.Canvas();
  c->Brush()->SetColor(boxBrush_.Color());
  c->Brush()->SetStyle(boxBrush_.Style());
  // The box brush then fills the whole bitmap over the copied pixels.
  c->FillRect(TRect{0, 0, offscreen_.Width(), offscreen_.Height()});
}

void TIETextControl::Paint() {
  PrepareBackground();
  TIECanvas canvas(offscreen_.Canvas(), true, false);
  // The box size is passed in unzoomed units, and LayoutAndDraw scales it back: a width of 300 at
  // zoom 1.5 gives 200.
  LayoutAndDraw(&canvas, 0, 0, static_cast<int32_t>(Trunc(width() / Zoom)), static_cast<int32_t>(Trunc(height() / Zoom)));
}

void TIETextControl::paintEvent(QPaintEvent*) {
  // Every paint event lays out and redraws the bitmap in full before copying it; the caret is a
  // 1-pixel black bar.
  Paint();
  QPainter p(this);
  const QImage image = offscreen_.RowImage();
  if (!image.isNull()) p.drawImage(0, 0, image);
  if (hasFocus() && caretShown_) p.fillRect(caretX_, caretY_, 1, std::max(1, caretH_), Qt::black);
}

void TIETextControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Update();
}

void TIETextControl::PlaceCaret() {
  // The caret shows at once and the blink restarts, so it is visible right after focus arrives.
  caretShown_ = true;
  if (hasFocus()) blink_.start();
  update();
}

void TIETextControl::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  PlaceCaret();
}

void TIETextControl::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  blink_.stop();
  caretShown_ = false;
  update();
}

// The character the point is on (the caret goes before it): on the point's line, the last one
// whose x - 1 is not right of the point; past the end of the text's last line, the end.
int32_t TIETextControl::CaretFromPoint(int32_t x, int32_t y) {
  // The search below reads top_ and x_, so the layout must be current.
  EnsureLayout();
  const int32_t n = TextLength();
  // The point becomes unzoomed coordinates relative to the text area.
  const int32_t px = static_cast<int32_t>(Trunc(x / Zoom)) - textX0_;
  const int32_t py = static_cast<int32_t>(Trunc(y / Zoom)) - textY0_;
  int32_t line = -1;
  for (int32_t k = 0; k < n; ++k) {
    // Picks the greatest line top not below the point. A point above every line keeps the first
    // laid-out character's line.
    if (top_[k] >= 0 && (line < 0 || (top_[k] <= py && top_[k] > line))) line = top_[k];
  }
  int32_t first = -1, last = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (top_[k] != line) continue;
    if (first < 0) first = k;
    last = k;
  }
  // With nothing laid out, the caret goes to 0.
  int32_t i = 0;
  if (first >= 0) {
    i = last;
    // A point at or past the right edge of the text's last character, when that character is not a
    // break, gives the end of the text.
    if (last == n - 1 && text_[last] != '\n' && px >= x_[last] + w_[last] - 1) i = n;
    while (i > first && i < n && px < x_[i] - 1) --i;
  }
  caret_ = std::clamp(i, 0, n);
  CurrentFromCaret();
  return caret_;
}

void TIETextControl::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint p = event->position().toPoint();
  if (event->modifiers() & Qt::ShiftModifier) {
    // Shift+click selects from the last unshifted press point to this point; the second call also
    // moves the caret to the click.
    const int32_t from = CaretFromPoint(pressPoint_.x(), pressPoint_.y());
    const int32_t to = CaretFromPoint(p.x(), p.y());
    if (from != to) SetSelection(from, to);
  } else {
    // Kept as the anchor for later drags and Shift+clicks.
    pressPoint_ = p;
    selStart_ = selEnd_ = 0;
    CaretFromPoint(p.x(), p.y());
  }
  Update();
  if (OnCursorMoved) OnCursorMoved(nullptr);
}

void TIETextControl::mouseMoveEvent(QMouseEvent* event) {
  // Only drags with the left button extend the selection.
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint p = event->position().toPoint();
  const int32_t from = CaretFromPoint(pressPoint_.x(), pressPoint_.y());
  const int32_t to = CaretFromPoint(p.x(), p.y());
  SetSelection(from, to);
  Update();
  if (OnCursorMoved) OnCursorMoved(nullptr);
}

void TIETextControl::mouseDoubleClickEvent(QMouseEvent*) {
  const int32_t n = TextLength();
  if (n == 0) return;
  auto sep = [](char ch) { return static_cast<uint8_t>(ch) <= 32; };
  // Selects the run of non-separator bytes around the caret set by the preceding press; when the
  // caret sits between separators the range is empty, so the selection is cleared.
  int32_t from = caret_, to = caret_;
  while (from > 0 && !sep(text_[from - 1])) --from;
  while (to < n && !sep(text_[to])) ++to;
  SetSelection(from, to);
  Update();
}
