// Shadows and hint boxes, pixel by pixel: a 24-bit bitmap takes the pixels it has, a larger
// canvas picture the rest. Grey ramps against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/iegdiplus.h"
#include "platform/rtl/Numbers.h"

namespace {

constexpr TIEColorTriple kBitmapColor{50, 100, 200};  // b, g, r
constexpr TColor kCanvasColor = RGB(240, 160, 80);

void FillBitmap(TIEBitmap& b, int32_t w, int32_t h, TIEColorTriple c) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<TIEColorTriple*>(b.GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) p[x] = c;
  }
}

TIEColorTriple At(TIEBitmap& b, int32_t x, int32_t y) { return static_cast<TIEColorTriple*>(b.GetScanLine(y))[x]; }

struct Scene {
  TIEBitmap bitmap;
  TBitmap picture{40, 40, pf24bit};
  Scene() {
    FillBitmap(bitmap, 30, 30, kBitmapColor);
    picture.Canvas()->Brush()->SetColor(kCanvasColor);
    picture.Canvas()->FillRect(Rect(0, 0, 40, 40));
  }
  TCanvas* canvas() { return picture.Canvas(); }
  bool InBitmap(int x, int y) const { return x < 30 && y < 30; }
};

uint8_t Times(uint8_t c, double f) { return static_cast<uint8_t>(Trunc(c * f)); }

// Every pixel of the 40 x 40 scene: darkened by factor(x, y) (0 for none) in the bitmap where
// it has the pixel, else in the canvas picture.
void ExpectDarkened(Scene& s, const std::function<double(int, int)>& factor) {
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const double f = factor(x, y);
      const TColor c = s.canvas()->Pixels(x, y);
      if (s.InBitmap(x, y)) {
        const TIEColorTriple expected =
            f > 0 ? TIEColorTriple{Times(50, f), Times(100, f), Times(200, f)} : kBitmapColor;
        ASSERT_EQ(At(s.bitmap, x, y), expected) << x << "," << y;
        ASSERT_EQ(c, kCanvasColor) << x << "," << y;
      } else {
        const TColor expected = f > 0 ? RGB(Times(240, f), Times(160, f), Times(80, f)) : kCanvasColor;
        ASSERT_EQ(c, expected) << x << "," << y;
      }
    }
  }
}

// Greys of kind 3 for a strip 8 long and 4 thick (offsets across 0..8, along 0..4); -1 where the
// diagonal cut leaves the pixel alone. v = Trunc(exp((8 - 3i) / 8) / e * 255), ramp
// Trunc(exp(j / 4) / e * 255) = 93, 120, 154, 198, 255.
constexpr int kRamp[9][5] = {
    {255, 255, 255, 255, 255}, {175, 175, 175, 198, 255}, {120, 120, 154, 198, 255},
    {93, 120, 154, 198, 255},  {93, 120, 154, 198, 255},  {93, 120, 154, 198, 255},
    {-1, 120, 154, 198, 255},  {-1, -1, 154, 198, 255},   {-1, -1, -1, 198, 255},
};

TEST(Shadows, RightKind1FillsBelowTheStripWidth) {
  Scene s;
  s.canvas()->Brush()->SetColor(clBlue);
  DrawRightShadow(s.canvas(), nullptr, 20, 5, 25, 30, 1);
  // (x1, y1 + w) - (x2, y2 + 1), right and bottom exclusive.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool in = x >= 20 && x < 25 && y >= 11 && y < 31;
      ASSERT_EQ(s.canvas()->Pixels(x, y), in ? clBlue : kCanvasColor) << x << "," << y;
    }
  }
}

TEST(Shadows, BottomKind1FillsRightOfTheStripHeight) {
  Scene s;
  s.canvas()->Brush()->SetColor(clBlue);
  DrawBottomShadow(s.canvas(), nullptr, 5, 20, 30, 25, 1);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool in = x >= 11 && x < 31 && y >= 20 && y < 25;
      ASSERT_EQ(s.canvas()->Pixels(x, y), in ? clBlue : kCanvasColor) << x << "," << y;
    }
  }
}

