// TIECanvas through GDI+ (the painter over the bitmap's rows) and plainly, read back as pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "iesrc/core/hyieutils_geometry.h"
#include "iesrc/core/iegdiplus.h"

namespace {

// GDI+ loaded for one test, and released after it.
class GdiPlus : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiPlusEnabled = true;
    LoadGdiPlus();
  }
  void TearDown() override {
    UnloadGdiPlus();
    GdiPlusEnabled = true;
  }
};

void Fill(TBitmap& b, TColor c) {
  TCanvas* canvas = b.Canvas();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(c);
  canvas->FillRect(Rect(0, 0, b.Width(), b.Height()));
}

// The bounding box of the pixels that are not `ground`; empty when there are none.
TRect Painted(const TBitmap& b, TColor ground) {
  TRect r{b.Width(), b.Height(), 0, 0};
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      if (b.PixelColor(x, y) == ground) continue;
      r.Left = std::min(r.Left, x);
      r.Top = std::min(r.Top, y);
      r.Right = std::max(r.Right, x + 1);
      r.Bottom = std::max(r.Bottom, y + 1);
    }
  }
  return r.Right > r.Left ? r : TRect{};
}

std::set<TColor> Colors(const TBitmap& b) {
  std::set<TColor> s;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) s.insert(b.PixelColor(x, y));
  return s;
}

TEST(GdiPlusUnit, LoadsAreCounted) {
  ASSERT_EQ(GdiPlusLoadCount(), 0);
  LoadGdiPlus();
  LoadGdiPlus();
  UnloadGdiPlus();
  EXPECT_TRUE(GdiPlusLoaded());
  EXPECT_TRUE(GdiPlusActive());
  UnloadGdiPlus();
  EXPECT_FALSE(GdiPlusLoaded());
  EXPECT_EQ(GdiPlusLoadCount(), 0);
  // An unbalanced release does not push the count below zero: the next load loads.
  UnloadGdiPlus();
  LoadGdiPlus();
  EXPECT_TRUE(GdiPlusLoaded());
  UnloadGdiPlus();
  EXPECT_FALSE(GdiPlusLoaded());
}

TEST(GdiPlusUnit, SwitchedOffEverythingIsPlain) {
  GdiPlusEnabled = false;
  LoadGdiPlus();
  EXPECT_FALSE(GdiPlusLoaded());
  EXPECT_FALSE(GdiPlusActive());
  TBitmap b(30, 30, pf24bit);
  Fill(b, clWhite);
  {
    TIECanvas c(b.Canvas());
    EXPECT_FALSE(c.UsesGdiPlus());
    EXPECT_EQ(c.Pen()->GdiPen(), nullptr);
    c.Brush()->SetColor(clRed);
    c.FillRect(Rect(10, 10, 20, 20));
  }
  EXPECT_EQ(Painted(b, clWhite), Rect(10, 10, 20, 20));
  UnloadGdiPlus();
  GdiPlusEnabled = true;
}

// FillRect and Rectangle, with and without GDI+: the extent of what they paint.
TEST_F(GdiPlus, FillRectAndRectangleExtents) {
  struct Case {
    const char* name;
    bool gdi;
    bool rectangle;
    TRect expected;
  } cases[] = {
      {"FillRect GDI+", true, false, Rect(10, 10, 19, 19)},
      {"FillRect plain", false, false, Rect(10, 10, 20, 20)},
      {"Rectangle GDI+", true, true, Rect(10, 10, 20, 20)},
      {"Rectangle plain", false, true, Rect(10, 10, 20, 20)},
  };
  for (const Case& k : cases) {
    for (TPixelFormat f : {pf24bit, pf32bit}) {
      TBitmap b(40, 40, f);
      Fill(b, clWhite);
      {
        TIECanvas c(b.Canvas(), k.gdi, false);
        ASSERT_EQ(c.UsesGdiPlus(), k.gdi) << k.name;
        c.Brush()->SetColor(clRed);
        c.Pen()->SetColor(clBlack);
        if (k.rectangle) c.Rectangle(20, 20, 10, 10);  // corners in either order
        else c.FillRect(Rect(10, 10, 20, 20));
      }
      EXPECT_EQ(Painted(b, clWhite), k.expected) << k.name;
      if (k.rectangle) {
        EXPECT_EQ(b.PixelColor(10, 10), clBlack) << k.name;
        EXPECT_EQ(b.PixelColor(15, 15), clRed) << k.name;
      } else {
        EXPECT_EQ(b.PixelColor(10, 10), clRed) << k.name;
      }
    }
  }
  // The GDI+ rectangle fills (x, y, w - 1, h - 1) and frames the same rectangle, whose right and
  // bottom lines fall on the columns and rows after it.
  TBitmap b(40, 40, pf24bit);
  Fill(b, clWhite);
  {
    TIECanvas c(b.Canvas(), true, false);
    c.Brush()->SetColor(clRed);
    c.Pen()->SetColor(clBlack);
    c.Rectangle(10, 10, 20, 20);
  }
  for (int i = 10; i < 20; ++i) {
    EXPECT_EQ(b.PixelColor(i, 19), clBlack) << i;
    EXPECT_EQ(b.PixelColor(19, i), clBlack) << i;
  }
  EXPECT_EQ(b.PixelColor(18, 18), clRed);
}

