// TIEMask: pixels and box, spans, polygons, translation, resizing, copying selected pixels and
// drawing on a view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"

namespace {

std::string Picture(TIEMask& m) {
  std::string out;
  for (int y = 0; y < m.Height(); ++y) {
    for (int x = 0; x < m.Width(); ++x) out += m.GetPixel(x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

}  // namespace

TEST(SelectionMask, PixelsBoxAndFull) {
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocateBits(10, 10, bpp);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.RowLen(), bpp == 1 ? 4 : 12);
    m.SetPixel(3, 4, bpp == 1 ? 1 : 255);
    EXPECT_EQ(m.X1, 3);
    EXPECT_EQ(m.Y1, 4);
    EXPECT_EQ(m.X2, 3);
    EXPECT_EQ(m.Y2, 4);
    if (bpp == 1) {
      EXPECT_EQ(m.GetPixel(3, 4), 0x10);
      // Bottom-up rows: row 4 begins at (10 - 4 - 1) * 4.
      EXPECT_EQ(m.Bits()[(10 - 4 - 1) * 4], 0x10);
    }
    EXPECT_EQ(m.GetPixel(-1, 4), 0);
    EXPECT_EQ(m.GetPixel(3, 10), 0);
    m.SetPixel(30, 4, 1);  // outside: ignored
    EXPECT_EQ(m.X2, 3);

    m.Fill(255);
    EXPECT_TRUE(m.Full());
    m.SetPixel(0, 0, 0);
    EXPECT_FALSE(m.Full());
    m.Fill(0);
    EXPECT_FALSE(m.Full());
    m.Clear();
    EXPECT_TRUE(m.IsEmpty());
  }
  // Padding bits do not count.
  TIEMask w;
  w.AllocateBits(13, 3, 1);
  for (int y = 0; y < 3; ++y) w.FillSpan(1, 0, 12, y);
  w.SyncFull();
  EXPECT_TRUE(w.Full());
  EXPECT_EQ(w.GetScanLine(0)[1], 0xF8);
}

TEST(SelectionMask, SpansClampAndCount) {
  TIEMask m;
  m.AllocateBits(10, 5, 1);
  EXPECT_EQ(m.FillSpan(1, 6, 5, 2), 0);
  EXPECT_EQ(m.FillSpan(1, -4, 2, -3), 3);  // row -3 is written to row 0
  EXPECT_TRUE(m.IsPointInside(0, 0));
  EXPECT_TRUE(m.IsPointInside(2, 0));
  EXPECT_FALSE(m.IsPointInside(3, 0));
  EXPECT_TRUE(m.IsEmpty());  // spans leave the box alone
  m.SyncRect();
  EXPECT_EQ(m.X2, 2);
  EXPECT_EQ(m.FillSpan(0, 0, 100, 0), 10);
  EXPECT_FALSE(m.IsPointInside(1, 0));

  TIEMask e;
  e.AllocateBits(4, 4, 8);
  EXPECT_EQ(e.FillSpan(200, 1, 2, 3), 2);
  EXPECT_EQ(e.GetPixel(2, 3), 200);
}

TEST(SelectionMask, PolygonsFillWithExclusiveRightAndBottomEdges) {
  TIEMask m;
  m.AllocateBits(10, 8, 1);
  const TPoint square[] = {{2, 2}, {6, 2}, {6, 5}, {2, 5}};
  m.FillPolygons(1, square, 4);
  EXPECT_EQ(Picture(m),
            "..........\n"
            "..........\n"
            "..####....\n"
            "..####....\n"
            "..####....\n"
            "..........\n"
            "..........\n"
            "..........\n");
  EXPECT_EQ(m.X1, 2);
  EXPECT_EQ(m.Y1, 2);
  EXPECT_EQ(m.X2, 5);
  EXPECT_EQ(m.Y2, 4);

  // Two polygons in one list, a triangle among them; a polygon above the mask writes nothing.
  TIEMask t;
  t.AllocateBits(10, 6, 8);
  const TPoint list[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {IEPolygonSeparator, 0},
                         {4, 0}, {8, 4}, {4, 4}};
  t.FillPolygons(255, list, 8);
  EXPECT_EQ(Picture(t),
            "##........\n"
            "##..#.....\n"
            "....##....\n"
            "....###...\n"
            "..........\n"
            "..........\n");
  const TPoint above[] = {{0, -9}, {5, -9}, {5, -4}, {0, -4}};
  TIEMask a;
  a.AllocateBits(6, 6, 1);
  a.FillPolygon(1, above, 4);
  EXPECT_EQ(Picture(a).find('#'), std::string::npos);
  EXPECT_TRUE(a.IsEmpty());

  TIEMask full;
  full.AllocateBits(4, 3, 8);
  const TPoint all[] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
  full.FillPolygons(255, all, 4);
  EXPECT_TRUE(full.Full());
}

TEST(SelectionMask, TranslateWithAndWithoutClip) {
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocateBits(12, 4, bpp);
    for (int x = 2; x <= 7; ++x) m.SetPixel(x, 1, bpp == 1 ? 1 : 255);
    int dx = -5, dy = 0;
    m.Translate(dx, dy, false);
    EXPECT_EQ(dx, -2);
    EXPECT_EQ(Picture(m), "............\n######......\n............\n............\n") << bpp;
    EXPECT_EQ(m.X1, 0);
    EXPECT_EQ(m.X2, 5);

    TIEMask c;
    c.AllocateBits(12, 4, bpp);
    for (int x = 2; x <= 7; ++x) c.SetPixel(x, 1, bpp == 1 ? 1 : 255);
    dx = -5;
    dy = 1;
    c.Translate(dx, dy, true);
    EXPECT_EQ(dx, -5);
    EXPECT_EQ(Picture(c), "............\n............\n###.........\n............\n") << bpp;
    EXPECT_EQ(c.X1, 0);
    EXPECT_EQ(c.X2, 2);
    EXPECT_EQ(c.Y1, 2);

    // Moved wholly out with clipping: the mask is cleared.
    dx = 20;
    dy = 0;
    c.Translate(dx, dy, true);
    EXPECT_EQ(Picture(c).find('#'), std::string::npos);
  }
}

