// The five prim kinds: layouts, reliefs over the height map and the thickness settings, rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluKinds.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Numbers.h"

namespace {

struct KindInfo {
  const char* name;
  PrimKind kind;
  std::function<void(SculptModel&, TBitmap*, bool)> generate;
  std::function<void(SculptModel&)> relief;
  // Editable region of a C x R grid: first/last column, first/last row.
  std::function<void(int C, int R, int& c0, int& c1, int& r0, int& r1)> region;
  int probeCol, probeRow;  // the one region point over HeightMap[127][127] on a 32x32 grid
};

const KindInfo kKinds[] = {
    {"Normal", kKindNormal, uSculptedPeluNormal::PrimGenerate, uSculptedPeluNormal::PrimApplyRelief,
     [](int C, int R, int& c0, int& c1, int& r0, int& r1) { c0 = 0, c1 = C - 7, r0 = 2, r1 = R - 3; }, 13, 16},
    {"Plane", kKindPlane, uSculptedPeluPlane::PrimGenerate, uSculptedPeluPlane::PrimApplyRelief,
     [](int C, int R, int& c0, int& c1, int& r0, int& r1) { c0 = 0, c1 = C - 1, r0 = 0, r1 = R - 1; }, 16, 16},
    {"Plane with border", kKindPlane2, uSculptedPeluPlane2::PrimGenerate, uSculptedPeluPlane2::PrimApplyRelief,
     [](int C, int R, int& c0, int& c1, int& r0, int& r1) { c0 = 1, c1 = C - 2, r0 = 1, r1 = R - 2; }, 16, 16},
    {"Half Cylinder", kKindHalfCylinder, uSculptedPeluHalfCylinder::PrimGenerate,
     uSculptedPeluHalfCylinder::PrimApplyRelief,
     [](int C, int R, int& c0, int& c1, int& r0, int& r1) { c0 = 0, c1 = (C - 1) / 2, r0 = 0, r1 = R - 1; }, 8, 16},
    {"Half Sphere", kKindHalfSphere, uSculptedPeluHalfSphere::PrimGenerate,
     uSculptedPeluHalfSphere::PrimApplyRelief,
     [](int C, int R, int& c0, int& c1, int& r0, int& r1) { c0 = 0, c1 = (C - 1) / 2, r0 = 2, r1 = R - 3; }, 8, 16},
};

class PrimKindsTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings = TPeluSettings(); }
  void TearDown() override { Settings = TPeluSettings(); }

  static std::unique_ptr<SculptModel> Generate(const KindInfo& k, int32_t sizeIndex) {
    auto m = NewSculptModel();
    m->SizeIndex = sizeIndex;
    SetModelSize(*m);
    k.generate(*m, nullptr, true);
    return m;
  }
};

TEST_F(PrimKindsTest, ReliefHeightOfABytePlacesRimNeutralAndTop) {
  Settings.ScThickness0 = 0.1;
  Settings.ScThickness1 = 0.2;
  EXPECT_EQ(RimLevel(), 0.0);
  EXPECT_EQ(BackLevel(), -0.1);
  EXPECT_EQ(ReliefHeight(0), 0.0);
  EXPECT_NEAR(ReliefHeight(127), 0.049803921568627, 1e-15);
  EXPECT_NEAR(ReliefHeight(127), 0.1 * 127.0 / 255.0, 1e-17);
  EXPECT_EQ(ReliefHeight(255), 0.1);
  Settings.ScThickness0 = 0.5;
  Settings.ScThickness1 = 1.5;
  EXPECT_EQ(ReliefHeight(0), 0.5 - 0.75);
  EXPECT_EQ(ReliefHeight(255), 0.75);
}

