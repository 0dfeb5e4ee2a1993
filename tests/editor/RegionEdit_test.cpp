// Region editing in the 2-D view: hits, rubber bands, moves, equal spacing and the drawing of the
// view, on a 32x32 plane (point (c, r) at X = 1 - c/16, Z = r/16 - 1) at Zoom 2 and Pointer Size 3,
// and each kind's operations over its own region.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluKinds.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "editor/uSculptedPrimN.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr TColor kRed = 0x0000FF, kGreen = 0x009900, kBlue = 0x990000, kBackground = 0x7F7F7F;

class RegionEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = TPeluSettings();
    m_ = NewSculptModel();
    m_->SizeIndex = 0;
    SetModelSize(*m_);
    m_->Stitch = kStitchPlane;
    uSculptedPeluPlane::PrimGenerate(*m_, nullptr, true);
    CopyReference(*m_);
    all_ = {0, m_->Cols - 1, 0, m_->Rows - 1};
  }
  void TearDown() override { Settings = TPeluSettings(); }

  std::vector<uint8_t> Flags() const {
    std::vector<uint8_t> v;
    for (int c = 0; c < m_->Cols; ++c) v.insert(v.end(), m_->Selected[c], m_->Selected[c] + m_->Rows);
    return v;
  }
  void Select(std::initializer_list<std::pair<int, int>> points) {
    for (auto [c, r] : points) m_->Selected[c][r] = 1;
    FixSeamsAndCount(*m_);
  }
  uint8_t Sel(int c, int r) const { return m_->Selected[c][r]; }

  std::unique_ptr<SculptModel> m_;
  PrimRegion all_{};
};

