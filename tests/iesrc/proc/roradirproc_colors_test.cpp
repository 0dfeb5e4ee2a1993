// Colour routines of the processing unit: grey, the ordered dither, the thresholds (given, mean,
// maximum entropy) in every pixel format, the mean colour, histograms, the two-colour mask, the
// nearest palette entry, 1-bit TBitmaps to 24 bits, row bit depths, channel order and histogram
// matching against Python.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// Builds a w by h ie24RGB bitmap with every pixel set to c, and hands the caller ownership.
std::unique_ptr<TIEBitmap> Flat(int32_t w, int32_t h, TIEColorTriple c) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) b->SetPixel24(x, y, c);
  }
  return b;
}

// A triple whose three channels all hold v.
TIEColorTriple Grey(uint8_t v) { return TIEColorTriple{v, v, v}; }

// Counts the set bits in the rectangle of w columns and h rows whose top-left corner is (x0, y0),
// one GetPixelBit call per pixel; the caller keeps the rectangle inside the bitmap.
int32_t SetBits(TIEBitmap& b, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  int32_t n = 0;
  for (int32_t y = y0; y < y0 + h; ++y) {
    for (int32_t x = x0; x < x0 + w; ++x) n += b.GetPixelBit(x, y) ? 1 : 0;
  }
  return n;
}

}  // namespace

TEST(Colors, OrderedDitherTilesHoldTheirLevelInSetBits) {
  // Level l = luminance shr 2, 64 above 250 in every channel: each 8 x 8 tile has l set bits.
  for (int32_t v = 0; v < 256; ++v) {
    // 24 by 16 holds exactly three by two whole 8 by 8 tiles, so every tile the loops below check
    // is complete.
    auto b = Flat(24, 16, Grey(uint8_t(v)));
    OrderedDitherTo1Bit(b.get(), nullptr);
    ASSERT_EQ(b->PixelFormat(), ie1g);
    // For example grey 128 gives 128 shr 2 = 32 set bits a tile, grey 3 gives none, and 251 to 255
    // give a full 64.
    const int32_t level = v > 250 ? 64 : v >> 2;
    for (int32_t ty = 0; ty < 2; ++ty) {
      for (int32_t tx = 0; tx < 3; ++tx) ASSERT_EQ(SetBits(*b, 8 * tx, 8 * ty, 8, 8), level) << "grey " << v;
    }
  }
  // 250: white except where the matrix holds 62 or 63.
  auto b = Flat(8, 8, Grey(250));
  OrderedDitherTo1Bit(b.get(), nullptr);
  for (int32_t y = 0; y < 8; ++y) {
    // 250 shr 2 = 62, so exactly the matrix cells below 62 are set, which ties the level to the
    // matrix entries cell by cell.
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(b->GetPixelBit(x, y), OrderedDitherMatrix[x][y] < 62);
  }
  EXPECT_EQ(OrderedDitherMatrix[0][7], 42);  // [x mod 8][y mod 8]: the first row holds 0, 32, 8, 40 ...
}

TEST(Colors, ThresholdsGivenMeanAndMaximumEntropy) {
  // Levels 50 and 200 in equal halves.
  auto b = std::make_unique<TIEBitmap>(8, 4, ie24RGB);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) b->SetPixel24(x, y, Grey((x + y) % 2 ? 200 : 50));
  }
  // The picture is a checkerboard: 16 pixels at 50 and 16 at 200.
  EXPECT_EQ(MaximumEntropyThreshold(b.get()), 51);
  struct Case {
    int32_t threshold;
    int32_t whites;
  };
  // The pairs show that a pixel is set when its level is at least the threshold: 0 sets all 32,
  // 200 sets the 16 bright ones, 201 and 256 set none. The two negative thresholds also split the
  // halves.
  const Case cases[] = {{0, 32}, {256, 0}, {-1, 16}, {-2, 16}, {200, 16}, {201, 0}};
  for (const Case& c : cases) {
    TIEBitmap out;
    ConvertTo1Bit(b.get(), &out, c.threshold, nullptr);
    ASSERT_EQ(out.PixelFormat(), ie1g);
    EXPECT_EQ(SetBits(out, 0, 0, 8, 4), c.whites) << c.threshold;
    // (1, 0) has x + y odd, so it holds 200; this checks that the bright half is the set one and
    // not the dark half.
    if (c.whites == 16) EXPECT_TRUE(out.GetPixelBit(1, 0)) << c.threshold;
  }
  // One level has nothing to separate: the middle.
  auto flat = Flat(5, 5, Grey(30));
  EXPECT_EQ(MaximumEntropyThreshold(flat.get()), 128);
}

