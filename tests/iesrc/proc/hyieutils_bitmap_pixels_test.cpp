// TIEBitmap pixels: accessors, fills and Full, rectangle copies, Assign and imports, canvas
// size, the main road's alpha channel and its pixel-format conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "iesrc/core/hyieutils.h"

namespace {

bool IsWhiteFill(TIEPixelFormat f) { return f != ie1g && f != ie8p && f != ie8g && f != ie16g && f != ie32f; }

}  // namespace

TEST(BitmapPixels, FullFlagFollowsFillsAndWrites) {
  TIEBitmap g(5, 4, ie8g);
  g.Fill(255);
  EXPECT_TRUE(g.Full());
  g.SetPixel8(0, 0, 254);
  EXPECT_FALSE(g.Full());
  g.SyncFull();
  EXPECT_FALSE(g.Full());
  g.SetPixel8(0, 0, 255);
  EXPECT_FALSE(g.Full());  // a single write never sets it
  g.SyncFull();
  EXPECT_TRUE(g.Full());
  g.Fill(0);
  EXPECT_TRUE(g.IsAllZero());

  // White sets Full in the colour formats, black clears it; ie32RGB keeps its fourth byte.
  for (TIEPixelFormat f : {ie24RGB, ieCMYK, ieCIELab, ie32RGB, ieRGB48}) {
    TIEBitmap b(3, 3, f);
    b.Fill(clWhite);
    EXPECT_TRUE(b.Full()) << int(f);
    EXPECT_EQ(b.GetPixelAsRGB(2, 0), (TIEColorTriple{255, 255, 255})) << int(f);
    b.Fill(clBlack);
    EXPECT_FALSE(b.Full()) << int(f);
    EXPECT_EQ(b.GetPixelAsRGB(1, 2), (TIEColorTriple{0, 0, 0})) << int(f);
    EXPECT_TRUE(IsWhiteFill(f));
  }
  TIEBitmap q(2, 2, ie32RGB);
  static_cast<uint8_t*>(q.GetScanLine(0))[3] = 0x5A;
  q.Fill(RGB(1, 2, 3));
  EXPECT_EQ(q.GetPixel32(0, 0), 0x5A010203u);
  EXPECT_EQ(q.GetPixel32(1, 1) & 0xFFFFFF, 0x010203u);

  // Fill keeps the fraction of a float, FillRect truncates it.
  TIEBitmap f(3, 2, ie32f);
  f.Fill(0.5);
  EXPECT_EQ(f.GetPixelFloat(2, 1), 0.5f);
  f.FillRect(0, 0, 0, 0, 0.5);
  EXPECT_EQ(f.GetPixelFloat(0, 0), 0.0f);
  f.Fill(1);
  EXPECT_TRUE(f.Full());
  f.SetPixelFloat(0, 0, 0.99f);
  EXPECT_FALSE(f.Full());

  TIEBitmap w(2, 1, ie16g);
  w.Fill(65535);
  EXPECT_TRUE(w.Full());
  w.SetPixel16(1, 0, 0x1234);
  EXPECT_FALSE(w.Full());
  EXPECT_EQ(w.GetPixelAsRGB(1, 0), (TIEColorTriple{0x12, 0x12, 0x12}));
}

TEST(BitmapPixels, PixelAsRGBInEveryFormat) {
  TIEBitmap one(10, 1, ie1g);
  one.Fill(0);
  static_cast<uint8_t*>(one.GetScanLine(0))[1] = 0x40;  // pixel 9
  EXPECT_EQ(one.GetPixelAsRGB(9, 0).g, 255);
  EXPECT_EQ(one.GetPixelAsRGB(8, 0).g, 0);

  TIEBitmap p(1, 1, ie8p);
  p.SetPaletteColor(4, TIEColorTriple{1, 2, 3});
  p.SetPixel8(0, 0, 4);
  EXPECT_EQ(p.GetPixelAsRGB(0, 0), (TIEColorTriple{1, 2, 3}));
  EXPECT_EQ(p.GetPaletteColor(256), (TIEColorTriple{}));

  TIEBitmap h(1, 1, ieRGB48);
  const uint16_t rgb[3] = {0xAB00, 0x1200, 0x3400};
  h.SetPixel48(0, 0, rgb);
  EXPECT_EQ(h.GetPixelAsRGB(0, 0), (TIEColorTriple{0x34, 0x12, 0xAB}));

  TIEBitmap c(1, 1, ieCMYK);
  const uint8_t cmyk[4] = {255, 0, 128, 255};
  std::memcpy(c.GetScanLine(0), cmyk, 4);
  EXPECT_EQ(c.GetPixelAsRGB(0, 0), (TIEColorTriple{128, 0, 255}));

  // CIE L*a*b* of pure red, and back.
  uint8_t lab[3];
  RGBToCIELab(0xFF0000, lab);
  EXPECT_EQ(lab[0], 136);
  EXPECT_EQ(lab[1], 80);
  EXPECT_EQ(lab[2], 67);
  // Red again, but for the parts of a and b that were cut off.
  EXPECT_EQ(CIELabToRGB(lab), (TIEColorTriple{1, 2, 255}));
}