// Every kind x {flat 127, one 255 at HeightMap[127][127]} x {default thicknesses, T0 = T1}.
TEST_F(PrimKindsTest, ReliefTableOverKindsHeightsAndThicknesses) {
  struct Thick {
    double t0, t1;
  };
  for (const KindInfo& k : kKinds) {
    for (bool probe : {false, true}) {
      for (Thick t : {Thick{0.1, 0.2}, Thick{0.3, 0.3}}) {
        SCOPED_TRACE(std::string(k.name) + (probe ? " probe" : " flat") + " T0=" + std::to_string(t.t0) +
                     " T1=" + std::to_string(t.t1));
        Settings.ScThickness0 = t.t0;
        Settings.ScThickness1 = t.t1;
        auto m = Generate(k, 0);
        if (probe) HeightMap[127 * 256 + 127] = 255;
        k.relief(*m);
        const double flat = ReliefHeight(127), top = ReliefHeight(255);
        if (t.t0 == t.t1) {
          EXPECT_EQ(flat, t.t0 - t.t1 / 2);
          EXPECT_EQ(top, flat);
        } else {
          EXPECT_EQ(top, t.t1 / 2);
        }
        int c0, c1, r0, r1;
        k.region(m->Cols, m->Rows, c0, c1, r0, r1);
        int raised = 0;
        for (int c = c0; c <= c1; ++c)
          for (int r = r0; r <= r1; ++r) {
            const double y = m->Points[c][r].Y;
            if (probe && c == k.probeCol && r == k.probeRow) {
              EXPECT_EQ(y, top);
              EXPECT_EQ(m->Points[c][r].X, 0.0);
              EXPECT_EQ(m->Points[c][r].Z, 0.0);
            } else {
              ASSERT_EQ(y, flat) << c << "," << r;
            }
            raised += y > flat;
          }
        EXPECT_EQ(raised, probe && t.t0 != t.t1 ? 1 : 0);
        std::memset(HeightMap, 127, sizeof(HeightMap));
      }
    }
  }
}

// The first and last region rows are pinned to Z = -1 and +1 before their heights are sampled: a
// first-row point moved into the middle is put back on the end and takes the height found there,
// as a file that keeps it on the end would give it again.
TEST_F(PrimKindsTest, NormalSamplesAMovedEndRowPointWhereItStays) {
  auto m = Generate(kKinds[0], 0);
  auto& P = m->Points;
  const double x = P[5][2].X;
  const int column = static_cast<int>(Round(static_cast<long double>(x) * 127 + 127));
  HeightMap[column * 256 + 127] = 255;  // under (x, 0), where it was moved
  HeightMap[column * 256 + 0] = 200;    // under (x, -1), where it stays
  for (const int last : {0, 1}) {
    SCOPED_TRACE(last);
    const int row = last ? m->Rows - 3 : 2;
    if (last) std::swap(HeightMap[column * 256 + 0], HeightMap[column * 256 + 254]);  // under (x, +1)
    P[5][row].Z = 0.0;
    uSculptedPeluNormal::PrimApplyRelief(*m);
    EXPECT_EQ(P[5][row].Y, ReliefHeight(200));
    EXPECT_EQ(P[5][row].Z, last ? 1.0 : -1.0);
    EXPECT_EQ(P[5][row].X, x);
    // The cap row beside it takes its X and the pole's level.
    const int cap = last ? m->Rows - 2 : 1;
    EXPECT_EQ(P[5][cap].X, x);
    EXPECT_EQ(P[5][cap].Y, RimLevel());
    EXPECT_EQ(P[5][cap].Z, last ? 1.0 : -1.0);
  }
  ResetHeightMap(nullptr);
}

