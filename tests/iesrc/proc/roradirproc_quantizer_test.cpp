// The colour quantizer: exact colours in scan order, the grey ramp, a picture's own palette,
// other formats through their colours, the choice of method, the variance split's boxes, NeuQuant's
// sampling and its quality beside ImageMagick's quantizer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/proc/neurquant.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/stdquant.h"

namespace {

// The packed value is read with blue in the low byte and red in bits 16..23, so Triple(0x030201)
// has red 3, green 2, blue 1.
TIEColorTriple Triple(uint32_t packed) {
  return TIEColorTriple{uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
}

// A picture with smooth colour gradients, texture and noise, like a photograph.
std::unique_ptr<TIEBitmap> PhotoLike(int32_t w, int32_t h, uint32_t seed = 3) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  // A fixed seed gives the same picture for the same arguments. The determinism test builds two
  // quantizers from one picture, and other tests compare against fixed expectations.
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      const double u = double(x) / w, v = double(y) / h;
      const double r = 128 + 100 * std::sin(5 * u + 2 * v) + 20 * std::sin(40 * u * v);
      const double g = 110 + 90 * std::cos(3 * v - 4 * u * u) + 15 * std::sin(30 * v);
      const double bl = 90 + 80 * std::sin(7 * u * v + 1) + 30 * std::cos(9 * u);
      // One noise value from -6 to 6 is added to all three channels, then each is clamped to
      // 0..255.
      const int noise = int(random() % 13) - 6;
      p[0] = uint8_t(std::clamp(int(bl) + noise, 0, 255));
      p[1] = uint8_t(std::clamp(int(g) + noise, 0, 255));
      p[2] = uint8_t(std::clamp(int(r) + noise, 0, 255));
    }
  }
  return b;
}

// Resets the process-wide choices after a test.
struct MethodScope {
  // This sets the process-wide method and sampling choices. The destructor sets both back to -1 at
  // scope exit, even when a failed ASSERT leaves the test early.
  explicit MethodScope(int32_t method, int32_t sampling = -1) {
    QuantizerMethod = method;
    NeuQuantSampling = sampling;
  }
  ~MethodScope() {
    QuantizerMethod = -1;
    NeuQuantSampling = -1;
  }
};

}  // namespace

TEST(Quantizer, ExactColoursInScanOrder) {
  // 200 distinct colours spread over 30 x 20 pixels in random order, each several times.
  std::mt19937 random(5);
  std::vector<uint32_t> colours;
  // Every colour has bit 16 set, so none is black. Distinctness is checked after the picture is
  // built.
  for (int i = 0; i < 200; ++i) colours.push_back((random() & 0xFFFFFF) | 0x010000);
  TIEBitmap b(30, 20, ie24RGB);
  std::vector<uint32_t> order;
  std::map<uint32_t, int> first;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 30; ++x) {
      // 7 and 200 share no factor, so (i * 7) % 200 for i < 200 visits each of the 200 colours
      // exactly once. Every colour therefore appears, and the other 400 pixels repeat random ones.
      const uint32_t c = y * 30 + x < 200 ? colours[(y * 30 + x) * 7 % 200] : colours[random() % 200];
      b.SetPixel24(x, y, Triple(c));
      // emplace succeeds only for the first occurrence, so order lists the colours in scan order
      // and first maps each colour to its position.
      if (first.emplace(c, int(order.size())).second) order.push_back(c);
    }
  }
  ASSERT_EQ(order.size(), 200u);
  TIEColorTriple palette[256];
  const TIEColorTriple sentinel{1, 2, 3};
  // The sentinel shows which entries the quantizer leaves untouched.
  std::fill(std::begin(palette), std::end(palette), sentinel);
  TIEQuantizer q(&b, palette, 256, 256);
  ASSERT_TRUE(q.HasExactList());
  // A method of -1 means no reduction method was chosen because the exact list sufficed.
  EXPECT_EQ(q.Method(), -1);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(palette[i], Triple(order[i])) << i;
  EXPECT_EQ(palette[200], sentinel);
  for (const auto& [c, i] : first) EXPECT_EQ(q.RGBToIndex(Triple(c)), i);
  // The int32 overload takes a packed colour and must give the same index as the triple form.
  EXPECT_EQ(q.RGBToIndex(int32_t(order[17])), 17);
  // A colour the picture lacks gets its nearest entry, not an index outside the palette.
  const TIEColorTriple near{uint8_t(palette[42].b ^ 1), palette[42].g, palette[42].r};
  // Only the low bit of blue changes, so the colour is absent from the picture.
  EXPECT_EQ(q.RGBToIndex(near), NearestPaletteIndex(palette, 200, near));

  // Quantizing in place to 256 leaves every pixel as it is.
  const auto before = pelutest::PixelBytes(b);
  QuantizeInPlace(&b, 256, nullptr, nullptr);
  EXPECT_EQ(pelutest::PixelBytes(b), before);

  // With 199 colours asked the list is given up.
  TIEQuantizer fewer(&b, palette, 256, 199);
  // 199 is fewer than the 200 colours present, so an exact list cannot fit.
  EXPECT_FALSE(fewer.HasExactList());
}

