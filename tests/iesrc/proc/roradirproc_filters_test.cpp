// Fill, the 3 x 3 presets, the Gaussian blur and the soft shadow: the filters against
// ImageMagick's convolution with edge pixels replicated, the blur also against a plain loop
// written from the definition, and the fill and shadow on small hand-worked pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_resample_private.h"

namespace {

void WritePgm(TIEBitmap* b, const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P5\n" << b->Width() << " " << b->Height() << "\n255\n";
  // Writes only Width() bytes from each scanline, so any row padding stays out of the file and the
  // picture must hold one byte per pixel.
  for (int32_t y = 0; y < b->Height(); ++y) out.write(static_cast<const char*>(b->GetScanLine(y)), b->Width());
}

std::vector<uint8_t> ReadPgm(const std::string& file, int32_t& w, int32_t& h) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int32_t maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Consumes the single whitespace byte after the maxval, so the raw pixel bytes are read from
  // their first byte and not shifted by one.
  in.get();
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(maxval, 255);
  // The size is multiplied in size_t, so a large width times height is not computed in 32-bit int.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  return pixels;
}

// Blocks of random grey with hard edges between them, a few single bright pixels on top.
std::unique_ptr<TIEBitmap> HardEdged(int32_t w, int32_t h, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie8g);
  std::mt19937 rng(seed);
  std::vector<uint8_t> blocks(64);
  for (auto& v : blocks) v = static_cast<uint8_t>(rng() % 256);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    // Blocks are 9 pixels wide and 7 tall, and the pattern repeats every 72 columns and 56 rows;
    // at x = 20, y = 15 the index is (2 % 8) * 8 + 2 % 8 = 18.
    for (int32_t x = 0; x < w; ++x) row[x] = blocks[static_cast<size_t>((y / 7 % 8) * 8 + x / 9 % 8)];
  }
  // Twenty bright single pixels give the blur and the 3 x 3 filters sharp peaks to spread; two of
  // them may land on the same spot.
  for (int i = 0; i < 20; ++i) b->SetPixel8(static_cast<int32_t>(rng() % w), static_cast<int32_t>(rng() % h), 255);
  return b;
}

std::vector<uint8_t> Pixels(TIEBitmap* b) {
  // Flattens the rows into one vector, dropping any scanline padding, so two pictures compare byte
  // for byte.
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
    out.insert(out.end(), row, row + b->Width());
  }
  return out;
}