TEST(Colors, LuminanceOfEveryFormatDecidesTheBit) {
  // The same colours in every format give the bits of their ie24RGB form.
  auto colours = pelutest::MakeRandomImage(ie24RGB, 13, 5, 3);
  // (An ie1g source is copied whatever the threshold.)
  for (int from = ie8p; from < IEPixelFormatCount; ++from) {
    // b takes the colours through format f. shown is b brought back to ie24RGB, so the expected
    // bits come from the colours as f kept them, not from the original ones.
    const auto f = static_cast<TIEPixelFormat>(from);
    TIEBitmap b;
    b.Assign(colours.get());
    ASSERT_TRUE(b.SetPixelFormat(f)) << int(f);
    TIEBitmap shown;
    shown.Assign(&b);
    ASSERT_TRUE(shown.SetPixelFormat(ie24RGB));
    for (const int32_t threshold : {-2, -1, 0, 90, 128}) {
      TIEBitmap got, expected;
      ConvertTo1Bit(&b, &got, threshold, nullptr);
      ConvertTo1Bit(&shown, &expected, threshold, nullptr);
      ASSERT_EQ(got.PixelFormat(), ie1g);
      for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 13; ++x) {
          ASSERT_EQ(got.GetPixelBit(x, y), expected.GetPixelBit(x, y)) << int(f) << ", " << threshold << " at " << x;
        }
      }
    }
  }
}

TEST(Colors, MeanColourAddsRowMeans) {
  // Row means are truncated before they are added: (1 + 2) div 2 = 1, (4 + 4) div 2 = 4; (1 + 4) div 2 = 2.
  TIEBitmap b(2, 2, ie24RGB);
  b.SetPixel24(0, 0, TIEColorTriple{0, 0, 1});
  b.SetPixel24(1, 0, TIEColorTriple{0, 0, 2});
  b.SetPixel24(0, 1, TIEColorTriple{9, 0, 4});
  b.SetPixel24(1, 1, TIEColorTriple{9, 0, 4});
  EXPECT_EQ(MeanColor(&b), (TIEColorTriple{4, 0, 2}));
  TIEBitmap words(1, 1, ieRGB48);
  const uint16_t rgb[3] = {65535, 32768, 257};
  words.SetPixel48(0, 0, rgb);
  // The order in rgb is the reverse of the triple's fields. 32768 gives 127, not its high byte
  // 128, which fits division by 257: 65535 div 257 = 255 and 257 div 257 = 1.
  EXPECT_EQ(MeanColor(&words), (TIEColorTriple{1, 127, 255}));
  TIEBitmap empty;
  // An empty bitmap and a null pointer both give the middle grey.
  EXPECT_EQ(MeanColor(&empty), (TIEColorTriple{128, 128, 128}));
  EXPECT_EQ(MeanColor(nullptr), (TIEColorTriple{128, 128, 128}));

  int64_t counts[256];
  TIEBitmap bits(10, 1, ie1g);
  bits.Fill(0);
  // 0xE0 sets the first three of the ten pixels, most significant bit first; the rest stay clear
  // from Fill(0).
  static_cast<uint8_t*>(bits.GetScanLine(0))[0] = 0xE0;
  LuminanceHistogram(&bits, counts);
  EXPECT_EQ(counts[0], 7);
  // One-bit pixels are counted in bins 0 and 1, not 0 and 255.
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(counts[255], 0);
}