TEST(SelectionMask, ResizeKeepsTopLeftAndClipsTheBox) {
  TIEMask m;
  m.AllocateBits(6, 6, 1);
  m.SetPixel(1, 1, 1);
  m.SetPixel(5, 5, 1);
  m.Resize(3, 3);
  EXPECT_EQ(Picture(m), "...\n.#.\n...\n");
  EXPECT_EQ(m.X2, 2);
  EXPECT_EQ(m.Y2, 2);
  // Pixels beyond the old width are new, not selected, even after Fill wrote the row padding.
  for (int bpp : {1, 8}) {
    TIEMask f;
    f.AllocateBits(10, 2, bpp);
    f.Fill(255);
    f.Resize(20, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 20; ++x) EXPECT_EQ(f.IsPointInside(x, y), x < 10 && y < 2) << bpp << ": " << x << "," << y;
    f.Resize(7, 3);
    f.Resize(13, 3);
    EXPECT_FALSE(f.IsPointInside(8, 0)) << bpp;
    EXPECT_TRUE(f.IsPointInside(6, 1)) << bpp;
  }
  TIEMask e;
  e.AllocateBits(4, 4, 8);
  e.Resize(8, 2);
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_EQ(e.Width(), 8);
}

TEST(SelectionMask, CopySelectedPixelsBlendsAndClips) {
  TIEBitmap src(6, 4, ie24RGB), dst(6, 4, ie24RGB);
  src.Fill(clWhite);
  dst.Fill(clBlack);
  TIEMask m;
  m.AllocateBits(6, 4, 8);
  m.SetPixel(1, 1, 255);
  m.SetPixel(2, 1, 128);
  m.SetPixel(3, 1, 0);
  m.SetPixel(4, 2, 64);
  m.CopySelectedPixels(&dst, &src, false, false, true);
  EXPECT_EQ(dst.GetPixel24(1, 1).r, 254);  // 0 + floor(255 * 255 / 256)
  EXPECT_EQ(dst.GetPixel24(2, 1).r, 127);
  EXPECT_EQ(dst.GetPixel24(3, 1).r, 0);
  EXPECT_EQ(dst.GetPixel24(4, 2).g, 63);
  EXPECT_EQ(dst.GetAlpha(2, 1), 128);
  EXPECT_EQ(dst.GetAlpha(3, 1), 0);
  EXPECT_EQ(dst.GetAlpha(1, 1), 255);

  // Alpha channels smaller than their images (kept by AssignImage) are written and read only
  // inside: the pixel beyond the destination's channel gets no alpha, and the source's pixels
  // beyond its channel count as opaque.
  TIEBitmap wide(300, 300, ie8g), into(2, 2, ie8g), from(2, 2, ie8g);
  wide.Fill(0);
  into.SetAlpha(0, 0, 9);
  ASSERT_TRUE(into.AssignImage(&wide));
  from.SetAlpha(1, 1, 30);
  ASSERT_TRUE(from.AssignImage(&wide));
  ASSERT_EQ(from.GetAlphaChannel()->Width(), 2);
  from.Fill(50);
  TIEMask sel;
  sel.AllocateBits(300, 300, 8);
  sel.SetPixel(1, 1, 200);
  sel.SetPixel(250, 250, 255);
  sel.CopySelectedPixels(&into, &from, false, false, true);
  EXPECT_EQ(into.GetAlphaChannel()->Width(), 2);
  EXPECT_EQ(into.GetAlpha(1, 1), 30);
  EXPECT_EQ(into.GetAlpha(0, 0), 9);
  EXPECT_EQ(into.GetPixel8(250, 250), 49);  // 0 + floor(50 * 255 / 256)
  TIEBitmap opaque(300, 300, ie8g);
  opaque.Fill(0);
  opaque.GetAlphaChannel()->Fill(0);
  sel.CopySelectedPixels(&opaque, &from, false, false, true);
  EXPECT_EQ(opaque.GetAlpha(250, 250), 255);
  EXPECT_EQ(opaque.GetAlpha(1, 1), 30);

  // A box-sized destination smaller than the box: pixels outside it are skipped.
  TIEBitmap small(2, 1, ie8g);
  TIEBitmap grey(6, 4, ie8g);
  small.Fill(0);
  grey.Fill(200);
  TIEMask one;
  one.AllocateBits(6, 4, 1);
  for (int x = 1; x <= 4; ++x)
    for (int y = 1; y <= 2; ++y) one.SetPixel(x, y, 1);
  one.CopySelectedPixels(&small, &grey, true, false, false);
  EXPECT_EQ(small.GetPixel8(0, 0), 200);
  EXPECT_EQ(small.GetPixel8(1, 0), 200);
  // Box-sized source and destination both of the box's size.
  TIEBitmap boxSrc(4, 2, ie8g), boxDst(4, 2, ie8g);
  boxSrc.Fill(9);
  boxDst.Fill(1);
  one.CopySelectedPixels(&boxDst, &boxSrc, true, true, false);
  EXPECT_EQ(boxDst.GetPixel8(3, 1), 9);
}

