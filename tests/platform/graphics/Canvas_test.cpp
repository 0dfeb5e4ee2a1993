// TCanvas: pixel coverage of the figures, raster operations in every pixel format, stretching,
// copies and text, and lines whose ends lie far beyond the picture.
#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"

namespace {

const TPixelFormat kAllFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

// The picture as text, one line per row: '.' white, '#' black, 'r' red, 'g' green, 'b' blue, '?' other.
std::string Picture(const TBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      switch (b.PixelColor(x, y)) {
        case clWhite: s += '.'; break;
        case clBlack: s += '#'; break;
        case clRed: s += 'r'; break;
        case clLime: s += 'g'; break;
        case clBlue: s += 'b'; break;
        default: s += '?'; break;
      }
    }
    s += '\n';
  }
  return s;
}

std::vector<uint8_t> Bytes(const TBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.RowLength());
  return out;
}

// Random stored values in every pixel (fourth bytes of 32-bit pixels stay 255).
void Scramble(TBitmap& b, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int i = 0; i < b.RowLength(); ++i) row[i] = static_cast<uint8_t>(rng());
    if (b.PixelFormat() == pf32bit)
      for (int x = 0; x < b.Width(); ++x) row[4 * x + 3] = 255;
  }
}

TEST(Canvas, RectangleCoversLeftToRightMinusOne) {
  TBitmap b(6, 6, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clRed);
  c->Rectangle(1, 1, 4, 4);
  EXPECT_EQ(Picture(b),
            "......\n"
            ".###..\n"
            ".#r#..\n"
            ".###..\n"
            "......\n"
            "......\n");
}

TEST(Canvas, RectangleCoverageIsTheSameInEveryFormat) {
  for (TPixelFormat f : kAllFormats) {
    SCOPED_TRACE(static_cast<int>(f));
    TBitmap b(6, 6, f);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clBlack);
    c->Rectangle(1, 1, 4, 4);
    EXPECT_EQ(Picture(b),
              "......\n"
              ".###..\n"
              ".###..\n"
              ".###..\n"
              "......\n"
              "......\n");
  }
}

TEST(Canvas, RectangleWithClearPenFillsOnePixelLess) {
  TBitmap b(6, 6, pf32bit);
  TCanvas* c = b.Canvas();
  c->Pen()->SetStyle(psClear);
  c->Brush()->SetColor(clRed);
  c->Rectangle(1, 1, 4, 4);
  EXPECT_EQ(Picture(b),
            "......\n"
            ".rr...\n"
            ".rr...\n"
            "......\n"
            "......\n"
            "......\n");
  // Corners given the other way round mean the same rectangle.
  TBitmap d(6, 6, pf32bit);
  d.Canvas()->Rectangle(4, 4, 1, 1);
  TBitmap e(6, 6, pf32bit);
  e.Canvas()->Rectangle(1, 1, 4, 4);
  EXPECT_EQ(Picture(d), Picture(e));
}

TEST(Canvas, RectangleWithClearBrushDrawsOnlyTheFrame) {
  TBitmap b(5, 5, pf24bit);
  b.Canvas()->FillRect(Rect(0, 0, 5, 5));
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clBlue);
  c->FillRect(Rect(0, 0, 5, 5));
  c->Brush()->SetStyle(bsClear);
  c->Rectangle(0, 0, 5, 5);
  EXPECT_EQ(Picture(b),
            "#####\n"
            "#bbb#\n"
            "#bbb#\n"
            "#bbb#\n"
            "#####\n");
}

