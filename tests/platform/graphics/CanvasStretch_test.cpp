// The HALFTONE stretch mode of the canvas: area averages against hand-worked values and against
// another library's box reduction, mirroring, clipping, and the nearest-pixel default.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Region.h"

namespace {

// A one-row 24-bit picture whose pixels have the given grey values.
void FillGreyRow(TBitmap& b, const std::vector<uint8_t>& values) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(static_cast<int>(values.size()), 1);
  for (size_t i = 0; i < values.size(); ++i)
    for (int c = 0; c < 3; ++c) b.ScanLine(0)[i * 3 + c] = values[i];
}

std::vector<int> GreysOf(const TBitmap& b, int y = 0) {
  std::vector<int> v;
  const int step = b.BitsPerPixel() / 8;
  for (int x = 0; x < b.Width(); ++x) v.push_back(b.ScanLine(y)[x * step]);
  return v;
}

void Scramble(TBitmap& b, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < b.Height(); ++y)
    for (int i = 0; i < b.Width() * 3; ++i) b.ScanLine(y)[i] = static_cast<uint8_t>(rng());
}

std::string Python() {
  return pelutest::FindTool("python3").empty() || access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3"
                                                                                         : "python3";
}

}  // namespace

TEST(CanvasStretch, ModeDefaultsToNearestPixelAndReturnsThePreviousMode) {
  TBitmap target(2, 1, pf24bit);
  TCanvas* c = target.Canvas();
  EXPECT_EQ(c->StretchMode(), BLACKONWHITE);
  TBitmap source;
  FillGreyRow(source, {0, 100, 200, 40});
  c->StretchDraw(Rect(0, 0, 2, 1), &source);
  EXPECT_EQ(GreysOf(target), (std::vector<int>{100, 40})) << "nearest centre: source pixels 1 and 3";
  EXPECT_EQ(c->SetStretchMode(HALFTONE), BLACKONWHITE);
  EXPECT_EQ(c->SetStretchMode(HALFTONE), HALFTONE);
}

TEST(CanvasStretch, HalftoneAveragesTheCoveredAreaByWeight) {
  struct Case {
    std::vector<uint8_t> source;
    int width;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{0, 100, 200, 40}, 2, {50, 120}},
      {{0, 255}, 1, {128}},                      // 127.5 rounds up
      {{30, 90, 150}, 2, {50, 130}},             // (30 + 45) / 1.5, (45 + 150) / 1.5
      {{0, 90}, 3, {0, 45, 90}},                 // the middle pixel straddles the border
      {{10, 20, 30, 40, 50, 60}, 1, {35}},
      {{7, 7, 7, 7, 7, 7, 7}, 3, {7, 7, 7}},     // flat stays flat whatever the ratio
  };
  for (const Case& k : cases) {
    TBitmap source;
    FillGreyRow(source, k.source);
    TBitmap target(k.width, 1, pf24bit);
    target.Canvas()->SetStretchMode(HALFTONE);
    target.Canvas()->StretchDraw(Rect(0, 0, k.width, 1), &source);
    EXPECT_EQ(GreysOf(target), k.expected) << k.source.size() << " -> " << k.width;
  }
}

TEST(CanvasStretch, HalftoneMirrorsReversedRectanglesAndClipsToBothPictures) {
  TBitmap source;
  FillGreyRow(source, {0, 100, 200, 40});
  TBitmap target(2, 1, pf24bit);
  TCanvas* c = target.Canvas();
  c->SetStretchMode(HALFTONE);
  c->StretchDraw(Rect(2, 0, 0, 1), &source);
  EXPECT_EQ(GreysOf(target), (std::vector<int>{120, 50}));
  TBitmap from(4, 1, pf24bit);
  from.Assign(source);
  c->CopyRect(Rect(0, 0, 2, 1), from.Canvas(), Rect(4, 0, 0, 1));
  EXPECT_EQ(GreysOf(target), (std::vector<int>{120, 50}));
  // A source rectangle half outside the picture averages only the pixels that exist.
  c->CopyRect(Rect(0, 0, 2, 1), from.Canvas(), Rect(2, 0, 6, 1));
  EXPECT_EQ(GreysOf(target), (std::vector<int>{120, 50})) << "the second pixel covers nothing and stays";
  // A destination partly off the target draws the part that is on it.
  TBitmap wide(3, 1, pf24bit);
  wide.Canvas()->SetStretchMode(HALFTONE);
  wide.Canvas()->StretchDraw(Rect(-1, 0, 1, 1), &source);
  EXPECT_EQ(GreysOf(wide), (std::vector<int>{120, 255, 255}));
}