TEST(Quantizer, ColourCountsAreTakenWithin2To256) {
  // 300 distinct colours: a count of 300 must not make a list past the 256 palette entries.
  TIEBitmap b(30, 10, ie24RGB);
  // Pixel i has blue i & 0xFF, green i >> 8 (0 or 1) and red 77, so all 300 colours differ.
  for (int32_t i = 0; i < 300; ++i) b.SetPixel24(i % 30, i / 30, TIEColorTriple{uint8_t(i), uint8_t(i >> 8), 77});
  std::vector<TIEColorTriple> palette(300, TIEColorTriple{9, 9, 9});
  TIEQuantizer q(&b, palette.data(), 300, 300);
  // The count of 300 is cut to 256. Entry 256 keeping 9, 9, 9 shows that nothing was written past
  // it.
  EXPECT_EQ(q.ColorCount(), 256);
  EXPECT_FALSE(q.HasExactList());
  EXPECT_EQ(palette[256], (TIEColorTriple{9, 9, 9}));
  for (int32_t i = 0; i < 300; ++i) {
    const int32_t index = q.RGBToIndex(b.GetPixel24(i % 30, i / 30));
    EXPECT_TRUE(index >= 0 && index < 256) << index;
  }
  // Counts below 2 take 2; a palette shorter than the count bounds it.
  TIEColorTriple two[2];
  // A requested count of 1 becomes 2.
  TIEQuantizer one(&b, two, 2, 1);
  EXPECT_EQ(one.ColorCount(), 2);
  // The palette length of 2 limits the count of 256 to 2, so every index must be 0 or 1.
  TIEQuantizer bounded(&b, two, 2, 256);
  EXPECT_EQ(bounded.ColorCount(), 2);
  for (int32_t i = 0; i < 300; ++i) EXPECT_LT(bounded.RGBToIndex(b.GetPixel24(i % 30, i / 30)), 2);
}

TEST(Quantizer, GreyPicturesGetARampFromBlackToWhite) {
  TIEBitmap b(256, 1, ie24RGB);
  for (int32_t x = 0; x < 256; ++x) b.SetPixel24(x, 0, TIEColorTriple{uint8_t(x), uint8_t(x), uint8_t(x)});
  for (const int32_t n : {2, 3, 16, 256}) {
    TIEColorTriple palette[256];
    TIEQuantizer q(&b, palette, 256, n);
    ASSERT_TRUE(q.Grey());
    for (int32_t i = 0; i < n; ++i) {
      // The ramp puts entry i at round(255 * i / (n - 1)). For n = 3, 127.5 rounds to even and
      // gives 0, 128, 255.
      const auto v = uint8_t(std::nearbyint(255.0 * i / (n - 1)));
      EXPECT_EQ(palette[i], (TIEColorTriple{v, v, v})) << n << ", " << i;
    }
    // Each level maps to a nearest ramp entry: white to the last, which is white.
    for (int32_t v = 0; v < 256; ++v) {
      const int32_t i = q.RGBToIndex(TIEColorTriple{uint8_t(v), uint8_t(v), uint8_t(v)});
      ASSERT_TRUE(i >= 0 && i < n) << n << ", level " << v;
      // Greys have equal channels, so comparing red distances is enough. Index i must be at least
      // as near as every other entry.
      for (int32_t j = 0; j < n; ++j) EXPECT_LE(std::abs(palette[i].r - v), std::abs(palette[j].r - v)) << n << ", level " << v;
    }
    EXPECT_EQ(q.RGBToIndex(TIEColorTriple{255, 255, 255}), n - 1);
  }
  // 1-bit, 8-bit and 16-bit grey pictures are grey too.
  TIEBitmap g(4, 4, ie8g);
  // A 16-level ramp steps by 255 / 15 = 17, so entry 1 is 17 and entry 15 is 255.
  g.Fill(200);
  TIEColorTriple palette[16];
  TIEQuantizer q(&g, palette, 16, 16);
  EXPECT_TRUE(q.Grey());
  EXPECT_EQ(palette[15], (TIEColorTriple{255, 255, 255}));
  EXPECT_EQ(palette[1], (TIEColorTriple{17, 17, 17}));
}

