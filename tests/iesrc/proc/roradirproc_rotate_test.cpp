// Rotations and flips: quarter turns and mirrors against ImageMagick, every pixel format by
// byte comparison, the three-shear rotation (exact quarter turns, pixels kept without
// antialiasing, the rounding of the blended rows, geometry against ImageMagick, progress), the
// nearest-pixel rotations and bitmaps kept in a temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace {

using pelutest::MakeRandomImage;

int32_t PixelBytes(TIEPixelFormat f) { return IEBitsPerPixel[f] / 8; }

// The bytes of pixel (x, y) (for ie1g: 0 or 1).
std::vector<uint8_t> PixelOf(TIEBitmap* b, int32_t x, int32_t y) {
  const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
  if (b->GetPixelFormat() == ie1g) return {static_cast<uint8_t>(GetBit(row, x) ? 1 : 0)};
  const int32_t n = PixelBytes(b->GetPixelFormat());
  return std::vector<uint8_t>(row + x * n, row + (x + 1) * n);
}

// Every pixel of `result` is the pixel of `source` that `map` names for it.
template <typename Map>
void ExpectMapped(TIEBitmap* source, TIEBitmap* result, int32_t w, int32_t h, Map map) {
  ASSERT_EQ(result->GetWidth(), w);
  ASSERT_EQ(result->GetHeight(), h);
  ASSERT_EQ(result->GetPixelFormat(), source->GetPixelFormat());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const auto [sx, sy] = map(x, y);
      ASSERT_EQ(PixelOf(result, x, y), PixelOf(source, sx, sy)) << "at " << x << "," << y;
    }
  }
}

std::unique_ptr<TIEBitmap> Copy(TIEBitmap* b) {
  auto c = std::make_unique<TIEBitmap>();
  c->Assign(b);
  return c;
}

// --- PNM files for the independent checks (ie24RGB as P6, ie8g as P5, ie1g as P4 with 1 black)

void WritePnm(TIEBitmap* b, const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  const int32_t w = b->GetWidth(), h = b->GetHeight();
  const TIEPixelFormat f = b->GetPixelFormat();
  out << (f == ie1g ? "P4" : f == ie8g ? "P5" : "P6") << "\n" << w << " " << h << "\n";
  if (f != ie1g) out << "255\n";
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
    if (f == ie1g) {
      std::vector<uint8_t> bits(static_cast<size_t>((w + 7) / 8), 0);
      for (int32_t x = 0; x < w; ++x) {
        if (!GetBit(row, x)) bits[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      out.write(reinterpret_cast<const char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
    } else if (f == ie8g) {
      out.write(reinterpret_cast<const char*>(row), w);
    } else {
      for (int32_t x = 0; x < w; ++x) {
        const char rgb[3] = {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]),
                             static_cast<char>(row[3 * x])};
        out.write(rgb, 3);
      }
    }
  }
}

std::unique_ptr<TIEBitmap> ReadPnm(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int32_t w = 0, h = 0, maxval = 1;
  in >> magic >> w >> h;
  if (magic != "P4") in >> maxval;
  in.get();
  EXPECT_TRUE(magic == "P4" || magic == "P5" || magic == "P6") << magic;
  EXPECT_TRUE(magic == "P4" || maxval == 255) << maxval;
  const TIEPixelFormat f = magic == "P4" ? ie1g : magic == "P5" ? ie8g : ie24RGB;
  auto b = std::make_unique<TIEBitmap>(w, h, f);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    std::memset(row, 0, static_cast<size_t>(b->GetRowLen()));
    if (f == ie1g) {
      std::vector<char> bits(static_cast<size_t>((w + 7) / 8));
      in.read(bits.data(), static_cast<std::streamsize>(bits.size()));
      for (int32_t x = 0; x < w; ++x) SetBit(row, x, !(bits[static_cast<size_t>(x / 8)] & (0x80 >> (x % 8))));
    } else if (f == ie8g) {
      in.read(reinterpret_cast<char*>(row), w);
    } else {
      for (int32_t x = 0; x < w; ++x) {
        char rgb[3];
        in.read(rgb, 3);
        row[3 * x] = static_cast<uint8_t>(rgb[2]);
        row[3 * x + 1] = static_cast<uint8_t>(rgb[1]);
        row[3 * x + 2] = static_cast<uint8_t>(rgb[0]);
      }
    }
  }
  EXPECT_TRUE(in.good()) << file;
  return b;
}

