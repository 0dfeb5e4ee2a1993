// The height-painting brushes: the stroke over its mask, the three operations, the grey picture,
// and the Gaussian blur checked against its per-pixel formula and against ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPeluBase.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Numbers.h"

namespace {

// Heights are stored with x as the outer index, so cell (x, z) is at x * kHeightMapSide + z and
// neighbouring z values sit side by side in memory.
uint8_t& H(int x, int z) { return HeightMap[x * kHeightMapSide + z]; }

// The mask holds one bit per cell: row z, eight cells per byte, lowest x in the top bit. For x =
// 10 that is byte 1, mask 0x20.
bool MaskAt(int x, int z) { return (BrushMask->ScanLine(z)[x >> 3] >> (7 - (x & 7))) & 1; }
// Only ORs a bit in, so a pattern is drawn on a mask that ClearBrushMask has emptied first.
void SetMask(int x, int z) { BrushMask->ScanLine(z)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
// The stroke tests expect this to be zero once EndStroke has run.
int MaskCount() {
  int n = 0;
  for (int z = 0; z < 256; ++z)
    for (int x = 0; x < 256; ++x) n += MaskAt(x, z);
  return n;
}

class HeightDrawTest : public ::testing::Test {
 protected:
  // The brush state is global and every test shares it, so each test starts from the same mode,
  // width and values and a zeroed map. The tests index BrushValues by PaintMode (0 absolute
  // height, 1 relative step) and put the blur degree at 2.
  void SetUp() override {
    InitBrushMask();
    PaintMode = 1;
    BrushWidth = 8;
    BrushValues[0] = 255, BrushValues[1] = 10, BrushValues[2] = 30;
    std::memset(HeightMap, 0, sizeof(HeightMap));
  }
  // Ends any stroke that a failed assertion left open and restores mode and values, so no stroke
  // state carries into the next test.
  void TearDown() override {
    EndStroke();
    PaintMode = 1;
    BrushValues[0] = 255, BrushValues[1] = 10, BrushValues[2] = 30;
  }
};

// The blur of one pixel exactly as its formula reads: weights recomputed for every pixel.
uint8_t FormulaBlur(int x, int z, int degree) {
  // The degree is sigma in tenths: degree 30 gives sigma 3, and the 19 by 19 window then reaches
  // three sigma on each side.
  const double sigma = static_cast<double>(degree / 10.0L);
  const double a = static_cast<double>(1.0L / (sigma * std::sqrt(2.0L * kPiExt)));
  const double b = static_cast<double>(-1.0L / (2.0L * sigma * sigma));
  double sum = 0, total = 0;
  for (int dz = -9; dz <= 9; ++dz)
    for (int dx = -9; dx <= 9; ++dx) {
      const double w = static_cast<double>(std::exp(static_cast<long double>(dx * dx + dz * dz) * b) * a);
      // StrokeSource is padded by nine cells on every side, so (9 + x + dx, 9 + z + dz) stays
      // inside it for every cell and every offset.
      sum = sum + StrokeSource[(9 + x + dx) * kStrokeSide + 9 + z + dz] * w;
      total = total + w;
    }
  const double v = sum / total;
  const long double orig = StrokeSource[(9 + x) * kStrokeSide + 9 + z];
  // Below sigma 1 the original is blended with the blur by sigma. For degree 5 (sigma 0.5), a lone
  // 255 cell blurs to about 157.7, and 0.5 * 255 + 0.5 * 157.7 = 206.4 rounds to 206.
  const int64_t h = sigma >= 1 ? Round(v) : Round((1.0L - sigma) * orig + static_cast<long double>(sigma) * v);
  return static_cast<uint8_t>(h < 0 ? 0 : (h > 255 ? 255 : h));
}

// At degree 30 the centre keeps about 255 / (2 pi 9), near 4.5, which rounds to 5. The degree 5
// values trace through FormulaBlur to 206 and 11.
TEST_F(HeightDrawTest, BlurOfOneBrightCellByDegree) {
  struct Case {
    int degree;
    int centre;     // only the bright cell masked
    int neighbour;  // its right neighbour masked too
  };
  const Case cases[] = {{30, 5, 4}, {10, 41, 25}, {20, 10, 9}, {5, 206, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degree);
    for (bool withNeighbour : {false, true}) {
      std::memset(HeightMap, 0, sizeof(HeightMap));
      H(100, 60) = 255;
      // The source is taken after the map is set because the blur reads StrokeSource and writes
      // HeightMap. The neighbour's 4 at degree 30 comes from the source's 255, not from the
      // centre's new 5.
      TakeStrokeSource();
      ClearBrushMask();
      SetMask(100, 60);
      if (withNeighbour) SetMask(101, 60);
      BrushValues[2] = c.degree;
      ApplyGaussianBrush();
      EXPECT_EQ(H(100, 60), c.centre);
      if (withNeighbour) EXPECT_EQ(H(101, 60), c.neighbour);
      // Cells outside the mask must stay zero even where they lie inside the bright cell's window.
      int others = 0;
      for (int x = 0; x < 256; ++x)
        for (int z = 0; z < 256; ++z)
          if (!(z == 60 && (x == 100 || (withNeighbour && x == 101)))) others += H(x, z) != 0;
      EXPECT_EQ(others, 0);
    }
  }
}

TEST_F(HeightDrawTest, BlurKeepsAUniformMapAtEveryEdgeAndDegreeZeroChangesNothing) {
  // The weights are normalised by their total, so every masked cell averages back to 200. This
  // includes edge cells, whose window reaches into the repeated border.
  std::memset(HeightMap, 200, sizeof(HeightMap));
  TakeStrokeSource();
  // 32 bytes of eight bits cover all 256 cells of a row.
  for (int z = 0; z < 256; ++z) std::memset(BrushMask->ScanLine(z), 0xFF, 32);
  for (int degree : {30, 17, 10, 3, 1}) {
    BrushValues[2] = degree;
    ApplyGaussianBrush();
    int changed = 0;
    for (uint8_t h : HeightMap) changed += h != 200;
    EXPECT_EQ(changed, 0) << degree;
  }
  std::mt19937 rng(7);
  for (uint8_t& h : HeightMap) h = static_cast<uint8_t>(rng());
  std::vector<uint8_t> before(std::begin(HeightMap), std::end(HeightMap));
  TakeStrokeSource();
  // Degree 0 must return every height unchanged; random heights make any change show.
  BrushValues[2] = 0;
  ApplyGaussianBrush();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), HeightMap));
}