TEST(Colors, TwoColourMaskPutsTheDarkerColourFirst) {
  struct Case {
    TIEColorTriple topLeft, other;
  };
  const Case cases[] = {{Grey(255), Grey(0)}, {Grey(0), Grey(255)}, {{255, 0, 0}, {0, 0, 255}}, {{0, 0, 255}, {255, 0, 0}}};
  for (const Case& c : cases) {
    TIEBitmap b(11, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y) {
      // (x + 2y) mod 3 = 0 holds at (0, 0), so topLeft is the colour of the first pixel. Each of
      // the four cases also swaps which colour is brighter.
      for (int32_t x = 0; x < 11; ++x) b.SetPixel24(x, y, (x + 2 * y) % 3 == 0 ? c.topLeft : c.other);
    }
    TIEColorTriple first, second;
    auto mask = ExtractTwoColorMask(&b, first, second);
    ASSERT_NE(mask, nullptr);
    EXPECT_LE(TripleLuminance(first), TripleLuminance(second));
    EXPECT_TRUE(first == c.topLeft || first == c.other);
    for (int32_t y = 0; y < 3; ++y) {
      // A mask bit is set exactly where the pixel has the second, lighter colour.
      for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(mask->GetPixelBit(x, y), b.GetPixel24(x, y) == second) << x << ", " << y;
    }
    // The bits past the width stay clear.
    EXPECT_EQ(static_cast<const uint8_t*>(mask->GetScanLine(0))[1] & 0x1F, 0);
  }
  auto one = Flat(4, 4, Grey(9));
  TIEColorTriple first, second;
  // A single colour gives no mask; after two more pixels are changed there are three colours,
  // which gives no mask either.
  EXPECT_EQ(ExtractTwoColorMask(one.get(), first, second), nullptr);
  one->SetPixel24(1, 1, Grey(10));
  one->SetPixel24(3, 3, Grey(11));
  EXPECT_EQ(ExtractTwoColorMask(one.get(), first, second), nullptr);
}

TEST(Colors, NearestPaletteIndexTakesTheLowerOnTies) {
  const TIEColorTriple palette[4] = {{0, 0, 0}, {10, 10, 10}, {10, 10, 10}, {200, 0, 0}};
  // Entries 1 and 2 are equal and both 3 away from grey 9, so the tie goes to the lower index.
  EXPECT_EQ(NearestPaletteIndex(palette, 4, Grey(9)), 1);
  EXPECT_EQ(NearestPaletteIndex(palette, 4, Grey(5)), 0);  // 15 against 15
  // The distance to entry 3 is 20, against 180 to black.
  EXPECT_EQ(NearestPaletteIndex(palette, 4, TIEColorTriple{180, 0, 0}), 3);
}

TEST(Colors, ExpandsOneBitTBitmaps) {
  TBitmap source(13, 2, pf1bit), destination(2, 2, pf32bit);
  // 13 one-bit pixels fill two bytes, and four bytes are cleared so the row padding is zero as
  // well.
  for (int32_t y = 0; y < 2; ++y) std::memset(source.ScanLine(y), 0, 4);
  source.ScanLine(0)[0] = 0xA5;
  source.ScanLine(0)[1] = 0xF8;  // pixels 8..12 set
  source.ScanLine(1)[1] = 0x08;  // pixel 12
  // The destination starts 2 by 2 at 32 bits and must come back resized to 13 by 2 at 24 bits.
  ExpandVCL1BitTo24(&source, &destination, nullptr);
  ASSERT_EQ(destination.PixelFormat(), pf24bit);
  ASSERT_EQ(destination.Width(), 13);
  ASSERT_EQ(destination.Height(), 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 13; ++x) {
      // Bit 7 of each byte is the leftmost pixel of its eight.
      const bool set = (source.ScanLine(y)[x / 8] >> (7 - x % 8)) & 1;
      const uint8_t* p = destination.ScanLine(y) + 3 * x;
      // A set pixel must be white, 3 times 255 = 765; a clear one must be black.
      EXPECT_EQ(p[0] + p[1] + p[2], set ? 765 : 0) << x << ", " << y;
    }
  }
}

