// Resampling: the engines' exact small cases, the mended faults, progress, every pixel format,
// and the threaded passes against one thread over odd sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// A w x 1 (or w x h) ie24RGB picture of grey values.
std::unique_ptr<TIEBitmap> GreyRow(const std::vector<uint8_t>& values, int32_t h = 1) {
  // Every row repeats the same values and each pixel's r, g and b are equal, so reading any one
  // channel gives the grey back.
  auto b = std::make_unique<TIEBitmap>(static_cast<int32_t>(values.size()), h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < values.size(); ++x) b->SetPixel24(static_cast<int32_t>(x), y, MakeColorTriple(values[x], values[x], values[x]));
  }
  return b;
}

// Reads only the green byte of each pixel of row y, from x = 0 rightwards; for the grey pictures
// built above, that byte stands for the whole pixel.
std::vector<uint8_t> Greens(TIEBitmap* b, int32_t y = 0) {
  std::vector<uint8_t> v;
  for (int32_t x = 0; x < b->Width(); ++x) v.push_back(b->GetPixel24(x, y).g);
  return v;
}

// The destination's size and format are fixed before the call, so ResampleBitmap takes its target
// geometry from d; no progress record is passed.
std::unique_ptr<TIEBitmap> Resize(TIEBitmap* s, int32_t w, int32_t h, TResampleFilter f, TIEPixelFormat format = ie24RGB) {
  auto d = std::make_unique<TIEBitmap>(w, h, format);
  ResampleBitmap(s, d.get(), f, nullptr);
  return d;
}

std::vector<uint8_t> Bytes(TIEBitmap* b) {
  std::vector<uint8_t> all;
  // Bits per row rounded up to whole bytes, e.g. 13 pixels at 24 bits give (312 + 7) / 8 = 39;
  // gathering only these bytes keeps row padding, whatever it holds, out of comparisons.
  const int32_t used = (b->Width() * IEBitsPerPixel[b->GetPixelFormat()] + 7) / 8;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
    all.insert(all.end(), row, row + used);
  }
  return all;
}

class ThreadsVariable {
 public:
  // The variable is process-wide: overwrite 1 replaces any earlier value, and the destructor
  // unsets it, so a thread count holds only while the object lives.
  explicit ThreadsVariable(const char* value) { setenv("PELU_RESAMPLE_THREADS", value, 1); }
  ~ThreadsVariable() { unsetenv("PELU_RESAMPLE_THREADS"); }
};

}  // namespace

TEST(RoradIrProcResampleCases, ExactSmallCases) {
  struct Case {
    const char* what;
    std::vector<uint8_t> source;
    int32_t w;
    TResampleFilter filter;
    std::vector<uint8_t> expected;
  };
  // Traces: fast linear {10, 201} gives 10 + 191 div 2 = 105; going down, 201 + (-191) div 2 = 201
  // - 95 = 106, since the division truncates towards zero; triangle {0, 255} to 3 puts the middle
  // centre at 0.5, so 127.5 truncates to 127.
  const Case cases[] = {
      {"box enlarging: a centre between two pixels takes the lower", {10, 200}, 4, rfNearest, {10, 10, 200, 200}},
      {"picking shrinks to columns 0 and 2", {1, 2, 3, 4}, 2, rfNone, {1, 3}},
      {"fast linear: a, a + (b - a) div 2, b, b", {10, 201}, 4, rfFastLinear, {10, 105, 201, 201}},
      {"fast linear truncates towards zero going down", {201, 10}, 4, rfFastLinear, {201, 106, 10, 10}},
      {"fast linear equal sizes copy", {7, 99, 250}, 3, rfFastLinear, {7, 99, 250}},
      // Blocks partition the source: 4 to 2 averages 0-1 and 2-3, so column 3 counts.
      {"fast linear shrinking reads every column", {10, 20, 30, 41}, 2, rfFastLinear, {15, 35}},
      {"triangle enlarging keeps the ends", {0, 255}, 3, rfTriangle, {0, 127, 255}},
  };
  // Each source is a one-row grey picture; c.what labels a failing case.
  for (const Case& c : cases) {
    const auto s = GreyRow(c.source);
    EXPECT_EQ(Greens(Resize(s.get(), c.w, 1, c.filter).get()), c.expected) << c.what;
  }
}