// `convert <in> <options> <out>` on the picture; the result read back.
std::unique_ptr<TIEBitmap> Convert(TIEBitmap* b, const std::string& options) {
  pelutest::TempDir dir;
  const std::string ext = b->GetPixelFormat() == ie1g ? ".pbm" : b->GetPixelFormat() == ie8g ? ".pgm" : ".ppm";
  WritePnm(b, dir.file("in" + ext));
  std::string output;
  const int rc = pelutest::RunCommand("convert '" + dir.file("in" + ext) + "' " + options + " '" +
                                          dir.file("out" + ext) + "'",
                                      &output);
  EXPECT_EQ(rc, 0) << output;
  return ReadPnm(dir.file("out" + ext));
}

void ExpectSamePixels(TIEBitmap* a, TIEBitmap* b) {
  ASSERT_EQ(a->GetWidth(), b->GetWidth());
  ASSERT_EQ(a->GetHeight(), b->GetHeight());
  ASSERT_EQ(a->GetPixelFormat(), b->GetPixelFormat());
  for (int32_t y = 0; y < a->GetHeight(); ++y) {
    for (int32_t x = 0; x < a->GetWidth(); ++x) ASSERT_EQ(PixelOf(a, x, y), PixelOf(b, x, y)) << x << "," << y;
  }
}

const TIEPixelFormat AllFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(RoradIrProcRotate, QuarterTurnsHalfTurnsAndMirrorsMatchImageMagick) {
  PELU_REQUIRE_TOOL("convert");
  struct Case {
    TIEPixelFormat format;
    int32_t w, h;
  };
  // Odd sizes, and 1-bit widths on and off byte bounds.
  for (const Case& c : {Case{ie24RGB, 7, 5}, Case{ie8g, 9, 4}, Case{ie1g, 10, 3}, Case{ie1g, 16, 5},
                        Case{ie1g, 13, 9}}) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    auto image = MakeRandomImage(c.format, c.w, c.h);

    TIEBitmap cw, ccw;
    ASSERT_TRUE(RotateQuarterClockwise(image.get(), &cw));
    ASSERT_TRUE(RotateQuarterCounterClockwise(image.get(), &ccw));
    ExpectSamePixels(&cw, Convert(image.get(), "-rotate 90").get());  // ImageMagick turns clockwise
    ExpectSamePixels(&ccw, Convert(image.get(), "-rotate -90").get());

    auto lr = Copy(image.get());
    FlipBitmap(lr.get(), 0);
    ExpectSamePixels(lr.get(), Convert(image.get(), "-flop").get());
    auto tb = Copy(image.get());
    FlipBitmap(tb.get(), 1);
    ExpectSamePixels(tb.get(), Convert(image.get(), "-flip").get());

    TIEBitmap half;
    RotateInto(image.get(), &half, clBlack, nullptr, 180);
    ExpectSamePixels(&half, Convert(image.get(), "-rotate 180").get());
  }
}

TEST(RoradIrProcRotate, TurnsAndMirrorsOfEveryPixelFormat) {
  const int32_t w = 5, h = 3;
  for (TIEPixelFormat f : AllFormats) {
    SCOPED_TRACE(static_cast<int>(f));
    auto image = MakeRandomImage(f, w, h, 10 + f);
    TIEBitmap cw, ccw, half;
    ASSERT_TRUE(RotateQuarterClockwise(image.get(), &cw));
    ASSERT_TRUE(RotateQuarterCounterClockwise(image.get(), &ccw));
    ExpectMapped(image.get(), &cw, h, w, [&](int32_t x, int32_t y) { return std::pair{y, h - 1 - x}; });
    ExpectMapped(image.get(), &ccw, h, w, [&](int32_t x, int32_t y) { return std::pair{w - 1 - y, x}; });
    RotateInto(image.get(), &half, clBlack, nullptr, -180);
    ExpectMapped(image.get(), &half, w, h, [&](int32_t x, int32_t y) { return std::pair{w - 1 - x, h - 1 - y}; });

    auto lr = Copy(image.get());
    FlipBitmap(lr.get(), 0);
    ExpectMapped(image.get(), lr.get(), w, h, [&](int32_t x, int32_t y) { return std::pair{w - 1 - x, y}; });
    auto tb = Copy(image.get());
    FlipBitmap(tb.get(), 1);
    ExpectMapped(image.get(), tb.get(), w, h, [&](int32_t x, int32_t y) { return std::pair{x, h - 1 - y}; });
    auto same = Copy(image.get());
    FlipBitmap(same.get(), 2);  // no such direction
    ExpectMapped(image.get(), same.get(), w, h, [&](int32_t x, int32_t y) { return std::pair{x, y}; });

    if (f == ie8p) {
      for (TIEBitmap* b : {&cw, &ccw, &half, lr.get(), tb.get()}) {
        EXPECT_EQ(b->GetPaletteColor(3), MakeColorTriple(3, 252, 21));
      }
    }
  }
  TIEBitmap empty, target;
  EXPECT_FALSE(RotateQuarterClockwise(&empty, &target));
  auto image = MakeRandomImage(ie24RGB, 2, 2);
  EXPECT_FALSE(RotateQuarterCounterClockwise(image.get(), image.get()));
}

