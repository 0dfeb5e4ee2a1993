// Templates and sculpt maps written and read back after random edits of every kind and size,
// rotations and rim points included: every point comes back within one code step.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "TemplateTestUtil.h"

namespace {

using namespace tmpltest;

constexpr double kStep = 1.0 / 127;

// Region points moved to random places: on a code, half-way between two (where writing and
// reading round differently), anywhere, and on the rim; then the edit's own tail.
void RandomEdit(const KindCase& k, SculptModel& m, std::mt19937& rng) {
  const PrimRegion g = k.kind->Region(m.Cols, m.Rows);
  auto coord = [&] {
    const int code = static_cast<int>(rng() % 256);
    switch (rng() % 4) {
      case 0: return (code - 127) / 127.0;
      case 1: return (code - 127 + 0.5) / 127.0;
      case 2: return std::uniform_real_distribution<double>(-1.0, kMaxCoord)(rng);
      default: return rng() % 2 ? kMaxCoord : -1.0;
    }
  };
  for (int n = 0; n < 40; ++n) {
    const int c = g.c0 + static_cast<int>(rng() % static_cast<uint32_t>(g.c1 - g.c0 + 1));
    const int r = g.r0 + static_cast<int>(rng() % static_cast<uint32_t>(g.r1 - g.r0 + 1));
    m.Points[c][r].X = coord();
    m.Points[c][r].Z = coord();
  }
  for (int i = 0; i < kHeightMapSide * kHeightMapSide; i += 1 + static_cast<int>(rng() % 7))
    HeightMap[i] = static_cast<uint8_t>(rng());
  ClampModel(m);
  k.kind->Relief(m);
}

// Rotate Object as the command does it, for the kinds that offer it.
void Rotate(const KindCase& k, SculptModel& m) {
  RotateObject(m);
  k.kind->Relief(m);
  ClampModel(m);
}

void ExpectInRange(const SculptModel& m) {
  int outside = 0;
  for (int c = 0; c < m.Cols; ++c)
    for (int r = 0; r < m.Rows; ++r)
      for (double v : {m.Points[c][r].X, m.Points[c][r].Y, m.Points[c][r].Z}) outside += !(v >= -1 && v <= kMaxCoord);
  EXPECT_EQ(outside, 0);
}

// Largest move of any coordinate, in code steps.
double WorstMove(const SculptModel& a, const SculptModel& b) {
  double worst = 0;
  for (int c = 0; c < a.Cols; ++c)
    for (int r = 0; r < a.Rows; ++r) {
      const SculptPoint &p = a.Points[c][r], &q = b.Points[c][r];
      worst = std::max({worst, std::fabs(p.X - q.X), std::fabs(p.Y - q.Y), std::fabs(p.Z - q.Z)});
    }
  return worst / kStep;
}

class RoundTripTest : public TemplateTest {};

TEST_F(RoundTripTest, RotateObjectKeepsRimPointsInRange) {
  for (PrimKind kind : {kKindHalfCylinder, kKindHalfSphere}) {
    const KindCase& k = KindOf(kind);
    for (int32_t size : k.sizes) {
      SCOPED_TRACE(std::string(k.name) + " size " + std::to_string(size));
      auto m = Fresh(k, size);
      const PrimRegion g = k.kind->Region(m->Cols, m->Rows);
      for (int r = g.r0; r <= g.r1; ++r) m->Points[0][r].X = kMaxCoord;
      k.kind->Relief(*m);
      Rotate(k, *m);
      ExpectInRange(*m);
    }
  }
}

TEST_F(RoundTripTest, TemplatesComeBackWithinOneCodeStep) {
  std::mt19937 rng(2024);
  for (const KindCase& k : Kinds()) {
    const bool rotates = k.kind->Kind == kKindHalfCylinder || k.kind->Kind == kKindHalfSphere;
    for (int32_t size : k.sizes) {
      for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(std::string(k.name) + " size " + std::to_string(size) + " trial " + std::to_string(trial));
        // A new project's rows at Z = +-0.5 lie half-way between two height cells already.
        auto m = Fresh(k, size);
        PaintPattern();
        k.kind->Relief(*m);
        if (trial > 0) RandomEdit(k, *m, rng);
        if (rotates && trial % 2 == 1) Rotate(k, *m);
        ExpectInRange(*m);

        const std::string path = dir_.file("t.txt");
        k.write(*m, path);
        auto back = NewSculptModel();
        ASSERT_EQ(k.read(path, *back, heights_.get()), 0);
        EXPECT_LE(WorstMove(*m, *back), 1.0 + 1e-9);
      }
    }
  }
}