TEST(RoradIrProcResampleCases, LanczosKeepsCornersAndOneByFiveResamples) {
  auto s = std::make_unique<TIEBitmap>(2, 2, ie24RGB);
  s->SetPixel24(0, 0, MakeColorTriple(10, 20, 30));
  s->SetPixel24(1, 0, MakeColorTriple(200, 100, 0));
  s->SetPixel24(0, 1, MakeColorTriple(0, 255, 7));
  s->SetPixel24(1, 1, MakeColorTriple(90, 90, 90));
  // From 2 x 2 to 3 x 3 the centres are i x (2 - 1) / (3 - 1) = i / 2, so destination columns and
  // rows 0 and 2 fall on source pixels 0 and 1, and the corners must come through unchanged.
  const auto d = Resize(s.get(), 3, 3, rfLanczos3);
  EXPECT_EQ(d->GetPixel24(0, 0), s->GetPixel24(0, 0));
  EXPECT_EQ(d->GetPixel24(2, 0), s->GetPixel24(1, 0));
  EXPECT_EQ(d->GetPixel24(0, 2), s->GetPixel24(0, 1));
  EXPECT_EQ(d->GetPixel24(2, 2), s->GetPixel24(1, 1));

  // Greens along the 1 x 5 column are 0, 60, ..., 240; at 9 rows the centres are y / 2, so
  // triangle gives 60 x y / 2 = 30y; checking column 1 also shows that widening a single column
  // repeats it.
  const auto column = GreyRow({77}, 5);
  for (int32_t y = 0; y < 5; ++y) column->SetPixel24(0, y, MakeColorTriple(0, static_cast<uint8_t>(y * 60), 0));
  const auto tall = Resize(column.get(), 2, 9, rfTriangle);
  for (int32_t y = 0; y < 9; ++y) EXPECT_EQ(tall->GetPixel24(1, y).g, (y * 30)) << y;
}

TEST(RoradIrProcResampleCases, OneByOneFillsTheDestination) {
  // A 1 x 1 source has one value to spread, so every filter must fill all 4 x 3 destination pixels
  // with 93.
  const auto s = GreyRow({93});
  for (const TResampleFilter f : {rfTriangle, rfLanczos3, rfMitchell, rfNearest}) {
    const auto d = Resize(s.get(), 4, 3, f);
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(Greens(d.get(), y), std::vector<uint8_t>(4, 93)) << f;
  }
}

TEST(RoradIrProcResampleCases, MidGreyShrunkByThousandsStaysGrey) {
  // Shrinking 4096 columns to 4 sums very many weights per pixel; a constant 128 must still come
  // out as 128. The loop walks the enum from rfTriangle to rfLinear, so it relies on those filters
  // being contiguous.
  const auto s = GreyRow(std::vector<uint8_t>(4096, 128), 2);
  for (int f = rfTriangle; f <= rfLinear; ++f) {
    const auto d = Resize(s.get(), 4, 2, static_cast<TResampleFilter>(f));
    EXPECT_EQ(Greens(d.get(), 1), std::vector<uint8_t>(4, 128)) << "filter " << f;
  }
}