TEST(Shadows, RightKind2DarkensColumnByColumn) {
  Scene s;
  DrawRightShadow(s.canvas(), &s.bitmap, 20, 5, 25, 30, 2);
  // w = 6, sigma = 2: column 20 + f, rows 11 .. 27 + f, factor exp(-0.1 - ((6 - f) / 2)^2 / 6).
  ExpectDarkened(s, [](int x, int y) {
    const int f = x - 20;
    if (f < 0 || f > 5 || y < 11 || y > 27 + f) return 0.0;
    const double q = (6 - f) / 2.0;
    return std::exp(-0.1 - q * q / 6);
  });
  EXPECT_EQ(At(s.bitmap, 20, 11).r, 40);  // 200 exp(-1.6) = 40.4
}

TEST(Shadows, BottomKind2DarkensRowByRow) {
  Scene s;
  DrawBottomShadow(s.canvas(), &s.bitmap, 5, 20, 30, 25, 2);
  // h = 6, sigma = 2: row 20 + f, columns 11 .. 25 + f, factor exp(-0.1 - ((f - 6) / 2)^2 / 6).
  ExpectDarkened(s, [](int x, int y) {
    const int f = y - 20;
    if (f < 0 || f > 5 || x < 11 || x > 25 + f) return 0.0;
    const double q = (f - 6) / 2.0;
    return std::exp(-0.1 - q * q / 6);
  });
}

TEST(Shadows, Kind3GreyRamps) {
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "bottom");
    TIEBitmap b;
    FillBitmap(b, 30, 30, kBitmapColor);
    if (right) {
      DrawRightShadow(nullptr, &b, 2, 2, 5, 9, 3);  // w = 4, h = 8
    } else {
      DrawBottomShadow(nullptr, &b, 2, 2, 9, 5, 3);  // w = 8, h = 4
    }
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 30; ++x) {
        const int across = right ? y - 2 : x - 2, along = right ? x - 2 : y - 2;
        const bool strip = across >= 0 && across <= 8 && along >= 0 && along <= 4;
        const int grey = strip ? kRamp[across][along] : -1;
        const auto g = static_cast<uint8_t>(grey);
        ASSERT_EQ(At(b, x, y), grey < 0 ? kBitmapColor : (TIEColorTriple{g, g, g})) << x << "," << y;
      }
    }
  }
}

TEST(Shadows, StripsAtTheCornerStayInside) {
  // Kinds 2 and 3 reach one beyond the strip and below it: at the bitmap's bottom-right corner
  // those pixels are not the bitmap's (the sanitizer build sees every stray write).
  for (int kind : {2, 3}) {
    for (const bool right : {true, false}) {
      TIEBitmap b;
      FillBitmap(b, 20, 20, kBitmapColor);
      TBitmap small(10, 10, pf24bit);
      if (right) {
        DrawRightShadow(small.Canvas(), &b, 15, 10, 19, 19, kind);
      } else {
        DrawBottomShadow(small.Canvas(), &b, 10, 15, 19, 19, kind);
      }
      EXPECT_NE(At(b, 17, 17), kBitmapColor) << kind;
      EXPECT_EQ(At(b, 5, 5), kBitmapColor) << kind;
    }
  }
}

TEST(Shadows, EmptyStripsDrawNothing) {
  for (int kind : {1, 2, 3}) {
    Scene s;
    s.canvas()->Brush()->SetColor(clBlue);
    DrawRightShadow(s.canvas(), &s.bitmap, 20, 5, 19, 30, kind);
    DrawBottomShadow(s.canvas(), &s.bitmap, 5, 20, 30, 19, kind);
    DrawRightShadow(s.canvas(), &s.bitmap, 20, 5, 25, 3, kind);
    ExpectDarkened(s, [](int, int) { return 0.0; });
  }
}

