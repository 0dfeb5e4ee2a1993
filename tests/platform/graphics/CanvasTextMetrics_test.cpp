// The canvas font's cell metrics and the vertical text alignment, against Qt's own font metrics.
#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>

#include <string>

#include "platform/graphics/Graphics.h"

namespace {

// First and last rows holding a pixel of `colour`, or {-1, -1}.
std::pair<int, int> InkRows(TBitmap& b, TColor colour) {
  int first = -1, last = -1;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      if (b.PixelColor(x, y) != colour) continue;
      if (first < 0) first = y;
      last = y;
    }
  }
  return {first, last};
}

TEST(CanvasTextMetrics, CellMetricsMatchQtForCharacterHeights) {
  TBitmap b(10, 10, pf24bit);
  TCanvas* c = b.Canvas();
  c->Font()->SetName("Arial");
  for (int pixels : {9, 12, 16, 27, 40}) {
    c->Font()->SetHeight(-pixels);
    QFont q("Arial");
    q.setPixelSize(pixels);
    const QFontMetrics m(q);
    const TCanvas::TTextMetric t = c->GetTextMetrics();
    EXPECT_EQ(t.Height, m.height()) << pixels;
    EXPECT_EQ(t.Ascent, m.ascent()) << pixels;
    EXPECT_EQ(t.Descent, m.descent()) << pixels;
    EXPECT_EQ(t.Height, t.Ascent + t.Descent) << pixels;
    // The character height is the cell without its internal leading.
    EXPECT_EQ(t.Height - t.InternalLeading, pixels) << pixels;
    EXPECT_EQ(t.Height, c->TextHeight("x")) << pixels;
  }
  // A positive height is the cell height.
  c->Font()->SetHeight(30);
  EXPECT_NEAR(c->GetTextMetrics().Height, 30, 1);
}

TEST(CanvasTextMetrics, BaselineAndBottomAlignmentMoveTheCell) {
  struct Case {
    unsigned align;
    const char* name;
  };
  for (const Case& k : {Case{TCanvas::TA_TOP, "top"}, Case{TCanvas::TA_BASELINE, "baseline"}, Case{TCanvas::TA_BOTTOM, "bottom"}}) {
    TBitmap b(120, 120, pf24bit);
    TCanvas* c = b.Canvas();
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetName("Arial");
    c->Font()->SetHeight(-24);
    c->Font()->SetColor(clRed);
    EXPECT_EQ(c->SetTextAlign(k.align), TCanvas::TA_TOP);
    EXPECT_EQ(c->TextAlign(), k.align);
    const TCanvas::TTextMetric t = c->GetTextMetrics();
    c->TextOut(10, 60, "HE");  // no descenders: the ink ends on the row above the baseline
    const auto [first, last] = InkRows(b, clRed);
    const int baseline = k.align == TCanvas::TA_TOP ? 60 + t.Ascent
                         : k.align == TCanvas::TA_BOTTOM ? 60 - t.Descent
                                                         : 60;
    EXPECT_EQ(last, baseline - 1) << k.name;
    EXPECT_GE(first, baseline - t.Ascent) << k.name;
    EXPECT_EQ(c->PenPos().Y, 60) << k.name;
  }
}

TEST(CanvasTextMetrics, TextRectKeepsTheAlignment) {
  TBitmap b(120, 80, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-20);
  c->Font()->SetColor(clBlue);
  c->SetTextAlign(TCanvas::TA_BASELINE);
  c->TextRect(TRect{0, 0, 120, 80}, 5, 50, "HI");
  EXPECT_EQ(InkRows(b, clBlue).second, 49);
}

}  // namespace