TEST(RoradIrProcRotate, FlipKeepsTheWidthOfOneBitRowsAndFlipsTheAlphaChannel) {
  // 10 pixels: two bytes of which 6 bits are padding; after the mirror the padding stays 0.
  TIEBitmap bits(10, 2, ie1g);
  for (int32_t y = 0; y < 2; ++y) std::memset(bits.GetScanLine(y), 0, static_cast<size_t>(bits.GetRowLen()));
  auto* row0 = static_cast<uint8_t*>(bits.GetScanLine(0));
  row0[0] = 0xC1;  // pixels 0, 1 and 7
  row0[1] = 0x40;  // pixel 9
  auto* row1 = static_cast<uint8_t*>(bits.GetScanLine(1));
  row1[0] = 0xFF;
  row1[1] = 0xC0;  // all ten
  FlipBitmap(&bits, 0);
  row0 = static_cast<uint8_t*>(bits.GetScanLine(0));
  EXPECT_EQ(row0[0], 0xA0);  // pixels 0 (from 9) and 2 (from 7)
  EXPECT_EQ(row0[1], 0xC0);  // pixels 8 (from 1) and 9 (from 0)
  row1 = static_cast<uint8_t*>(bits.GetScanLine(1));
  EXPECT_EQ(row1[0], 0xFF);
  EXPECT_EQ(row1[1], 0xC0);
  for (int i = 2; i < bits.GetRowLen(); ++i) EXPECT_EQ(row1[i], 0) << i;

  auto image = MakeRandomImage(ie24RGB, 4, 3);
  TIEBitmap* alpha = image->GetAlphaChannel();
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) alpha->SetPixel8(x, y, static_cast<uint8_t>(10 * y + x));
  }
  FlipBitmap(image.get(), 0);
  ASSERT_TRUE(image->HasAlphaChannel());
  EXPECT_EQ(image->GetAlpha(0, 0), 3);
  EXPECT_EQ(image->GetAlpha(3, 2), 20);
  FlipBitmap(image.get(), 1);
  EXPECT_EQ(image->GetAlpha(0, 0), 23);
  EXPECT_EQ(image->GetAlpha(3, 2), 0);
}

TEST(RoradIrProcRotate, IsMultipleOf90) {
  const std::pair<double, bool> cases[] = {
      {0, true},      {90, true},      {-90, true},   {180, true},   {270, true},  {-270, true},
      {450, true},    {360, true},     {3600000, true}, {90.5, false}, {45, false}, {1, false},
      {89.999, false}, {-0.25, false}, {NAN, false},  {INFINITY, false},
  };
  for (const auto& [angle, expected] : cases) EXPECT_EQ(IsMultipleOf90(angle), expected) << angle;
}

TEST(RoradIrProcRotate, ShearRotationByWholeQuarterTurnsIsExact) {
  const int32_t w = 7, h = 4;
  auto image = MakeRandomImage(ie24RGB, w, h);
  TIEBitmap ccw, cw, half;
  RotateQuarterCounterClockwise(image.get(), &ccw);
  RotateQuarterClockwise(image.get(), &cw);
  RotateInto(image.get(), &half, clBlack, nullptr, 180);
  struct Case {
    double angle;
    TIEBitmap* expected;  // null: unchanged
  };
  for (bool antialias : {false, true}) {
    for (const Case& c : {Case{90, &ccw}, Case{-270, &ccw}, Case{450, &ccw}, Case{90.0004, &ccw},
                          Case{-90, &cw}, Case{270, &cw}, Case{180, &half}, Case{-180, &half},
                          Case{0, nullptr}, Case{360, nullptr}, Case{0.0002, nullptr}}) {
      SCOPED_TRACE(std::to_string(c.angle) + (antialias ? " antialiased" : ""));
      auto turned = Copy(image.get());
      RotateByShear(turned.get(), antialias, nullptr, MakeColorTriple(9, 9, 9), c.angle);
      ExpectSamePixels(turned.get(), c.expected ? c.expected : image.get());
    }
  }
}

namespace {

std::map<std::vector<uint8_t>, int> PixelCounts(TIEBitmap* b) {
  std::map<std::vector<uint8_t>, int> counts;
  for (int32_t y = 0; y < b->GetHeight(); ++y) {
    for (int32_t x = 0; x < b->GetWidth(); ++x) ++counts[PixelOf(b, x, y)];
  }
  return counts;
}

}  // namespace