TEST(BitmapPixels, FillRectClipsAndWritesEachFormat) {
  TIEBitmap b(6, 4, ie24RGB);
  b.Fill(clBlack);
  b.FillRect(-5, 2, 100, 100, RGB(9, 8, 7));
  EXPECT_EQ(b.GetPixel24(0, 1), (TIEColorTriple{0, 0, 0}));
  EXPECT_EQ(b.GetPixel24(5, 3), (TIEColorTriple{7, 8, 9}));
  b.FillRect(3, 0, 2, 3, clWhite);  // x2 < x1: nothing
  EXPECT_EQ(b.GetPixel24(3, 0), (TIEColorTriple{0, 0, 0}));

  TIEBitmap m(20, 2, ie1g);
  m.Fill(0);
  m.FillRect(3, 1, 12, 1, 1);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(m.GetPixelBit(x, 1), x >= 3 && x <= 12) << x;
  EXPECT_FALSE(m.GetPixelBit(5, 0));
}

TEST(BitmapPixels, CopyRectToClipsAndConverts) {
  TIEBitmap s(8, 4, ie8g), t(8, 4, ie8g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) s.SetPixel8(x, y, static_cast<uint8_t>(10 * y + x));
  t.Fill(0);
  // A target x of -3 starts 3 columns further right in the source, 3 columns narrower.
  s.CopyRectTo(&t, 1, 0, -3, 0, 5, 1);
  EXPECT_EQ(t.GetPixel8(0, 0), 4);
  EXPECT_EQ(t.GetPixel8(1, 0), 5);
  EXPECT_EQ(t.GetPixel8(2, 0), 0);

  // Empty targets and sources are left alone (no row -1).
  TIEBitmap empty;
  s.CopyRectTo(&empty, 0, 0, 0, 0, 4, 4);
  empty.CopyRectTo(&s, 0, 0, 0, 0, 4, 4);
  EXPECT_TRUE(empty.IsEmpty());

  // 1-bit into 24-bit, and bit runs between 1-bit images at any offset.
  TIEBitmap bits(16, 1, ie1g), rgb(16, 1, ie24RGB), bits2(16, 1, ie1g);
  bits.Fill(0);
  bits.FillRect(2, 0, 4, 0, 1);
  rgb.Fill(RGB(1, 1, 1));
  bits.CopyRectTo(&rgb, 0, 0, 0, 0, 16, 1);
  EXPECT_EQ(rgb.GetPixel24(3, 0), (TIEColorTriple{255, 255, 255}));
  EXPECT_EQ(rgb.GetPixel24(5, 0), (TIEColorTriple{0, 0, 0}));
  bits2.Fill(1);
  bits.CopyRectTo(&bits2, 1, 0, 9, 0, 5, 1);  // source bits 1..5 (0 1 1 1 0) to 9..13
  const bool expected[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};
  for (int x = 0; x < 16; ++x) EXPECT_EQ(bits2.GetPixelBit(x, 0), expected[x]) << x;

  // 32-bit pixels copy whole, and overlapping copies within one image read before writing.
  TIEBitmap q(4, 4, ie32RGB);
  q.Fill(0);
  q.SetPixel32(0, 0, 0x11223344);
  q.SetPixel32(1, 1, 0x55667788);
  q.CopyRectTo(&q, 0, 0, 1, 1, 3, 3);
  EXPECT_EQ(q.GetPixel32(1, 1), 0x11223344u);
  EXPECT_EQ(q.GetPixel32(2, 2), 0x55667788u);
}