TEST(Canvas, LineToLeavesOutTheEndPoint) {
  struct Case {
    TPoint from, to;
    const char* picture;
  };
  const Case cases[] = {
      {{1, 1}, {4, 1}, ".....\n.###.\n.....\n.....\n.....\n"},
      {{4, 1}, {1, 1}, ".....\n..###\n.....\n.....\n.....\n"},
      {{2, 0}, {2, 3}, "..#..\n..#..\n..#..\n.....\n.....\n"},
      {{0, 0}, {4, 4}, "#....\n.#...\n..#..\n...#.\n.....\n"},
      {{4, 0}, {0, 4}, "....#\n...#.\n..#..\n.#...\n.....\n"},
      {{0, 0}, {4, 2}, "##...\n..##.\n.....\n.....\n.....\n"},
      {{2, 2}, {2, 2}, ".....\n.....\n.....\n.....\n.....\n"},
  };
  for (const Case& k : cases) {
    TBitmap b(5, 5, pf24bit);
    TCanvas* c = b.Canvas();
    c->MoveTo(k.from.X, k.from.Y);
    c->LineTo(k.to.X, k.to.Y);
    EXPECT_EQ(Picture(b), k.picture) << k.from.X << "," << k.from.Y << " -> " << k.to.X << "," << k.to.Y;
    EXPECT_EQ(c->PenPos(), k.to);
  }
}

TEST(Canvas, PolylineJoinsWithoutItsLastPointAndKeepsThePen) {
  TBitmap b(5, 4, pf24bit);
  TCanvas* c = b.Canvas();
  c->MoveTo(3, 3);
  c->Polyline({{0, 0}, {4, 0}, {4, 3}, {0, 3}});
  EXPECT_EQ(Picture(b),
            "#####\n"
            "....#\n"
            "....#\n"
            ".####\n");
  EXPECT_EQ(c->PenPos(), Point(3, 3));
}

TEST(Canvas, PolygonFillsAndClosesItsOutline) {
  TBitmap b(6, 6, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clRed);
  c->Polygon({{1, 1}, {4, 1}, {4, 4}, {1, 4}});
  EXPECT_EQ(Picture(b),
            "......\n"
            ".####.\n"
            ".#rr#.\n"
            ".#rr#.\n"
            ".####.\n"
            "......\n");
}

TEST(Canvas, EllipseStaysInsideItsBoxAndIsSymmetric) {
  TBitmap b(12, 12, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clRed);
  c->Ellipse(1, 1, 11, 11);
  const std::string pic = Picture(b);
  // Nothing outside columns and rows 1..10; the middle rows reach both sides, corners stay white.
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const TColor col = b.PixelColor(x, y);
      if (x == 0 || y == 0 || x == 11 || y == 11) {
        EXPECT_EQ(col, clWhite) << x << "," << y;
      }
      EXPECT_EQ(col, b.PixelColor(11 - x, y)) << x << "," << y;
      EXPECT_EQ(col, b.PixelColor(x, 11 - y)) << x << "," << y;
      EXPECT_EQ(col, b.PixelColor(y, x)) << x << "," << y;
    }
  }
  EXPECT_EQ(b.PixelColor(1, 5), clBlack);
  EXPECT_EQ(b.PixelColor(10, 6), clBlack);
  EXPECT_EQ(b.PixelColor(1, 1), clWhite);
  EXPECT_EQ(b.PixelColor(5, 5), clRed);
  EXPECT_EQ(b.PixelColor(2, 5), clRed);
}

TEST(Canvas, FillRectAndFrameRectUseTheBrush) {
  TBitmap b(6, 5, pf24bit);
  TCanvas* c = b.Canvas();
  c->Pen()->SetMode(pmXor);  // FillRect copies whatever the pen mode
  c->Brush()->SetColor(clBlack);
  c->FillRect(Rect(1, 1, 3, 3));
  c->Brush()->SetColor(clRed);
  c->FrameRect(Rect(2, 2, 6, 5));
  EXPECT_EQ(Picture(b),
            "......\n"
            ".##...\n"
            ".#rrrr\n"
            "..r..r\n"
            "..rrrr\n");
  c->Brush()->SetStyle(bsClear);
  c->FillRect(Rect(0, 0, 6, 5));
  EXPECT_EQ(b.PixelColor(0, 0), clWhite);
}