TEST(RoradIrProcRotate, ShearsWithoutAntialiasingMoveEveryPixelOnce) {
  // Each shear only shifts whole rows or columns, so the turned picture holds the old pixels,
  // none changed or doubled, plus background. The canvas the shears size is tight: near 45
  // degrees, and for negative angles at the top-left corner, one corner pixel can fall outside.
  for (double angle : {30.0, -30.0, 44.9, 12.5, 135.0, -100.0, 300.0, -5.0}) {
    SCOPED_TRACE(angle);
    auto image = MakeRandomImage(ie24RGB, 23, 11, 3);
    for (int32_t y = 0; y < 11; ++y) {
      for (int32_t x = 0; x < 23; ++x) {
        if (image->GetPixel24(x, y) == MakeColorTriple(0, 0, 0)) image->SetPixel24(x, y, MakeColorTriple(1, 1, 1));
      }
    }
    auto before = PixelCounts(image.get());
    RotateByShear(image.get(), false, nullptr, MakeColorTriple(0, 0, 0), angle);
    auto after = PixelCounts(image.get());
    const int background = after[{0, 0, 0}];
    after.erase(std::vector<uint8_t>{0, 0, 0});
    int kept = 0;
    for (const auto& [pixel, count] : after) {
      EXPECT_EQ(count, before[pixel]);
      kept += count;
    }
    EXPECT_GE(kept, 23 * 11 - 1);
    // The turned canvas holds the turned rectangle with a little room.
    const double a = angle * M_PI / 180;
    const double ew = 23 * std::abs(std::cos(a)) + 11 * std::abs(std::sin(a));
    const double eh = 23 * std::abs(std::sin(a)) + 11 * std::abs(std::cos(a));
    EXPECT_GE(image->GetWidth(), std::floor(ew));
    EXPECT_LE(image->GetWidth(), ew + 4);
    EXPECT_GE(image->GetHeight(), std::floor(eh));
    EXPECT_LE(image->GetHeight(), eh + 4);
    EXPECT_EQ(background, image->GetWidth() * image->GetHeight() - kept);
    EXPECT_EQ(image->GetPixel24(0, 0), MakeColorTriple(0, 0, 0));
  }
}

namespace {

// Centre of the pixels whose red byte is 255, relative to the centre of the picture.
std::pair<double, double> MarkerOffset(TIEBitmap* b) {
  double sx = 0, sy = 0;
  int n = 0;
  for (int32_t y = 0; y < b->GetHeight(); ++y) {
    for (int32_t x = 0; x < b->GetWidth(); ++x) {
      if (b->GetPixelAsRGB(x, y).r == 255) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  EXPECT_GT(n, 0);
  return {sx / n - (b->GetWidth() - 1) / 2.0, sy / n - (b->GetHeight() - 1) / 2.0};
}

}  // namespace

TEST(RoradIrProcRotate, PositiveAnglesTurnCounterClockwiseLikeImageMagicksNegativeOnes) {
  PELU_REQUIRE_TOOL("convert");
  // A grey field with a red 4x4 marker near its right edge.
  TIEBitmap image(61, 41, ie24RGB);
  image.Fill(RGB(100, 100, 100));
  for (int32_t y = 18; y < 22; ++y) {
    for (int32_t x = 50; x < 54; ++x) image.SetPixel24(x, y, MakeColorTriple(255, 0, 0));
  }
  for (double angle : {30.0, -30.0, 60.0, 100.0}) {
    for (bool antialias : {false, true}) {
      SCOPED_TRACE(std::to_string(angle) + (antialias ? " antialiased" : ""));
      auto turned = Copy(&image);
      RotateByShear(turned.get(), antialias, nullptr, MakeColorTriple(0, 0, 0), angle);
      const auto [mx, my] = MarkerOffset(turned.get());
      // On screen (rows downwards) a counter-clockwise turn moves (dx, dy) to
      // (dx cos + dy sin, -dx sin + dy cos).
      const double a = angle * M_PI / 180, dx = 51.5 - 30, dy = 19.5 - 20;
      EXPECT_NEAR(mx, dx * std::cos(a) + dy * std::sin(a), 1.5);
      EXPECT_NEAR(my, -dx * std::sin(a) + dy * std::cos(a), 1.5);

      auto reference = Convert(&image, "-background black -rotate " + std::to_string(-angle));
      const auto [rx, ry] = MarkerOffset(reference.get());
      EXPECT_NEAR(mx, rx, 1.5);
      EXPECT_NEAR(my, ry, 1.5);
      EXPECT_NEAR(turned->GetWidth(), reference->GetWidth(), 3);
      EXPECT_NEAR(turned->GetHeight(), reference->GetHeight(), 3);
    }
  }
}

TEST(RoradIrProcRotate, AntialiasedShearsRoundFullyCoveredOddValuesUp) {
  // Inside a uniform picture every blend mixes equal values: Round(v + 0.5) after the first
  // shear makes an odd v even (v + 1), and the later shears keep even values.
  for (const auto& [v, expected] : {std::pair{100, 100}, std::pair{101, 102}, std::pair{1, 2}, std::pair{254, 254},
                                    std::pair{255, 255}, std::pair{0, 0}}) {
    for (double angle : {30.0, -17.0}) {
      SCOPED_TRACE(std::to_string(v) + " at " + std::to_string(angle));
      TIEBitmap image(40, 30, ie24RGB);
      image.Fill(RGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)));
      RotateByShear(&image, true, nullptr, MakeColorTriple(0, 0, 0), angle);
      const TIEColorTriple centre = image.GetPixel24(image.GetWidth() / 2, image.GetHeight() / 2);
      EXPECT_EQ(centre, MakeColorTriple(static_cast<uint8_t>(expected), static_cast<uint8_t>(expected),
                                        static_cast<uint8_t>(expected)));
      EXPECT_EQ(image.GetPixel24(0, 0), MakeColorTriple(0, 0, 0));
    }
  }
  // The same on one byte per pixel.
  TIEBitmap grey(40, 30, ie8g);
  grey.Fill(77);
  RotateGray8ByShear(&grey, true, 0, nullptr, 30);
  EXPECT_EQ(grey.GetPixel8(grey.GetWidth() / 2, grey.GetHeight() / 2), 78);
  EXPECT_EQ(grey.GetPixel8(0, 0), 0);
}