TEST(BitmapPixels, AlphaRectMergeTakesTheLarger) {
  TIEBitmap a(4, 4, ie24RGB), b(4, 4, ie24RGB);
  a.SetAlpha(1, 1, 200);
  a.SetAlpha(2, 1, 10);
  b.SetAlpha(1, 1, 50);
  b.SetAlpha(2, 1, 60);
  a.MergeAlphaRectTo(&b, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(b.GetAlpha(1, 1), 200);
  EXPECT_EQ(b.GetAlpha(2, 1), 60);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
}

TEST(BitmapPixels, ResizeCentresAndFillsTheBorder) {
  TIEBitmap b(10, 10, ie8g);
  b.Fill(200);
  b.SetAlpha(0, 0, 7);
  b.Resize(20, 20, 9, 33, 1, 1);
  ASSERT_EQ(b.Width(), 20);
  ASSERT_EQ(b.Height(), 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
      ASSERT_EQ(b.GetPixel8(x, y), inside ? 200 : 9) << x << "," << y;
      ASSERT_EQ(b.GetAlpha(x, y), !inside ? 33 : (x == 5 && y == 5 ? 7 : 255)) << x << "," << y;
    }
  }
  // Shrinking to the right and bottom keeps the bottom-right corner.
  TIEBitmap c(4, 4, ie24RGB);
  c.Fill(0);
  c.SetPixel24(3, 3, TIEColorTriple{1, 2, 3});
  c.Resize(2, 2, 0, 255, 2, 2);
  EXPECT_EQ(c.GetPixel24(1, 1), (TIEColorTriple{1, 2, 3}));

  TIEBitmap m(6, 1, ie8g);
  for (int x = 0; x < 6; ++x) m.SetPixel8(x, 0, static_cast<uint8_t>(x + 1));
  m.MoveRegion(0, 0, 1, 0, 4, 0, 0);
  const uint8_t moved[6] = {0, 0, 3, 4, 1, 2};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(m.GetPixel8(x, 0), moved[x]);
}