TEST_F(GdiPlus, ClearPenDrawsNothingAndStaysSolid) {
  TBitmap b(30, 30, pf24bit);
  Fill(b, clWhite);
  TIECanvas c(b.Canvas());
  ASSERT_TRUE(c.UsesGdiPlus());
  c.Pen()->SetStyle(psDash);
  EXPECT_EQ(c.Pen()->GdiDashStyle(), 1);
  c.Pen()->SetStyle(psClear);
  EXPECT_EQ(c.Pen()->GdiDashStyle(), 0);
  EXPECT_EQ(c.Pen()->GdiPen()->style(), Qt::SolidLine);
  EXPECT_EQ(c.Pen()->GdiPen()->color().alpha(), 0);
  EXPECT_EQ(c.Pen()->ARGB() >> 24, 0u);
  EXPECT_EQ(b.Canvas()->Pen()->Style(), psClear);
  c.Pen()->SetWidth(3.7f);
  EXPECT_EQ(b.Canvas()->Pen()->Width(), 3);
  c.Brush()->SetStyle(bsClear);
  c.Rectangle(5, 5, 25, 25);
  c.Ellipse(5, 5, 25, 25);
  c.MoveTo(0, 0);
  c.LineTo(29, 29);
  EXPECT_EQ(Colors(b), std::set<TColor>{clWhite});
  // psInsideFrame is a solid dash too.
  c.Pen()->SetStyle(psInsideFrame);
  EXPECT_EQ(c.Pen()->GdiDashStyle(), 0);
  EXPECT_EQ(c.Pen()->GdiPen()->color().alpha(), 255);
}

TEST_F(GdiPlus, TransparentBrushBlendsOnlyThroughGdiPlus) {
  for (bool gdi : {true, false}) {
    TBitmap b(20, 20, pf32bit);
    Fill(b, clWhite);
    {
      TIECanvas c(b.Canvas(), gdi);
      c.Brush()->SetColor(clBlue);
      c.Brush()->SetTransparency(128);
      c.FillRect(Rect(2, 2, 18, 18));
    }
    const TColor px = b.PixelColor(8, 8);
    if (gdi) {
      // 128 of 255 blue over white: red and green 255 * 127 / 255.
      EXPECT_NEAR(GetRValue(px), 127, 1);
      EXPECT_NEAR(GetGValue(px), 127, 1);
      EXPECT_EQ(GetBValue(px), 255);
    } else {
      EXPECT_EQ(px, clBlue);
    }
  }
}

TEST_F(GdiPlus, SmoothingGivesIntermediateColours) {
  for (int mode : {5, 2}) {
    TBitmap b(40, 40, pf24bit);
    Fill(b, clWhite);
    {
      TIECanvas c(b.Canvas(), true, mode == 5);
      EXPECT_EQ(c.SmoothingMode(), mode);
      c.Pen()->SetColor(clBlack);
      c.DrawLine(3, 5, 36, 30);
    }
    const std::set<TColor> colors = Colors(b);
    if (mode == 5) EXPECT_GT(colors.size(), 4u);
    else EXPECT_EQ(colors, (std::set<TColor>{clWhite, clBlack}));
  }
}