TEST(RoradIrProcRotate, ShearProgressCountsRowsColumnsAndRows) {
  TIEBitmap image(30, 20, ie24RGB);
  image.Fill(0);
  std::vector<int32_t> reported;
  TObject sender;
  TIEProgressRec progress;
  progress.Sender = &sender;
  progress.ProgressProc = [&](TObject* s, int32_t percent) {
    EXPECT_EQ(s, &sender);
    reported.push_back(percent);
  };
  RotateByShear(&image, true, &progress, MakeColorTriple(0, 0, 0), 20);
  // One report per row of the first shear (20), per column of the second (w1) and per row of
  // the third (the final height): together a little more than 20 + 2 x 30 + 20.
  ASSERT_GT(reported.size(), 20u + 30u + 20u);
  EXPECT_EQ(reported.front(), 0);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_LT(reported.back(), 100);
  EXPECT_GE(reported.back(), 98);
  // What is left are the columns of the first shear's buffer, wider than the picture.
  EXPECT_GT(static_cast<int32_t>(reported.size()) - 20 - image.GetHeight(), 30);
}

TEST(RoradIrProcRotate, OtherFormatsThroughTheShearEntryPoint) {
  // 1-bit images go through the nearest-pixel rotation: the corners take white only when every
  // channel of the background is non-zero.
  for (const auto& [bg, white] : {std::pair{MakeColorTriple(255, 255, 255), true}, std::pair{MakeColorTriple(0, 0, 0), false},
                                  std::pair{MakeColorTriple(255, 255, 0), false}, std::pair{MakeColorTriple(1, 1, 1), true}}) {
    TIEBitmap bits(20, 12, ie1g);
    bits.Fill(0);
    RotateByShear(&bits, true, nullptr, bg, 30);
    ASSERT_EQ(bits.GetPixelFormat(), ie1g);
    EXPECT_EQ(bits.GetPixelBit(0, 0), white);
    EXPECT_EQ(bits.GetPixelBit(bits.GetWidth() - 1, bits.GetHeight() - 1), white);
    EXPECT_FALSE(bits.GetPixelBit(bits.GetWidth() / 2, bits.GetHeight() / 2));
  }
  // Other formats keep their format and turn exactly by quarter turns.
  for (TIEPixelFormat f : {ie8g, ie8p, ie16g, ie32RGB, ieRGB48, ieCMYK}) {
    SCOPED_TRACE(static_cast<int>(f));
    auto image = MakeRandomImage(f, 6, 3, 40 + f);
    auto turned = Copy(image.get());
    RotateByShear(turned.get(), true, nullptr, MakeColorTriple(0, 0, 0), -90);
    ExpectMapped(image.get(), turned.get(), 3, 6, [&](int32_t x, int32_t y) { return std::pair{y, 3 - 1 - x}; });
    RotateByShear(turned.get(), false, nullptr, MakeColorTriple(0, 0, 0), 25);
    EXPECT_EQ(turned->GetPixelFormat(), f);
    EXPECT_GT(turned->GetWidth(), 3);
  }
  // The one-byte twin leaves other formats alone.
  auto colour = MakeRandomImage(ie24RGB, 5, 4);
  auto before = Copy(colour.get());
  RotateGray8ByShear(colour.get(), false, 0, nullptr, 90);
  ExpectSamePixels(colour.get(), before.get());
}