TEST(Canvas, XorPenDrawnTwiceRestoresThePictureInEveryFormat) {
  for (TPixelFormat f : kAllFormats) {
    SCOPED_TRACE(static_cast<int>(f));
    TBitmap b(40, 30, f);
    Scramble(b, 7 + static_cast<unsigned>(f));
    const std::vector<uint8_t> before = Bytes(b);
    TCanvas* c = b.Canvas();
    c->Pen()->SetMode(pmXor);
    c->Pen()->SetColor(clWhite);
    auto draw = [&] {
      // The rubber band of the 2-D view: dotted white XOR pen, clear brush.
      c->Pen()->SetStyle(psDot);
      c->Pen()->SetWidth(1);
      c->Brush()->SetStyle(bsClear);
      c->Rectangle(3, 2, 35, 25);
      // Thin and wide lines, filled figures (interior XORed with the brush colour), dashed
      // lines with opaque gaps.
      c->Pen()->SetStyle(psSolid);
      c->MoveTo(-5, 29);
      c->LineTo(39, 0);
      c->Pen()->SetWidth(5);
      c->Polyline({{2, 2}, {20, 15}, {38, 3}, {38, 3}});
      c->MoveTo(10, 10);
      c->LineTo(10, 10);
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clRed);
      c->Ellipse(5, 5, 30, 28);
      c->Pen()->SetWidth(1);
      c->Pen()->SetStyle(psDash);
      c->Polygon({{0, 0}, {39, 29}, {0, 29}, {39, 0}});
    };
    draw();
    EXPECT_NE(Bytes(b), before);
    draw();
    EXPECT_EQ(Bytes(b), before);
  }
}

TEST(Canvas, XorAndNotWorkOnStoredValues) {
  TBitmap b(3, 1, pf24bit);
  TCanvas* c = b.Canvas();
  c->SetPixels(0, 0, RGB(0x12, 0x34, 0x56));
  c->SetPixels(1, 0, RGB(0x12, 0x34, 0x56));
  c->Pen()->SetMode(pmXor);
  c->Pen()->SetColor(RGB(0xFF, 0x0F, 0x00));
  c->MoveTo(0, 0);
  c->LineTo(1, 0);
  EXPECT_EQ(b.PixelColor(0, 0), RGB(0xED, 0x3B, 0x56));
  c->Pen()->SetMode(pmNot);
  c->LineTo(2, 0);
  EXPECT_EQ(b.PixelColor(1, 0), RGB(0xED, 0xCB, 0xA9));
  EXPECT_EQ(b.ScanLine(0)[0], 0x56);  // still B, G, R

  // On a 1-bit mask the operations flip index bits; the fourth byte of 32-bit pixels stays 255.
  TBitmap mask(8, 1, pf1bit);
  mask.Canvas()->Pen()->SetMode(pmNot);
  mask.Canvas()->MoveTo(0, 0);
  mask.Canvas()->LineTo(4, 0);
  EXPECT_EQ(mask.ScanLine(0)[0], 0x0F);
  TBitmap wide(2, 1, pf32bit);
  wide.Canvas()->Pen()->SetMode(pmBlack);
  wide.Canvas()->LineTo(2, 0);
  EXPECT_EQ(wide.ScanLine(0)[3], 255);
  EXPECT_EQ(wide.PixelColor(1, 0), clBlack);
}

TEST(Canvas, RasterOperationTable) {
  // pen P = 0b1100 (index 12), picture D = 0b1010 (index 10) in a 4-bit picture.
  struct Case { TPenMode mode; uint8_t result; };
  const Case cases[] = {
      {pmBlack, 0x0},       {pmWhite, 0xF},     {pmNop, 0xA},         {pmNot, 0x5},
      {pmCopy, 0xC},        {pmNotCopy, 0x3},   {pmMergePenNot, 0xD}, {pmMaskPenNot, 0x4},
      {pmMergeNotPen, 0xB}, {pmMaskNotPen, 0x2}, {pmMerge, 0xE},      {pmNotMerge, 0x1},
      {pmMask, 0x8},        {pmNotMask, 0x7},   {pmXor, 0x6},         {pmNotXor, 0x9},
  };
  for (const Case& k : cases) {
    TBitmap b(2, 1, pf4bit);
    b.ScanLine(0)[0] = 0xAA;
    TCanvas* c = b.Canvas();
    c->Pen()->SetColor(clBlue);  // entry 12
    c->Pen()->SetMode(k.mode);
    c->LineTo(1, 0);
    EXPECT_EQ(b.ScanLine(0)[0] >> 4, k.result) << static_cast<int>(k.mode);
    EXPECT_EQ(b.ScanLine(0)[0] & 0xF, 0xA);
  }
}

