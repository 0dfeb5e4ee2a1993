// The soft shadow around an object, the normalized-rectangle hit test and DrawDib.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "iesrc/proc/hyieutils_viewdraw.h"

namespace {

void FillWhite(TIEBitmap& b, int32_t w, int32_t h) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int32_t y = 0; y < h; ++y) std::memset(b.GetScanLine(y), 255, static_cast<size_t>(w) * 3);
}

TIEColorTriple At(TIEBitmap& b, int32_t x, int32_t y) { return static_cast<TIEColorTriple*>(b.GetScanLine(y))[x]; }

TEST(ViewDraw, PointInNormalizedRect) {
  EXPECT_TRUE(PointInNormalizedRect(5, 5, 10, 10, 0, 0));
  EXPECT_TRUE(PointInNormalizedRect(10, 0, 10, 10, 0, 0));
  EXPECT_TRUE(PointInNormalizedRect(3, 7, 0, 10, 10, 0));
  EXPECT_FALSE(PointInNormalizedRect(11, 5, 10, 10, 0, 0));
  EXPECT_FALSE(PointInNormalizedRect(5, -1, 0, 10, 10, 0));
}

TEST(SoftShadow, DarkensJustOutsideTheObject) {
  TIEBitmap b;
  FillWhite(b, 60, 60);
  DrawSoftShadowAround(&b, 20, 20, 30, 30);
  const TIEColorTriple white{255, 255, 255};
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      const TIEColorTriple c = At(b, x, y);
      ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y;
      const bool object = x >= 20 && x < 30 && y >= 20 && y < 30;
      const bool reach = x >= 15 && x <= 35 && y >= 15 && y <= 35;
      if (object || !reach) {
        ASSERT_EQ(c, white) << x << "," << y;
      }
    }
  }
  // The shade is the area moved right and down: darker there than on the opposite sides, and
  // fading outwards.
  EXPECT_LT(At(b, 30, 25).r, 128);
  EXPECT_LT(At(b, 30, 25).r, At(b, 19, 25).r);
  EXPECT_LT(At(b, 25, 30).r, At(b, 25, 19).r);
  EXPECT_LT(At(b, 30, 25).r, At(b, 33, 25).r);
  EXPECT_LT(At(b, 33, 25).r, 255);
  EXPECT_LT(At(b, 25, 35).r, At(b, 25, 15).r);
}

TEST(SoftShadow, ObjectsReachingFarOutsideShadeAsInALargerPicture) {
  // The work area is cut to what can reach the bitmap: the pixels must be those of a picture
  // large enough to need no cut.
  TIEBitmap small, large;
  FillWhite(small, 50, 50);
  FillWhite(large, 520, 520);
  DrawSoftShadowAround(&small, 10, 30, 500, 500);
  DrawSoftShadowAround(&large, 10, 30, 500, 500);
  bool changed = false;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) {
      ASSERT_EQ(At(small, x, y), At(large, x, y)) << x << "," << y;
      changed |= At(small, x, y).r != 255;
    }
  }
  EXPECT_TRUE(changed);
  // Far away and enormous: nothing to do, and no enormous work picture.
  DrawSoftShadowAround(&small, -2000000000, -2000000000, 2000000000, 2000000000);
  DrawSoftShadowAround(&small, 1000000, 1000000, 2000000, 2000000);
}

TEST(SoftShadow, EmptyObjectsAndOtherFormatsDrawNothing) {
  TIEBitmap b;
  FillWhite(b, 30, 30);
  DrawSoftShadowAround(&b, 10, 10, 10, 20);
  DrawSoftShadowAround(&b, 10, 20, 20, 10);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) ASSERT_EQ(At(b, x, y).r, 255);
  }
  TIEBitmap grey;
  ASSERT_TRUE(grey.Allocate(30, 30, ie8g));
  DrawSoftShadowAround(&grey, 10, 10, 20, 20);
  DrawSoftShadowAround(nullptr, 10, 10, 20, 20);
}

// A packed 24-bit DIB, bottom row first: `rows` top-down, 3 bytes (b, g, r) per pixel.
std::vector<uint8_t> Dib24(int32_t w, int32_t h, const std::vector<std::vector<TColor>>& rows) {
  const int32_t stride = (w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> d(40 + static_cast<size_t>(stride) * h, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(w));
  put32(8, static_cast<uint32_t>(h));
  d[12] = 1;
  d[14] = 24;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = &d[40 + static_cast<size_t>(stride) * (h - 1 - y)];
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = GetBValue(rows[y][x]);
      row[3 * x + 1] = GetGValue(rows[y][x]);
      row[3 * x + 2] = GetRValue(rows[y][x]);
    }
  }
  return d;
}

TEST(DrawDib, StretchesTheSourceRectangleByTheNearestPixel) {
  const TColor r = RGB(255, 0, 0), g = RGB(0, 255, 0), b = RGB(0, 0, 255), k = RGB(9, 9, 9);
  const std::vector<uint8_t> dib = Dib24(3, 2, {{r, g, b}, {k, b, g}});
  HDRAWDIB hdd = DrawDibOpenProc();
  ASSERT_NE(hdd, nullptr);
  TBitmap picture(10, 10, pf24bit);
  TCanvas* canvas = picture.Canvas();
  canvas->Brush()->SetColor(clWhite);
  canvas->FillRect(Rect(0, 0, 10, 10));
  // Source columns 1..2 of both rows, doubled onto (1, 1)-(5, 5).
  EXPECT_TRUE(DrawDibDrawProc(hdd, canvas, 1, 1, 4, 4, dib.data(), nullptr, 1, 0, 2, 2, 0));
  const TColor expected[4][4] = {{g, g, b, b}, {g, g, b, b}, {b, b, g, g}, {b, b, g, g}};
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool in = x >= 1 && x < 5 && y >= 1 && y < 5;
      ASSERT_EQ(canvas->Pixels(x, y), in ? expected[y - 1][x - 1] : clWhite) << x << "," << y;
    }
  }
  // The rows given apart from the header.
  EXPECT_TRUE(DrawDibDrawProc(hdd, canvas, 0, 0, 3, 2, dib.data(), dib.data() + 40, 0, 0, 3, 2, 0));
  EXPECT_EQ(canvas->Pixels(0, 0), r);
  EXPECT_EQ(canvas->Pixels(0, 1), k);
  EXPECT_EQ(DrawDibRealizeProc(hdd, canvas, false), 0u);

  EXPECT_FALSE(DrawDibDrawProc(hdd, canvas, 0, 0, 3, 2, dib.data(), nullptr, 1, 0, 3, 2, 0));  // past the picture
  EXPECT_FALSE(DrawDibDrawProc(hdd, canvas, 0, 0, 3, 2, dib.data(), nullptr, 0, 0, 0, 2, 0));
  EXPECT_FALSE(DrawDibDrawProc(nullptr, canvas, 0, 0, 3, 2, dib.data(), nullptr, 0, 0, 3, 2, 0));
  std::vector<uint8_t> bad = dib;
  bad[14] = 7;  // no such bit depth
  EXPECT_FALSE(DrawDibDrawProc(hdd, canvas, 0, 0, 3, 2, bad.data(), nullptr, 0, 0, 3, 2, 0));
  EXPECT_TRUE(DrawDibCloseProc(hdd));
  EXPECT_FALSE(DrawDibCloseProc(nullptr));
}

}  // namespace