// The user's road: rubber bands and clicks pick points, drags move them (with and without the
// grid), equal spacing lines them up, each edit ending as the window ends it; the template then
// gives every point back within one code step, the first and last region rows included.
TEST_F(RoundTripTest, TemplatesAfterRandomEditsComeBackWithinOneCodeStep) {
  std::mt19937 rng(4711);
  for (const KindCase& k : Kinds()) {
    for (int32_t size : k.sizes) {
      SCOPED_TRACE(std::string(k.name) + " size " + std::to_string(size));
      Settings.Grid = 0;
      auto m = Fresh(k, size);
      PaintPattern();
      k.kind->Relief(*m);
      const int side = 256 * Settings.Zoom;
      auto pixel = [&] { return static_cast<int32_t>(rng() % static_cast<uint32_t>(side)); };
      for (int edit = 0; edit < 30; ++edit) {
        const int32_t grids[] = {0, 0, 1, 4, 8};
        Settings.Grid = grids[rng() % 5];
        switch (rng() % 4) {
          case 0: PrimSelectRect(*k.kind, *m, pixel(), pixel(), pixel(), pixel(), rng() % 2 == 0); break;
          case 1: {
            // A click on a region point, first and last rows as likely as any other.
            const PrimRegion g = k.kind->Region(m->Cols, m->Rows);
            const int c = g.c0 + static_cast<int>(rng() % static_cast<uint32_t>(g.c1 - g.c0 + 1));
            const int r = rng() % 2 ? (rng() % 2 ? g.r0 : g.r1)
                                    : g.r0 + static_cast<int>(rng() % static_cast<uint32_t>(g.r1 - g.r0 + 1));
            PrimMouseDown(*k.kind, *m, ScreenCoord(m->Points[c][r].X), ScreenCoord(m->Points[c][r].Z),
                          rng() % 2 == 0);
            break;
          }
          case 2:
            if (rng() % 2)
              PrimEqualIntervals(*k.kind, *m);
            else
              PrimEqualColumns(*k.kind, *m);
            break;
          default: {
            // A drag: several moves from the reference, then the release's reference copy.
            for (int move = 0; move < 3; ++move)
              PrimMoveSelection(*k.kind, *m, static_cast<int32_t>(rng() % 161) - 80,
                                static_cast<int32_t>(rng() % 161) - 80);
            break;
          }
        }
        CopyReference(*m);
      }
      ExpectInRange(*m);

      const std::string path = dir_.file("e.txt");
      k.write(*m, path);
      auto back = NewSculptModel();
      ASSERT_EQ(k.read(path, *back, heights_.get()), 0);
      EXPECT_LE(WorstMove(*m, *back), 1.0 + 1e-9);
    }
  }
}

TEST_F(RoundTripTest, SculptMapsComeBackWithinOneCodeStep) {
  std::mt19937 rng(77);
  for (const KindCase& k : Kinds()) {
    const bool rotates = k.kind->Kind == kKindHalfCylinder || k.kind->Kind == kKindHalfSphere;
    for (int32_t size : k.sizes) {
      SCOPED_TRACE(std::string(k.name) + " size " + std::to_string(size));
      auto m = Fresh(k, size);
      RandomEdit(k, *m, rng);
      const PrimRegion g = k.kind->Region(m->Cols, m->Rows);
      for (int r = g.r0; r <= g.r1; ++r) m->Points[0][r].X = kMaxCoord;
      k.kind->Relief(*m);
      if (rotates) Rotate(k, *m);
      FixSeamsAndCount(*m);

      const std::string path = dir_.file("m.png");
      std::string reason;
      ASSERT_EQ(SaveSculptMap(*m, path, &reason), 0) << reason;
      auto back = NewSculptModel();
      ASSERT_EQ(LoadSculptMap(*back, path, m->Stitch), 0);
      ASSERT_EQ(back->SizeIndex, m->SizeIndex);
      EXPECT_LE(WorstMove(*m, *back), 1.0 + 1e-9);
    }
  }
}

// Codes past the coordinate range saturate: a point beyond the rim stays at the rim.
TEST_F(RoundTripTest, SculptMapCodesSaturate) {
  const KindCase& k = KindOf(kKindPlane);
  auto m = Fresh(k, 0);
  m->Points[5][5] = {-128.0 / 127, 1.5, 2.0};
  const std::string path = dir_.file("s.tga");
  ASSERT_EQ(SaveSculptMap(*m, path), 0);
  auto back = NewSculptModel();
  ASSERT_EQ(LoadSculptMap(*back, path, kStitchPlane), 0);
  EXPECT_EQ(back->Points[5][5].X, -1.0);
  EXPECT_EQ(back->Points[5][5].Y, kMaxCoord);
  EXPECT_EQ(back->Points[5][5].Z, kMaxCoord);
}

}  // namespace