TEST(RoradIrProcRotate, GreyShearsMoveEveryPixelOnceAndTurnExactly) {
  auto image = MakeRandomImage(ie8g, 17, 9, 5);
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 17; ++x) {
      if (image->GetPixel8(x, y) == 0) image->SetPixel8(x, y, 1);
    }
  }
  auto turned = Copy(image.get());
  RotateGray8ByShear(turned.get(), false, 0, nullptr, 90);
  ExpectMapped(image.get(), turned.get(), 9, 17, [&](int32_t x, int32_t y) { return std::pair{17 - 1 - y, x}; });

  auto sheared = Copy(image.get());
  RotateGray8ByShear(sheared.get(), false, 0, nullptr, 33);
  auto before = PixelCounts(image.get());
  auto after = PixelCounts(sheared.get());
  after.erase(std::vector<uint8_t>{0});
  EXPECT_EQ(after, before);
}

TEST(RoradIrProcRotate, NearestRotationsOfOneBitAndOneBytePictures) {
  for (TIEPixelFormat f : {ie1g, ie8g, ie8p}) {
    SCOPED_TRACE(static_cast<int>(f));
    const int32_t w = 11, h = 6;
    auto image = MakeRandomImage(f, w, h, 60 + f);
    auto rotate = [&](TIEBitmap* b, double angle) {
      if (f == ie1g) {
        Rotate1BitNearest(b, true, nullptr, angle);
      } else {
        RotateGray8Nearest(b, 200, angle);
      }
    };
    struct Case {
      double angle;
      int32_t w, h;
      std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> map;
    };
    const Case cases[] = {
        {90, h, w, [&](int32_t x, int32_t y) { return std::pair{w - 1 - y, x}; }},
        {-90, h, w, [&](int32_t x, int32_t y) { return std::pair{y, h - 1 - x}; }},
        {270, h, w, [&](int32_t x, int32_t y) { return std::pair{y, h - 1 - x}; }},
        {180, w, h, [&](int32_t x, int32_t y) { return std::pair{w - 1 - x, h - 1 - y}; }},
        {-180, w, h, [&](int32_t x, int32_t y) { return std::pair{w - 1 - x, h - 1 - y}; }},
        {0, w, h, [&](int32_t x, int32_t y) { return std::pair{x, y}; }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.angle);
      auto turned = Copy(image.get());
      rotate(turned.get(), c.angle);
      ExpectMapped(image.get(), turned.get(), c.w, c.h, c.map);
      if (f == ie8p) {
        EXPECT_EQ(turned->GetPaletteColor(3), MakeColorTriple(3, 252, 21));
      }
    }
    // Another angle: sizes from the four-digit sine and cosine, corners filled.
    auto turned = Copy(image.get());
    rotate(turned.get(), 30);
    const double c4 = std::trunc(std::cos(-M_PI / 6) * 10000) / 10000, s4 = std::trunc(std::sin(-M_PI / 6) * 10000) / 10000;
    EXPECT_EQ(turned->GetWidth(), static_cast<int32_t>(std::abs(w * c4) + std::abs(h * s4)));
    EXPECT_EQ(turned->GetHeight(), static_cast<int32_t>(std::abs(w * s4) + std::abs(h * c4)));
    EXPECT_EQ(PixelOf(turned.get(), 0, 0), std::vector<uint8_t>{static_cast<uint8_t>(f == ie1g ? 1 : 200)});
  }
  // Wrong formats are left alone.
  auto colour = MakeRandomImage(ie24RGB, 4, 3);
  Rotate1BitNearest(colour.get(), false, nullptr, 90);
  RotateGray8Nearest(colour.get(), 0, 90);
  EXPECT_EQ(colour->GetWidth(), 4);
}