// Point (16, 16) lies at X = Z = 0, which is pixel (255, 255) at Zoom 2.
TEST_F(RegionEditTest, HitBoxReachesExactlyPointerSizeEachWay) {
  struct Case {
    int x, y;
    bool hit;
  };
  const Case cases[] = {{255, 255, true}, {252, 255, true}, {258, 255, true}, {255, 252, true},
                        {255, 258, true}, {258, 258, true}, {252, 252, true}, {251, 255, false},
                        {259, 255, false}, {255, 251, false}, {255, 259, false}, {259, 259, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
    ClearSelection(*m_);
    EXPECT_EQ(HitTestPoint(*m_, k.x, k.y, all_, false), k.hit);
    EXPECT_EQ(Sel(16, 16), k.hit ? 1 : 0);
    EXPECT_EQ(m_->SelCount, k.hit ? 1 : 0);
  }
}

TEST_F(RegionEditTest, OverlappingMarkersOfTwoRowsAreBothHitAndTheHigherRowDecides) {
  // Row 17's point moved up to pixel y 259: y 257 is within 3 pixels of both markers.
  m_->Points[16][17].Z = 2.0 / 127.0;
  CopyReference(*m_);
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> before;
    uint8_t lower, higher, other;
  };
  const Case cases[] = {
      {"neither selected", {{0, 0}}, 0, 1, 0},
      {"higher selected keeps all", {{0, 0}, {16, 17}}, 1, 1, 1},
      {"lower selected is dropped", {{0, 0}, {16, 16}}, 0, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClearSelection(*m_);
    for (auto [c, r] : k.before) m_->Selected[c][r] = 1;
    EXPECT_TRUE(HitTestPoint(*m_, 255, 257, all_, false));
    EXPECT_EQ(Sel(16, 16), k.lower);
    EXPECT_EQ(Sel(16, 17), k.higher);
    EXPECT_EQ(Sel(0, 0), k.other);
  }
  // With Shift nothing is dropped.
  ClearSelection(*m_);
  Select({{0, 0}});
  EXPECT_TRUE(HitTestPoint(*m_, 255, 257, all_, true));
  EXPECT_EQ(Sel(16, 16) + Sel(16, 17) + Sel(0, 0), 3);
  EXPECT_EQ(m_->SelCount, 3);
}

TEST_F(RegionEditTest, ClicksKeepOrReplaceTheSelection) {
  Select({{0, 0}, {1, 0}, {16, 16}});
  // A click on a selected point keeps the group for a drag.
  EXPECT_TRUE(HitTestPoint(*m_, 256, 254, all_, false));
  EXPECT_EQ(m_->SelCount, 3);
  // A Shift-click on empty space changes no flag, but the reference copy is taken.
  const std::vector<uint8_t> flags = Flags();
  m_->Points[5][5].X = 0.123;
  EXPECT_FALSE(HitTestPoint(*m_, 263, 263, all_, true));
  EXPECT_EQ(Flags(), flags);
  EXPECT_EQ(m_->RefPoints[5][5].X, 0.123);
  // A click on an unselected point leaves it alone selected.
  EXPECT_TRUE(HitTestPoint(*m_, 271, 255, all_, false));  // point (15, 16)
  EXPECT_EQ(m_->SelCount, 1);
  EXPECT_EQ(Sel(15, 16), 1);
  // Empty space without Shift clears the region.
  EXPECT_FALSE(HitTestPoint(*m_, 263, 263, all_, false));
  EXPECT_EQ(m_->SelCount, 0);
}

TEST_F(RegionEditTest, RubberBandSelectsAlikeEitherWayWithItsBoundsIncluded) {
  // Points (16..17, 16..17) lie at pixels 255 and 239 in x, 255 and 271 in y.
  SelectInRect(*m_, 239, 255, 255, 271, false, all_);
  const std::vector<uint8_t> forward = Flags();
  EXPECT_EQ(m_->SelCount, 4);
  EXPECT_EQ(Sel(16, 16) + Sel(17, 16) + Sel(16, 17) + Sel(17, 17), 4);
  SelectInRect(*m_, 255, 271, 239, 255, false, all_);
  EXPECT_EQ(Flags(), forward);
  // One pixel less on a side loses that side's points; Shift adds to what is selected.
  SelectInRect(*m_, 240, 255, 255, 271, false, all_);
  EXPECT_EQ(m_->SelCount, 2);
  SelectInRect(*m_, 0, 0, 1, 1, true, all_);  // point (32, 0) at (1, 1)
  EXPECT_EQ(m_->SelCount, 3);
  EXPECT_EQ(Sel(32, 0), 1);
}

TEST_F(RegionEditTest, ViewLevelTwoShowsHitsAndSelectsOnlyEvenRowsAndColumns) {
  Settings.ViewLevel = 2;
  Select({{1, 1}, {3, 2}});
  // Point (15, 16) is not shown: its marker is no target, and the click clears only shown points.
  EXPECT_FALSE(HitTestPoint(*m_, 271, 255, all_, false));
  EXPECT_EQ(Sel(15, 16), 0);
  EXPECT_EQ(Sel(1, 1), 1);
  EXPECT_EQ(Sel(3, 2), 1);
  SelectInRect(*m_, 0, 0, 512, 512, true, all_);
  int shown = 0, hidden = 0;
  for (int c = 0; c < 33; ++c)
    for (int r = 0; r < 33; ++r) (c % 2 == 0 && r % 2 == 0 ? shown : hidden) += Sel(c, r);
  EXPECT_EQ(shown, 17 * 17);
  EXPECT_EQ(hidden, 2);
}

TEST_F(RegionEditTest, MovesStartFromTheReferenceAndSnapToTheGrid) {
  Select({{16, 16}, {15, 16}});
  Settings.ViewLevel = 2;  // moves take every region point, shown or not
  MoveSelected(*m_, 127, 127, all_);
  MoveSelected(*m_, 127, 127, all_);
  EXPECT_EQ(m_->Points[16][16].X, 1.0);
  EXPECT_EQ(m_->Points[16][16].Z, -1.0);
  EXPECT_EQ(m_->Points[15][16].X, 1.0625);
  EXPECT_EQ(m_->Points[14][16].X, 0.125);
  // Through the kind, the clamp bounds the point and the relief gives it its height.
  HeightMap[254 * 256 + 0] = 255;  // under (1, -1)
  PrimMoveSelection(uSculptedPeluPlane::kTemplate, *m_, 127, 127);
  EXPECT_EQ(m_->Points[15][16].X, 128.0 / 127.0);
  EXPECT_EQ(m_->Points[16][16].Y, ReliefHeight(255));
  ResetHeightMap(nullptr);

  Settings.Grid = 4;
  m_->RefPoints[16][16] = {0.1, 0.0, 0.0};
  MoveSelected(*m_, 0, 0, all_);
  EXPECT_EQ(m_->Points[16][16].X, 12.0 / 127.0);
  // An empty region moves nothing.
  const double x = m_->Points[16][16].X;
  MoveSelected(*m_, 50, 0, {0, 32, 20, 10});
  EXPECT_EQ(m_->Points[16][16].X, x);
}

TEST_F(RegionEditTest, EqualIntervalsNeedsThreePointsAndSpacesByColumnNumber) {
  Select({{2, 5}, {10, 5}});
  m_->Points[2][5] = {0.5, 0, 0.1};
  m_->Points[4][5] = {0.9, 0, 0.3};
  m_->Points[10][5] = {-0.5, 0, -0.2};
  EXPECT_FALSE(EqualIntervals(*m_, all_));
  EXPECT_EQ(m_->Points[10][5].X, -0.5);
  EXPECT_EQ(m_->Points[2][5].X, 0.5);

  Select({{4, 5}});
  EXPECT_TRUE(EqualIntervals(*m_, all_));
  EXPECT_EQ(m_->Points[2][5].X, 0.5);
  EXPECT_EQ(m_->Points[4][5].X, 0.25);  // a quarter of the way from column 2 to 10
  EXPECT_EQ(m_->Points[10][5].X, -0.5);
  for (int c : {2, 4, 10}) EXPECT_EQ(m_->Points[c][5].Z, 0.1) << c;  // the leftmost point's Z
}

TEST_F(RegionEditTest, EqualIntervalsTakesTheOuterRowsFromTheirLeftmostPoints) {
  // Columns 2..10 run from X 0.75 to 0.25, rows 2..10 from Z -0.5 to the Z of row 10's leftmost
  // point, 0.5 (not the 0.9 further right).
  Select({{6, 2}, {2, 4}, {4, 10}, {10, 10}});
  m_->Points[6][2].Z = -0.5;
  m_->Points[4][10].Z = 0.5;
  m_->Points[10][10].Z = 0.9;
  m_->Points[2][4].X = 0.75;
  m_->Points[10][10].X = 0.25;
  EXPECT_TRUE(EqualIntervals(*m_, all_));
  EXPECT_EQ(m_->Points[2][4].Z, -0.25);
  EXPECT_EQ(m_->Points[6][2].X, 0.5);
  EXPECT_EQ(m_->Points[4][10].X, 0.625);
  EXPECT_EQ(m_->Points[10][10].Z, 0.5);
  EXPECT_EQ(m_->Points[10][10].X, 0.25);
}

TEST_F(RegionEditTest, EqualColumnsSpacesOnlyRowsOfThreeOrMore) {
  Select({{1, 3}, {5, 3}, {9, 3}, {2, 8}, {6, 8}});
  m_->Points[1][3] = {0.75, 0, -0.5};
  m_->Points[5][3] = {0.9, 0, 0.3};
  m_->Points[9][3] = {0.25, 0, 0.5};
  m_->Points[6][8] = {0.1, 0, 0.2};
  EXPECT_TRUE(EqualColumns(*m_, all_));
  EXPECT_EQ(m_->Points[1][3].X, 0.75);
  EXPECT_EQ(m_->Points[5][3].X, 0.5);
  EXPECT_EQ(m_->Points[5][3].Z, 0.0);
  EXPECT_EQ(m_->Points[9][3].Z, 0.5);
  EXPECT_EQ(m_->Points[6][8].X, 0.1);
  EXPECT_EQ(m_->Points[6][8].Z, 0.2);
  ClearSelection(*m_);
  Select({{2, 8}, {6, 8}});
  EXPECT_FALSE(EqualColumns(*m_, all_));
  EXPECT_FALSE(EqualColumns(*m_, {0, 32, 9, 8}));
}

TEST_F(RegionEditTest, DrawingShowsGridLinesAndMarkersInTheirColours) {
  TBitmap heights(256, 256, pf24bit);
  PaintHeightBitmap(&heights);
  TBitmap image(1, 1, pf32bit);
  Select({{16, 16}});
  EXPECT_EQ(PrepareEditImage(&image, &heights), 512);
  DrawEditView(*m_, &image, &heights, all_);
  TCanvas* cv = image.Canvas();
  ASSERT_EQ(image.Width(), 512);
  ASSERT_EQ(image.Height(), 512);
  // The selected even/even marker fills 252..257 in the row's red.
  for (int v = 252; v <= 257; ++v) {
    EXPECT_EQ(cv->Pixels(v, 252), kRed) << v;
    EXPECT_EQ(cv->Pixels(252, v), kRed) << v;
    EXPECT_EQ(cv->Pixels(v, 257), kRed) << v;
    EXPECT_EQ(cv->Pixels(257, 256), kRed);
  }
  EXPECT_EQ(cv->Pixels(258, 258), kBackground);
  EXPECT_EQ(cv->Pixels(251, 251), kBackground);
  // Unselected (16, 18) at (255, 287): a green frame; (15, 16) at (271, 255): an ellipse.
  EXPECT_EQ(cv->Pixels(252, 284), kGreen);
  EXPECT_EQ(cv->Pixels(253, 285), kBackground);
  EXPECT_EQ(cv->Pixels(268, 252), kBackground);
  EXPECT_EQ(cv->Pixels(273, 257), kBackground);
  // Row lines between markers: rows 0, 1, 2 at y 1, 17, 33 are red, blue, green.
  EXPECT_EQ(cv->Pixels(263, 1), kRed);
  EXPECT_EQ(cv->Pixels(263, 17), kBlue);
  EXPECT_EQ(cv->Pixels(263, 33), kGreen);
  // Column 1's line at x 493 is blue between its markers.
  EXPECT_EQ(cv->Pixels(493, 263), kBlue);

  // Grid 4 at Zoom 2: grey lines from 6 every 8 pixels.
  Settings.Grid = 4;
  DrawEditView(*m_, &image, &heights, all_);
  EXPECT_EQ(cv->Pixels(6, 100), 0xC0C0C0);
  EXPECT_EQ(cv->Pixels(100, 14), 0xC0C0C0);
  EXPECT_EQ(cv->Pixels(7, 100), kBackground);
}

TEST_F(RegionEditTest, ViewLevelTwoDrawsOnlyEvenRowsAndColumns) {
  TBitmap heights(256, 256, pf24bit);
  PaintHeightBitmap(&heights);
  TBitmap image(1, 1, pf32bit);
  Settings.ViewLevel = 2;
  DrawEditView(*m_, &image, &heights, all_);
  TCanvas* cv = image.Canvas();
  EXPECT_EQ(cv->Pixels(263, 17), kBackground);  // row 1
  EXPECT_EQ(cv->Pixels(263, 33), kGreen);       // row 2
  EXPECT_EQ(cv->Pixels(271, 263), kBackground);  // column 15
  EXPECT_EQ(cv->Pixels(287, 263), kGreen);       // column 14
}

struct KindCase {
  const char* name;
  uint8_t stitch;
  const TemplateKind* kind;
  int32_t regionCount;  // points of the region of a 32x32 grid
};

TEST_F(RegionEditTest, EachKindSelectsAndMovesOnlyItsRegion) {
  const KindCase kinds[] = {
      {"Normal", kStitchSphere, &uSculptedPeluNormal::kTemplate, 27 * 29},
      {"Plane", kStitchPlane, &uSculptedPeluPlane::kTemplate, 33 * 33},
      {"Plane with border", kStitchPlane, &uSculptedPeluPlane2::kTemplate, 31 * 31},
      {"Half Cylinder", kStitchCylinder, &uSculptedPeluHalfCylinder::kTemplate, 17 * 33},
      {"Half Sphere", kStitchSphere, &uSculptedPeluHalfSphere::kTemplate, 17 * 29},
  };
  for (const KindCase& k : kinds) {
    SCOPED_TRACE(k.name);
    m_->Stitch = k.stitch;
    ClearSelectionFlags(*m_);
    PrimGenerate(*k.kind, *m_, nullptr, true);
    CopyReference(*m_);
    PrimSelectRect(*k.kind, *m_, -10, -10, 600, 600, false);
    EXPECT_EQ(m_->SelCount, k.regionCount);
    const SculptPoint before = m_->Points[4][4];
    PrimMoveSelection(*k.kind, *m_, 127, -254);
    // X + 1 and Z + 2, both beyond the bound; the relief sets Y again and the seam follows column 0.
    EXPECT_GT(before.X, 0.0);
    EXPECT_EQ(m_->Points[4][4].X, 128.0 / 127.0);
    EXPECT_EQ(m_->Points[4][4].Z, 128.0 / 127.0);
    EXPECT_EQ(m_->Points[4][4].Y, ReliefHeight(127));
    if (k.stitch != kStitchPlane) EXPECT_EQ(std::memcmp(&m_->Points[32][4], &m_->Points[0][4], sizeof(SculptPoint)), 0);
  }
}

}  // namespace