TEST(Quantizer, PalettedPicturesKeepTheirOwnPalette) {
  // A grey palette in reverse order: its own entries, not a ramp.
  TIEBitmap b(4, 4, ie8p);
  // Entry i is grey 255 - i, so entry 55 holds 200 before entry 7 is also set to 200.
  for (int32_t i = 0; i < 256; ++i) b.SetPaletteColor(i, TIEColorTriple{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)});
  b.SetPaletteColor(7, TIEColorTriple{200, 200, 200});  // a second 200: the first one counts
  b.Fill(0);
  TIEColorTriple palette[256];
  TIEQuantizer q(&b, palette, 256, 256);
  EXPECT_TRUE(q.Grey());
  EXPECT_EQ(palette[0], (TIEColorTriple{255, 255, 255}));
  // 255 - 245 = 10.
  EXPECT_EQ(q.RGBToIndex(TIEColorTriple{10, 10, 10}), 245);
  // Both entries 7 and 55 hold 200, and the lower index is returned.
  EXPECT_EQ(q.RGBToIndex(TIEColorTriple{200, 200, 200}), 7);
  // A colour the palette lacks: the nearest entry (within the colours asked for).
  TIEQuantizer sixteen(&b, palette, 256, 16);
  // Only entries 0..15 count here: 255 down to 240, except entry 7, which holds 200. The nearest
  // to 230 is entry 15 (240, distance 10).
  EXPECT_EQ(sixteen.RGBToIndex(TIEColorTriple{230, 230, 230}), 15);
  EXPECT_EQ(sixteen.RGBToIndex(TIEColorTriple{0, 0, 255}), NearestPaletteIndex(palette, 16, TIEColorTriple{0, 0, 255}));
}

TEST(Quantizer, OtherFormatsAreTakenAsTheColoursTheyShow) {
  const TIEColorTriple colours[3] = {{10, 200, 30}, {250, 20, 90}, {0, 0, 0}};
  for (const TIEPixelFormat format : {ieCMYK, ieCIELab, ieRGB48, ie32RGB}) {
    TIEBitmap rgb(3, 2, ie24RGB);
    for (int32_t i = 0; i < 6; ++i) rgb.SetPixel24(i % 3, i / 3, colours[i % 3]);
    TIEBitmap b;
    b.Assign(&rgb);
    // Each format is made from the same 24-bit picture.
    ASSERT_TRUE(b.SetPixelFormat(format));
    TIEBitmap shown;
    shown.Assign(&b);
    // Converting back to 24 bits gives the colours the format actually holds, so the expectations
    // allow for any change the conversion makes.
    ASSERT_TRUE(shown.SetPixelFormat(ie24RGB));
    TIEColorTriple palette[256];
    TIEQuantizer q(&b, palette, 256, 256);
    EXPECT_FALSE(q.Grey()) << int(format);
    ASSERT_TRUE(q.HasExactList()) << int(format);
    for (int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(palette[x], shown.GetPixel24(x, 0)) << int(format);
      EXPECT_EQ(q.RGBToIndex(shown.GetPixel24(x, 0)), x) << int(format);
    }
  }
}

TEST(Quantizer, MethodFollowsTheColourCountAndTheSetting) {
  auto photo = PhotoLike(64, 48);
  TIEColorTriple palette[256];
  struct Case {
    int32_t setting, count, method;
  };
  // With the setting at -1, the count decides: under 128 colours gives method 1 (the variance
  // split) and 128 or more gives method 0 (NeuQuant). A setting of 0 or 1 is used regardless of
  // the count.
  const Case cases[] = {{-1, 64, 1}, {-1, 127, 1}, {-1, 128, 0}, {-1, 256, 0}, {0, 16, 0}, {1, 256, 1}};
  for (const Case& c : cases) {
    MethodScope scope(c.setting);
    TIEQuantizer q(photo.get(), palette, 256, c.count);
    EXPECT_EQ(q.Method(), c.method) << c.setting << ", " << c.count;
    // Only the structure of the chosen method exists.
    EXPECT_EQ(q.Cut() != nullptr, c.method == 1);
    EXPECT_EQ(q.Neural() != nullptr, c.method == 0);
  }
}