TEST(BitmapPixels, AssignCopiesImagePaletteAlphaAndSettings) {
  TIEBitmap s(7, 3, ie8p);
  s.SetPaletteColor(1, TIEColorTriple{10, 20, 30});
  s.PaletteUsed = 17;
  s.Fill(1);
  s.SetAlpha(6, 2, 100);
  s.SetDefaultDitherMethod(0);
  for (TIELocation where : {ieMemory, ieTBitmap}) {
    TIEBitmap t;
    t.SetLocation(where);
    t.Assign(&s);
    EXPECT_EQ(t.PixelFormat(), ie8p);
    EXPECT_EQ(t.GetPixelAsRGB(6, 2), (TIEColorTriple{10, 20, 30}));
    EXPECT_EQ(t.PaletteUsed, 17);
    EXPECT_EQ(t.GetAlpha(6, 2), 100);
    EXPECT_EQ(t.DefaultDitherMethod(), 0);
    // AssignImage keeps the own alpha channel and dither method.
    TIEBitmap u(2, 2, ie24RGB);
    u.SetAlpha(0, 0, 3);
    ASSERT_TRUE(u.AssignImage(&t));
    EXPECT_EQ(u.Width(), 7);
    EXPECT_EQ(u.DefaultDitherMethod(), 1);
    EXPECT_FALSE(u.Full());
  }
  // A TBitmap-held image keeps its TBitmap and canvas through Assign and format changes.
  {
    TIEBitmap held(3, 3, ie24RGB);
    TCanvas* canvas = held.GetCanvas();
    TBitmap* vcl = held.GetVclBitmap();
    TIEBitmap other(6, 5, ie8g);
    other.Fill(40);
    held.Assign(&other);
    EXPECT_EQ(held.GetVclBitmap(), vcl);
    EXPECT_EQ(held.GetCanvas(), canvas);
    EXPECT_EQ(vcl->Width(), 6);
    canvas->SetPixels(5, 4, RGB(90, 90, 90));
    EXPECT_EQ(held.GetPixel8(5, 4), 90);
    EXPECT_EQ(held.GetPixel8(0, 0), 40);
    ASSERT_TRUE(held.SetPixelFormat(ie24RGB));
    EXPECT_EQ(held.GetVclBitmap(), vcl);
    EXPECT_EQ(held.GetPixel24(5, 4), (TIEColorTriple{90, 90, 90}));
  }
  // A copy of the own alpha channel: the channel goes, its pixels stay.
  TIEBitmap own(3, 3, ie24RGB);
  own.SetAlpha(1, 2, 66);
  ASSERT_TRUE(own.AssignBitmap(own.GetAlphaChannel()));
  EXPECT_EQ(own.PixelFormat(), ie8g);
  EXPECT_EQ(own.GetPixel8(1, 2), 66);
  EXPECT_FALSE(own.HasAlphaChannel());
  // AssignImage keeps the own alpha channel even when it is the source, and a failed copy of it
  // loses nothing.
  TIEBitmap keeps(3, 3, ie24RGB);
  keeps.SetAlpha(1, 2, 66);
  ASSERT_TRUE(keeps.AssignImage(keeps.GetAlphaChannel()));
  EXPECT_EQ(keeps.PixelFormat(), ie8g);
  EXPECT_EQ(keeps.GetPixel8(1, 2), 66);
  ASSERT_TRUE(keeps.HasAlphaChannel());
  EXPECT_EQ(keeps.GetAlpha(1, 2), 66);
  TIEBitmap failing(3, 3, ie24RGB);
  failing.SetAlpha(1, 2, 66);
  IEForcedFailures.MemoryBlock = IEForcedFailures.Fragments = IEForcedFailures.File = true;
  EXPECT_FALSE(failing.AssignBitmap(failing.GetAlphaChannel()));
  IEForcedFailures = TIEForcedFailures{};
  EXPECT_EQ(failing.PixelFormat(), ie24RGB);
  ASSERT_TRUE(failing.HasAlphaChannel());
  EXPECT_EQ(failing.GetAlpha(1, 2), 66);
  // A TBitmap location takes formats it cannot hold through a conversion.
  TIEBitmap g16(3, 1, ie16g);
  g16.SetPixel16(2, 0, 0xFE00);
  TIEBitmap v;
  v.SetLocation(ieTBitmap);
  ASSERT_TRUE(v.AssignBitmap(&g16));
  EXPECT_EQ(v.PixelFormat(), ie8g);
  EXPECT_EQ(v.GetPixel8(2, 0), 0xFE);
}

TEST(BitmapPixels, ImportsFromTBitmapOfEveryDepth) {
  struct Case {
    TPixelFormat Pf;
    TIEPixelFormat Expected;
  };
  const Case cases[] = {{pf1bit, ie1g}, {pf4bit, ie8p}, {pf8bit, ie8p}, {pf15bit, ie24RGB},
                        {pf16bit, ie24RGB}, {pf24bit, ie24RGB}, {pf32bit, ie32RGB}};
  for (const Case& c : cases) {
    TBitmap vcl(9, 2, pf24bit);
    vcl.Canvas()->Brush()->SetColor(clBlack);
    vcl.Canvas()->FillRect(Rect(0, 0, 9, 2));
    vcl.Canvas()->SetPixels(8, 1, clWhite);
    vcl.SetPixelFormat(c.Pf);
    TIEBitmap b;
    b.CopyFromTBitmap(&vcl);
    EXPECT_EQ(int(b.PixelFormat()), int(c.Expected)) << int(c.Pf);
    // 15- and 16-bit words keep 5 or 6 bits of a channel: white is 248 (252 for 6 bits).
    const bool words = c.Pf == pf15bit || c.Pf == pf16bit;
    const auto five = static_cast<uint8_t>(words ? 248 : 255);
    const auto green = static_cast<uint8_t>(c.Pf == pf16bit ? 252 : five);
    EXPECT_EQ(b.GetPixelAsRGB(8, 1), (TIEColorTriple{five, green, five})) << int(c.Pf);
    EXPECT_EQ(b.GetPixelAsRGB(0, 0), (TIEColorTriple{0, 0, 0})) << int(c.Pf);
    TIEBitmap inVcl;
    inVcl.SetLocation(ieTBitmap);
    inVcl.CopyFromTBitmap(&vcl);
    // The TBitmap's own conversion to 24 bits widens its channels to the full range.
    EXPECT_EQ(inVcl.GetPixelAsRGB(8, 1).r, 255);
    EXPECT_EQ(vcl.PixelFormat(), c.Pf);  // the caller's bitmap is not changed
  }
}