TEST(RoradIrProcRotate, RotateIntoChoosesExactTurnsOnlyForWholeMultiplesOf90) {
  const int32_t w = 9, h = 5;
  auto image = MakeRandomImage(ie24RGB, w, h);
  TIEBitmap ccw;
  RotateQuarterCounterClockwise(image.get(), &ccw);
  for (double angle : {450.0, 90.0, -270.0}) {
    TIEBitmap out;
    RotateInto(image.get(), &out, clWhite, nullptr, angle);
    ExpectSamePixels(&out, &ccw);
  }
  TIEBitmap copy;
  RotateInto(image.get(), &copy, clWhite, nullptr, 720);
  ExpectSamePixels(&copy, image.get());

  // 90.5 takes the general path: the size of a turned 9 x 5 box, corners white.
  TIEBitmap general;
  RotateInto(image.get(), &general, clWhite, nullptr, 90.5);
  const double a = 90.5 * M_PI / 180;
  EXPECT_EQ(general.GetWidth(), std::lround(std::abs(std::sin(a) * h) + std::abs(std::cos(a) * w)));
  EXPECT_EQ(general.GetHeight(), std::lround(std::abs(std::sin(a) * w) + std::abs(std::cos(a) * h)));
  // The centre pixel stays in the centre.
  EXPECT_EQ(general.GetPixel24(general.GetWidth() / 2, general.GetHeight() / 2), image->GetPixel24(4, 2));

  // 9 x 7 by 45 degrees gives 11 x 11, whose centre samples the source's centre.
  auto square = MakeRandomImage(ie24RGB, 9, 7, 4);
  TIEBitmap wide;
  RotateInto(square.get(), &wide, clWhite, nullptr, 45);
  ASSERT_EQ(wide.GetWidth(), 11);
  ASSERT_EQ(wide.GetHeight(), 11);
  EXPECT_EQ(wide.GetPixel24(0, 0), MakeColorTriple(255, 255, 255));
  EXPECT_EQ(wide.GetPixel24(5, 5), square->GetPixel24(4, 3));

  // 1-bit corners are 0 whatever the background.
  TIEBitmap bits(8, 8, ie1g);
  bits.Fill(1);
  TIEBitmap bitsOut;
  RotateInto(&bits, &bitsOut, clWhite, nullptr, 45);
  EXPECT_FALSE(bitsOut.GetPixelBit(0, 0));
  EXPECT_TRUE(bitsOut.GetPixelBit(bitsOut.GetWidth() / 2, bitsOut.GetHeight() / 2));

  // RotateNearest replaces the image and keeps its format.
  auto grey = MakeRandomImage(ie16g, 7, 3);
  auto before = Copy(grey.get());
  RotateNearest(grey.get(), 0, nullptr, -90);
  ExpectMapped(before.get(), grey.get(), 3, 7, [&](int32_t x, int32_t y) { return std::pair{y, 3 - 1 - x}; });
}

TEST(RoradIrProcRotate, RotateIntoAgreesWithImageMagick) {
  PELU_REQUIRE_TOOL("convert");
  // A two-tone picture turned by 30 degrees: most pixels agree with ImageMagick's rotation
  // (edges may differ by a pixel, as the two sample differently).
  TIEBitmap image(50, 30, ie24RGB);
  image.Fill(RGB(255, 0, 0));
  image.FillRect(0, 0, 24, 14, RGB(0, 0, 255));
  TIEBitmap turned;
  RotateInto(&image, &turned, clBlack, nullptr, 30);
  auto reference = Convert(&image, "-background black -filter point -rotate -30");
  // ImageMagick's canvas may be a pixel or two larger: compare around the centres.
  const int32_t ox = (reference->GetWidth() - turned.GetWidth()) / 2;
  const int32_t oy = (reference->GetHeight() - turned.GetHeight()) / 2;
  int same = 0, total = 0;
  for (int32_t y = 0; y < turned.GetHeight(); ++y) {
    for (int32_t x = 0; x < turned.GetWidth(); ++x) {
      const int32_t rx = x + ox, ry = y + oy;
      if (rx < 0 || ry < 0 || rx >= reference->GetWidth() || ry >= reference->GetHeight()) continue;
      const TIEColorTriple a = turned.GetPixel24(x, y), b = reference->GetPixel24(rx, ry);
      ++total;
      same += (a.r > 127) == (b.r > 127) && (a.b > 127) == (b.b > 127);
    }
  }
  EXPECT_GT(same, total * 9 / 10) << same << " of " << total;
}

TEST(RoradIrProcRotate, BitmapsKeptInATemporaryFile) {
  // Rows handed out one at a time must give the same results as a bitmap in memory.
  for (TIEPixelFormat f : {ie24RGB, ie8g, ie1g}) {
    SCOPED_TRACE(static_cast<int>(f));
    auto memory = MakeRandomImage(f, 37, 21, 90);
    auto filed = std::make_unique<TIEBitmap>();
    filed->MinFileSize = 0;
    ASSERT_TRUE(filed->Allocate(37, 21, f));
    ASSERT_EQ(filed->Location(), ieFile);
    filed->AssignImage(memory.get());
    ExpectSamePixels(filed.get(), memory.get());

    for (int step = 0; step < 4; ++step) {
      const auto apply = [&](TIEBitmap* b) {
        switch (step) {
          case 0: FlipBitmap(b, 0); break;
          case 1: FlipBitmap(b, 1); break;
          case 2: RotateByShear(b, true, nullptr, MakeColorTriple(10, 20, 30), 90); break;
          case 3: RotateByShear(b, true, nullptr, MakeColorTriple(10, 20, 30), 33); break;
        }
      };
      apply(memory.get());
      apply(filed.get());
      ExpectSamePixels(filed.get(), memory.get());
      TIEBitmap a, b;
      RotateInto(memory.get(), &a, clBlack, nullptr, 21);
      RotateInto(filed.get(), &b, clBlack, nullptr, 21);
      ExpectSamePixels(&a, &b);
    }
  }
}