// Runs convert on the picture and returns the result's pixels.
std::vector<uint8_t> ImageMagick(TIEBitmap* b, const std::string& arguments) {
  pelutest::TempDir dir;
  WritePgm(b, dir.file("in.pgm"));
  std::string out;
  // "-virtual-pixel edge" makes convert replicate border pixels, the same border rule the filters
  // under test are checked against. The paths are single-quoted for the shell. A non-zero exit
  // code fails the expectation and prints the command's output.
  EXPECT_EQ(pelutest::RunCommand("convert '" + dir.file("in.pgm") + "' -virtual-pixel edge " + arguments + " '" +
                                 dir.file("out.pgm") + "'", &out), 0) << out;
  int32_t w = 0, h = 0;
  auto pixels = ReadPgm(dir.file("out.pgm"), w, h);
  EXPECT_EQ(w, b->Width());
  EXPECT_EQ(h, b->Height());
  return pixels;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  // Each byte difference is promoted to int, so it can be negative before abs. The loop stops at
  // the shorter length, so a size mismatch is reported by the check above without reading past
  // either vector.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The blur of a segment as defined, one value at a time.
void PlainBlurLine(std::vector<int32_t>& v, const TIEGaussKernel& k) {
  // Works from a copy, so every output reads the original neighbours and never a value already
  // blurred earlier in the same pass.
  const std::vector<int32_t> in = v;
  const auto n = static_cast<int32_t>(in.size());
  for (int32_t c = 0; c < n; ++c) {
    int64_t sum = 0;
    for (int32_t j = -k.HalfWidth; j <= k.HalfWidth; ++j) {
      // Weights are centred at index 100, so tap j reads Weights[100 + j]. Positions past either
      // end are clamped to the segment's first or last value, which replicates the edge of the
      // rectangle, not of the whole picture.
      sum += int64_t{k.Weights[100 + j]} * in[static_cast<size_t>(std::clamp(c + j, 0, n - 1))];
    }
    // The weights are 16.16 fixed point summing to about 65536. Adding 32768 before the shift
    // rounds to nearest: 173 * 65536 + 40000 gives 174.
    v[static_cast<size_t>(c)] = static_cast<int32_t>((sum + 32768) >> 16);
  }
}

// Runs the horizontal pass over every row of the inclusive rectangle, then the vertical pass over
// every column. The vertical pass reads the results of the horizontal one, and pixels outside the
// rectangle are copied unchanged.
std::vector<uint8_t> PlainBlur(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double r) {
  const TIEGaussKernel k = GaussianKernel(r);
  std::vector<uint8_t> p = Pixels(b);
  const int32_t w = b->Width();
  for (int32_t y = y1; y <= y2; ++y) {
    std::vector<int32_t> line;
    for (int32_t x = x1; x <= x2; ++x) line.push_back(p[static_cast<size_t>(y * w + x)]);
    PlainBlurLine(line, k);
    for (int32_t x = x1; x <= x2; ++x) p[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(line[static_cast<size_t>(x - x1)]);
  }
  for (int32_t x = x1; x <= x2; ++x) {
    std::vector<int32_t> line;
    for (int32_t y = y1; y <= y2; ++y) line.push_back(p[static_cast<size_t>(y * w + x)]);
    PlainBlurLine(line, k);
    for (int32_t y = y1; y <= y2; ++y) p[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(line[static_cast<size_t>(y - y1)]);
  }
  return p;
}

}  // namespace

TEST(RoradIrProcFilters, PresetTableHoldsTheNineFilters) {
  // Names and divisors are checked by index, so the table's order is part of what is tested. Index
  // 9 and index -1 check the out-of-range answers, nullptr and an empty name.
  ASSERT_EQ(FilterPresetCount(), 9);
  const char* names[] = {"None", "Blur", "Edges", "Emboss", "High Pass 1", "High Pass 2", "High Pass 3",
                         "Low Pass 1", "Low Pass 2"};
  const int32_t divisors[] = {0, 9, 1, 1, 1, 1, 1, 10, 16};
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(FilterPresetName(i), names[i]);
    EXPECT_EQ(FilterPreset(i)->Divisor, divisors[i]) << names[i];
  }
  // Weights are row-major, so index 4 is the centre: Low Pass 2's 4 in the middle of 1,2,1 / 2,4,2
  // / 1,2,1. Index 5 is the pixel right of the centre.
  EXPECT_EQ(FilterPreset(8)->Weights[4], 4);
  EXPECT_EQ(FilterPreset(3)->Weights[5], 1);
  EXPECT_EQ(FilterPreset(9), nullptr);
  EXPECT_EQ(FilterPresetName(-1), "");
}

TEST(RoradIrProcFilters, EdgesOnFlatAreaAndEmbossOfNegativeSum) {
  TIEBitmap flat(6, 5, ie8g);
  flat.Fill(173);
  // The right and bottom bounds 6 and 5 equal the picture size here, while the Emboss call below
  // passes 1, 1, 2, 2 to touch only pixel (1, 1). The Edges preset must turn the flat 173 into 0
  // everywhere.
  Filter3x3Gray8(&flat, *FilterPreset(2), 0, 0, 6, 5);
  for (uint8_t v : Pixels(&flat)) EXPECT_EQ(v, 0);

  // Columns 30, 10, 0: at (1, 1) the sum is -30 - 30 - 30 + 10 = -80.
  TIEBitmap ramp(3, 3, ie8g);
  for (int32_t y = 0; y < 3; ++y) {
    ramp.SetPixel8(0, y, 30);
    ramp.SetPixel8(1, y, 10);
    ramp.SetPixel8(2, y, 0);
  }
  Filter3x3Gray8(&ramp, *FilterPreset(3), 1, 1, 2, 2);
  // The expected 80 is the magnitude of the -80 sum traced above.
  EXPECT_EQ(ramp.GetPixel8(1, 1), 80);
  // Outside the rectangle nothing moved.
  EXPECT_EQ(ramp.GetPixel8(0, 1), 30);
  EXPECT_EQ(ramp.GetPixel8(1, 0), 10);
}

TEST(RoradIrProcFilters, SmoothingPresetsMatchImageMagick) {
  PELU_REQUIRE_TOOL("convert");
  struct Case {
    int32_t preset;
    const char* kernel;
    const char* scale;
  } cases[] = {{1, "3x3: 1,1,1 1,1,1 1,1,1", "0.111111111111"},
               {7, "3x3: 1,1,1 1,1,1 1,1,1", "0.1"},
               {8, "3x3: 1,2,1 2,4,2 1,2,1", "0.0625"}};
  const auto source = HardEdged(53, 41, 7);
  for (const Case& c : cases) {
    TIEBitmap ours;
    ours.Assign(source.get());
    Filter3x3Gray8(&ours, *FilterPreset(c.preset), 0, 0, 53, 41);
    const auto ref = ImageMagick(source.get(), std::string("-define convolve:scale=") + c.scale +
                                                   " -morphology Convolve '" + c.kernel + "'");
    EXPECT_LE(MaxDifference(Pixels(&ours), ref), 1) << FilterPresetName(c.preset);
  }
}

TEST(RoradIrProcFilters, GaussianKernelWidths) {
  struct Case {
    double radius;
    int32_t k;
  } cases[] = {{1, 4}, {2.5, 11}, {10, 41}};
  for (const Case& c : cases) {
    const TIEGaussKernel k = GaussianKernel(c.radius);
    EXPECT_EQ(k.HalfWidth, c.k) << c.radius;
    int64_t sum = 0;
    for (int32_t w : k.Weights) sum += w;
    EXPECT_NEAR(static_cast<double>(sum), 65536, 50) << c.radius;
    EXPECT_EQ(k.Weights[100 - 3], k.Weights[100 + 3]);
  }
}

TEST(RoradIrProcFilters, BlurMatchesImageMagicksGaussian) {
  PELU_REQUIRE_TOOL("convert");
  for (double r : {1.0, 2.5, 6.0}) {
    const auto source = HardEdged(90, 70, 11);
    TIEBitmap ours;
    ours.Assign(source.get());
    BlurGray8Rect(&ours, 0, 0, 89, 69, r);
    char sigma[32];
    // %g prints 1.0 as "1" and 2.5 as "2.5". The radius is passed as the Gaussian's sigma with a
    // kernel radius of 0, which lets convert choose the kernel size.
    std::snprintf(sigma, sizeof sigma, "%g", r);
    const auto ref = ImageMagick(source.get(), std::string("-morphology Convolve Gaussian:0x") + sigma);
    EXPECT_LE(MaxDifference(Pixels(&ours), ref), 1) << r;
  }
}

TEST(RoradIrProcFilters, BlurOfRectangleIsThePlainLoopAndLeavesTheOutside) {
  const auto source = HardEdged(300, 210, 3);
  // Corners inclusive and clamped: (280, 250) becomes (280, 209).
  TIEBitmap ours;
  ours.Assign(source.get());
  // Height is 210, so the bottom corner 250 is clamped to row 209, the value given to the plain
  // loop.
  BlurGray8Rect(&ours, 17, 23, 280, 250, 4.5);
  EXPECT_EQ(Pixels(&ours), PlainBlur(source.get(), 17, 23, 280, 209, 4.5));

  // Every thread count and instruction set gives the plain loop's bytes; 4100 rows and columns
  // are enough for the work to be shared between threads.
  const auto tall = HardEdged(4100, 300, 8), wide = HardEdged(300, 4100, 9);
  // The current value is saved so the variable is restored after the loops and later tests see the
  // same setting.
  const char* saved = std::getenv("PELU_RESAMPLE_THREADS");
  const std::string restore = saved ? saved : "";
  for (TIEBitmap* picture : {tall.get(), wide.get()}) {
    const int32_t w = picture->Width(), h = picture->Height();
    // Computed once per picture. The rectangle leaves out the first and last columns and the top
    // two rows, so the unblurred border is checked too.
    const auto expected = PlainBlur(picture, 1, 2, w - 2, h - 1, 10);
    for (const char* threads : {"1", "7"}) {
      for (auto level : {resample::VectorLevel::Scalar, resample::VectorLevel::Avx2}) {
        // Set before each blur, so every run sees the thread count of its own case.
        setenv("PELU_RESAMPLE_THREADS", threads, 1);
        // SetVectorCeiling returns the previous ceiling, which is put back right after the blur so
        // later code runs at the original level.
        const auto old = resample::SetVectorCeiling(level);
        TIEBitmap b;
        b.Assign(picture);
        BlurGray8Rect(&b, 1, 2, w - 2, h - 1, 10);
        resample::SetVectorCeiling(old);
        // Uses == inside EXPECT_TRUE, so a failure does not print vectors of over a million bytes.
        EXPECT_TRUE(Pixels(&b) == expected) << w << "x" << h << " threads " << threads << " level " << static_cast<int>(level);
      }
    }
  }
  // Restores the saved value, or removes the variable if it was not set before.
  if (saved) setenv("PELU_RESAMPLE_THREADS", restore.c_str(), 1); else unsetenv("PELU_RESAMPLE_THREADS");
}

TEST(RoradIrProcFilters, BlurKeepsConstantAreasAndSkipsBadRadii) {
  TIEBitmap flat(40, 30, ie8g);
  flat.Fill(201);
  // Weights summing to one in fixed point keep a constant area at 201 after rounding.
  BlurGray8Rect(&flat, 0, 0, 39, 29, 7.3);
  for (uint8_t v : Pixels(&flat)) EXPECT_EQ(v, 201);

  const auto source = HardEdged(20, 20, 5);
  // A zero, negative or NaN radius must leave every pixel as it was.
  for (double r : {0.0, -3.0, std::nan("")}) {
    TIEBitmap b;
    b.Assign(source.get());
    BlurGray8Rect(&b, 0, 0, 19, 19, r);
    EXPECT_EQ(Pixels(&b), Pixels(source.get())) << r;
  }
  // Other formats are left alone.
  TIEBitmap rgb(4, 4, ie24RGB);
  rgb.Fill(0x123456);
  rgb.SetPixel24(1, 1, TIEColorTriple{255, 255, 255});
  // A 24-bit picture is not blurred, so the single white pixel stays white.
  BlurGray8Rect(&rgb, 0, 0, 3, 3, 2);
  EXPECT_EQ(rgb.GetPixel24(1, 1), (TIEColorTriple{255, 255, 255}));
}

TEST(RoradIrProcFilters, SoftShadowMarginAndIntensity) {
  TIEBitmap tiny(4, 4, ie24RGB);
  // Reading from the calls, the arguments are the offset, the object's corners, the colour, the
  // intensity and the radius, and the return value is the margin: 20 here. Offset (0, -3) with
  // radius 2.5 gives 2 * 3 + 12 = 18.
  EXPECT_EQ(AddSoftShadowToAlpha(&tiny, 5, 5, 1, 1, 2, 2, 0, 50, 0), 20);
  EXPECT_EQ(AddSoftShadowToAlpha(&tiny, 0, -3, 1, 1, 2, 2, 0, 50, 2.5), 2 * 3 + 12);

  // An opaque box on a transparent picture; the shadow falls down and right of it.
  const auto make = [] {
    auto b = std::make_unique<TIEBitmap>(60, 50, ie24RGB);
    b->Fill(0x808080);
    TIEBitmap* alpha = b->GetAlphaChannel();
    alpha->Fill(0);
    alpha->FillRect(20, 15, 29, 24, 255);
    return b;
  };
  const uint32_t shadowColor = 0x102030;
  auto full = make(), weak = make();
  const int32_t margin = AddSoftShadowToAlpha(full.get(), 4, 3, 20, 15, 29, 24, shadowColor, 100, 3);
  // Offset (4, 3) with radius 3 gives 2 * 4 + 15 = 23.
  EXPECT_EQ(margin, 2 * 4 + 15);
  AddSoftShadowToAlpha(weak.get(), 4, 3, 20, 15, 29, 24, shadowColor, 0, 3);

  // The blurred alpha, moved by the offset, computed apart.
  auto reference = make();
  TIEBitmap* blurred = reference->GetAlphaChannel();
  // half = 23 / 2 = 11, so the reference blurs columns 9 to 40 and rows 4 to 35, then moves that
  // region by the offset (4, 3).
  const int32_t half = margin / 2;
  BlurGray8Rect(blurred, 20 - half, 15 - half, 29 + half, 24 + half, 3);
  blurred->MoveRegion(20 - half, 15 - half, 29 + half, 24 + half, 20 - half + 4, 15 - half + 3, 0);

  int shadowPixels = 0;
  for (int32_t y = 0; y < 50; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      const bool inBox = x >= 20 && x <= 29 && y >= 15 && y <= 24;
      const uint8_t a100 = full->GetAlphaChannel()->GetPixel8(x, y), a0 = weak->GetAlphaChannel()->GetPixel8(x, y);
      if (inBox) {
        EXPECT_EQ(a100, 255);
        EXPECT_EQ(full->GetPixel24(x, y), (TIEColorTriple{0x80, 0x80, 0x80}));
        continue;
      }
      EXPECT_EQ(a100, blurred->GetPixel8(x, y)) << x << "," << y;
      // Intensity 0 leaves a third of the full shadow's alpha by integer division: a full alpha of
      // 200 gives 66.
      EXPECT_EQ(a0, a100 / 3) << x << "," << y;
      if (a100 != 0) {
        ++shadowPixels;
        // The colour 0x102030 reads back as {0x30, 0x20, 0x10}: the colour's low byte is the
        // triple's first field.
        EXPECT_EQ(full->GetPixel24(x, y), (TIEColorTriple{0x30, 0x20, 0x10})) << x << "," << y;
      } else {
        EXPECT_EQ(full->GetPixel24(x, y), (TIEColorTriple{0x80, 0x80, 0x80})) << x << "," << y;
      }
    }
  }
  EXPECT_GT(shadowPixels, 100);
}