TEST(Canvas, DottedPenAndItsGaps) {
  TBitmap b(14, 2, pf24bit);
  TCanvas* c = b.Canvas();
  c->Pen()->SetStyle(psDot);
  c->Brush()->SetStyle(bsClear);
  c->MoveTo(0, 0);
  c->LineTo(14, 0);
  // A solid brush fills the gaps with its colour.
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clRed);
  c->MoveTo(0, 1);
  c->LineTo(14, 1);
  EXPECT_EQ(Picture(b),
            "###...###...##\n"
            "###rrr###rrr##\n");
}

TEST(Canvas, WidePenHasRoundCapsAndCoversItsWidth) {
  TBitmap b(12, 9, pf24bit);
  TCanvas* c = b.Canvas();
  c->Pen()->SetWidth(5);
  c->MoveTo(3, 4);
  c->LineTo(8, 4);
  // Pixels whose centres lie within 2.5 of the segment between the centres of (3, 4) and (8, 4).
  EXPECT_EQ(Picture(b),
            "............\n"
            "............\n"
            "..########..\n"
            ".##########.\n"
            ".##########.\n"
            ".##########.\n"
            "..########..\n"
            "............\n"
            "............\n");
}

TEST(Canvas, WidePenDotAtAPointThatNeverMoved) {
  // The brush stroke of the height painter: a wide white pen on a black 1-bit mask.
  TBitmap mask(32, 32, pf1bit);
  TCanvas* c = mask.Canvas();
  c->Brush()->SetColor(clBlack);
  c->FillRect(Rect(0, 0, 32, 32));
  c->Pen()->SetColor(clWhite);
  c->Pen()->SetWidth(8);
  c->MoveTo(10, 10);
  c->LineTo(10, 10);
  int count = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool on = mask.PixelColor(x, y) == clWhite;
      count += on;
      const int dx = 2 * x + 1 - 20, dy = 2 * y + 1 - 20;  // twice the offset from the corner (10, 10)
      if (dx * dx + dy * dy <= 7 * 7) {
        EXPECT_TRUE(on) << x << "," << y;
      }
      if (dx * dx + dy * dy >= 9 * 9) {
        EXPECT_FALSE(on) << x << "," << y;
      }
      EXPECT_EQ(on, mask.PixelColor(19 - x, y) == clWhite) << x << "," << y;
      EXPECT_EQ(on, mask.PixelColor(y, x) == clWhite) << x << "," << y;
    }
  }
  EXPECT_GT(count, 40);
  EXPECT_LT(count, 64);
  // Row bits are the mask's: pixel 10 of row 10 is bit 5 of byte 1.
  EXPECT_EQ((mask.ScanLine(10)[1] >> 5) & 1, 1);
  c->LineTo(25, 10);
  EXPECT_EQ(mask.PixelColor(24, 10), clWhite);
  EXPECT_EQ(mask.PixelColor(17, 7), clWhite);
  EXPECT_EQ(mask.PixelColor(17, 2), clBlack);
}