TEST_F(GdiPlus, HatchBackColour) {
  for (uint8_t backAlpha : {0, 255}) {
    TBitmap b(32, 32, pf24bit);
    Fill(b, clLime);
    {
      TIECanvas c(b.Canvas(), true, false);
      c.Brush()->SetStyle(bsCross);
      c.Brush()->SetColor(clBlack);
      c.Brush()->SetBackColor(clRed);
      c.Brush()->SetBackTransparency(backAlpha);
      c.FillRect(Rect(0, 0, 33, 33));
    }
    const std::set<TColor> colors = Colors(b);
    if (backAlpha == 0) EXPECT_EQ(colors, (std::set<TColor>{clLime, clBlack}));
    else EXPECT_EQ(colors, (std::set<TColor>{clRed, clBlack}));
  }
}

TEST(GdiPlusEllipse, CornerAdjustment) {
  struct Row {
    TRect in;
    float width;
    TRect out;
  } rows[] = {
      {{10, 10, 30, 40}, 1, {10, 10, 30, 40}},   // width 1: unchanged
      {{10, 10, 30, 40}, 4, {10, 10, 30, 40}},   // room enough
      {{30, 10, 10, 40}, 4, {32, 10, 10, 40}},   // x1 > x2 grows by e
      {{10, 10, 12, 40}, 4, {8, 10, 12, 40}},    // too narrow: x2 := x1 + e, then x1 shrinks by e
      {{12, 10, 11, 40}, 6, {15, 10, 12, 40}},   // x1 > x2 by one: x1 + e, x2 := x1 - e
      {{10, 10, 10, 10}, 0, {10, 10, 11, 11}},   // coinciding corners are set e + 1 apart
      {{10, 20, 30, 21}, 3, {10, 18, 30, 22}},   // e = Round(1.5) = 2 on y
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IEEllipseCorners(r.in.Left, r.in.Top, r.in.Right, r.in.Bottom, r.width), r.out)
        << r.in.Left << " " << r.in.Top << " " << r.in.Right << " " << r.in.Bottom << " w " << r.width;
  }
}

TEST_F(GdiPlus, EllipseStaysInItsRectangle) {
  TBitmap b(60, 60, pf24bit);
  Fill(b, clWhite);
  {
    TIECanvas c(b.Canvas());
    c.Pen()->SetColor(clBlack);
    c.Pen()->SetWidth(4);
    c.Brush()->SetColor(clRed);
    c.Ellipse(10, 10, 50, 40);
  }
  // A wide pen straddles the outline (x, y, w - 1, h - 1): two pixels each way, plus the edge
  // pixels antialiasing touches.
  const TRect p = Painted(b, clWhite);
  EXPECT_NEAR(p.Left, 8, 1);
  EXPECT_NEAR(p.Top, 8, 1);
  EXPECT_NEAR(p.Right, 51, 1);
  EXPECT_NEAR(p.Bottom, 41, 1);
  EXPECT_EQ(b.PixelColor(29, 24), clRed);
  EXPECT_EQ(b.PixelColor(11, 11), clWhite);
}

TEST_F(GdiPlus, PaletteBitmapsDrawPlainly) {
  TBitmap b(30, 30, pf8bit);
  Fill(b, clWhite);
  {
    TIECanvas c(b.Canvas());
    EXPECT_FALSE(c.UsesGdiPlus());
    // The pen and brush still carry GDI+ objects.
    EXPECT_NE(c.Pen()->GdiPen(), nullptr);
    EXPECT_NE(c.Brush()->GdiBrush(), nullptr);
    c.Brush()->SetColor(clBlack);
    c.FillRect(Rect(10, 10, 20, 20));
  }
  EXPECT_EQ(Painted(b, clWhite), Rect(10, 10, 20, 20));
}

TEST(GdiPlusPlain, InvertingTwiceRestores) {
  TBitmap b(40, 40, pf24bit);
  Fill(b, clWhite);
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(Rect(5, 5, 25, 25));
  const std::vector<uint8_t> before = b.SaveToBytes();
  TIECanvas c(b.Canvas(), false);
  c.Pen()->SetMode(pmNot);
  c.Brush()->SetStyle(bsClear);
  for (int pass = 0; pass < 2; ++pass) {
    c.Rectangle(2, 2, 30, 30);
    c.MoveTo(0, 39);
    c.LineTo(39, 0);
    c.RoundRect(3, 3, 35, 20, 8, 8);
    if (pass == 0) EXPECT_NE(b.SaveToBytes(), before);
  }
  EXPECT_EQ(b.SaveToBytes(), before);
}