// Without the reset flag the generator keeps the painted heights (Reset Points), and with it the
// map and its grey picture go back to 127.
TEST_F(PrimKindsTest, GeneratorKeepsThePaintedHeightsUnlessAskedToReset) {
  TBitmap picture(256, 256, pf24bit);
  for (const KindInfo& k : kKinds) {
    SCOPED_TRACE(k.name);
    ResetHeightMap(nullptr);
    HeightMap[127 * 256 + 127] = 255;
    picture.Canvas()->SetPixels(127, 127, 0xFFFFFF);
    auto m = NewSculptModel();
    m->SizeIndex = 0;
    SetModelSize(*m);
    k.generate(*m, &picture, false);
    EXPECT_EQ(HeightMap[127 * 256 + 127], 255);
    EXPECT_EQ(picture.Canvas()->Pixels(127, 127), 0xFFFFFF);
    EXPECT_EQ(m->Points[k.probeCol][k.probeRow].Y, ReliefHeight(255));
    k.generate(*m, &picture, true);
    EXPECT_EQ(HeightMap[127 * 256 + 127], 127);
    EXPECT_EQ(picture.Canvas()->Pixels(127, 127), 0x7F7F7F);
    EXPECT_EQ(m->Points[k.probeCol][k.probeRow].Y, ReliefHeight(127));
  }
  ResetHeightMap(nullptr);
}

// What a relief does not own it leaves alone: every X and Z of a Plane, the back half circle of
// the half kinds.
TEST_F(PrimKindsTest, ReliefLeavesWhatItDoesNotOwn) {
  {
    auto m = Generate(kKinds[1], 1);  // Plane 65 x 17
    for (int c = 0; c < m->Cols; ++c)
      for (int r = 0; r < m->Rows; ++r) {
        m->Points[c][r].X = 0.001 * c - 0.5;
        m->Points[c][r].Z = 0.5 - 0.002 * r;
      }
    uSculptedPeluPlane::PrimApplyRelief(*m);
    for (int c = 0; c < m->Cols; ++c)
      for (int r = 0; r < m->Rows; ++r) {
        ASSERT_EQ(m->Points[c][r].X, 0.001 * c - 0.5) << c << "," << r;
        ASSERT_EQ(m->Points[c][r].Z, 0.5 - 0.002 * r) << c << "," << r;
      }
  }
  for (int i : {3, 4}) {
    SCOPED_TRACE(kKinds[i].name);
    auto m = Generate(kKinds[i], 0);
    const int H = 16, r0 = i == 3 ? 0 : 2, r1 = i == 3 ? 32 : 30;
    for (int c = H + 1; c <= 31; ++c)
      for (int r = r0; r <= r1; ++r) m->Points[c][r] = {0.25, -0.75, 0.125};
    kKinds[i].relief(*m);
    for (int c = H + 1; c <= 31; ++c)
      for (int r = r0; r <= r1; ++r) {
        ASSERT_EQ(m->Points[c][r].X, 0.25) << c << "," << r;
        ASSERT_EQ(m->Points[c][r].Y, -0.75);
        ASSERT_EQ(m->Points[c][r].Z, 0.125);
      }
  }
}

TEST_F(PrimKindsTest, NormalIsAClosedSolidWithRimBackAndPoles) {
  auto m = Generate(kKinds[0], 0);
  const int C = 33, R = 33;
  auto& P = m->Points;
  for (int r = 2; r <= R - 3; ++r) {
    EXPECT_EQ(P[C - 6][r].Y, 0.0);
    EXPECT_EQ(P[C - 2][r].Y, 0.0);
    for (int c = C - 5; c <= C - 3; ++c) EXPECT_EQ(P[c][r].Y, -0.1) << c;
    EXPECT_EQ(P[C - 6][r].X, -1.0);
    EXPECT_EQ(P[C - 2][r].X, 1.0);
    EXPECT_EQ(P[C - 4][r].X, 0.0);
    EXPECT_EQ(P[C - 1][r].Y, P[0][r].Y);
  }
  for (int c = 0; c < C; ++c) {
    EXPECT_EQ(P[c][0].X, 0.0);
    EXPECT_EQ(P[c][0].Y, 0.0);
    EXPECT_EQ(P[c][0].Z, -1.0);
    EXPECT_EQ(P[c][R - 1].Z, 1.0);
    EXPECT_EQ(P[c][2].Z, -1.0);
    EXPECT_EQ(P[c][R - 3].Z, 1.0);
    EXPECT_EQ(P[c][1].Z, -1.0);
  }
  // Region layout: X from +1 at column 0 to -1 at column C-7; cap row under the pole level.
  EXPECT_EQ(P[0][10].X, 1.0);
  EXPECT_EQ(P[26][10].X, -1.0);
  EXPECT_EQ(P[13][16].Z, 0.0);
  EXPECT_EQ(P[5][1].X, P[5][2].X);
  EXPECT_EQ(P[5][1].Y, 0.0);
  EXPECT_EQ(P[C - 4][1].Y, -0.05);  // back columns' caps half way to the pole row
}