TEST(BitmapPixels, MainRoadAlphaThroughTheCanvas) {
  // A 24-bit picture drawn through its canvas, its alpha channel drawn black and white, as the
  // editor prepares a sculpt map with transparency.
  TIEBitmap b(8, 6, ie24RGB);
  TCanvas* canvas = b.GetCanvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(b.Location(), ieTBitmap);
  canvas->Brush()->SetColor(RGB(10, 200, 30));
  canvas->FillRect(Rect(0, 0, 8, 6));
  canvas->SetPixels(7, 5, RGB(1, 2, 3));
  TIEBitmap* alpha = b.GetAlphaChannel();
  TCanvas* alphaCanvas = alpha->GetCanvas();
  ASSERT_NE(alphaCanvas, nullptr);
  alphaCanvas->Brush()->SetColor(clBlack);
  alphaCanvas->FillRect(Rect(0, 0, 8, 6));
  alphaCanvas->Brush()->SetColor(clWhite);
  alphaCanvas->FillRect(Rect(2, 1, 6, 4));
  EXPECT_EQ(alpha->PixelFormat(), ie8g);

  TIEMask mask;
  alpha->CopyToTIEMask(&mask);
  ASSERT_EQ(mask.BitsPerPixel(), 8);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 1 && y < 4;
      ASSERT_EQ(mask.GetPixel(x, y), in ? 255 : 0) << x << "," << y;
      ASSERT_EQ(b.GetAlpha(x, y), in ? 255 : 0);
    }
  }
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const TIEColorTriple expected = (x == 7 && y == 5) ? TIEColorTriple{3, 2, 1} : TIEColorTriple{30, 200, 10};
      ASSERT_EQ(b.GetPixel24(x, y), expected) << x << "," << y;
    }
  }
  // The colour mask of a 24-bit image holds grey / 4.
  TIEMask grey;
  b.CopyToTIEMask(&grey);
  EXPECT_EQ(grey.GetPixel(0, 0), (10 * 21 + 200 * 71 + 30 * 8) / 100 >> 2);
  // Back from the mask into a bitmap of its own.
  TIEBitmap fromMask;
  fromMask.CopyFromTIEMask(&mask);
  EXPECT_EQ(fromMask.PixelFormat(), ie8g);
  EXPECT_EQ(fromMask.GetPixel8(2, 1), 255);
  fromMask.CopyFromTIEMask(nullptr);
  EXPECT_TRUE(fromMask.Full());
}