TEST(RoradIrProcRotate, TinyPicturesAtManyAngles) {
  // Thin and single-pixel pictures reach every edge of the shear buffers.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 6}, std::pair{6, 1}, std::pair{2, 3}}) {
    for (double angle = -359.5; angle < 360; angle += 23.25) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(angle));
      for (bool antialias : {false, true}) {
        auto colour = MakeRandomImage(ie24RGB, w, h, 5);
        RotateByShear(colour.get(), antialias, nullptr, MakeColorTriple(1, 2, 3), angle);
        EXPECT_FALSE(colour->IsEmpty());
        auto grey = MakeRandomImage(ie8g, w, h, 6);
        RotateGray8ByShear(grey.get(), antialias, 7, nullptr, angle);
        EXPECT_FALSE(grey->IsEmpty());
      }
      auto bits = MakeRandomImage(ie1g, w, h, 7);
      Rotate1BitNearest(bits.get(), true, nullptr, angle);
      auto bytes = MakeRandomImage(ie8p, w, h, 8);
      RotateGray8Nearest(bytes.get(), 1, angle);
      auto any = MakeRandomImage(ieRGB48, w, h, 9);
      TIEBitmap out;
      RotateInto(any.get(), &out, clBlack, nullptr, angle);
      EXPECT_FALSE(out.IsEmpty());
    }
  }
}

TEST(RoradIrProcRotate, AntialiasedShearsOfASmallPicture) {
  // A 2 x 2 grey picture turned by +20 and -20 degrees on black. The expected values come from a
  // separate plain transcription of the three shears (no size or shift lies near a rounding
  // tie at these angles, so the precision of the reals does not matter): sizes w1 = 3, h3 = 4,
  // w3 = 5; blends with positive and negative fractions, closing pixels, clamps at 0 and 255.
  struct Case {
    double angle;
    int expected[4][5];
  };
  const Case cases[] = {
      {20, {{0, 0, 0, 0, 0}, {81, 75, 37, 6, 0}, {6, 169, 101, 6, 0}, {0, 2, 0, 0, 0}}},
      {-20, {{0, 86, 41, 0, 0}, {0, 9, 234, 0, 0}, {0, 47, 61, 20, 0}, {0, 0, 0, 0, 0}}},
  };
  const uint8_t pixels[2][2] = {{100, 51}, {7, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TIEBitmap colour(2, 2, ie24RGB), grey(2, 2, ie8g);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 2; ++x) {
        colour.SetPixel24(x, y, MakeColorTriple(pixels[y][x], pixels[y][x], pixels[y][x]));
        grey.SetPixel8(x, y, pixels[y][x]);
      }
    }
    RotateByShear(&colour, true, nullptr, MakeColorTriple(0, 0, 0), c.angle);
    RotateGray8ByShear(&grey, true, 0, nullptr, c.angle);
    for (TIEBitmap* b : {&colour, &grey}) {
      ASSERT_EQ(b->GetWidth(), 5);
      ASSERT_EQ(b->GetHeight(), 4);
      for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
          const uint8_t v = static_cast<uint8_t>(c.expected[y][x]);
          EXPECT_EQ(b->GetPixelAsRGB(x, y), MakeColorTriple(v, v, v)) << x << "," << y;
        }
      }
    }
  }
}

TEST(RoradIrProcRotate, PackedRowsAndWindowingBitmaps) {
  // Rows packed to bytes, and rows held by a TBitmap, turn and mirror like rows in memory.
  for (TIEPixelFormat f : {ie1g, ie8g, ie24RGB}) {
    SCOPED_TRACE(static_cast<int>(f));
    auto reference = MakeRandomImage(f, 11, 5, 70);
    TIEBitmap packed;
    packed.SetBitAlignment(8);
    ASSERT_TRUE(packed.Allocate(11, 5, f));
    TIEBitmap windowing;
    ASSERT_TRUE(windowing.SetLocation(ieTBitmap));
    for (TIEBitmap* b : {&packed, &windowing}) {
      b->AssignImage(reference.get());
      ExpectSamePixels(b, reference.get());
    }
    auto turn = [](TIEBitmap* b) {
      FlipBitmap(b, 0);
      FlipBitmap(b, 1);
      RotateByShear(b, false, nullptr, MakeColorTriple(0, 0, 0), -90);
      TIEBitmap out;
      RotateInto(b, &out, clBlack, nullptr, 12);
      b->AssignImage(&out);
    };
    turn(reference.get());
    for (TIEBitmap* b : {&packed, &windowing}) {
      turn(b);
      ExpectSamePixels(b, reference.get());
    }
    EXPECT_EQ(packed.BitAlignment(), 8);
    EXPECT_EQ(windowing.Location(), ieTBitmap);
  }
}