TEST(RoradIrProcResampleCases, ClearAlphaReadsGreyAndLeavesTheSourceAlone) {
  // Alpha is 0 wherever (x + y) % 3 == 0 and 200 elsewhere; the source's bytes are recorded to
  // show that resampling leaves them as they were.
  auto s = pelutest::MakeRandomImage(ie24RGB, 13, 9, 5);
  TIEBitmap* a = s->GetAlphaChannel();
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 13; ++x) a->SetPixel8(x, y, (x + y) % 3 == 0 ? 0 : 200);
  }
  const std::vector<uint8_t> before = Bytes(s.get());
  // What the colour should come out as: the same picture with mid grey under alpha 0.
  auto greyed = std::make_unique<TIEBitmap>();
  // The expected colour comes from a copy without alpha whose alpha-0 pixels are painted 128,
  // resized by the same filter.
  greyed->Assign(s.get());
  greyed->RemoveAlphaChannel(false, 0);
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 13; ++x) {
      if ((x + y) % 3 == 0) greyed->SetPixel24(x, y, MakeColorTriple(128, 128, 128));
    }
  }
  for (const TResampleFilter f : {rfLanczos3, rfFastLinear, rfBicubic}) {
    const auto d = Resize(s.get(), 29, 17, f);
    EXPECT_EQ(Bytes(s.get()), before) << f;
    EXPECT_EQ(Bytes(d.get()), Bytes(Resize(greyed.get(), 29, 17, f).get())) << f;
    ASSERT_TRUE(d->HasAlphaChannel());
    // The alpha channel is resized along with the colour, to the destination's width.
    EXPECT_EQ(d->GetAlphaChannel()->Width(), 29);
  }
}

TEST(RoradIrProcResampleCases, AreaFilterAlphaFollowsTheColour) {
  // Colour grey equal to alpha (never 0, so nothing turns grey): both must come out alike.
  auto s = std::make_unique<TIEBitmap>(11, 7, ie24RGB);
  TIEBitmap* a = s->GetAlphaChannel();
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 11; ++x) {
      // Columns 0 to 4 hold 1 and the rest 255 in both colour and alpha; row 1 is checked both
      // enlarging to 30 x 19 and shrinking to 4 x 3.
      const uint8_t v = x < 5 ? 1 : 255;
      s->SetPixel24(x, y, MakeColorTriple(v, v, v));
      a->SetPixel8(x, y, v);
    }
  }
  for (const TResampleFilter f : {rfBicubic, rfBilinear}) {
    for (const auto [w, h] : {std::pair{30, 19}, std::pair{4, 3}}) {
      const auto d = Resize(s.get(), w, h, f);
      for (int32_t x = 0; x < w; ++x) EXPECT_EQ(d->GetAlphaChannel()->GetPixel8(x, 1), d->GetPixel24(x, 1).g) << f << " " << x;
    }
  }
}

TEST(RoradIrProcResampleCases, AreaProjectionAndOneBitCases) {
  // Area shrinking by exactly 2: the rounded mean of each 2 x 2 block (halves to even).
  TIEBitmap g(4, 2, ie8g);
  // Blocks: (1 + 1 + 2 + 2) / 4 = 1.5 rounds to 2, and (2 + 3 + 3 + 4) / 4 = 3.
  const uint8_t px[2][4] = {{1, 1, 2, 3}, {2, 2, 3, 4}};
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) g.SetPixel8(x, y, px[y][x]);
  }
  TIEBitmap half(2, 1, ie8g);
  ResampleInterpolatedArea(&g, &half, false, nullptr);
  EXPECT_EQ(half.GetPixel8(0, 0), 2);  // 6 / 4 = 1.5
  EXPECT_EQ(half.GetPixel8(1, 0), 3);  // 12 / 4

  // A dark pixel in white survives a projection shrinking by 4, into ie1g.
  auto white = GreyRow(std::vector<uint8_t>(16, 255), 16);
  white->SetPixel24(9, 6, MakeColorTriple(100, 20, 127));
  const auto p = Resize(white.get(), 4, 4, rfProjectBW);
  ASSERT_EQ(p->GetPixelFormat(), ie1g);
  int32_t black = 0;
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) black += p->GetPixelBit(x, y) ? 0 : 1;
  }
  EXPECT_GE(black, 1);

  // 1 bit shrinking in both directions: (255 x set pixels) div pixels of the block.
  TIEBitmap bits(4, 4, ie1g);
  // Fill(0) clears every bit before five are set. Block (0, 0) covers columns and rows 0 to 1,
  // holding (0, 0) and (1, 1): 2 of 4. Block (1, 1) covers 1 to 3 both ways, holding (1, 1), (2,
  // 3) and (3, 3): 3 of 9. Pixel (2, 0) lies in row 0, outside it.
  bits.Fill(0);
  for (const auto [x, y] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 0}, std::pair{3, 3}, std::pair{2, 3}}) SetBit(static_cast<uint8_t*>(bits.GetScanLine(y)), x, true);
  const auto grey = Resize(&bits, 2, 2, rfFastLinear);
  ASSERT_EQ(grey->GetPixelFormat(), ie24RGB);
  // gx = 2: column 0 covers 0 .. 1, column 1 covers 1 .. 3 (Trunc(1 + 2) = 3); rows likewise
  // with Trunc(Trunc(2) / 2 + 2 j).
  EXPECT_EQ(grey->GetPixel24(0, 0).r, 255 * 2 / 4);
  EXPECT_EQ(grey->GetPixel24(1, 1).r, 255 * 3 / 9);
}