TEST(Canvas, StretchDrawPicksTheNearestPixel) {
  TBitmap src(2, 2, pf24bit);
  TCanvas* s = src.Canvas();
  s->SetPixels(0, 0, clRed);
  s->SetPixels(1, 0, clLime);
  s->SetPixels(0, 1, clBlue);
  s->SetPixels(1, 1, clBlack);

  TBitmap up(4, 4, pf32bit);
  up.Canvas()->StretchDraw(Rect(0, 0, 4, 4), &src);
  EXPECT_EQ(Picture(up),
            "rrgg\n"
            "rrgg\n"
            "bb##\n"
            "bb##\n");

  TBitmap odd(5, 3, pf24bit);
  odd.Canvas()->StretchDraw(Rect(1, 0, 4, 3), &src);
  EXPECT_EQ(Picture(odd),
            ".rgg.\n"
            ".b##.\n"
            ".b##.\n");

  TBitmap row(4, 1, pf24bit);
  row.Canvas()->SetPixels(0, 0, clRed);
  row.Canvas()->SetPixels(1, 0, clLime);
  row.Canvas()->SetPixels(2, 0, clBlue);
  row.Canvas()->SetPixels(3, 0, clBlack);
  TBitmap down(2, 1, pf24bit);
  down.Canvas()->StretchDraw(Rect(0, 0, 2, 1), &row);
  EXPECT_EQ(Picture(down), "g#\n");

  TBitmap mirrored(4, 2, pf24bit);
  mirrored.Canvas()->StretchDraw(Rect(4, 0, 0, 2), &src);
  EXPECT_EQ(Picture(mirrored),
            "ggrr\n"
            "##bb\n");
}

TEST(Canvas, StretchedHeightPictureAtZoomTwo) {
  // The 2-D view: a grey 24-bit picture stretched onto a 32-bit one at twice its size.
  TBitmap height(16, 16, pf24bit);
  for (int y = 0; y < 16; ++y) {
    uint8_t* row = height.ScanLine(y);
    for (int x = 0; x < 16; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<uint8_t>(x * 16 + y);
  }
  TBitmap view(32, 32, pf32bit);
  view.Canvas()->StretchDraw(Rect(0, 0, 32, 32), &height);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t g = static_cast<uint8_t>((x / 2) * 16 + y / 2);
      ASSERT_EQ(view.PixelColor(x, y), RGB(g, g, g)) << x << "," << y;
    }
  }
}

TEST(Canvas, DrawClipsAndConvertsColours) {
  TBitmap src(3, 2, pf24bit);
  src.Canvas()->Brush()->SetColor(clBlack);
  src.Canvas()->FillRect(Rect(0, 0, 3, 2));
  src.Canvas()->SetPixels(2, 1, clRed);

  TBitmap dest(4, 3, pf24bit);
  dest.Canvas()->Draw(-1, 2, &src);
  EXPECT_EQ(Picture(dest),
            "....\n"
            "....\n"
            "##..\n");
  dest.Canvas()->Draw(2, 0, &src);
  EXPECT_EQ(Picture(dest),
            "..##\n"
            "..##\n"
            "##..\n");

  // Into palette pictures each colour takes the nearest entry.
  TBitmap mono(3, 2, pf1bit);
  mono.Canvas()->Draw(0, 0, &src);
  EXPECT_EQ(Picture(mono), "###\n###\n");
  TBitmap grey(3, 2, pf8bit);
  grey.Canvas()->Draw(0, 0, &src);
  EXPECT_EQ(grey.ScanLine(1)[2], 85);
  // And back out: 8-bit grey to 32-bit.
  TBitmap back(3, 2, pf32bit);
  back.Canvas()->Draw(0, 0, &grey);
  EXPECT_EQ(back.PixelColor(2, 1), RGB(85, 85, 85));
  dest.Canvas()->Draw(0, 0, nullptr);
}

TEST(Canvas, CopyRectWithinOneCanvasReadsTheOldPixels) {
  TBitmap b(6, 1, pf24bit);
  TCanvas* c = b.Canvas();
  c->SetPixels(0, 0, clRed);
  c->SetPixels(1, 0, clLime);
  c->SetPixels(2, 0, clBlue);
  c->CopyRect(Rect(1, 0, 4, 1), c, Rect(0, 0, 3, 1));
  EXPECT_EQ(Picture(b), "rrgb..\n");

  TBitmap other(2, 2, pf32bit);
  other.Canvas()->CopyRect(Rect(0, 0, 2, 2), c, Rect(2, 0, 3, 1));
  EXPECT_EQ(Picture(other), "gg\ngg\n");
}