TEST(CanvasStretch, HalftoneHonoursTheClipRegionAndOtherFormats) {
  TBitmap source;
  FillGreyRow(source, {0, 100, 200, 40});
  TBitmap target(2, 1, pf24bit);
  TCanvas* c = target.Canvas();
  c->SetStretchMode(HALFTONE);
  c->SetClipRect(Rect(1, 0, 2, 1));
  c->StretchDraw(Rect(0, 0, 2, 1), &source);
  EXPECT_EQ(GreysOf(target), (std::vector<int>{255, 120}));
  c->SetClipRegion(nullptr);

  // A 32-bit target keeps its fourth byte; an 8-bit grey target takes the nearest entry.
  TBitmap t32(2, 1, pf32bit);
  t32.Canvas()->SetStretchMode(HALFTONE);
  t32.Canvas()->StretchDraw(Rect(0, 0, 2, 1), &source);
  EXPECT_EQ(GreysOf(t32), (std::vector<int>{50, 120}));
  EXPECT_EQ(t32.ScanLine(0)[3], 255);
  TBitmap t8(2, 1, pf8bit);
  t8.Canvas()->SetStretchMode(HALFTONE);
  t8.Canvas()->StretchDraw(Rect(0, 0, 2, 1), &source);
  EXPECT_EQ(t8.PixelColor(0, 0), static_cast<TColor>(0x323232));
  EXPECT_EQ(t8.PixelColor(1, 0), static_cast<TColor>(0x787878));
  // A palette source is averaged by its colours.
  TBitmap mono(4, 1, pf1bit);
  mono.Canvas()->SetPixels(0, 0, clBlack);
  mono.Canvas()->SetPixels(1, 0, clWhite);
  TBitmap grey(2, 1, pf24bit);
  grey.Canvas()->SetStretchMode(HALFTONE);
  grey.Canvas()->StretchDraw(Rect(0, 0, 1, 1), &mono);
  EXPECT_EQ(GreysOf(grey)[0], 191) << "three white pixels of four";
}

TEST(CanvasStretch, HalftoneShrinkAgreesWithAnotherLibrarysBoxReduction) {
  PELU_REQUIRE_TOOL("python3");
  TBitmap source(60, 40, pf24bit);
  Scramble(source, 11);
  TBitmap target(20, 10, pf24bit);
  target.Canvas()->SetStretchMode(HALFTONE);
  target.Canvas()->StretchDraw(Rect(0, 0, 20, 10), &source);

  pelutest::TempDir dir;
  const std::string file = dir.file("scrambled.bmp");
  source.SaveToFile(file);
  std::string out;
  ASSERT_EQ(pelutest::RunCommand(Python() + " -c \"from PIL import Image; im=Image.open('" + file +
                                     "').convert('RGB').reduce((3, 4)); print(' '.join(str(c) for p in "
                                     "im.getdata() for c in p))\"",
                                 &out),
            0)
      << out;
  std::istringstream in(out);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      for (int c = 2; c >= 0; --c) {  // the tool lists R, G, B; rows hold B, G, R
        int sum = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 3; ++i) sum += source.ScanLine(y * 4 + j)[(x * 3 + i) * 3 + c];
        const int mean = (2 * sum + 12) / 24;  // halves up
        const int got = target.ScanLine(y)[x * 3 + c];
        ASSERT_EQ(got, mean) << x << "," << y << " channel " << c;
        int v = -1;
        ASSERT_TRUE(in >> v);
        // The tool's fixed-point reciprocal rounds some halves down.
        ASSERT_LE(std::abs(v - got), sum % 12 == 6 ? 1 : 0) << x << "," << y << " channel " << c;
      }
}