TEST_F(PrimKindsTest, PlaneWithBorderCornersStandUnderTheirDiagonalNeighbour) {
  auto m = Generate(kKinds[2], 1);  // 65 x 17
  const int C = 65, R = 17;
  auto& P = m->Points;
  EXPECT_EQ(P[0][0].X, P[1][1].X);
  EXPECT_EQ(P[0][0].Z, P[1][1].Z);
  EXPECT_EQ(P[C - 1][R - 1].X, P[C - 2][R - 2].X);
  EXPECT_EQ(P[C - 1][0].Z, P[C - 2][1].Z);
  EXPECT_EQ(P[0][R - 1].X, P[1][R - 2].X);
  for (int c = 0; c < C; ++c) {
    EXPECT_EQ(P[c][0].Y, -0.1);
    EXPECT_EQ(P[c][R - 1].Y, -0.1);
  }
  for (int r = 1; r < R - 1; ++r) {
    EXPECT_EQ(P[0][r].X, 1.0);
    EXPECT_EQ(P[C - 1][r].X, -1.0);
    EXPECT_EQ(P[0][r].Z, P[1][r].Z);
  }
}

TEST_F(PrimKindsTest, HalfKindsHaveABackHalfCircleAndASeam) {
  auto m = Generate(kKinds[3], 0);
  auto& P = m->Points;
  EXPECT_EQ(P[17][5].X, static_cast<double>(std::cos(17 * 3.141592653589793238462643383279502884L / 16)));
  EXPECT_NEAR(P[17][5].X, std::cos(17 * M_PI / 16), 1e-15);
  EXPECT_LT(P[17][5].Y, 0.0);
  EXPECT_EQ(P[8][5].X, 0.0);
  EXPECT_EQ(P[16][5].X, -1.0);
  for (int r = 0; r < 33; ++r) {
    EXPECT_EQ(P[32][r].X, P[0][r].X);
    EXPECT_EQ(P[32][r].Y, P[0][r].Y);
  }
  // The Half Cylinder at 256x4 has five rows at Z = -1, -0.5, 0, 0.5, 1.
  auto thin = Generate(kKinds[3], 3);
  const double z[] = {-1, -0.5, 0, 0.5, 1};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(thin->Points[100][r].Z, z[r]);
}

TEST_F(PrimKindsTest, HalfSpherePolesAreTheMeanOfTheirRing) {
  auto m = Generate(kKinds[4], 0);
  auto& P = m->Points;
  EXPECT_NEAR(P[0][0].Y, -0.29082824127944357, 1e-15);
  EXPECT_NEAR(P[0][0].Z, -1.0, 1e-15);
  EXPECT_NEAR(P[0][32].Z, 1.0, 1e-15);
  for (int c = 0; c < 33; ++c) {
    EXPECT_EQ(P[c][0].Y, P[0][0].Y);
    EXPECT_DOUBLE_EQ(P[c][1].X, (P[0][0].X + P[c][2].X) / 2);
  }
}