TEST(SelectionMask, DrawsBorderInvertedAndChecker) {
  TIEMask m;
  m.AllocateBits(10, 10, 1);
  const TPoint square[] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
  m.FillPolygons(1, square, 4);

  TBitmap view(10, 10, pf24bit);
  view.Canvas()->Brush()->SetColor(clBlack);
  view.Canvas()->FillRect(Rect(0, 0, 10, 10));
  TRect drawn;
  m.DrawBorder(view.Canvas(), 0, 0, 10, 10, 0, 0, 10, 10, 0, clRed, clBlue, &drawn);
  // The outline is the ring of selected pixels next to unselected ones; the inside stays.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool ring = x >= 2 && x <= 7 && y >= 2 && y <= 7 && (x == 2 || x == 7 || y == 2 || y == 7);
      const TColor expected = !ring ? clBlack : (((x + y) % 8) < 4 ? clBlue : clRed);
      ASSERT_EQ(view.PixelColor(x, y), expected) << x << "," << y;
    }
  }
  // A destination smaller than the mask and a view cut through the selection stay inside.
  // Showing the mask's pixels 4..7: only the box's right column and bottom row are outline,
  // the view's left and top edges cut the selection and get none.
  TBitmap small(4, 4, pf24bit);
  small.Canvas()->Brush()->SetColor(clBlack);
  small.Canvas()->FillRect(Rect(0, 0, 4, 4));
  m.DrawBorder(small.Canvas(), 0, 0, 4, 4, 4, 4, 4, 4, 0, clRed, clBlue, nullptr);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool ring = x == 3 || y == 3;
      EXPECT_EQ(small.PixelColor(x, y), !ring ? clBlack : (((x + y) % 8) < 4 ? clBlue : clRed)) << x << "," << y;
    }
  }
  // Areas larger than the bitmap and reaching past the mask draw only what lies inside.
  m.DrawBorder(small.Canvas(), -3, -3, 40, 40, 0, 0, 10, 10, 1, clRed, clBlue, nullptr);
  m.DrawBorder(small.Canvas(), 0, 0, 4, 4, 8, 8, 20, 20, 1, clRed, clBlue, nullptr);

  TBitmap inv(10, 10, pf24bit);
  inv.Canvas()->Brush()->SetColor(RGB(10, 20, 30));
  inv.Canvas()->FillRect(Rect(0, 0, 10, 10));
  m.DrawInverted(inv.Canvas(), 0, 0, 10, 10, 0, 0, 10, 10);
  EXPECT_EQ(inv.PixelColor(4, 4), RGB(245, 235, 225));
  EXPECT_EQ(inv.PixelColor(1, 1), RGB(10, 20, 30));

  TBitmap checker(10, 10, pf24bit);
  checker.Canvas()->Brush()->SetColor(clWhite);
  checker.Canvas()->FillRect(Rect(0, 0, 10, 10));
  m.DrawOutsideChecker(&checker, 0, 0, 10, 10, 0, 0, 10, 10);
  EXPECT_EQ(checker.PixelColor(0, 0), RGB(97, 97, 97));
  EXPECT_EQ(checker.PixelColor(1, 0), clWhite);
  EXPECT_EQ(checker.PixelColor(4, 4), clWhite);  // selected
  m.DrawOutsideChecker(&checker, -5, -5, 20, 20, 0, 0, 10, 10);
}

TEST(SelectionMask, ImpossibleSizesRaiseOutOfMemory) {
  TIEMask m;
  EXPECT_THROW(m.AllocateBits(2000000000, 2000000000, 8), EOutOfMemory);
  EXPECT_EQ(m.Width(), 0);
}