TEST(Quantizer, VarianceSplitBoxesHoldTheirPixels) {
  MethodScope scope(1);
  auto photo = PhotoLike(96, 64, 9);
  TIEColorTriple palette[256];
  TIEQuantizer q(photo.get(), palette, 256, 64);
  const CutQuantizer* cut = q.Cut();
  ASSERT_NE(cut, nullptr);
  // The picture has enough colours that all 64 requested boxes are made.
  EXPECT_EQ(cut->BoxCount, 64);
  int64_t pixels = 0;
  for (int32_t i = 0; i < cut->BoxCount; ++i) {
    const CutBox& box = cut->Boxes[i];
    pixels += box.Count;
    // Box means are in 5-bit cell units with red at index 0. Each palette entry is the rounded
    // mean times 8, written in the triple's blue, green, red order.
    EXPECT_EQ(palette[i], (TIEColorTriple{uint8_t(std::nearbyint(box.Mean[2]) * 8), uint8_t(std::nearbyint(box.Mean[1]) * 8),
                                          uint8_t(std::nearbyint(box.Mean[0]) * 8)}));
  }
  // The box counts add up to exactly the number of pixels, so every pixel falls in exactly one
  // box.
  EXPECT_EQ(pixels, 96 * 64);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 96; ++x) {
      const TIEColorTriple c = photo->GetPixel24(x, y);
      const int32_t i = q.RGBToIndex(c);
      ASSERT_LT(i, cut->BoxCount);
      const CutBox& box = cut->Boxes[i];
      // A colour's cell is its top 5 bits per channel, and each box spans the half-open range
      // [Lower, Upper).
      const int32_t cell[3] = {c.r >> 3, c.g >> 3, c.b >> 3};
      for (int32_t ch = 0; ch < 3; ++ch) {
        EXPECT_GE(cell[ch], box.Lower[ch]) << x << ", " << y;
        EXPECT_LT(cell[ch], box.Upper[ch]) << x << ", " << y;
      }
    }
  }
}

TEST(Quantizer, VarianceSplitOfATBitmapEqualsThatOfItsRows) {
  auto photo = PhotoLike(50, 40, 2);
  TBitmap vcl(50, 40, pf24bit);
  // 50 pixels of 3 bytes make 150 bytes a row, so both bitmaps hold identical rows.
  for (int32_t y = 0; y < 40; ++y) std::memcpy(vcl.ScanLine(y), photo->GetScanLine(y), 150);
  TIEColorTriple a[256], b[256];
  auto fromBitmap = CutQuantizerCreate(photo.get(), a, 32);
  auto fromVcl = CutQuantizerCreate(&vcl, b, 32);
  ASSERT_NE(fromBitmap, nullptr);
  ASSERT_NE(fromVcl, nullptr);
  ASSERT_EQ(fromBitmap->BoxCount, fromVcl->BoxCount);
  for (int32_t i = 0; i < fromBitmap->BoxCount; ++i) EXPECT_EQ(a[i], b[i]) << i;
  // IndexMap holds one byte for each of the 32 * 32 * 32 = 32768 cells, and both maps must match
  // exactly.
  EXPECT_EQ(std::memcmp(fromBitmap->IndexMap.get(), fromVcl->IndexMap.get(), 32768), 0);
  TBitmap other(4, 4, pf32bit);
  // A 32-bit TBitmap is not accepted and yields no quantizer.
  EXPECT_EQ(CutQuantizerCreate(&other, b, 32), nullptr);
}