TEST(HintBox, StaysInsideTheAreaAndSavesWhatItCovers) {
  TBitmap picture(100, 100, pf24bit);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) picture.Canvas()->SetPixels(x, y, RGB(2 * x, 2 * y, 77));
  }
  TFont font;
  TBrush brush;
  brush.SetColor(RGB(255, 255, 192));
  const TColor a = RGB(10, 20, 30), b = RGB(200, 0, 0);
  TBitmap saved;
  int32_t x = 95, y = 95;
  TCanvas* canvas = picture.Canvas();
  DrawHintBox(canvas, x, y, "Hint", &font, &brush, &saved, 100, 100, a, b);
  const int w = canvas->TextWidth("Hint") + 12, h = canvas->TextHeight("Hint") + 12;
  EXPECT_EQ(x + w, 99);  // ends one pixel inside the area
  EXPECT_EQ(y + h, 99);
  ASSERT_EQ(saved.PixelFormat(), pf24bit);
  ASSERT_EQ(saved.Width(), w);
  ASSERT_EQ(saved.Height(), h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      ASSERT_EQ(saved.Canvas()->Pixels(i, j), RGB(2 * (x + i), 2 * (y + j), 77)) << i << "," << j;
    }
  }
  EXPECT_EQ(canvas->Pixels(x + 6, y + h / 2), a);      // left
  EXPECT_EQ(canvas->Pixels(x + w / 2, y + 6), a);      // top
  EXPECT_EQ(canvas->Pixels(x + w - 1, y + h / 2), b);  // right
  EXPECT_EQ(canvas->Pixels(x + w / 2, y + h - 1), b);  // bottom
  EXPECT_EQ(canvas->Pixels(x + 7, y + 7), brush.Color());
  EXPECT_EQ(canvas->Pixels(x + 5, y + 5), RGB(2 * (x + 5), 2 * (y + 5), 77));  // the margin stays
  EXPECT_EQ(canvas->Pixels(x + w, y + 7), RGB(2 * (x + w), 2 * (y + 7), 77));

  x = -5;
  y = -7;
  DrawHintBox(canvas, x, y, "Hint", &font, &brush, nullptr, 100, 100, a, b);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// The rightmost column of row `y` darker than the ground: the grey right side of the frame.
int RightFrameColumn(TBitmap& picture, int y) {
  for (int x = picture.Width() - 1; x >= 0; --x) {
    if (GetGValue(picture.Canvas()->Pixels(x, y)) < 200) return x;
  }
  return -1;
}

TEST(HintBox, GdiPlusBoxIsHalfTransparentFramedAndWidenedByTheSecondText) {
  // Start-up leaves GDI+ unloaded; the views load it, here the test does.
  LoadGdiPlus();
  struct Unload {
    ~Unload() { UnloadGdiPlus(); }
  } unload;
  TBitmap picture(300, 100, pf24bit);
  picture.Canvas()->Brush()->SetColor(clWhite);
  picture.Canvas()->FillRect(Rect(0, 0, 300, 100));
  int32_t x = -3, y = -4;
  DrawHintBoxGdiPlus(picture.Canvas(), x, y, "Hint", "");
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  TFont arial;
  arial.SetName("Arial");
  arial.SetSize(9);
  picture.Canvas()->Font()->Assign(arial);
  const int w = picture.Canvas()->TextWidth("Hint") + 12, h = picture.Canvas()->TextHeight("Hint") + 12;
  // $60FFFF at transparency 128 over white: red and green stay, blue halfway to $60.
  const TColor fill = picture.Canvas()->Pixels(x + w - 3, y + 8);
  EXPECT_EQ(GetRValue(fill), 255);
  EXPECT_EQ(GetGValue(fill), 255);
  EXPECT_NEAR(GetBValue(fill), (255 + 0x60) / 2, 2);
  EXPECT_EQ(picture.Canvas()->Pixels(x + 3, y + 3), clWhite);  // the margin stays
  EXPECT_EQ(RightFrameColumn(picture, y + h / 2), x + w - 1);
  bool ink = false;  // black text inside the box
  for (int j = y + 9; j < y + h - 1; ++j) {
    for (int i = x + 9; i < x + w - 1; ++i) ink |= GetRValue(picture.Canvas()->Pixels(i, j)) < 64;
  }
  EXPECT_TRUE(ink);

  TBitmap wider(300, 100, pf24bit);
  wider.Canvas()->Brush()->SetColor(clWhite);
  wider.Canvas()->FillRect(Rect(0, 0, 300, 100));
  x = 0;
  y = 0;
  DrawHintBoxGdiPlus(wider.Canvas(), x, y, "Hint", "A much longer template");
  EXPECT_EQ(RightFrameColumn(wider, h / 2), wider.Canvas()->TextWidth("A much longer template") + 12 - 1);
}

}  // namespace