TEST_F(GdiPlus, RoundRectArcAndPolygon) {
  TBitmap b(80, 80, pf24bit);
  Fill(b, clWhite);
  {
    TIECanvas c(b.Canvas(), true, false);
    c.Pen()->SetColor(clBlack);
    c.Brush()->SetColor(clRed);
    c.RoundRect(10, 10, 70, 50, 20, 20);
  }
  EXPECT_EQ(b.PixelColor(10, 10), clWhite);  // rounded corner
  EXPECT_EQ(b.PixelColor(40, 10), clBlack);  // top edge
  EXPECT_EQ(b.PixelColor(40, 30), clRed);
  EXPECT_EQ(b.PixelColor(71, 30), clWhite);

  // Arc: centre (40, 40), start at the point to the right (direction 0, start 0), sweep to the
  // point above.
  Fill(b, clWhite);
  {
    TIECanvas c(b.Canvas(), true, false);
    c.Pen()->SetColor(clBlack);
    c.Arc(20, 20, 60, 60, 60, 40, 40, 20);
  }
  const double sweep = ThreePointAngle(60, 40, 40, 40, 40, 20) * 57.29577951308232;
  int painted = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 80; ++x) {
      if (b.PixelColor(x, y) == clWhite) continue;
      ++painted;
      EXPECT_NEAR(std::hypot(x + 0.5 - 40.5, y + 0.5 - 40.5), 20.5, 1.5) << x << "," << y;
      // GDI+ sweeps clockwise on the screen: 90 degrees from the right is the quarter below.
      EXPECT_GE(x, 39) << x << "," << y;
      EXPECT_GE(y, 39) << x << "," << y;
    }
  }
  EXPECT_NEAR(sweep, 90, 1e-9);
  EXPECT_NEAR(painted, 2 * 3.14159 * 20.5 * sweep / 360, 10);

  // Polygon: outline and alternate fill.
  Fill(b, clWhite);
  {
    TIECanvas c(b.Canvas(), true, false);
    c.Pen()->SetColor(clBlack);
    c.Brush()->SetColor(clRed);
    c.Polygon({{10, 10}, {70, 10}, {70, 70}, {10, 70}});
    c.Polyline({{0, 75}, {79, 75}});
  }
  EXPECT_EQ(b.PixelColor(40, 40), clRed);
  EXPECT_EQ(b.PixelColor(40, 75), clBlack);
  EXPECT_EQ(b.PixelColor(5, 5), clWhite);
}

// Rows replaced under the canvas (a new size) get a painter of their own.
TEST_F(GdiPlus, FollowsTheBitmapsStorage) {
  TBitmap b(10, 10, pf24bit);
  TIECanvas c(b.Canvas(), true, false);
  b.SetSize(40, 40);
  Fill(b, clWhite);
  c.Brush()->SetColor(clBlue);
  c.FillRect(Rect(30, 30, 40, 40));
  EXPECT_EQ(b.PixelColor(35, 35), clBlue);
}

TEST_F(GdiPlus, Draw3DFrame) {
  for (bool gdi : {true, false}) {
    TBitmap b(20, 20, pf24bit), ref(20, 20, pf24bit);
    Fill(b, clBlack);
    Fill(ref, clBlack);
    {
      TIECanvas c(b.Canvas(), gdi, false);
      c.Pen()->SetMode(pmXor);
      c.Pen()->SetStyle(psDot);
      Draw3DFrameGdiPlus(&c, 2, 3, 15, 12, clWhite, clGray);
      EXPECT_EQ(b.Canvas()->Pen()->Mode(), pmCopy);
      EXPECT_EQ(c.Pen()->Style(), psSolid);
    }
    Draw3DFrame(ref.Canvas(), 2, 3, 15, 12, clWhite, clGray);
    if (!gdi) {
      EXPECT_EQ(b.SaveToBytes(), ref.SaveToBytes());
      continue;
    }
    // Through GDI+ the lines keep their end points.
    EXPECT_EQ(b.PixelColor(2, 8), clWhite);
    EXPECT_EQ(b.PixelColor(8, 3), clWhite);
    EXPECT_EQ(b.PixelColor(8, 12), clGray);
    EXPECT_EQ(b.PixelColor(15, 8), clGray);
    EXPECT_EQ(b.PixelColor(8, 8), clBlack);
    EXPECT_EQ(Painted(b, clBlack), Rect(2, 3, 16, 13));
  }
}

}  // namespace