TEST_F(PrimKindsTest, HalfSphereWithOneRegionRowStaysFinite) {
  auto m = Generate(kKinds[4], 3);  // 256x4: five rows, region row 2 only
  for (int c = 0; c < m->Cols; ++c)
    for (int r = 0; r < m->Rows; ++r) {
      ASSERT_TRUE(std::isfinite(m->Points[c][r].X) && std::isfinite(m->Points[c][r].Y) &&
                  std::isfinite(m->Points[c][r].Z))
          << c << "," << r;
      ASSERT_EQ(m->Points[c][r].Z, 0.0) << c << "," << r;
    }
}

TEST_F(PrimKindsTest, NormalLeavesGridsTooSmallForItAlone) {
  for (int32_t size : {3, 6}) {  // 257 x 5 and 5 x 257
    auto m = NewSculptModel();
    m->SizeIndex = size;
    SetModelSize(*m);
    uSculptedPeluNormal::PrimGenerate(*m, nullptr, true);
    // Nothing written anywhere, inside the used block or beyond it.
    for (int c = 0; c < kSculptCapacity; ++c)
      for (int r = 0; r < kSculptCapacity; ++r) {
        const SculptPoint& p = m->Points[c][r];
        ASSERT_TRUE(p.X == 0.0 && p.Y == 0.0 && p.Z == 0.0) << size << ":" << c << "," << r;
      }
  }
}

TEST_F(PrimKindsTest, PlaneGeneratesAnEvenGridWithHalvesThatAreTies) {
  auto m = Generate(kKinds[1], 0);
  // Column 8 lies at X = 0.5: its sculpt-map green 127 * 0.5 + 127 = 190.5 rounds to the even 190.
  EXPECT_EQ(m->Points[8][0].X, 0.5);
  EXPECT_EQ(RoundToInt(static_cast<float>(127.0L * m->Points[8][0].X + 127)), 190);
  EXPECT_EQ(m->Points[0][0].Z, -1.0);
  EXPECT_EQ(m->Points[32][32].X, -1.0);
  EXPECT_EQ(m->Points[32][32].Z, 1.0);
}

TEST_F(PrimKindsTest, RotateTwiceRestoresEveryPoint) {
  for (int i : {3, 4}) {
    auto m = Generate(kKinds[i], 1);
    auto copy = NewSculptModel();
    std::memcpy(static_cast<void*>(copy.get()), m.get(), sizeof(SculptModel));
    m->Selected[2][5] = 1;
    copy->Selected[2][5] = 1;
    RotateObject(*m);
    EXPECT_EQ(m->Selected[2][5], 1);  // the flags stay where they were
    EXPECT_EQ(m->Selected[34][5], 0);  // not moved with the point from column 2
    // The former back half is now in the region's columns, turned by 180 degrees.
    const int H = 32;
    EXPECT_EQ(m->Points[0][5].X, -copy->Points[H][5].X);
    EXPECT_EQ(m->Points[1][5].Y, -copy->Points[H + 1][5].Y);
    EXPECT_EQ(m->Points[64][5].X, m->Points[0][5].X);
    RotateObject(*m);
    for (int c = 0; c < m->Cols; ++c)
      for (int r = 0; r < m->Rows; ++r) {
        ASSERT_EQ(m->Points[c][r].X, copy->Points[c][r].X) << c << "," << r;
        ASSERT_EQ(m->Points[c][r].Y, copy->Points[c][r].Y);
        ASSERT_EQ(m->Points[c][r].Z, copy->Points[c][r].Z);
      }
  }
}

TEST_F(PrimKindsTest, HeightIsReadAtThePointsRoundedPosition) {
  auto m = Generate(kKinds[1], 0);
  HeightMap[255 * 256 + 0] = 0;  // X = 128/127 -> column 255; Z = -1 -> row 0
  m->Points[3][3].X = kMaxCoord;
  m->Points[3][3].Z = -1;
  uSculptedPeluPlane::PrimApplyRelief(*m);
  EXPECT_EQ(m->Points[3][3].Y, RimLevel());
  // A coordinate left outside the range reads the map's edge instead of memory beyond it.
  m->Points[3][3].X = 50;
  uSculptedPeluPlane::PrimApplyRelief(*m);
  EXPECT_EQ(m->Points[3][3].Y, RimLevel());
  ResetHeightMap(nullptr);
}

}  // namespace