TEST(RoradIrProcResampleCases, KernelProgressRisesOncePerValue) {
  const auto s = pelutest::MakeRandomImage(ie24RGB, 61, 47, 3);
  std::vector<int32_t> seen;
  TIEProgressRec progress;
  // Each call appends its percent; the checks below need strictly rising values, so any repeat
  // fails, and the last must be 99 or 100.
  progress.ProgressProc = [&](TObject*, int32_t percent) { seen.push_back(percent); };
  TIEBitmap d(23, 101, ie24RGB);
  ResampleBitmap(s.get(), &d, rfMitchell, &progress);
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  EXPECT_LE(seen.back(), 100);
  EXPECT_GE(seen.back(), 99);
}

TEST(RoradIrProcResampleCases, NearestPicksInEveryFormat) {
  // Each expected source index truncates the scale times the index, e.g. column 3 reads 9 / 4 x 3
  // = 6.75, so column 6; row y reads 7 / 10 x y. 1-bit pixels are compared bit by bit, the rest
  // byte block by byte block.
  for (const TIEPixelFormat f : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB}) {
    const auto s = pelutest::MakeRandomImage(f, 9, 7, 11);
    TIEBitmap d(4, 10, f);
    ResampleNearest(s.get(), &d, nullptr);
    const int32_t bytes = IEBitsPerPixel[f] / 8;
    for (int32_t y = 0; y < 10; ++y) {
      const auto* src = static_cast<const uint8_t*>(s->GetScanLine(static_cast<int32_t>(7.0 / 10 * y)));
      const std::vector<uint8_t> srcRow(src, src + s->GetRowLen());
      const auto* dst = static_cast<const uint8_t*>(d.GetScanLine(y));
      for (int32_t x = 0; x < 4; ++x) {
        const int32_t sx = static_cast<int32_t>(9.0 / 4 * x);
        if (f == ie1g) {
          EXPECT_EQ(GetBit(dst, x) != 0, GetBit(srcRow.data(), sx) != 0);
        } else {
          EXPECT_EQ(std::memcmp(dst + x * bytes, srcRow.data() + sx * bytes, static_cast<size_t>(bytes)), 0) << f;
        }
      }
    }
    // The palette is carried over to the destination.
    if (f == ie8p) EXPECT_EQ(d.GetPaletteColor(5), s->GetPaletteColor(5));
  }
}

