// TCanvas: rounded rectangles, arcs, clipped text, and painting straight into a bitmap's rows.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <array>
#include <cmath>
#include <string>

#include "PictureText.h"
#include "platform/graphics/Graphics.h"

namespace {

using pelutest::Picture;

void Clear(TBitmap& b) {
  b.Canvas()->Brush()->SetStyle(bsSolid);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(Rect(0, 0, b.Width(), b.Height()));
}

// A painter over RowImage writes the bitmap's own pixels; other formats get no image.
TEST(CanvasRowImage, PainterDrawsIntoTheRows) {
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    TBitmap b(20, 10, f);
    Clear(b);
    int changes = 0;
    b.OnChange = [&](TObject*) { ++changes; };
    QImage image = b.RowImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.constBits(), b.ScanLine(0));
    {
      QPainter p(&image);
      p.fillRect(QRect(2, 3, 4, 5), QColor(255, 0, 0));
    }
    b.PixelsChanged();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b.PixelColor(2, 3), clRed);
    EXPECT_EQ(b.PixelColor(5, 7), clRed);
    EXPECT_EQ(b.PixelColor(6, 7), clWhite);
    EXPECT_EQ(b.PixelColor(5, 8), clWhite);
    if (f == pf32bit) EXPECT_EQ(b.ScanLine(3)[2 * 4 + 3], 255);
  }
  TBitmap indexed(8, 8, pf8bit);
  EXPECT_TRUE(indexed.RowImage().isNull());
  TBitmap empty;
  EXPECT_TRUE(empty.RowImage().isNull());
}

TEST(CanvasRoundRect, CornersRoundedInsideTheRectanglesPixels) {
  TBitmap a(40, 30, pf24bit), b(40, 30, pf24bit);
  Clear(a);
  Clear(b);
  for (TBitmap* p : {&a, &b}) {
    p->Canvas()->Pen()->SetColor(clBlack);
    p->Canvas()->Brush()->SetColor(clRed);
  }
  // No rounding: the pixels of Rectangle.
  a.Canvas()->RoundRect(5, 5, 35, 25, 0, 0);
  b.Canvas()->Rectangle(5, 5, 35, 25);
  EXPECT_EQ(Picture(a), Picture(b));

  Clear(a);
  a.Canvas()->Brush()->SetColor(clRed);
  a.Canvas()->RoundRect(5, 5, 35, 25, 12, 10);
  // Corners stay white, edge middles are pen, the inside is brush, nothing outside 5..34 x 5..24.
  EXPECT_EQ(a.PixelColor(5, 5), clWhite);
  EXPECT_EQ(a.PixelColor(34, 24), clWhite);
  EXPECT_EQ(a.PixelColor(20, 5), clBlack);
  EXPECT_EQ(a.PixelColor(20, 24), clBlack);
  EXPECT_EQ(a.PixelColor(5, 15), clBlack);
  EXPECT_EQ(a.PixelColor(34, 15), clBlack);
  EXPECT_EQ(a.PixelColor(20, 15), clRed);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (x < 5 || x > 34 || y < 5 || y > 24) EXPECT_EQ(a.PixelColor(x, y), clWhite) << x << "," << y;
    }
  }
  // Each corner leaves its outermost pixel white and keeps the brush one step in along the diagonal
  // of its quarter ellipse.
  for (auto [x, y, dx, dy] : {std::array{5, 5, 1, 1}, {34, 5, -1, 1}, {5, 24, 1, -1}, {34, 24, -1, -1}}) {
    EXPECT_EQ(a.PixelColor(x, y), clWhite) << x << "," << y;
    EXPECT_EQ(a.PixelColor(x + 4 * dx, y + 4 * dy), clRed) << x << "," << y;
  }
}

TEST(CanvasArc, RunsCounterClockwiseBetweenTheRays) {
  TBitmap b(50, 50, pf24bit);
  Clear(b);
  b.Canvas()->Pen()->SetColor(clBlack);
  // Circle in 5..44: centre 24.5. From the ray to the right to the ray upwards: the top-right quarter.
  b.Canvas()->Arc(5, 5, 45, 45, 45, 25, 25, 0);
  int painted = 0;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) {
      if (b.PixelColor(x, y) != clBlack) continue;
      ++painted;
      EXPECT_GE(x, 24) << x << "," << y;
      EXPECT_LE(y, 25) << x << "," << y;
      EXPECT_NEAR(std::hypot(x - 24.5, y - 24.5), 19.5, 1.0) << x << "," << y;
    }
  }
  // A quarter of a circle of radius 19.5 is some 30 pixels long.
  EXPECT_GT(painted, 25);
  // Equal rays: the whole outline, the pixels of Ellipse's with a clear brush.
  TBitmap e(50, 50, pf24bit);
  Clear(b);
  Clear(e);
  b.Canvas()->Arc(5, 5, 45, 45, 45, 25, 45, 25);
  e.Canvas()->Brush()->SetStyle(bsClear);
  e.Canvas()->Ellipse(5, 5, 45, 45);
  int ring = 0, arc = 0;
  for (int y = 1; y < 49; ++y) {
    for (int x = 1; x < 49; ++x) {
      if (b.PixelColor(x, y) == clBlack) {
        ++arc;
        EXPECT_NEAR(std::hypot(x - 24.5, y - 24.5), 19.5, 1.0) << x << "," << y;
      }
      if (e.PixelColor(x, y) != clBlack) continue;
      ++ring;
      // Both follow the same centre line; where they pick another of two equally near pixels
      // the arc's lies next to the outline's.
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) near = near || b.PixelColor(x + dx, y + dy) == clBlack;
      EXPECT_TRUE(near) << x << "," << y;
    }
  }
  EXPECT_NEAR(arc, ring, ring / 5);
}

TEST(CanvasTextRect, ClipsToTheRectangle) {
  TBitmap full(120, 40, pf24bit), clipped(120, 40, pf24bit);
  Clear(full);
  Clear(clipped);
  for (TBitmap* p : {&full, &clipped}) {
    p->Canvas()->Font()->SetName("DejaVu Sans");
    p->Canvas()->Font()->SetHeight(-20);
    p->Canvas()->Font()->SetColor(clBlack);
    p->Canvas()->Brush()->SetStyle(bsClear);
  }
  full.Canvas()->TextOut(5, 5, "WWWWWW");
  const TRect r = Rect(20, 10, 60, 22);
  clipped.Canvas()->TextRect(r, 5, 5, "WWWWWW");
  int inside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      const bool in = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
      if (in) {
        EXPECT_EQ(clipped.PixelColor(x, y), full.PixelColor(x, y)) << x << "," << y;
        inside += full.PixelColor(x, y) == clBlack;
      } else {
        EXPECT_EQ(clipped.PixelColor(x, y), clWhite) << x << "," << y;
      }
    }
  }
  EXPECT_GT(inside, 10);
  // A solid brush fills the whole rectangle first.
  Clear(clipped);
  clipped.Canvas()->Brush()->SetStyle(bsSolid);
  clipped.Canvas()->Brush()->SetColor(clLime);
  clipped.Canvas()->TextRect(r, 5, 5, "");
  EXPECT_EQ(clipped.PixelColor(20, 10), clLime);
  EXPECT_EQ(clipped.PixelColor(59, 21), clLime);
  EXPECT_EQ(clipped.PixelColor(60, 21), clWhite);
  EXPECT_EQ(clipped.PixelColor(19, 10), clWhite);
}

}  // namespace