// The blur takes its weights once per step and sums four pixels side by side: every height must be
// the one that the per-pixel formula gives, for every degree, over masks with runs of every length
// and position (single cells, runs touching row 0 and row 255, the full mask).
TEST_F(HeightDrawTest, OncePerStepWeightsGiveThePerPixelFormulaExactly) {
  std::mt19937 rng(2024);
  for (uint8_t& h : HeightMap) h = static_cast<uint8_t>(rng() % 256);
  for (int x = 40; x < 60; ++x)  // smooth and steep parts, where rounding ties are likelier
    for (int z = 0; z < 256; ++z) H(x, z) = static_cast<uint8_t>(z % 2 ? 255 : 0);
  std::vector<uint8_t> start(std::begin(HeightMap), std::end(HeightMap));
  struct Case {
    int pattern;  // 0 scattered cells, 1 runs from row 0 and to row 255, 2 the full mask
    std::vector<int> degrees;
  };
  const Case cases[] = {{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 17, 19, 20, 23, 29, 30}},
                        {1, {1, 5, 9, 10, 14, 25, 30}},
                        {2, {30}}};
  for (const Case& c : cases) {
    const int pattern = c.pattern;
    ClearBrushMask();
    for (int x = 0; x < 256; ++x)
      for (int z = 0; z < 256; ++z)
        if (pattern == 2 || (pattern == 0 && rng() % 16 == 0) || (pattern == 1 && (z < x % 11 || z > 250 - x % 7)))
          SetMask(x, z);
    for (int degree : c.degrees) {
      SCOPED_TRACE(testing::Message() << "pattern " << pattern << " degree " << degree);
      // The map is restored before each degree because the blur overwrites the masked cells.
      std::copy(start.begin(), start.end(), HeightMap);
      TakeStrokeSource();
      BrushValues[2] = degree;
      ApplyGaussianBrush();
      int wrong = 0;
      for (int x = 0; x < 256; ++x)
        for (int z = 0; z < 256; ++z) {
          const uint8_t expected = MaskAt(x, z) ? FormulaBlur(x, z, degree) : start[x * 256 + z];
          // Only the first three mismatches are reported, so one wrong degree does not flood the
          // log.
          if (H(x, z) != expected && ++wrong < 4) ADD_FAILURE() << x << "," << z << ": " << int(H(x, z)) << " vs " << int(expected);
        }
      ASSERT_EQ(wrong, 0);
    }
  }
}