TEST(BitmapPixels, MainRoadConversions) {
  TIEBitmap b(9, 2, ie24RGB);
  b.Fill(clBlack);
  b.SetPixel24(0, 0, TIEColorTriple{0, 0, 255});
  b.SetPixel24(1, 0, TIEColorTriple{255, 255, 255});
  b.SetAlpha(1, 1, 77);
  ASSERT_TRUE(b.SetPixelFormat(ie8g));
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.GetPixel8(0, 0), 53);  // 21 * 255 div 100
  EXPECT_EQ(b.GetPixel8(1, 0), 255);
  EXPECT_EQ(b.GetAlpha(1, 1), 77);   // the alpha channel moves along
  ASSERT_TRUE(b.SetPixelFormat(ie24RGB));
  EXPECT_EQ(b.GetPixel24(0, 0), (TIEColorTriple{53, 53, 53}));

  // Ordered dither: 4 at (0, 0) is white (B[0][0] = 0 < 1), at (1, 0) black (B[1][0] = 48).
  TIEBitmap g(2, 1, ie8g);
  g.Fill(4);
  g.SetDefaultDitherMethod(0);
  ASSERT_TRUE(g.SetPixelFormat(ie1g));
  EXPECT_TRUE(g.GetPixelBit(0, 0));
  EXPECT_FALSE(g.GetPixelBit(1, 0));
  ASSERT_TRUE(g.SetPixelFormat(ie8g));
  EXPECT_EQ(g.GetPixel8(0, 0), 255);
  EXPECT_EQ(g.GetPixel8(1, 0), 0);

  // Threshold at the grey of the mean colour.
  TIEBitmap t(4, 1, ie24RGB);
  const uint8_t greys[4] = {0, 100, 140, 255};
  for (int x = 0; x < 4; ++x) t.SetPixel24(x, 0, TIEColorTriple{greys[x], greys[x], greys[x]});
  ASSERT_TRUE(t.SetPixelFormat(ie1g));
  const bool white[4] = {false, false, true, true};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(t.GetPixelBit(x, 0), white[x]) << x;
  ASSERT_TRUE(t.SetPixelFormat(ie24RGB));
  EXPECT_EQ(t.GetPixel24(3, 0), (TIEColorTriple{255, 255, 255}));

  // Through a TBitmap: 24-bit to 8-bit grey and back.
  TIEBitmap v;
  v.SetLocation(ieTBitmap);
  ASSERT_TRUE(v.Allocate(3, 1, ie24RGB));
  v.SetPixel24(2, 0, TIEColorTriple{0, 255, 0});
  ASSERT_TRUE(v.SetPixelFormat(ie8g));
  EXPECT_EQ(v.GetVclBitmap()->PixelFormat(), pf8bit);
  EXPECT_EQ(v.GetPixel8(2, 0), 181);  // 71 * 255 div 100
  // ie24RGB reaches ie8p through the quantizer: white is grey, the last entry of the grey ramp.
  TIEBitmap l(2, 2, ie24RGB);
  l.Fill(clWhite);
  ASSERT_TRUE(l.SetPixelFormat(ie8p));
  EXPECT_EQ(l.GetPixel8(1, 1), 255);
  EXPECT_EQ(l.GetPaletteColor(255), (TIEColorTriple{255, 255, 255}));
  EXPECT_TRUE(l.SetPixelFormat(ie8p));
}

TEST(BitmapPixels, EveryFormatPairConvertsWhiteOrRefusesIntact) {
  // White in each format, and the pairs the main road needs (to and from ie24RGB, ie8g, ie1g).
  auto fillWhite = [](TIEBitmap& b) {
    switch (b.PixelFormat()) {
      case ie1g: b.Fill(1); break;
      case ie8p:
        b.SetPaletteColor(255, TIEColorTriple{255, 255, 255});
        b.Fill(255);
        break;
      case ie8g: b.Fill(255); break;
      case ie16g: b.Fill(65535); break;
      case ie32f: b.Fill(1); break;
      default: b.Fill(clWhite); break;
    }
  };
  const TIEPixelFormat mainRoad[] = {ie1g, ie8g, ie24RGB};
  int converted = 0;
  for (int from = ie1g; from < IEPixelFormatCount; ++from) {
    for (int to = ie1g; to < IEPixelFormatCount; ++to) {
      const auto f = static_cast<TIEPixelFormat>(from), t = static_cast<TIEPixelFormat>(to);
      const std::string what = std::to_string(from) + " -> " + std::to_string(to);
      TIEBitmap b(3, 2, f);
      fillWhite(b);
      b.SetAlpha(2, 1, 40);
      const bool needed = std::find(std::begin(mainRoad), std::end(mainRoad), t) != std::end(mainRoad) &&
                          (from == ie24RGB || from == ie8g || from == ie1g || to == ie24RGB);
      if (!b.SetPixelFormat(t)) {
        EXPECT_FALSE(needed) << what;
        EXPECT_EQ(int(b.PixelFormat()), from) << what;
        EXPECT_EQ(b.Width(), 3) << what;
        continue;
      }
      ++converted;
      EXPECT_EQ(int(b.PixelFormat()), to) << what;
      EXPECT_EQ(b.GetAlpha(2, 1), 40) << what;
      const int least = 255;
      const TIEColorTriple c = b.GetPixelAsRGB(2, 1);
      EXPECT_GE(c.r, least) << what;
      EXPECT_GE(c.g, least) << what;
      EXPECT_GE(c.b, least) << what;
    }
  }
  EXPECT_GE(converted, 10 * 3);
}
