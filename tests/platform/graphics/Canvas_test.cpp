// TCanvas: pixel coverage of the figures, raster operations in every pixel format, stretching,
// copies and text.
#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "PictureText.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"

namespace {

using pelutest::Picture;

// The seven formats looped over by the tests that must behave alike in every format; each
// iteration builds a fresh bitmap.
const TPixelFormat kAllFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

// Concatenates the first RowLength bytes of each scan line, top row first, so the stored bytes can
// be compared exactly before and after drawing.
std::vector<uint8_t> Bytes(const TBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.RowLength());
  return out;
}

// Random stored values in every pixel (fourth bytes of 32-bit pixels stay 255).
void Scramble(TBitmap& b, unsigned seed) {
  // Seeded so that each run fills the picture with the same values; callers pass a different seed
  // per format.
  std::mt19937 rng(seed);
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    // Each generator output is cut to its low byte.
    for (int i = 0; i < b.RowLength(); ++i) row[i] = static_cast<uint8_t>(rng());
    if (b.PixelFormat() == pf32bit)
      for (int x = 0; x < b.Width(); ++x) row[4 * x + 3] = 255;
  }
}

// The right and bottom coordinates are exclusive, so the rectangle covers columns and rows 1 to 3.
// The one-pixel pen frame takes the edge, which leaves only (2, 2) for the red brush.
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
    // Tags any failure with the numeric format, since the same expectations repeat in every
    // format.
    SCOPED_TRACE(static_cast<int>(f));
    TBitmap b(6, 6, f);
    TCanvas* c = b.Canvas();
    // With a black brush, the frame and the fill cannot be told apart, so only the coverage is
    // compared.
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
  // With no pen, the fill alone covers left to right-2 and top to bottom-2: here columns and rows
  // 1 and 2.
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
  // Uses the default pen and brush; the reversed corners must normalise to the same coverage.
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
  // With a clear brush the blue interior survives, and only the frame on columns and rows 0 to 4
  // is drawn.
  c->Brush()->SetStyle(bsClear);
  c->Rectangle(0, 0, 5, 5);
  EXPECT_EQ(Picture(b),
            "#####\n"
            "#bbb#\n"
            "#bbb#\n"
            "#bbb#\n"
            "#####\n");
}

// Each line includes its start point and leaves out its end point. For (4,1) to (1,1), columns 4,
// 3 and 2 are drawn. For (0,0) to (4,2), columns 0 and 1 land on row 0 and columns 2 and 3 on row
// 1. A zero-length line draws nothing.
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
    // The pen moves to the end point even when nothing was drawn.
    EXPECT_EQ(c->PenPos(), k.to);
  }
}

// The polyline starts from its own first point, not from PenPos (3,3). Its last segment from (4,3)
// to (0,3) leaves out (0,3), and the pen position is left where it was.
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

// Unlike Polyline, the closing edge from (1,4) back to (1,1) is drawn, so every corner is covered.
// The red fill is left with columns and rows 2 and 3.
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

// The box covers pixels 1 to 10, so the ring at 0 and 11 must stay white. The checks also require
// symmetry across both axes (x to 11-x, y to 11-y) and across the diagonal.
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
  // (1,5) and (10,6) are the outline at the left and right edges of the box; (2,5) is the first
  // pixel of the fill.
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
  // The frame is one pixel wide in the brush colour, on columns 2 to 5 and rows 2 to 4, and it
  // overwrites the black pixel at (2,2).
  c->FrameRect(Rect(2, 2, 6, 5));
  EXPECT_EQ(Picture(b),
            "......\n"
            ".##...\n"
            ".#rrrr\n"
            "..r..r\n"
            "..rrrr\n");
  // A clear brush makes FillRect draw nothing.
  c->Brush()->SetStyle(bsClear);
  c->FillRect(Rect(0, 0, 6, 5));
  EXPECT_EQ(b.PixelColor(0, 0), clWhite);
}