TEST_F(HeightDrawTest, RelativeAndAbsoluteStrokesClampAndCountOnce) {
  struct Case {
    int mode, value, start, expected;
  };
  // Relative steps clamp: 250 + 10 gives 255 and 100 - 127 gives 0. The absolute value 296 is
  // stored as 40, its low byte.
  const Case cases[] = {{1, 10, 250, 255}, {1, -127, 100, 0}, {1, 10, 127, 137},
                        {0, 255, 3, 255},  {0, 256 + 40, 3, 40}, {1, 127, 0, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.value << " " << c.start);
    std::memset(HeightMap, c.start, sizeof(HeightMap));
    PaintMode = c.mode;
    BrushValues[c.mode] = c.value;
    TBitmap grey(256, 256, pf24bit);
    // Forth, back and forth again over the same cells: the stroke-start copy makes it one pass.
    BeginStroke(50, 80, &grey);
    // PaintOp is the mode plus one while a stroke is open.
    EXPECT_EQ(PaintOp, c.mode + 1);
    ContinueStroke(90, 80, &grey);
    ContinueStroke(50, 80, &grey);
    ContinueStroke(90, 80, &grey);
    for (int x = 50; x <= 90; x += 8) {
      EXPECT_EQ(H(x, 80), c.expected) << x;
      // The grey picture repeats the height in all three channels, so 137 becomes 0x898989.
      EXPECT_EQ(grey.Canvas()->Pixels(x, 80), static_cast<TColor>(c.expected) * 0x010101u) << x;
    }
    // The pen is BrushWidth wide around the path, round at its ends.
    EXPECT_EQ(H(70, 80 - 3), c.expected);
    EXPECT_EQ(H(70, 80 + 3), c.expected);
    // Width 8 covers 3 cells on either side of the path but not 6. x = 40 lies 10 cells before the
    // stroke's start.
    EXPECT_EQ(H(70, 80 + 6), c.start);
    EXPECT_EQ(H(40, 80), c.start);
    EXPECT_EQ(grey.Canvas()->Pixels(40, 80), static_cast<TColor>(c.start) * 0x010101u);
    EndStroke();
    EXPECT_EQ(PaintOp, 0);
  }
}

// Cells that differ from a uniform map of `base`, as (x, z) pairs.
std::vector<std::pair<int, int>> ChangedCells(uint8_t base) {
  // Cells are listed with x outer and z inner, the order in which the expected vectors are
  // written.
  std::vector<std::pair<int, int>> out;
  for (int x = 0; x < 256; ++x)
    for (int z = 0; z < 256; ++z)
      if (H(x, z) != base) out.emplace_back(x, z);
  return out;
}

TEST_F(HeightDrawTest, AClickPaintsItsCellAtEveryWidthAndAThinClickOnlyThatCell) {
  PaintMode = 0;
  BrushValues[0] = 200;
  for (int width = 1; width <= 30; ++width) {
    SCOPED_TRACE(width);
    BrushWidth = width;
    // Three of the points are corners, where a wide pen reaches off the map.
    for (const auto& [x, z] : {std::pair{120, 40}, std::pair{0, 0}, std::pair{255, 255}, std::pair{255, 0}}) {
      std::memset(HeightMap, 50, sizeof(HeightMap));
      BeginStroke(x, z, nullptr);
      EndStroke();
      EXPECT_EQ(H(x, z), 200) << x << "," << z;
      if (width == 1) {
        EXPECT_EQ(ChangedCells(50), (std::vector<std::pair<int, int>>{{x, z}}));
      }
    }
  }
}