TEST(Canvas, PixelsReadAndWrite) {
  for (TPixelFormat f : kAllFormats) {
    TBitmap b(3, 3, f);
    TCanvas* c = b.Canvas();
    c->SetPixels(1, 2, clBlack);
    EXPECT_EQ(c->Pixels(1, 2), clBlack);
    EXPECT_EQ(c->Pixels(2, 2), clWhite);
    EXPECT_EQ(c->Pixels(3, 0), -1);
  }
  // System colours resolve through the fixed table.
  TBitmap b(1, 1, pf24bit);
  b.Canvas()->SetPixels(0, 0, clBtnFace);
  EXPECT_EQ(b.Canvas()->Pixels(0, 0), ColorToRGB(clBtnFace));
}

TEST(Canvas, FontSizeIsInPointsAtNinetySixDpi) {
  TFont f;
  EXPECT_EQ(f.Name(), "Tahoma");
  EXPECT_EQ(f.Size(), 8);
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Color(), clWindowText);
  f.SetSize(16);
  EXPECT_EQ(f.Height(), -21);
  EXPECT_EQ(f.Size(), 16);
  f.SetSize(9);
  EXPECT_EQ(f.Height(), -12);
  f.SetHeight(-40);
  EXPECT_EQ(f.Size(), 30);
  f.SetStyle({fsBold, fsUnderline});
  EXPECT_TRUE(f.Style().Contains(fsBold));
  EXPECT_FALSE(f.Style().Contains(fsItalic));
}

TEST(Canvas, TextDrawsGlyphsInTheFontColourInsideItsCell) {
  TBitmap b(120, 40, pf24bit);
  TCanvas* c = b.Canvas();
  c->Font()->SetSize(16);
  c->Font()->SetColor(clRed);
  c->Brush()->SetStyle(bsClear);
  const int w = c->TextWidth("0A");
  const int h = c->TextHeight("0A");
  EXPECT_GT(w, 10);
  EXPECT_LT(w, 60);
  EXPECT_GT(h, 18);
  EXPECT_LT(h, 32);
  EXPECT_EQ(c->TextWidth(""), 0);
  EXPECT_GT(c->TextWidth("0A0A"), w);
  c->TextOut(10, 5, "0A");
  EXPECT_EQ(c->PenPos(), Point(10 + w, 5));
  int red = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      const TColor col = b.PixelColor(x, y);
      ASSERT_TRUE(col == clRed || col == clWhite) << x << "," << y;  // no antialiasing
      if (col == clRed) {
        ++red;
        EXPECT_GE(x, 10);
        EXPECT_LT(x, 10 + w);
        EXPECT_GE(y, 5);
        EXPECT_LT(y, 5 + h);
      }
    }
  }
  EXPECT_GT(red, 40);

  // A solid brush fills the cell first.
  TBitmap d(120, 40, pf24bit);
  TCanvas* e = d.Canvas();
  e->Font()->SetSize(16);
  e->Font()->SetColor(clBlack);
  e->Brush()->SetColor(clBlue);
  e->TextOut(10, 5, "0A");
  EXPECT_EQ(d.PixelColor(10, 5), clBlue);
  EXPECT_EQ(d.PixelColor(10 + w - 1, 5 + h - 1), clBlue);
  EXPECT_EQ(d.PixelColor(10 + w, 5), clWhite);
  EXPECT_EQ(d.PixelColor(9, 5), clWhite);
}

int CountColour(const TBitmap& b, TColor colour) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += b.PixelColor(x, y) == colour;
  return n;
}

TEST(Canvas, FontStylesChangeTheGlyphs) {
  auto ink = [](TFontStyles style) {
    TBitmap b(100, 40, pf24bit);
    TCanvas* c = b.Canvas();
    c->Font()->SetSize(14);
    c->Font()->SetColor(clBlack);
    c->Font()->SetStyle(style);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(4, 4, "Hill");
    return CountColour(b, clBlack);
  };
  const int regular = ink({});
  EXPECT_GT(ink({fsBold}), regular);
  EXPECT_GT(ink({fsUnderline}), regular + 10);
  EXPECT_GT(ink({fsStrikeOut}), regular + 10);
  EXPECT_GT(ink({fsItalic}), 0);
}