TEST(Quantizer, VarianceSplitMakesNoMoreBoxesThanCells) {
  // Six colours in three cells (the others differ below the cell size): three boxes, and
  // palette entries from 3 on stay as they were.
  MethodScope scope(1);
  TIEBitmap b(300, 1, ie24RGB);
  // Each pair falls in one cell: (0,0,0) for the first pair, (25,0,0) for the second and (0,12,31)
  // for the third.
  const TIEColorTriple colours[6] = {{0, 0, 0}, {1, 2, 3}, {200, 0, 0}, {201, 1, 0}, {0, 100, 250}, {3, 101, 252}};
  for (int32_t x = 0; x < 300; ++x) b.SetPixel24(x, 0, colours[x % 6]);
  TIEColorTriple palette[256];
  std::fill(std::begin(palette), std::end(palette), TIEColorTriple{5, 5, 5});
  // 5 colours are asked for, but only 3 boxes are possible.
  TIEQuantizer q(&b, palette, 256, 5);
  ASSERT_NE(q.Cut(), nullptr);
  EXPECT_EQ(q.Cut()->BoxCount, 3);
  EXPECT_EQ(palette[3], (TIEColorTriple{5, 5, 5}));
  std::set<int32_t> used;
  for (const TIEColorTriple& c : colours) used.insert(q.RGBToIndex(c));
  EXPECT_EQ(used, (std::set<int32_t>{0, 1, 2}));
}

TEST(Quantizer, NeuQuantSampling) {
  // The automatic factor is 1 below 2000 pixels, 2 at 2000 and 15 at 150000, and it reaches 30 for
  // very large pictures.
  EXPECT_EQ(NeuQuantAutoSampling(1999), 1);
  EXPECT_EQ(NeuQuantAutoSampling(2000), 2);
  EXPECT_EQ(NeuQuantAutoSampling(150000), 15);
  EXPECT_EQ(NeuQuantAutoSampling(int64_t{1} << 40), 30);
  TIEBitmap small(1999, 1, ie24RGB), large(500, 300, ie24RGB);
  // 1999 x 1 is under 2000 pixels, and 500 x 300 is 150000. A sampling of -1 gives the automatic
  // factor.
  EXPECT_EQ(NeuQuantInit(&small, -1, 256)->SampleFactor, 1);
  EXPECT_EQ(NeuQuantInit(&large, -1, 256)->SampleFactor, 15);
  // An explicit sampling replaces the automatic factor: 100 gives 1, 0 gives 30 and 50 gives 15.
  EXPECT_EQ(NeuQuantInit(&large, 100, 256)->SampleFactor, 1);
  EXPECT_EQ(NeuQuantInit(&large, 0, 256)->SampleFactor, 30);
  EXPECT_EQ(NeuQuantInit(&large, 50, 256)->SampleFactor, 15);
}

TEST(Quantizer, NeuQuantIsDeterministic) {
  MethodScope scope(0);
  auto photo = PhotoLike(120, 80);
  TIEColorTriple first[256], second[256];
  // Two quantizers built from the same picture must give equal palettes and equal indexes.
  TIEQuantizer a(photo.get(), first, 256, 256), b(photo.get(), second, 256, 256);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(first[i], second[i]) << i;
  for (int32_t y = 0; y < 80; ++y) {
    for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(a.RGBToIndex(photo->GetPixel24(x, y)), b.RGBToIndex(photo->GetPixel24(x, y)));
  }
  // The one-pass scan that lookups use gives the search's own result, ties included.
  const NeuQuantizer* net = a.Neural();
  ASSERT_NE(net, nullptr);
  std::mt19937 random(1);
  for (int32_t k = 0; k < 20000; ++k) {
    // Inside this loop, b, g and r are channel values that shadow the quantizer named b.
    const int32_t b = random() % 256, g = random() % 256, r = random() % 256;
    ASSERT_EQ(NeuQuantNearest(*net, b, g, r), NeuQuantSearch(*net, b, g, r)) << b << ", " << g << ", " << r;
  }
  // Every index names the nearest neuron's entry by the search's own distance.
  for (int32_t y = 0; y < 80; y += 7) {
    for (int32_t x = 0; x < 120; x += 5) {
      const TIEColorTriple c = photo->GetPixel24(x, y);
      const int32_t got = a.RGBToIndex(c);
      // The distance is the sum of absolute channel differences.
      auto distance = [&](int32_t i) { return std::abs(first[i].r - c.r) + std::abs(first[i].g - c.g) + std::abs(first[i].b - c.b); };
      int32_t best = 0;
      for (int32_t i = 1; i < 256; ++i) best = distance(i) < distance(best) ? i : best;
      // Distances are compared, not indexes, so an equally near entry also passes.
      EXPECT_EQ(distance(got), distance(best)) << x << ", " << y;
    }
  }
}