TEST(RoradIrProcFilters, SoftShadowOnOneBitClearsTheShadowBits) {
  TIEBitmap b(30, 30, ie1g);
  b.Fill(1);
  TIEBitmap* alpha = b.GetAlphaChannel();
  alpha->Fill(0);
  alpha->FillRect(10, 10, 14, 14, 255);
  // Asks for a white shadow, yet the pixels under it come out as cleared bits.
  AddSoftShadowToAlpha(&b, 3, 3, 10, 10, 14, 14, 0xFFFFFF, 50, 1);
  EXPECT_TRUE(b.GetPixelBit(12, 12));          // the object
  EXPECT_FALSE(b.GetPixelBit(17, 17));         // under the shadow: black
  EXPECT_TRUE(b.GetPixelBit(2, 2));            // far away
  // Alpha at (17, 17) stays above zero, so the blurred alpha is kept where the bit was cleared.
  EXPECT_GT(alpha->GetPixel8(17, 17), 0);      // the shadow keeps its blurred alpha
  EXPECT_EQ(alpha->GetPixel8(12, 12), 255);    // the object its own
  EXPECT_EQ(alpha->GetPixel8(2, 2), 0);
}

TEST(RoradIrProcFilters, FillRectColorByFormat) {
  TIEBitmap rgb(5, 4, ie24RGB);
  rgb.Fill(0);
  std::vector<int32_t> progress;
  TIEProgressRec rec;
  rec.ProgressProc = [&](TObject*, int32_t p) { progress.push_back(p); };
  // x2 = 9 lies past the width of 5, yet the fill stops at column 4. Row 3 stays black, so the
  // bottom bound is exclusive and two rows are filled.
  FillRectColor(&rgb, 1, 1, 9, 3, 0xA0B0C0, &rec);
  EXPECT_EQ(rgb.GetPixel24(1, 1), (TIEColorTriple{0xC0, 0xB0, 0xA0}));
  EXPECT_EQ(rgb.GetPixel24(4, 2), (TIEColorTriple{0xC0, 0xB0, 0xA0}));
  EXPECT_EQ(rgb.GetPixel24(0, 1), (TIEColorTriple{0, 0, 0}));
  EXPECT_EQ(rgb.GetPixel24(1, 3), (TIEColorTriple{0, 0, 0}));
  // Two rows: 100 / 1.5 truncated, then 200 / 1.5 held at 100.
  EXPECT_EQ(progress, (std::vector<int32_t>{66, 100}));

  TIEBitmap bits(10, 2, ie1g);
  bits.Fill(1);
  // Columns 2 to 4 of both rows are cleared for 0x00FF00, while the whole-picture fill below with
  // 0x010000 sets every bit.
  FillRectColor(&bits, 2, 0, 5, 2, 0x00FF00, nullptr);
  EXPECT_TRUE(bits.GetPixelBit(1, 0));
  EXPECT_FALSE(bits.GetPixelBit(2, 0));
  EXPECT_FALSE(bits.GetPixelBit(4, 1));
  EXPECT_TRUE(bits.GetPixelBit(5, 1));
  FillRectColor(&bits, 0, 0, 10, 2, 0x010000, nullptr);
  for (int32_t x = 0; x < 10; ++x) EXPECT_TRUE(bits.GetPixelBit(x, 1)) << x;
}

TEST(RoradIrProcFilters, ComponentFillRecordsUndoAndLeavesGrey) {
  TComponent owner(nullptr);
  auto* proc = new TRoradIrProc(&owner);
  int finishes = 0;
  proc->OnFinishWork = [&](TObject*) { ++finishes; };
  TIEBitmap* work = proc->IEBitmap();
  ASSERT_TRUE(work->Allocate(4, 3, ie8g));
  work->Fill(77);
  // On an 8-bit grey picture the fill leaves the pixels at 77. It still records one undo step
  // captioned "Fill" and fires OnFinishWork once.
  proc->Fill(0xFFFFFF);
  EXPECT_EQ(work->GetPixel8(2, 2), 77);
  EXPECT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->GetUndoCaption(0), "Fill");
  EXPECT_EQ(finishes, 1);

  ASSERT_TRUE(work->Allocate(4, 3, ie24RGB));
  work->Fill(0);
  proc->Fill(0x00FF00);
  EXPECT_EQ(work->GetPixel24(3, 2), (TIEColorTriple{0, 0xFF, 0}));
  // Undo brings back the black that the green fill replaced.
  proc->Undo();
  EXPECT_EQ(work->GetPixel24(3, 2), (TIEColorTriple{0, 0, 0}));
}