TEST(Canvas, TextOnAOneBitMask) {
  TBitmap b(60, 30, pf1bit);
  TCanvas* c = b.Canvas();
  c->Font()->SetColor(clBlack);
  c->Font()->SetSize(14);
  c->Brush()->SetStyle(bsClear);
  c->TextOut(2, 2, "H");
  EXPECT_GT(CountColour(b, clBlack), 15);
}


// ---------------------------------------------------------------------------------------------
// Lines whose ends lie far beyond the picture, up to the ends of the int range: the pixels on
// the picture are those of the whole line, with the same steps of the dash pattern.

// Step i of a dash-dot-dot pen is drawn (9 on, 3 off, 3 on, 3 off, 3 on, 3 off).
bool DashDotDotOn(int64_t i) {
  const int64_t k = i % 24;
  return k < 9 || (k >= 12 && k < 15) || (k >= 18 && k < 21);
}

std::string Blank(int w, int h, char c = '.') {
  std::string s;
  for (int y = 0; y < h; ++y) s += std::string(static_cast<size_t>(w), c) + '\n';
  return s;
}

void Mark(std::string& pic, int w, int h, int64_t x, int64_t y, char c) {
  if (x >= 0 && y >= 0 && x < w && y < h) pic[static_cast<size_t>(y * (w + 1) + x)] = c;
}

// A red dash-dot-dot pen over a solid blue brush, so that pixels show their step's place in the
// pattern (pen 'r', gap 'b').
TCanvas* DashedCanvas(TBitmap& b) {
  TCanvas* c = b.Canvas();
  c->Pen()->SetColor(clRed);
  c->Pen()->SetStyle(psDashDotDot);
  c->Brush()->SetColor(clBlue);
  return c;
}

// The expected picture of that pen along `points`, by walking every step: step i of n goes i
// along the major axis and the nearest whole number of minor steps, a half step staying on the
// start point's side. The pattern runs on from one segment to the next.
std::string SteppedPolyline(int w, int h, const std::vector<TPoint>& points) {
  std::string pic = Blank(w, h);
  int64_t counter = 0;
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const int64_t x0 = points[k].X, y0 = points[k].Y, x1 = points[k + 1].X, y1 = points[k + 1].Y;
    const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    const int64_t n = std::max(dx, dy), m = std::min(dx, dy);
    const int64_t sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t off = (2 * i * m + n - 1) / (2 * n);
      Mark(pic, w, h, x0 + sx * (dx >= dy ? i : off), y0 + sy * (dx >= dy ? off : i),
           DashDotDotOn(counter + i) ? 'r' : 'b');
    }
    counter += n;
  }
  return pic;
}

// The same pixels for any endpoints, found per column (or row) of the picture instead of by
// walking: the step that reaches it and that step's minor offset, in 128 bits.
std::string ExactLine(int w, int h, TPoint p, TPoint q) {
  std::string pic = Blank(w, h);
  const int64_t dx = std::llabs(int64_t{q.X} - p.X), dy = std::llabs(int64_t{q.Y} - p.Y);
  const bool xMajor = dx >= dy;
  const int64_t n = std::max(dx, dy), m = std::min(dx, dy);
  if (n == 0) return pic;
  const int64_t a0 = xMajor ? p.X : p.Y, b0 = xMajor ? p.Y : p.X;
  const int64_t sa = (xMajor ? q.X < p.X : q.Y < p.Y) ? -1 : 1;
  const int64_t sb = (xMajor ? q.Y < p.Y : q.X < p.X) ? -1 : 1;
  for (int64_t a = 0; a < (xMajor ? w : h); ++a) {
    const int64_t i = (a - a0) * sa;
    if (i < 0 || i >= n) continue;
    const __int128 off = (__int128{2} * i * m + n - 1) / (__int128{2} * n);
    const __int128 b = b0 + off * sb;
    if (b < 0 || b >= (xMajor ? h : w)) continue;
    const char c = DashDotDotOn(i) ? 'r' : 'b';
    if (xMajor) Mark(pic, w, h, a, static_cast<int64_t>(b), c);
    else Mark(pic, w, h, static_cast<int64_t>(b), a, c);
  }
  return pic;
}