TEST(Colors, RowBitDepths) {
  TIEColorTriple palette[256];
  // The uint8_t casts wrap 2i, so an entry past 127 has a small second channel.
  for (int32_t i = 0; i < 256; ++i) palette[i] = TIEColorTriple{uint8_t(i), uint8_t(2 * i), uint8_t(255 - i)};
  struct Case {
    int32_t from, to, count;
    std::vector<uint8_t> source, before, expected;
    int32_t result;
  };
  // Each case gives the source and destination bits per pixel, the pixel count, the source bytes,
  // the destination bytes before the call, the bytes expected after it and the count of bytes the
  // call returns. For example, 8 to 24 looks up indices 1 and 3 and writes palette entries {1, 2,
  // 254} and {3, 6, 252}.
  const Case cases[] = {
      {8, 1, 10, {0, 1, 0, 255, 7, 0, 0, 0, 1, 0}, {0xFF, 0xFF}, {0x58, 0x80}, 2},
      {8, 8, 3, {4, 5, 6}, {0, 0, 0}, {4, 5, 6}, 3},
      {8, 24, 2, {1, 3}, {}, {1, 2, 254, 3, 6, 252}, 6},
      {4, 8, 3, {0xAB, 0xC0}, {}, {10, 11, 12}, 3},
      {4, 4, 3, {0xAB, 0xC0}, {0, 0}, {0xAB, 0xC0}, 2},
      {4, 24, 1, {0x20}, {}, {2, 4, 253}, 3},
      {1, 1, 9, {0xA5, 0x80}, {0, 0}, {0xA5, 0x80}, 2},
      {1, 4, 3, {0xA0}, {0x00, 0x0F}, {0x10, 0x1F}, 2},
      {1, 8, 4, {0x50}, {}, {0, 1, 0, 1}, 4},
      {1, 24, 2, {0x40}, {}, {0, 0, 255, 1, 2, 254}, 6},
      {24, 24, 1, {1, 2, 3}, {}, {1, 2, 3}, 3},
      {32, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {1, 2, 3, 5, 6, 7}, 6},
      {16, 8, 2, {1, 2, 3, 4}, {9, 9}, {9, 9}, 2},
      {8, 2, 2, {1, 2}, {9}, {9}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> row = c.before;
    // The row starts from the case's before bytes, padded with zeros, so bytes a conversion does
    // not touch keep their old value. In the 1 to 4 case, pixels 1, 0, 1 give 0x10 and then 0x1F,
    // because the low nibble past the third pixel keeps its F.
    row.resize(c.expected.size(), 0);
    const int32_t written = ConvertRowBitDepth(c.source.data(), row.data(), c.from, c.to, c.count, palette, nullptr);
    EXPECT_EQ(written, c.result) << c.from << " to " << c.to;
    EXPECT_EQ(row, c.expected) << c.from << " to " << c.to;
  }
  // 24 to 8 and 4 through the quantizer.
  TIEBitmap b(3, 1, ie24RGB);
  const TIEColorTriple colours[3] = {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}};
  for (int32_t x = 0; x < 3; ++x) b.SetPixel24(x, 0, colours[x]);
  TIEColorTriple own[256];
  // The quantizer is built from b's three colours and fills own; the converter is given it for the
  // 24-bit sources below.
  TIEQuantizer q(&b, own, 256, 16);
  std::vector<uint8_t> eight(3), four(2);
  // The triples are read as packed 3-byte pixels starting at the first field. The two equal
  // colours get the same index.
  EXPECT_EQ(ConvertRowBitDepth(&colours[0].b, eight.data(), 24, 8, 3, palette, &q), 3);
  EXPECT_EQ(eight, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(ConvertRowBitDepth(&colours[0].b, four.data(), 24, 4, 3, palette, &q), 2);
  // The 4-bit output packs two pixels a byte, high nibble first, so indices 0, 1, 0 give 0x01 and
  // then 0x00, two bytes.
  EXPECT_EQ(four, (std::vector<uint8_t>{0x01, 0x00}));
}

TEST(Colors, ReorderChannels) {
  struct Case {
    const char* order;
    TIEColorTriple expected;
  };
  // Pixel bytes 0, 1, 2 = 10, 20, 30.
  const Case cases[] = {{"BGR", {10, 20, 30}}, {"RGB", {30, 20, 10}}, {"rgb", {30, 20, 10}}, {"GGB", {20, 20, 10}},
                        {"RG", {10, 20, 30}},  {"RGBA", {10, 20, 30}}, {"RGX", {10, 20, 30}}, {"", {10, 20, 30}}};
  for (const Case& c : cases) {
    auto b = Flat(3, 2, TIEColorTriple{10, 20, 30});
    std::vector<int32_t> progress;
    TIEProgressRec rec;
    rec.ProgressProc = [&](TObject*, int32_t p) { progress.push_back(p); };
    ReorderChannels(b.get(), c.order, &rec);
    EXPECT_EQ(b->GetPixel24(2, 1), c.expected) << c.order;
    // The bitmap has two rows, and when progress is reported the values are 0 and then 50.
    if (!progress.empty()) EXPECT_EQ(progress, (std::vector<int32_t>{0, 50})) << c.order;
  }
}

namespace {

std::string PillowPython() {
  // Takes the first interpreter that can import PIL.Image. The empty string returned when none can
  // makes the test skip.
  for (const char* p : {"/usr/bin/python3", "python3"}) {
    if (pelutest::RunCommand(std::string(p) + " -c 'import PIL.Image'") == 0) return p;
  }
  return "";
}

}  // namespace

TEST(Colors, ChannelHistogramsMatchPythonsHistogramMatching) {
  const std::string python = PillowPython();
  if (python.empty()) GTEST_SKIP() << "python3 not installed";
  pelutest::TempDir dir;
  auto reference = pelutest::MakeRandomImage(ie24RGB, 40, 30, 8);
  auto target = pelutest::MakeRandomImage(ie24RGB, 33, 17, 9);
  // Skewed distributions: squares of the reference, a narrow band of the target.
  for (int32_t y = 0; y < 30; ++y) {
    auto* p = static_cast<uint8_t*>(reference->GetScanLine(y));
    // 120 bytes are the 40 three-byte pixels of a row, and squaring over 255 pushes the levels
    // toward 0.
    for (int32_t i = 0; i < 120; ++i) p[i] = uint8_t(p[i] * p[i] / 255);
  }
  for (int32_t y = 0; y < 17; ++y) {
    auto* p = static_cast<uint8_t*>(target->GetScanLine(y));
    // 99 bytes are the 33 pixels of a row, and every level lands between 100 and 163.
    for (int32_t i = 0; i < 99; ++i) p[i] = uint8_t(100 + p[i] / 4);
  }
  auto write = [&](TIEBitmap& b, const std::string& name) {
    std::ofstream out(dir.file(name), std::ios::binary);
    out << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y));
      // PPM wants red, green, blue in that order, and the row bytes are stored blue first, so each
      // pixel is written back to front.
      for (int32_t x = 0; x < b.Width(); ++x) out.put(char(p[3 * x + 2])).put(char(p[3 * x + 1])).put(char(p[3 * x]));
    }
  };
  write(*reference, "reference.ppm");
  write(*target, "target.ppm");
  // Classic matching through the cumulative distributions: each target level goes to the
  // reference level whose cumulative share is closest to its own.
  std::ofstream(dir.file("match.py")) << "from PIL import Image\n"
                                         "ref = Image.open('reference.ppm'); tgt = Image.open('target.ppm')\n"
                                         "out = []\n"
                                         "for c in range(3):\n"
                                         "    def cdf(im):\n"
                                         "        h = im.getchannel(c).histogram(); n = sum(h); run = 0; r = []\n"
                                         "        for v in h:\n"
                                         "            run += v; r.append(run / n)\n"
                                         "        return r\n"
                                         "    a = cdf(tgt); b = cdf(ref)\n"
                                         "    lut = [min(range(256), key=lambda j: (abs(a[v] - b[j]), j)) for v in range(256)]\n"
                                         "    out.append(tgt.getchannel(c).point(lut))\n"
                                         "Image.merge('RGB', out).save('matched.ppm')\n";
  ASSERT_EQ(pelutest::RunCommand("cd '" + dir.path().string() + "' && " + python + " match.py"), 0);
  // The target's pixels are changed in place toward the reference's distributions, and the loop
  // below compares them with Python's result.
  ApplyChannelHistograms(reference.get(), target.get());
  std::ifstream in(dir.file("matched.ppm"), std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // The single whitespace byte after maxval is skipped before the binary pixels begin.
  in.get();
  ASSERT_EQ(w, 33);
  ASSERT_EQ(h, 17);
  // Ours truncates the target's cumulative share to whole levels before matching, so a level
  // may land one or two reference levels lower.
  int32_t worst = 0;
  double total = 0;
  for (int32_t y = 0; y < 17; ++y) {
    const auto* p = static_cast<const uint8_t*>(target->GetScanLine(y));
    for (int32_t x = 0; x < 33; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        // For channel c the PPM byte is red, green, blue in turn, and p[3x + 2 - c] reads the same
        // channel from the blue-first row.
        const int32_t theirs = in.get(), ours = p[3 * x + 2 - c];
        worst = std::max(worst, std::abs(theirs - ours));
        total += std::abs(theirs - ours);
      }
    }
  }
  EXPECT_LE(worst, 6);
  EXPECT_LT(total / (33 * 17 * 3), 1.5);
}