TEST(Quantizer, LargePicturesRememberEveryColour) {
  // From 2^21 pixels lookups go through a table of every colour: the same indexes as the search.
  MethodScope scope(0);
  // 2048 x 1024 is exactly 2^21 pixels.
  auto photo = PhotoLike(2048, 1024, 4);
  TIEColorTriple palette[256];
  TIEQuantizer q(photo.get(), palette, 256, 256);
  ASSERT_NE(q.Neural(), nullptr);
  std::vector<uint8_t> indexes(2048);
  for (int32_t y = 0; y < 1024; y += 31) {
    const auto* row = static_cast<const uint8_t*>(photo->GetScanLine(y));
    // The same row is mapped twice, so the second pass must give the same indexes as the first.
    for (int32_t pass = 0; pass < 2; ++pass) {
      q.MapRow24(row, indexes.data(), 2048);
      for (int32_t x = 0; x < 2048; x += 3) {
        // The row bytes are passed to the search in blue, green, red order.
        ASSERT_EQ(indexes[x], NeuQuantSearch(*q.Neural(), row[3 * x], row[3 * x + 1], row[3 * x + 2])) << x << ", " << y;
      }
    }
  }
}

namespace {

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
  // PSNR in decibels is 10 * log10(255^2 / mean squared error) over all bytes. The byte difference
  // is taken in int, so it can be negative, and identical inputs make the result infinite.
  return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

}  // namespace

TEST(Quantizer, NeuQuantQualityIsNearImageMagicks) {
  // The test is skipped when the convert tool is not available.
  PELU_REQUIRE_TOOL("convert");
  pelutest::TempDir dir;
  // A photograph (ImageMagick's built-in rose) and a fractal plasma, enlarged.
  struct Source {
    const char* name;
    const char* make;
  };
  const Source sources[] = {{"rose", "rose: -resize 400%"}, {"plasma", "-seed 11 -size 320x240 plasma:fractal"}};
  for (const Source& s : sources) {
    const std::string original = dir.file(std::string(s.name) + ".ppm"), reduced = dir.file(std::string(s.name) + "-im.ppm");
    ASSERT_EQ(pelutest::RunCommand("convert " + std::string(s.make) + " -depth 8 '" + original + "'"), 0);
    // +dither turns dithering off, so both reductions are compared without it.
    ASSERT_EQ(pelutest::RunCommand("convert '" + original + "' +dither -colors 256 -depth 8 '" + reduced + "'"), 0);
    auto read = [](const std::string& file, int32_t& w, int32_t& h) {
      std::ifstream in(file, std::ios::binary);
      std::string magic;
      int maxval = 0;
      in >> magic >> w >> h >> maxval;
      // This skips the single byte after maxval, since the pixel bytes start right after it.
      in.get();
      std::vector<uint8_t> rgb(size_t(w) * h * 3);
      in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
      return rgb;
    };
    int32_t w = 0, h = 0, w2 = 0, h2 = 0;
    const auto pixels = read(original, w, h);
    const auto theirs = read(reduced, w2, h2);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    TIEBitmap b(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
      auto* p = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* q = &pixels[(size_t(y) * w + x) * 3];
        // PPM pixels are red, green, blue, and the bitmap rows take blue, green, red, so the bytes
        // are reversed.
        p[3 * x] = q[2];
        p[3 * x + 1] = q[1];
        p[3 * x + 2] = q[0];
      }
    }
    // NeuQuant is forced for each source, and the setting is reset when the loop body ends.
    MethodScope scope(0);
    QuantizeInPlace(&b, 256, nullptr, nullptr);
    std::vector<uint8_t> ours;
    for (int32_t y = 0; y < h; ++y) {
      const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y));
      // The bytes are reversed back to RGB so that they line up with the PPM data.
      for (int32_t x = 0; x < w; ++x) ours.insert(ours.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
    }
    const double psnrOurs = Psnr(pixels, ours), psnrTheirs = Psnr(pixels, theirs);
    // Octree and self-organising map reach a similar error by different roads.
    EXPECT_GT(psnrOurs, psnrTheirs - 3) << s.name << ": ours " << psnrOurs << " dB, ImageMagick " << psnrTheirs << " dB";
  }
}