namespace {

// The kind table: stitching, editable region, texture cells and picture frame of a C x R grid,
// with H = (C - 1) / 2.
struct KindRow {
  PrimKind kind;
  uint8_t stitch;
  PrimRegion (*region)(int C, int R, int H);
  PrimRegion (*cells)(int C, int R, int H);
  PictureFrame (*frame)(int C, int R, int H);
};

const KindRow kKindTable[] = {
    {kKindNormal, kStitchSphere, [](int C, int R, int) { return PrimRegion{0, C - 7, 2, R - 3}; },
     [](int C, int R, int) { return PrimRegion{0, C - 8, 2, R - 4}; },
     [](int C, int R, int) { return PictureFrame{C - 7, R - 5, 6, 2}; }},
    {kKindPlane, kStitchPlane, [](int C, int R, int) { return PrimRegion{0, C - 1, 0, R - 1}; },
     [](int C, int R, int) { return PrimRegion{0, C - 2, 0, R - 2}; },
     [](int C, int R, int) { return PictureFrame{C - 1, R - 1, 0, 0}; }},
    {kKindPlane2, kStitchPlane, [](int C, int R, int) { return PrimRegion{1, C - 2, 1, R - 2}; },
     [](int C, int R, int) { return PrimRegion{1, C - 3, 1, R - 3}; },
     [](int C, int R, int) { return PictureFrame{C - 3, R - 3, 1, 1}; }},
    {kKindHalfCylinder, kStitchCylinder, [](int, int R, int H) { return PrimRegion{0, H, 0, R - 1}; },
     [](int, int R, int H) { return PrimRegion{0, H - 1, 0, R - 2}; },
     [](int, int R, int H) { return PictureFrame{H, R - 1, H, 0}; }},
    {kKindHalfSphere, kStitchSphere, [](int, int R, int H) { return PrimRegion{0, H, 2, R - 3}; },
     [](int, int R, int H) { return PrimRegion{0, H - 1, 2, R - 4}; },
     [](int, int R, int H) { return PictureFrame{H, R - 5, H, 2}; }},
};

bool Same(const PrimRegion& a, const PrimRegion& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.r0 == b.r0 && a.r1 == b.r1;
}
bool Same(const PictureFrame& a, const PictureFrame& b) {
  return a.w == b.w && a.h == b.h && a.x0 == b.x0 && a.y0 == b.y0;
}

TEST(KindDescriptions, EachKindCarriesItsRowOfTheKindTableAtEverySize) {
  EXPECT_EQ(KindDescription(kKindNone), nullptr);
  EXPECT_EQ(KindDescription(6), nullptr);
  EXPECT_EQ(KindDescription(255), nullptr);
  for (const KindRow& row : kKindTable) {
    const TemplateKind* k = KindDescription(row.kind);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Kind, row.kind);
    EXPECT_EQ(k->Stitch, row.stitch);
    for (int size = 0; size < kSizeCount; ++size) {
      int C = 0, R = 0;
      GridSizeOfIndex(size, C, R);
      const int H = (C - 1) / 2;
      SCOPED_TRACE(testing::Message() << "kind " << int{row.kind} << " size " << size);
      EXPECT_TRUE(Same(k->Region(C, R), row.region(C, R, H)));
      EXPECT_TRUE(Same(k->TextureCells(C, R), row.cells(C, R, H)));
      EXPECT_TRUE(Same(k->Frame(C, R), row.frame(C, R, H)));
    }
  }
}

}  // namespace