TEST_F(HeightDrawTest, ThinRelativeClickAddsOnceAndAThinDragCoversStartToEnd) {
  BrushWidth = 1;
  PaintMode = 1;
  BrushValues[1] = 10;
  std::memset(HeightMap, 100, sizeof(HeightMap));
  TBitmap grey(256, 256, pf24bit);
  // A press, a move that stays put and the release: still one pass over the cell.
  BeginStroke(77, 33, &grey);
  ContinueStroke(77, 33, &grey);
  EndStroke();
  EXPECT_EQ(ChangedCells(100), (std::vector<std::pair<int, int>>{{77, 33}}));
  EXPECT_EQ(H(77, 33), 110);
  // 100 + 10 = 110 is 0x6E in each channel.
  EXPECT_EQ(grey.Canvas()->Pixels(77, 33), 0x6E6E6Eu);

  // Rightwards and leftwards along a row, in steps as a mouse reports them.
  struct Drag {
    int from, to, step;
  };
  for (const Drag& d : {Drag{10, 200, 7}, Drag{250, 3, -11}, Drag{40, 41, 1}}) {
    SCOPED_TRACE(testing::Message() << d.from << ".." << d.to);
    std::memset(HeightMap, 100, sizeof(HeightMap));
    BeginStroke(d.from, 90, nullptr);
    // The loop stops short of the end, and the final ContinueStroke lands exactly on d.to. For 250
    // to 3 by -11 it reports 239 down to 8, then 3.
    for (int x = d.from + d.step; d.step > 0 ? x < d.to : x > d.to; x += d.step) ContinueStroke(x, 90, nullptr);
    ContinueStroke(d.to, 90, nullptr);
    EndStroke();
    const int lo = std::min(d.from, d.to), hi = std::max(d.from, d.to);
    std::vector<std::pair<int, int>> row;
    for (int x = lo; x <= hi; ++x) row.emplace_back(x, 90);
    EXPECT_EQ(ChangedCells(100), row);
    for (int x = lo; x <= hi; ++x) EXPECT_EQ(H(x, 90), 110) << x;
  }
}

TEST_F(HeightDrawTest, AStrokeMakesItsMaskWhenStartUpDidNot) {
  // With the mask freed, BeginStroke has to create one itself before it paints.
  FreeBrushMask();
  std::memset(HeightMap, 100, sizeof(HeightMap));
  BeginStroke(30, 40, nullptr);
  EXPECT_EQ(PaintOp, 2);
  EXPECT_EQ(H(30, 40), 110);
  EndStroke();
  ASSERT_NE(BrushMask, nullptr);
  EXPECT_EQ(MaskCount(), 0);
}

TEST_F(HeightDrawTest, StrokeThroughTheLastColumnAndRowLeavesNoMaskBehind) {
  std::memset(HeightMap, 127, sizeof(HeightMap));
  BeginStroke(200, 255, nullptr);
  ContinueStroke(400, 300, nullptr);  // clamped to (255, 255)
  ContinueStroke(255, 10, nullptr);
  // Before EndStroke the mask still records the path along column 255.
  EXPECT_TRUE(MaskAt(255, 255));
  EXPECT_TRUE(MaskAt(255, 100));
  EXPECT_EQ(H(255, 100), 137);
  EndStroke();
  EXPECT_EQ(MaskCount(), 0);
  // The next stroke touches only its own path.
  BeginStroke(20, 20, nullptr);
  EndStroke();
  EXPECT_EQ(H(20, 20), 137);
  EXPECT_EQ(H(255, 100), 137);
  EXPECT_EQ(H(200, 255), 137);
  int raised = 0;
  for (int z = 10; z < 256; ++z) raised += H(255, z) == 137;
  // The drag from (255, 255) to (255, 10) covered rows 10 to 255 of column 255, 246 cells.
  EXPECT_EQ(raised, 246);
  EXPECT_EQ(H(128, 128), 127);
}

