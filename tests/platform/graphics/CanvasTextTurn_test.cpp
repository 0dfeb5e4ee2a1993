// Turned text (font escapement), smoothed glyphs, the centred and baseline reference point and
// the bounds of glyphs, checked against the geometry of the text cell.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/graphics/Graphics.h"

namespace {

constexpr TColor kWhite = 0xFFFFFF;

// Box of the pixels that are not white, Right and Bottom exclusive; empty when none.
TRect Ink(TBitmap& b) {
  TRect r{b.Width(), b.Height(), 0, 0};
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      if (b.PixelColor(x, y) == kWhite) continue;
      r.Left = std::min(r.Left, x);
      r.Top = std::min(r.Top, y);
      r.Right = std::max(r.Right, x + 1);
      r.Bottom = std::max(r.Bottom, y + 1);
    }
  }
  return r;
}

TCanvas* Prepared(TBitmap& b, int escapement) {
  TCanvas* c = b.Canvas();
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-20);
  c->Font()->SetColor(0);
  c->Font()->SetEscapement(escapement);
  return c;
}

TEST(CanvasTextTurn, EscapementTurnsTheCellCounterClockwiseRoundTheReference) {
  const std::string text = "WWWWWW";
  TBitmap plain(300, 300, pf24bit);
  TCanvas* pc = Prepared(plain, 0);
  const int w = pc->TextWidth(text), h = pc->TextHeight(text);
  pc->TextOut(150, 150, text);
  const TRect flat = Ink(plain);
  ASSERT_GT(flat.Width(), w * 3 / 4);

  struct Case {
    int escapement;
    TRect cell;  // the turned cell for the reference (150, 150)
  };
  for (const Case& k : {Case{900, Rect(150, 150 - w, 150 + h, 150)}, Case{1800, Rect(150 - w, 150 - h, 150, 150)},
                        Case{2700, Rect(150 - h, 150, 150, 150 + w)}, Case{-900, Rect(150 - h, 150, 150, 150 + w)}}) {
    TBitmap b(300, 300, pf24bit);
    TCanvas* c = Prepared(b, k.escapement);
    EXPECT_EQ(c->TextWidth(text), w) << "extents stay those of the unturned text";
    c->TextOut(150, 150, text);
    const TRect ink = Ink(b);
    // The ink lies in the turned cell, one pixel of rounding allowed, and spans it lengthwise.
    EXPECT_GE(ink.Left, k.cell.Left - 1) << k.escapement;
    EXPECT_GE(ink.Top, k.cell.Top - 1) << k.escapement;
    EXPECT_LE(ink.Right, k.cell.Right + 1) << k.escapement;
    EXPECT_LE(ink.Bottom, k.cell.Bottom + 1) << k.escapement;
    const bool upright = k.escapement % 1800 != 0;
    EXPECT_NEAR(upright ? ink.Height() : ink.Width(), flat.Width(), 2) << k.escapement;
    EXPECT_NEAR(upright ? ink.Width() : ink.Height(), flat.Height(), 2) << k.escapement;
    // The glyph bounds, placed at the reference, hold the ink.
    const TRect g = c->GlyphBounds(text);
    EXPECT_LE(150 + g.Left, ink.Left) << k.escapement;
    EXPECT_LE(150 + g.Top, ink.Top) << k.escapement;
    EXPECT_GE(150 + g.Right, ink.Right) << k.escapement;
    EXPECT_GE(150 + g.Bottom, ink.Bottom) << k.escapement;
    EXPECT_LE(g.Width() - ink.Width(), 3) << k.escapement;
    const TRect t = c->TextBounds(text);
    EXPECT_EQ(Rect(150 + t.Left, 150 + t.Top, 150 + t.Right, 150 + t.Bottom), k.cell) << k.escapement;
  }
}

