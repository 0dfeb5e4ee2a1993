// A stroke step recomputes only the pixels around its segment: after every step of random strokes
// the heights and the grey picture are exactly those of re-applying the brush over the whole mask.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "editor/uPeluHeightDraw.h"
#include "platform/graphics/Graphics.h"

namespace {

class StrokeStepsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitBrushMask(); }
  void TearDown() override {
    EndStroke();
    PaintMode = 1;
    BrushWidth = 8;
    BrushValues[0] = 255, BrushValues[1] = 10, BrushValues[2] = 30;
  }
};

void ApplyWhole() {
  switch (PaintOp) {
    case 1: ApplyAbsoluteBrush(); break;
    case 2: ApplyRelativeBrush(); break;
    case 3: ApplyGaussianBrush(); break;
    default: break;
  }
}

TEST_F(StrokeStepsTest, EveryStepEqualsTheWholeMaskReapplied) {
  std::mt19937 rng(11);
  TBitmap grey(kHeightMapSide, kHeightMapSide, pf24bit);
  TBitmap expectGrey(kHeightMapSide, kHeightMapSide, pf24bit);
  // The blur's degrees below and above 1 take different roads.
  const int32_t values[][3] = {{200, 40, 30}, {3, -90, 7}, {128, 127, 15}};
  for (int stroke = 0; stroke < 9; ++stroke) {
    SCOPED_TRACE(stroke);
    for (uint8_t& h : HeightMap) h = static_cast<uint8_t>(rng());
    PaintMode = stroke % 3;
    std::memcpy(BrushValues, values[stroke / 3], sizeof(BrushValues));
    BrushWidth = 1 + static_cast<int>(rng() % 30);
    // Positions past the map are clamped; long jumps and short wiggles.
    auto coord = [&] { return static_cast<int>(rng() % 300) - 20; };
    BeginStroke(coord(), coord(), &grey);
    for (int step = 0; step < 25; ++step) {
      int x = coord(), y = coord();
      if (step % 3 != 0) x = x / 8 + 100, y = y / 8 + 100;
      if (step == 12) BrushValues[PaintMode] += PaintMode == 1 ? -20 : 5;  // a value changed mid-stroke
      ContinueStroke(x, y, &grey);
      std::vector<uint8_t> got(HeightMap, HeightMap + sizeof(HeightMap));
      ApplyWhole();
      ASSERT_EQ(std::memcmp(got.data(), HeightMap, got.size()), 0) << "step " << step;
      PaintHeightBitmap(&expectGrey);
      for (int z = 0; z < kHeightMapSide; ++z)
        ASSERT_EQ(std::memcmp(grey.ScanLine(z), expectGrey.ScanLine(z), 3 * kHeightMapSide), 0) << "row " << z;
    }
    EndStroke();
  }
}

}  // namespace