// Drawing twice restores every byte only if everything drawn under pmXor combines by XOR. That
// covers the pen, the brush interiors and the brush-filled dash gaps, and it must be the same set
// of pixels each time. The case includes a repeated last point, a zero-length wide dot and a line
// starting outside the picture.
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
    // Ensures the first pass changed something, so that the restore on the second pass is not
    // trivially true.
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
  // Only pixel 0 is drawn, because the end point is left out: 0x12^0xFF = 0xED, 0x34^0x0F = 0x3B,
  // and 0x56^0x00 = 0x56.
  c->LineTo(1, 0);
  EXPECT_EQ(b.PixelColor(0, 0), RGB(0xED, 0x3B, 0x56));
  c->Pen()->SetMode(pmNot);
  // The line runs from PenPos (1,0), so only pixel 1 is inverted: 0xFF-0x12 = 0xED, 0xFF-0x34 =
  // 0xCB, 0xFF-0x56 = 0xA9.
  c->LineTo(2, 0);
  EXPECT_EQ(b.PixelColor(1, 0), RGB(0xED, 0xCB, 0xA9));
  EXPECT_EQ(b.ScanLine(0)[0], 0x56);  // still B, G, R

  // On a 1-bit mask the operations flip index bits; the fourth byte of 32-bit pixels stays 255.
  TBitmap mask(8, 1, pf1bit);
  mask.Canvas()->Pen()->SetMode(pmNot);
  mask.Canvas()->MoveTo(0, 0);
  mask.Canvas()->LineTo(4, 0);
  // Pixel 0 is the most significant bit. Inverting pixels 0 to 3 clears the top four bits of a
  // byte that started at 0xFF, which leaves 0x0F.
  EXPECT_EQ(mask.ScanLine(0)[0], 0x0F);
  TBitmap wide(2, 1, pf32bit);
  wide.Canvas()->Pen()->SetMode(pmBlack);
  // The line runs from the initial pen position (0,0) and covers pixels 0 and 1.
  wide.Canvas()->LineTo(2, 0);
  EXPECT_EQ(wide.ScanLine(0)[3], 255);
  EXPECT_EQ(wide.PixelColor(1, 0), clBlack);
}

// Each expected nibble is the mode applied bitwise to P and D. For example, pmMergePenNot gives
// P|~D = 1100|0101 = 1101 (0xD), and pmMaskNotPen gives ~P&D = 0011&1010 = 0010 (0x2).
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
    // Stores D in both pixels of the byte: pixel 0 is the high nibble and pixel 1 the low one.
    b.ScanLine(0)[0] = 0xAA;
    TCanvas* c = b.Canvas();
    c->Pen()->SetColor(clBlue);  // entry 12
    c->Pen()->SetMode(k.mode);
    c->LineTo(1, 0);
    EXPECT_EQ(b.ScanLine(0)[0] >> 4, k.result) << static_cast<int>(k.mode);
    // Pixel 1 is the end point of the line, so it must keep 0xA whatever the mode.
    EXPECT_EQ(b.ScanLine(0)[0] & 0xF, 0xA);
  }
}

TEST(Canvas, DottedPenAndItsGaps) {
  TBitmap b(14, 2, pf24bit);
  TCanvas* c = b.Canvas();
  c->Pen()->SetStyle(psDot);
  c->Brush()->SetStyle(bsClear);
  c->MoveTo(0, 0);
  // Dots are three pixels on and three off, starting on at the start point. A line from 0 to 14
  // covers columns 0 to 13, so it ends on two lit pixels.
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

// Worked case: the row 2 centre is 2 below the segment, so the reach along the row is 1.5. Centres
// from 2.0 to 10.0 give columns 2 to 9. On row 4 the reach is 2.5, which gives columns 1 to 10,
// and the end point (8,4) is now covered.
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

// The pen has width 8, so its radius is 4, or 8 in doubled units. Pixels within 3.5 must be on and
// those at 4.5 or more must be off; the band between is left to rounding.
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
      // Pixel centres x+0.5 and 19-x+0.5 lie at equal distances on either side of 10, so the dot
      // must be mirror-symmetric there.
      EXPECT_EQ(on, mask.PixelColor(19 - x, y) == clWhite) << x << "," << y;
      EXPECT_EQ(on, mask.PixelColor(y, x) == clWhite) << x << "," << y;
    }
  }
  // The area of a circle of radius 4 is about 50 pixels, so the count must fall between these
  // bounds.
  EXPECT_GT(count, 40);
  EXPECT_LT(count, 64);
  // Row bits are the mask's: pixel 10 of row 10 is bit 5 of byte 1.
  EXPECT_EQ((mask.ScanLine(10)[1] >> 5) & 1, 1);
  // The line starts from (10,10), because the zero-length stroke still moved the pen there. (17,7)
  // lies 3 from the segment's centre line, inside the radius of 4, while (17,2) lies 8 away.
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
  // Each source pixel becomes a 2 x 2 block.
  up.Canvas()->StretchDraw(Rect(0, 0, 4, 4), &src);
  EXPECT_EQ(Picture(up),
            "rrgg\n"
            "rrgg\n"
            "bb##\n"
            "bb##\n");

  TBitmap odd(5, 3, pf24bit);
  // The expected results match sampling at destination pixel centres. The three columns have
  // centres at 0.33, 1.0 and 1.67 in the source, which pick columns 0, 1 and 1; rows map the same
  // way.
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
  // Centres at 1 and 3 in the source pick lime and black.
  down.Canvas()->StretchDraw(Rect(0, 0, 2, 1), &row);
  EXPECT_EQ(Picture(down), "g#\n");

  TBitmap mirrored(4, 2, pf24bit);
  // A left edge greater than the right flips the picture horizontally.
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
    // Each pixel holds x*16+y, at most 255, in all three channels, so every source pixel is
    // distinguishable.
    for (int x = 0; x < 16; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<uint8_t>(x * 16 + y);
  }
  TBitmap view(32, 32, pf32bit);
  view.Canvas()->StretchDraw(Rect(0, 0, 32, 32), &height);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t g = static_cast<uint8_t>((x / 2) * 16 + y / 2);
      // Stops at the first mismatch rather than reporting up to 1024 of them.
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
  // The picture is placed at (-1,2): source column 0 is clipped, and only source row 0 fits on the
  // last row. The red pixel (2,1) falls outside both times.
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
  // The red pixel lands on black as well, so the mask is all black.
  EXPECT_EQ(Picture(mono), "###\n###\n");
  TBitmap grey(3, 2, pf8bit);
  grey.Canvas()->Draw(0, 0, &src);
  // Holds one byte per pixel: the red pixel at (2,1) stores 85.
  EXPECT_EQ(grey.ScanLine(1)[2], 85);
  // And back out: 8-bit grey to 32-bit.
  TBitmap back(3, 2, pf32bit);
  back.Canvas()->Draw(0, 0, &grey);
  // That stored entry reads back as the grey RGB(85, 85, 85).
  EXPECT_EQ(back.PixelColor(2, 1), RGB(85, 85, 85));
  // The test only needs a null source to return without throwing.
  dest.Canvas()->Draw(0, 0, nullptr);
}