TEST(CanvasTextTurn, TurnedCellIsFilledWithASolidBrush) {
  TBitmap b(200, 200, pf24bit);
  TCanvas* c = Prepared(b, 900);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clRed);
  const std::string text = "ab";
  const int w = c->TextWidth(text), h = c->TextHeight(text);
  c->TextOut(100, 100, text);
  // The turned cell (one pixel in from its edges) is covered by brush or ink; where the unturned
  // cell would lie nothing changed.
  int covered = 0, red = 0, total = 0, moved = 0;
  for (int y = 100 - w + 1; y < 99; ++y) {
    for (int x = 101; x < 100 + h - 1; ++x, ++total) {
      covered += b.PixelColor(x, y) != kWhite;
      red += b.PixelColor(x, y) == clRed;
    }
  }
  for (int y = 101; y < 100 + h - 1; ++y) {
    for (int x = 101; x < 100 + w - 1; ++x) moved += b.PixelColor(x, y) != kWhite;
  }
  EXPECT_EQ(covered, total);
  EXPECT_GT(red, total / 2);
  EXPECT_EQ(moved, 0);
}

TEST(CanvasTextTurn, BaselineCentreAlignmentPutsTheReferenceUnderTheMiddle) {
  TBitmap b(300, 120, pf24bit);
  TCanvas* c = Prepared(b, 0);
  EXPECT_EQ(c->SetTextAlign(TCanvas::TA_BASELINE | TCanvas::TA_CENTER), TCanvas::TA_TOP);
  EXPECT_EQ(c->TextAlign(), 30u);
  c->TextOut(150, 80, "HHHHH");
  const TRect ink = Ink(b);
  // H stands on the baseline: its last row is the one above y; the word is centred on x.
  EXPECT_EQ(ink.Bottom, 80);
  EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 150.0, 2.0);
  const TRect g = c->GlyphBounds("HHHHH");
  EXPECT_NEAR(g.Bottom, 0, 1);
  EXPECT_NEAR(g.Left + g.Right, 0, 3);
  // Right alignment ends the cell at x.
  TBitmap r(300, 120, pf24bit);
  TCanvas* rc = Prepared(r, 0);
  rc->SetTextAlign(TCanvas::TA_RIGHT);
  rc->TextOut(150, 10, "HHHHH");
  EXPECT_LE(Ink(r).Right, 150);
  EXPECT_GE(Ink(r).Right, 147);
}

TEST(CanvasTextTurn, QualityFourToSixSmoothsGlyphsOthersStayTwoColoured) {
  for (uint8_t quality : {0, 3, 4, 5, 6}) {
    TBitmap b(200, 60, pf24bit);
    TCanvas* c = Prepared(b, 0);
    c->Font()->SetQuality(quality);
    c->TextOut(5, 5, "Wave of glyphs");
    std::set<TColor> colours;
    for (int y = 0; y < b.Height(); ++y) {
      for (int x = 0; x < b.Width(); ++x) colours.insert(b.PixelColor(x, y));
    }
    if (quality >= 4) EXPECT_GT(colours.size(), 4u) << int{quality};
    else EXPECT_EQ(colours, (std::set<TColor>{0, kWhite})) << int{quality};
  }
  // A palette picture takes whole pixels only.
  TBitmap g(200, 60, pf8bit);
  TCanvas* c = Prepared(g, 0);
  c->Font()->SetQuality(4);
  c->Font()->SetEscapement(150);
  c->TextOut(5, 40, "Wave of glyphs");
  std::set<TColor> colours;
  for (int y = 0; y < g.Height(); ++y) {
    for (int x = 0; x < g.Width(); ++x) colours.insert(g.PixelColor(x, y));
  }
  EXPECT_EQ(colours, (std::set<TColor>{0, kWhite}));
}

TEST(CanvasTextTurn, TurnedTextRectStaysInsideItsRectangle) {
  TBitmap b(200, 200, pf24bit);
  TCanvas* c = Prepared(b, 450);
  c->TextRect(Rect(50, 50, 120, 90), 50, 110, "clipped turned text");
  const TRect ink = Ink(b);
  EXPECT_GT(ink.Width(), 0);
  EXPECT_GE(ink.Left, 50);
  EXPECT_GE(ink.Top, 50);
  EXPECT_LE(ink.Right, 120);
  EXPECT_LE(ink.Bottom, 90);
}

}  // namespace