TEST_F(HeightDrawTest, StrokeSourceRepeatsTheEdgesAndTheGreyPictureFollowsTheMap) {
  for (int x = 0; x < 256; ++x)
    for (int z = 0; z < 256; ++z) H(x, z) = static_cast<uint8_t>(x ^ (z * 7));
  TakeStrokeSource();
  // The source is the map shifted by 9 with edge cells repeated outward. S(5, 100) lies left of
  // column 0 and so repeats H(0, 91).
  auto S = [](int i, int j) { return StrokeSource[i * kStrokeSide + j]; };
  EXPECT_EQ(S(9 + 17, 9 + 33), H(17, 33));
  EXPECT_EQ(S(0, 0), H(0, 0));
  EXPECT_EQ(S(273, 273), H(255, 255));
  EXPECT_EQ(S(0, 273), H(0, 255));
  EXPECT_EQ(S(273, 4), H(255, 0));
  EXPECT_EQ(S(5, 100), H(0, 91));
  EXPECT_EQ(S(100, 270), H(91, 255));

  TBitmap grey(256, 256, pf24bit);
  PaintHeightBitmap(&grey);
  for (auto [x, z] : {std::pair{0, 0}, {17, 33}, {255, 3}, {4, 255}})
    EXPECT_EQ(grey.Canvas()->Pixels(x, z), static_cast<TColor>(H(x, z)) * 0x010101u) << x << "," << z;
  const uint8_t h = H(17, 33);
  // Each height h becomes 255 - h, and the grey picture is repainted to match.
  InvertHeightMap(&grey);
  EXPECT_EQ(H(17, 33), 255 - h);
  EXPECT_EQ(grey.Canvas()->Pixels(17, 33), static_cast<TColor>(255 - h) * 0x010101u);
  TBitmap other(10, 10, pf32bit);
  PaintHeightBitmap(&other);  // not a 24-bit picture: left alone
  EXPECT_EQ(other.Canvas()->Pixels(3, 3), clWhite);
}

// ImageMagick's own Gaussian convolution of the same picture (19 x 19, sigma 3, edges repeated),
// read as 16-bit values: each height must be that value rounded, within the 16-bit step.
TEST_F(HeightDrawTest, Degree30BlurAgreesWithImageMagick) {
  PELU_REQUIRE_TOOL("convert");
  std::mt19937 rng(11);
  for (int x = 0; x < 256; ++x)
    for (int z = 0; z < 256; ++z) H(x, z) = static_cast<uint8_t>((x * 3 + z) % 256 > 128 ? 230 : rng() % 40);
  pelutest::TempDir dir;
  {
    std::ofstream out(dir.file("in.pgm"), std::ios::binary);
    out << "P5\n256 256\n255\n";
    // PGM rows run over z and columns over x, so picture pixel (x, z) holds H(x, z), as in the
    // grey picture.
    for (int z = 0; z < 256; ++z)
      for (int x = 0; x < 256; ++x) out.put(static_cast<char>(H(x, z)));
  }
  std::string log;
  // Gaussian:9x3 means radius 9 and sigma 3, the window and sigma of degree 30. -virtual-pixel
  // edge repeats the border as StrokeSource does.
  ASSERT_EQ(pelutest::RunCommand("convert '" + dir.file("in.pgm") +
                                     "' -virtual-pixel edge -morphology Convolve Gaussian:9x3 -depth 16 '" +
                                     dir.file("out.pgm") + "'",
                                 &log),
            0)
      << log;
  std::ifstream in(dir.file("out.pgm"), std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Skips the single whitespace byte between maxval and the binary samples.
  in.get();
  ASSERT_EQ(magic, "P5");
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, 256);
  ASSERT_EQ(maxval, 65535);
  std::vector<uint8_t> bytes(256 * 256 * 2);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(in);

  TakeStrokeSource();
  for (int z = 0; z < 256; ++z) std::memset(BrushMask->ScanLine(z), 0xFF, 32);
  BrushValues[2] = 30;
  ApplyGaussianBrush();
  int far = 0, exact = 0;
  for (int z = 0; z < 256; ++z)
    for (int x = 0; x < 256; ++x) {
      const int i = 2 * (z * 256 + x);
      // 16-bit PGM samples are big-endian, and dividing by 257 maps 65535 to 255.
      const double theirs = (bytes[i] * 256 + bytes[i + 1]) / 257.0;
      const double d = std::abs(H(x, z) - theirs);
      // A height may differ by half a unit for rounding plus one 16-bit step, 1/257. Over 90% of
      // cells must lie well inside that band.
      far += d > 0.5 + 1.0 / 257;
      exact += d < 0.5 - 1.0 / 257;
      if (d > 0.5 + 1.0 / 257 && far < 4) ADD_FAILURE() << x << "," << z << ": " << int(H(x, z)) << " vs " << theirs;
    }
  EXPECT_EQ(far, 0);
  EXPECT_GT(exact, 256 * 256 * 9 / 10);
}

}  // namespace