TEST(Canvas, LineBetweenTheEndsOfTheIntRange) {
  TBitmap diagonal(10, 10, pf24bit);
  diagonal.Canvas()->MoveTo(INT_MIN, INT_MIN);
  diagonal.Canvas()->LineTo(INT_MAX, INT_MAX);
  std::string expected = Blank(10, 10);
  for (int k = 0; k < 10; ++k) Mark(expected, 10, 10, k, k, '#');
  EXPECT_EQ(Picture(diagonal), expected);

  const std::pair<TPoint, TPoint> lines[] = {
      {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}},
      {{INT_MIN, -7}, {INT_MAX, 20}},
      {{INT_MAX, 20}, {INT_MIN, -7}},
      {{3, INT_MIN}, {12, INT_MAX}},
      {{21, INT_MAX}, {-4, INT_MIN}},
      {{INT_MIN, INT_MIN / 2}, {INT_MAX, INT_MAX / 2}},
      {{INT_MIN / 3, INT_MIN}, {INT_MAX / 3 + 7, INT_MAX}},
      {{INT_MAX, INT_MIN + 20}, {INT_MIN, INT_MAX}},
      {{INT_MIN, 5}, {INT_MIN + 7, INT_MAX}},
      {{5, 5}, {INT_MIN, INT_MAX}},
      {{INT_MAX, INT_MIN}, {6, 9}},
  };
  int drawn = 0;
  for (const auto& [p, q] : lines) {
    TBitmap b(24, 16, pf24bit);
    TCanvas* c = DashedCanvas(b);
    c->MoveTo(p.X, p.Y);
    c->LineTo(q.X, q.Y);
    const std::string want = ExactLine(24, 16, p, q);
    EXPECT_EQ(Picture(b), want) << p.X << "," << p.Y << " -> " << q.X << "," << q.Y;
    drawn += want != Blank(24, 16);
  }
  EXPECT_GE(drawn, 9);
}

TEST(Canvas, FarLinesMatchWalkingEveryStep) {
  std::vector<std::vector<TPoint>> paths = {
      {{-999983, -3}, {1000017, 12}},
      {{1000017, 12}, {-999983, -3}},
      {{-7, -1000000}, {31, 999999}},
      {{13, 1000003}, {9, -999997}},
      {{-1000000, -999990}, {1000000, 1000010}},
      {{1000010, -999990}, {-999990, 1000010}},
      {{-699995, -299992}, {700005, 300008}},
      {{-299995, 700008}, {300005, -699992}},
      {{10, 10}, {-999999, 777777}},
      {{3, 3}, {1000000, 555555}},
      {{-1000000, -5}, {1000000, -4}},
      {{-1000000, 999999}, {999999, -1000000}},
      {{-1000000, 3}, {1000000, 9}, {5, -1000000}, {20, 1000000}, {-999999, 14}},
  };
  // Lines of every slope through points on and around the picture, ends up to 2 * 10^5 away.
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  for (int k = 0; k < 150; ++k) {
    const int cx = pick(-3, 26), cy = pick(-3, 18), dx = pick(-999, 999), dy = pick(-999, 999);
    const int before = pick(0, 200), after = pick(0, 200);
    paths.push_back({{cx - before * dx, cy - before * dy}, {cx + after * dx, cy + after * dy}});
  }
  // Short lines entering and leaving the picture at every kind of step, exact halves included.
  for (int k = 0; k < 1500; ++k) {
    paths.push_back({{pick(-40, 63), pick(-40, 55)}, {pick(-40, 63), pick(-40, 55)}});
  }
  for (const std::vector<TPoint>& path : paths) {
    TBitmap b(24, 16, pf24bit);
    TCanvas* c = DashedCanvas(b);
    if (path.size() == 2) {
      c->MoveTo(path[0].X, path[0].Y);
      c->LineTo(path[1].X, path[1].Y);
    } else {
      c->Polyline(path);
    }
    EXPECT_EQ(Picture(b), SteppedPolyline(24, 16, path)) << path[0].X << "," << path[0].Y << " -> "
                                                          << path[1].X << "," << path[1].Y;
  }
}

}  // namespace