TEST(RoradIrProcResampleCases, EveryFormatKeepsAConstantPicture) {
  // Formats with no engine of their own go per channel in their own sample type; ie8p as ie24RGB.
  for (const TIEPixelFormat f : {ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB, ie8p}) {
    // Every pixel holds the same bytes: the first `bytes` of pixel, or a separate four-byte
    // pattern for ie32f. For ie8p the single byte 3 indexes palette entry 3, set just before.
    TIEBitmap s(13, 9, f);
    if (f == ie8p) s.SetPaletteColor(3, MakeColorTriple(40, 50, 60));
    const int32_t bytes = IEBitsPerPixel[f] / 8;
    const uint8_t pixel[6] = {3, 0x90, 0x41, 0x80, 0x37, 0x12};
    for (int32_t y = 0; y < 9; ++y) {
      auto* row = static_cast<uint8_t*>(s.GetScanLine(y));
      for (int32_t x = 0; x < 13; ++x) std::memcpy(row + x * bytes, f == ie32f ? reinterpret_cast<const uint8_t*>("\0\0\x40\x3f") : pixel, static_cast<size_t>(bytes));
    }
    for (const TResampleFilter filter : {rfLanczos3, rfTriangle, rfFastLinear, rfBicubic}) {
      TIEBitmap d(31, 5, f);
      ResampleBitmap(&s, &d, filter, nullptr);
      // A palette source comes out as ie24RGB, carrying the colour of entry 3.
      if (f == ie8p) {
        ASSERT_EQ(d.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(d.GetPixel24(17, 2), MakeColorTriple(40, 50, 60));
        continue;
      }
      ASSERT_EQ(d.GetPixelFormat(), f);
      // With a constant picture, any destination pixel must equal the source's first pixel byte
      // for byte.
      const auto* row = static_cast<const uint8_t*>(d.GetScanLine(3));
      const auto* src = static_cast<const uint8_t*>(s.GetScanLine(0));
      EXPECT_EQ(std::memcmp(row + 17 * bytes, src, static_cast<size_t>(bytes)), 0) << f << " " << filter;
    }
  }
}

TEST(RoradIrProcResampleCases, ThreadsGiveTheBytesOfOneThread) {
  // Odd sizes, enlarging, shrinking and a tall 3 x 301, plus a 16-bit grey source, each run with
  // one thread and then with 3 and 8.
  const auto s = pelutest::MakeRandomImage(ie24RGB, 101, 59, 7);
  const auto g = pelutest::MakeRandomImage(ie16g, 37, 23, 8);
  struct Size {
    TIEBitmap* source;
    int32_t w, h;
  };
  for (const Size& c : {Size{s.get(), 37, 23}, Size{s.get(), 203, 117}, Size{s.get(), 3, 301}, Size{g.get(), 101, 59}}) {
    for (int f = rfTriangle; f <= rfLinear; ++f) {
      std::vector<uint8_t> one;
      {
        ThreadsVariable t("1");
        one = Bytes(Resize(c.source, c.w, c.h, static_cast<TResampleFilter>(f), c.source->GetPixelFormat()).get());
      }
      for (const char* n : {"3", "8"}) {
        ThreadsVariable t(n);
        EXPECT_EQ(Bytes(Resize(c.source, c.w, c.h, static_cast<TResampleFilter>(f), c.source->GetPixelFormat()).get()), one)
            << "filter " << f << " threads " << n << " to " << c.w << "x" << c.h;
      }
    }
  }
}

TEST(RoradIrProcResampleCases, BitmapsInATemporaryFileGiveTheSameBytes) {
  // The copy keeps its pixels in a temporary file; resizing from it into a file-held destination
  // must give the bytes of the memory-held run.
  const auto s = pelutest::MakeRandomImage(ie24RGB, 41, 29, 9);
  auto paged = std::make_unique<TIEBitmap>();
  paged->Assign(s.get());
  ASSERT_TRUE(paged->SetLocation(ieFile));
  for (const TResampleFilter f : {rfLanczos3, rfFastLinear, rfBicubic, rfNone, rfProjectWB}) {
    const auto expected = Bytes(Resize(s.get(), 57, 13, f).get());
    TIEBitmap d;
    d.SetLocation(ieFile);
    d.Allocate(57, 13, ie24RGB);
    ResampleBitmap(paged.get(), &d, f, nullptr);
    EXPECT_EQ(Bytes(&d), expected) << f;
  }
}