TEST(Canvas, CopyRectWithinOneCanvasReadsTheOldPixels) {
  TBitmap b(6, 1, pf24bit);
  TCanvas* c = b.Canvas();
  c->SetPixels(0, 0, clRed);
  c->SetPixels(1, 0, clLime);
  c->SetPixels(2, 0, clBlue);
  // The source and destination overlap. "rrgb" shows the copy reads the old pixels first, whereas
  // a forward pixel-by-pixel copy would have produced "rrrr".
  c->CopyRect(Rect(1, 0, 4, 1), c, Rect(0, 0, 3, 1));
  EXPECT_EQ(Picture(b), "rrgb..\n");

  TBitmap other(2, 2, pf32bit);
  // A single lime pixel is stretched to 2 x 2 across canvases of different formats.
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
    // Column 3 lies outside a width of 3, so the read returns -1 rather than a colour.
    EXPECT_EQ(c->Pixels(3, 0), -1);
  }
  // System colours resolve through the fixed table.
  TBitmap b(1, 1, pf24bit);
  b.Canvas()->SetPixels(0, 0, clBtnFace);
  // The stored pixel holds the resolved RGB, not the system colour value.
  EXPECT_EQ(b.Canvas()->Pixels(0, 0), ColorToRGB(clBtnFace));
}

TEST(Canvas, FontSizeIsInPointsAtNinetySixDpi) {
  TFont f;
  EXPECT_EQ(f.Name(), "Tahoma");
  EXPECT_EQ(f.Size(), 8);
  // Height is minus the size times 96/72, rounded. Size 8 gives 10.67, so -11; size 16 gives
  // 21.33, so -21; size 9 gives 12. Conversely, Height -40 gives 40*72/96 = 30.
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
  // A clear brush leaves the background white, so only glyph pixels change.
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
  // TextOut advances the pen by the text width and keeps y.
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
  // With a solid brush, the cell from (10,5) to (10+w-1, 5+h-1) is filled exactly, and nothing
  // outside it.
  EXPECT_EQ(d.PixelColor(10, 5), clBlue);
  EXPECT_EQ(d.PixelColor(10 + w - 1, 5 + h - 1), clBlue);
  EXPECT_EQ(d.PixelColor(10 + w, 5), clWhite);
  EXPECT_EQ(d.PixelColor(9, 5), clWhite);
}

// Counts only pixels exactly equal to the colour.
int CountColour(const TBitmap& b, TColor colour) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += b.PixelColor(x, y) == colour;
  return n;
}

TEST(Canvas, FontStylesChangeTheGlyphs) {
  // Counts the black pixels of the same text drawn in each style.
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
  // An underline or strike-out line must add more than 10 pixels; italic is only required to draw
  // something.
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
  // Black text must show up as cleared index bits on the mask.
  EXPECT_GT(CountColour(b, clBlack), 15);
}

}  // namespace
