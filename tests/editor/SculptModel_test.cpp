// The sculpt model: sizes, seams and counting, clamping, normalising, snapping and integer codes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/uReg.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPeluBase.h"
#include "platform/graphics/Graphics.h"

namespace {

class SculptModelTest : public ::testing::Test {
 protected:
  // Settings is global, so both ends reset it to keep Grid and Zoom changes inside one test.
  void SetUp() override { Settings = TPeluSettings(); }
  void TearDown() override { Settings = TPeluSettings(); }

  // A model of the given size and stitching with distinct points everywhere.
  std::unique_ptr<SculptModel> Make(int32_t sizeIndex, uint8_t stitch) {
    auto m = NewSculptModel();
    m->SizeIndex = sizeIndex;
    m->Stitch = stitch;
    SetModelSize(*m);
    for (int c = 0; c < m->Cols; ++c)
      for (int r = 0; r < m->Rows; ++r) m->Points[c][r] = {c * 0.001, r * 0.002, (c + r) * 0.0005};
    return m;
  }
};

TEST_F(SculptModelTest, SevenSizesHaveTheirGridAndTexture) {
  struct Row {
    const char* name;
    int32_t cols, rows;
  };
  const Row table[] = {{"32x32", 33, 33}, {"64x16", 65, 17}, {"128x8", 129, 9}, {"256x4", 257, 5},
                       {"16x64", 17, 65}, {"8x128", 9, 129}, {"4x256", 5, 257}};
  // For every index, (cols - 1) * (rows - 1) is 1024 cells. For example, 64x16 gives 65 x 17, and
  // 1024 / 64 + 1 = 17.
  for (int i = 0; i < kSizeCount; ++i) {
    SCOPED_TRACE(i);
    int32_t c = 0, r = 0;
    GridSizeOfIndex(i, c, r);
    EXPECT_EQ(c, table[i].cols);
    EXPECT_EQ(r, table[i].rows);
    EXPECT_EQ(r, 1024 / (c - 1) + 1);
    EXPECT_EQ((c - 1) * (r - 1), 1024);
    EXPECT_STREQ(SizeIndexName(i), table[i].name);

    auto m = NewSculptModel();
    m->SizeIndex = i;
    SetModelSize(*m);
    EXPECT_EQ(m->Cols, table[i].cols);
    EXPECT_EQ(m->Rows, table[i].rows);
    // The texture has 16 pixels per cell, so 32x32 gives 512 x 512 and 4x256 gives 64 x 4096.
    EXPECT_EQ(TexW, (table[i].cols - 1) * 16);
    EXPECT_EQ(TexH, (table[i].rows - 1) * 16);
    ASSERT_NE(TextureBitmap, nullptr);
    EXPECT_EQ(TextureBitmap->Width(), TexW);
    EXPECT_EQ(TextureBitmap->Height(), TexH);
    EXPECT_EQ(TextureBitmap->PixelFormat(), pf32bit);
    EXPECT_EQ(TextureOverlayBitmap->Width(), TexW);
    EXPECT_EQ(TextureOverlayBitmap->Height(), TexH);
  }
}

TEST_F(SculptModelTest, ResetHeightMapMakesMapAndPictureNeutralGrey) {
  HeightMap[5] = 3;
  TBitmap bitmap(256, 256, pf24bit);
  bitmap.Canvas()->SetPixels(200, 17, 0x123456);
  // Every HeightMap byte goes to 127, and every channel of the 24-bit picture goes to 0x7F. The
  // sampled pixels include the one painted at (200, 17), which must be overwritten.
  ResetHeightMap(&bitmap);
  for (int i = 0; i < kHeightMapSide * kHeightMapSide; ++i) ASSERT_EQ(HeightMap[i], 127) << i;
  for (int z : {0, 17, 255}) {
    const uint8_t* row = bitmap.ScanLine(z);
    for (int x : {0, 200, 255})
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(row[x * 3 + ch], 0x7F) << x << "," << z;
  }
}

TEST_F(SculptModelTest, IndexOutsideTheTableGives33Columns) {
  // Negative indices, indices past the seven entries, and INT32_MIN all fall back to the 33 x 33
  // grid and an empty name.
  for (int32_t i : {-1, 7, 100, std::numeric_limits<int32_t>::min()}) {
    int32_t c = 0, r = 0;
    GridSizeOfIndex(i, c, r);
    EXPECT_EQ(c, 33) << i;
    EXPECT_EQ(r, 33) << i;
    EXPECT_STREQ(SizeIndexName(i), "");
  }
}

TEST_F(SculptModelTest, SphereSeamsCopyPolesAndLastColumnAndCountEachPoleOnce) {
  // Sphere stitching makes row 0 and the last row of every column copies of column 0's, selection
  // included, and makes column 32 a copy of column 0.
  auto m = Make(0, kStitchSphere);
  m->Selected[0][0] = 1;
  FixSeamsAndCount(*m);
  for (int c = 0; c < m->Cols; ++c) {
    EXPECT_EQ(m->Selected[c][0], 1) << c;
    EXPECT_EQ(m->Points[c][0].X, m->Points[0][0].X);
    EXPECT_EQ(m->Points[c][32].Z, m->Points[0][32].Z);
  }
  // The pole flag copied into all 33 columns still counts as one selected point.
  EXPECT_EQ(m->SelCount, 1);
  for (int r = 0; r < m->Rows; ++r) EXPECT_EQ(m->Points[32][r].Y, m->Points[0][r].Y);

  // A body point of column 0 counts once although the seam column repeats it; the far pole once.
  m->Selected[0][5] = 1;
  m->Selected[0][32] = 1;
  m->Selected[7][9] = 1;
  FixSeamsAndCount(*m);
  EXPECT_EQ(m->Selected[32][5], 1);
  // Counted once each: the near pole, the far pole, the body point [0][5] (whose copy in [32][5]
  // is not counted), and [7][9], giving 4.
  EXPECT_EQ(m->SelCount, 4);
}

TEST_F(SculptModelTest, CylinderSeamColumnFollowsColumnZero) {
  auto m = Make(1, kStitchCylinder);  // 65 x 17
  m->Selected[0][3] = 1;
  m->Selected[64][4] = 1;  // the seam column's own flag is overwritten from column 0
  // The seam column takes its points and flags from column 0, so the flag set at [64][4] is lost
  // and only [0][3] counts.
  FixSeamsAndCount(*m);
  EXPECT_EQ(m->Selected[64][3], 1);
  EXPECT_EQ(m->Selected[64][4], 0);
  EXPECT_EQ(m->SelCount, 1);
  EXPECT_EQ(m->Points[64][3].X, m->Points[0][3].X);
  EXPECT_NE(m->Points[5][0].X, m->Points[0][0].X);  // no poles for a cylinder
}

TEST_F(SculptModelTest, PlaneCountsEveryFlagAndUnknownStitchCountsNothing) {
  auto m = Make(6, kStitchPlane);  // 5 x 257
  m->Selected[0][0] = m->Selected[4][256] = m->Selected[2][100] = 1;
  const SculptPoint before = m->Points[4][0];
  FixSeamsAndCount(*m);
  EXPECT_EQ(m->SelCount, 3);
  EXPECT_EQ(m->Points[4][0].X, before.X);
  // A stitch value that none of the three constants match leaves SelCount at 0 even though three
  // flags are set.
  m->Stitch = 3;
  FixSeamsAndCount(*m);
  EXPECT_EQ(m->SelCount, 0);
}

TEST_F(SculptModelTest, ReferenceCopyAndSelectionClearTouchOnlyTheUsedBlock) {
  auto m = Make(0, kStitchPlane);
  m->Points[40][40] = {9, 9, 9};
  m->Selected[40][40] = 1;
  m->Selected[3][3] = 1;
  m->SelCount = 2;
  // The arrays are larger than 33 x 33. Only the used block is copied, so RefPoints[40][40] keeps
  // the 0 of a new model.
  CopyReference(*m);
  EXPECT_EQ(m->RefPoints[32][32].Z, m->Points[32][32].Z);
  EXPECT_EQ(m->RefPoints[40][40].X, 0.0);
  // Clearing also resets only the used block: [40][40] stays flagged while SelCount still drops to
  // 0.
  ClearSelection(*m);
  EXPECT_EQ(m->SelCount, 0);
  EXPECT_EQ(m->Selected[3][3], 0);
  EXPECT_EQ(m->Selected[40][40], 1);
}

TEST_F(SculptModelTest, ClampKeepsEveryCoordinateInRange) {
  auto m = Make(0, kStitchPlane);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  m->Points[1][1] = {nan, 1.5, -1.0};
  m->Points[2][2] = {kMaxCoord, -7.0, std::numeric_limits<double>::infinity()};
  m->Points[3][3] = {-std::numeric_limits<double>::infinity(), 0.25, 1.0};
  ClampModel(*m);
  EXPECT_EQ(m->Points[1][1].X, -1.0);
  EXPECT_EQ(m->Points[1][1].Y, 128.0 / 127.0);
  EXPECT_EQ(m->Points[1][1].Z, -1.0);
  EXPECT_EQ(m->Points[2][2].X, 128.0 / 127.0);
  EXPECT_EQ(m->Points[2][2].Y, -1.0);
  EXPECT_EQ(m->Points[2][2].Z, kMaxCoord);
  EXPECT_EQ(m->Points[3][3].X, -1.0);
  EXPECT_EQ(m->Points[3][3].Y, 0.25);
  EXPECT_EQ(m->Points[3][3].Z, 1.0);
}

TEST_F(SculptModelTest, NormaliseStretchesEachCoordinateAndFlatOnesEndAtMinusOne) {
  auto m = Make(0, kStitchPlane);
  for (int c = 0; c < m->Cols; ++c)
    for (int r = 0; r < m->Rows; ++r) m->Points[c][r] = {c * 3.0, 0.5, r * -2.0 + 10};
  // Each axis is stretched linearly from its own minimum and maximum onto -1 to kMaxCoord. X = 3c
  // runs 0 to 96, and Z = 10 - 2r falls as r grows, so Z is largest at row 0. Y is the same at
  // every point, so its range is zero and every Y becomes -1.
  NormaliseModel(*m);
  EXPECT_EQ(m->Points[32][0].X, kMaxCoord);
  EXPECT_EQ(m->Points[0][0].X, -1.0);
  EXPECT_EQ(m->Points[0][0].Z, kMaxCoord);
  EXPECT_EQ(m->Points[0][32].Z, -1.0);
  // Half way: 48 * (255/127) / 96 - 1.
  EXPECT_NEAR(m->Points[16][5].X, 0.5 * 255.0 / 127.0 - 1.0, 1e-15);
  for (int c = 0; c < m->Cols; ++c)
    for (int r = 0; r < m->Rows; ++r) ASSERT_EQ(m->Points[c][r].Y, -1.0) << c << "," << r;
}

TEST_F(SculptModelTest, NormaliseOfASphereFixesItsSeams) {
  auto m = Make(0, kStitchSphere);
  m->Points[0][0] = {-5, -5, -5};
  m->Points[10][10] = {5, 5, 5};
  // After stretching, the seams are fixed again. [20][0] takes pole [0][0], the smallest point, so
  // its Y is -1, and column 32 repeats column 0.
  NormaliseModel(*m);
  EXPECT_EQ(m->Points[0][0].X, -1.0);
  EXPECT_EQ(m->Points[20][0].Y, -1.0);
  EXPECT_EQ(m->Points[32][10].X, m->Points[0][10].X);
}

TEST_F(SculptModelTest, GridSnapRoundsSelectedCoordinatesToTheGridStep) {
  // One grid step is Grid / 127 of a unit, here 4 / 127. Only selected points move, so [5][6]
  // keeps 0.1.
  Settings.Grid = 4;
  auto m = Make(0, kStitchPlane);
  m->Points[3][4] = {0.1, -0.1, 0.5};
  m->Points[5][6] = {0.1, 0.1, 0.1};
  m->Selected[3][4] = 1;
  GridSnap(*m);
  EXPECT_EQ(m->Points[3][4].X, 12.0 / 127.0);   // 3.175 steps -> 3
  EXPECT_EQ(m->Points[3][4].Y, -12.0 / 127.0);
  EXPECT_EQ(m->Points[3][4].Z, 64.0 / 127.0);   // 15.875 steps -> 16
  EXPECT_EQ(m->Points[5][6].X, 0.1);
  // A tie of the single-precision quotient goes to the even neighbour: 2.5 steps -> 2.
  Settings.Grid = 1;
  m->Points[3][4].X = 2.5 / 127.0;
  GridSnap(*m);
  EXPECT_EQ(m->Points[3][4].X, 2.0 / 127.0);
}

TEST_F(SculptModelTest, IntegerCodesRoundHalvesToEven) {
  struct Case {
    double v;
    int32_t code;
  };
  // TemplateCode is 128 - 127v, rounded half to even: 0.5 gives 64.5, which becomes 64, and -0.5
  // gives 191.5, which becomes 192.
  for (const Case& k : {Case{1, 1}, Case{0, 128}, Case{-1, 255}, Case{128.0 / 127.0, 0}, Case{0.5, 64},
                        Case{-0.5, 192} /* 191.5 */}) {
    EXPECT_EQ(TemplateCode(k.v), k.code) << k.v;
  }
  // The values fit 512 - 508x and 508 - 508z, so +1 maps to the low end of each range.
  EXPECT_EQ(TextureCoordX(1), 4);
  EXPECT_EQ(TextureCoordX(-1), 1020);
  EXPECT_EQ(TextureCoordZ(1), 0);
  EXPECT_EQ(TextureCoordZ(-1), 1016);
  EXPECT_EQ(TextureCoordX(0), 512);
  EXPECT_EQ(TextureCoordZ(0), 508);

  Settings.Zoom = 1;
  // Zoom 1 centres at 127.5, which rounds to 128, and zoom 3 centres at 382.5, which rounds to
  // 382; both ties go to the even neighbour.
  EXPECT_EQ(ScreenCoord(0), 128);  // 127.5
  Settings.Zoom = 3;
  EXPECT_EQ(ScreenCoord(0), 382);  // 382.5
  Settings.Zoom = 2;
  EXPECT_EQ(ScreenCoord(-1), 1);
  EXPECT_EQ(ScreenCoord(1), 509);
}

}  // namespace
