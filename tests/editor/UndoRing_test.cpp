// The undo ring on its own: dense snapshots of every size, heights and kind, and the ring's steps.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <random>

#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"

namespace {

class UndoRingTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings = TPeluSettings(); }
  void TearDown() override { Settings = TPeluSettings(); }

  // Every point, reference and flag of the size distinct, and everything outside the size marked.
  static void Fill(SculptModel& m, int32_t sizeIndex, uint8_t stitch, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-1.0, kMaxCoord);
    m.SizeIndex = sizeIndex;
    m.Stitch = stitch;
    SetModelSize(m);
    for (int c = 0; c < kSculptCapacity; ++c)
      for (int r = 0; r < kSculptCapacity; ++r) {
        m.Points[c][r] = {coord(rng), coord(rng), coord(rng)};
        m.RefPoints[c][r] = {coord(rng), coord(rng), coord(rng)};
        m.Selected[c][r] = static_cast<uint8_t>(rng() & 1);
      }
    m.SelCount = static_cast<int32_t>(seed % 1000);
  }

  static void ExpectSameUsedBlock(const SculptModel& a, const SculptModel& b) {
    ASSERT_EQ(a.SizeIndex, b.SizeIndex);
    ASSERT_EQ(a.Cols, b.Cols);
    ASSERT_EQ(a.Rows, b.Rows);
    EXPECT_EQ(a.Stitch, b.Stitch);
    EXPECT_EQ(a.SelCount, b.SelCount);
    int wrong = 0;
    for (int c = 0; c < a.Cols; ++c)
      for (int r = 0; r < a.Rows; ++r)
        wrong += std::memcmp(&a.Points[c][r], &b.Points[c][r], sizeof(SculptPoint)) != 0 ||
                 std::memcmp(&a.RefPoints[c][r], &b.RefPoints[c][r], sizeof(SculptPoint)) != 0 ||
                 a.Selected[c][r] != b.Selected[c][r];
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(UndoRingTest, EverySizeComesBackExactlyWithItsHeightsAndKind) {
  auto ring = NewUndoRing();
  auto m = NewSculptModel();
  std::memset(HeightMap, 127, sizeof(HeightMap));
  UndoInit(*ring, *m, kKindNormal, HeightMap);
  for (int32_t size = 0; size < kSizeCount; ++size) {
    SCOPED_TRACE(size);
    // First state: pushed and kept aside.
    Fill(*m, size, kStitchCylinder, 100 + size);
    for (int i = 0; i < 65536; ++i) HeightMap[i] = static_cast<uint8_t>(i * 7 + size);
    UndoPush(*ring, *m, kKindHalfCylinder, HeightMap);
    auto first = NewSculptModel();
    std::memcpy(static_cast<void*>(first.get()), m.get(), sizeof(SculptModel));
    // Second state: another size, other points, other heights and kind.
    Fill(*m, (size + 3) % kSizeCount, kStitchPlane, 900 + size);
    std::memset(HeightMap, 3, sizeof(HeightMap));
    UndoPush(*ring, *m, kKindPlane, HeightMap);

    EXPECT_EQ(UndoBack(*ring, *m, HeightMap), kKindHalfCylinder);
    ExpectSameUsedBlock(*m, *first);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(HeightMap[i], static_cast<uint8_t>(i * 7 + size)) << i;
    // The texture bitmaps follow the restored size.
    EXPECT_EQ(TexW, (m->Cols - 1) * 16);
    EXPECT_EQ(TexH, (m->Rows - 1) * 16);
    EXPECT_EQ(UndoForward(*ring, *m, HeightMap), kKindPlane);
    EXPECT_EQ(m->SizeIndex, (size + 3) % kSizeCount);
    EXPECT_EQ(HeightMap[1234], 3);
  }
}

TEST_F(UndoRingTest, SnapshotsAreDenseByTheirOwnSize) {
  auto m = NewSculptModel();
  Fill(*m, 1, kStitchSphere, 5);  // 65 x 17
  auto e = std::make_unique<UndoSnapshot>();
  TakeSnapshot(*m, kKindPlane2, *e);
  EXPECT_EQ(e->Kind, kKindPlane2);
  EXPECT_EQ(std::memcmp(&e->Points[3 * 65 + 10], &m->Points[10][3], sizeof(SculptPoint)), 0);
  EXPECT_EQ(std::memcmp(&e->RefPoints[16 * 65 + 64], &m->RefPoints[64][16], sizeof(SculptPoint)), 0);
  EXPECT_EQ(e->Selected[16 * 65 + 64], m->Selected[64][16]);
  Fill(*m, 3, kStitchSphere, 6);  // 257 x 5: the last position in use is 1284
  TakeSnapshot(*m, kKindPlane, *e);
  EXPECT_EQ(std::memcmp(&e->Points[kUndoPoints - 1], &m->Points[256][4], sizeof(SculptPoint)), 0);
}

TEST_F(UndoRingTest, PushesWrapAndBackStepsGoRoundTheRing) {
  auto ring = NewUndoRing();
  auto m = NewSculptModel();
  m->SizeIndex = 0;
  SetModelSize(*m);
  UndoInit(*ring, *m, kKindNormal, HeightMap);
  EXPECT_EQ(ring->Current, 0);
  EXPECT_EQ(ring->Newest, 0);
  EXPECT_EQ(ring->Valid[0], 0);
  for (int i = 1; i <= 266; ++i) {
    m->Points[0][0].X = i;
    UndoPush(*ring, *m, kKindNormal, HeightMap);
  }
  EXPECT_EQ(ring->Current, 10);
  EXPECT_EQ(ring->Newest, 10);
  for (int i = 0; i < 11; ++i) UndoBack(*ring, *m, HeightMap);
  EXPECT_EQ(ring->Current, 255);
  EXPECT_EQ(m->Points[0][0].X, 255.0);
  UndoForward(*ring, *m, HeightMap);
  EXPECT_EQ(ring->Current, 0);
  EXPECT_EQ(m->Points[0][0].X, 256.0);
  // A push after undos overwrites the next entry and makes it the newest.
  UndoBack(*ring, *m, HeightMap);
  m->Points[0][0].X = -5;
  UndoPush(*ring, *m, kKindNormal, HeightMap);
  EXPECT_EQ(ring->Current, 0);
  EXPECT_EQ(ring->Newest, 0);
  EXPECT_EQ(ring->Entries[0].Points[0].X, -5.0);
}

// Random pushes, undos and redos over many wraps against a plain history of at most 256 states:
// every step shows the state the history says, and no step reaches a state a push abandoned.
TEST_F(UndoRingTest, AbandonedStatesStayUnreachableAfterWraps) {
  auto ring = NewUndoRing();
  auto m = NewSculptModel();
  m->SizeIndex = 0;
  SetModelSize(*m);
  m->Points[0][0].X = 0;
  UndoInit(*ring, *m, kKindNormal, HeightMap);
  std::deque<int> history{0};
  size_t cur = 0;
  std::mt19937 rng(7);
  int next = 1;
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(UndoPossible(*ring), cur > 0);
    ASSERT_EQ(RedoPossible(*ring), cur + 1 < history.size());
    // Runs of pushes fill the ring; long runs of undos reach back across the wrap, where the
    // abandoned entries lie.
    const uint32_t pick = rng() % 100;
    if (pick < 45) {
      for (int n = 1 + static_cast<int>(rng() % 200); n > 0; --n) {
        history.resize(cur + 1);
        history.push_back(next);
        if (history.size() > kUndoEntries) history.pop_front();
        cur = history.size() - 1;
        m->Points[0][0].X = next++;
        UndoPush(*ring, *m, kKindNormal, HeightMap);
      }
    } else if (pick < 85) {
      for (int n = static_cast<int>(rng() % 300); n > 0 && UndoPossible(*ring); --n) {
        ASSERT_GT(cur, 0u) << "Undo reaches past the history";
        UndoBack(*ring, *m, HeightMap);
        --cur;
        ASSERT_EQ(m->Points[0][0].X, history[cur]);
      }
    } else {
      for (int n = static_cast<int>(rng() % 20); n > 0 && RedoPossible(*ring); --n) {
        ASSERT_LT(cur + 1, history.size()) << "Redo reaches past the history";
        UndoForward(*ring, *m, HeightMap);
        ++cur;
        ASSERT_EQ(m->Points[0][0].X, history[cur]);
      }
    }
  }
}

// The thicknesses go with every state: Undo then Redo brings back the relief and the values it
// was built with.
TEST_F(UndoRingTest, ThicknessesComeBackWithTheirState) {
  auto ring = NewUndoRing();
  auto m = NewSculptModel();
  m->SizeIndex = 0;
  SetModelSize(*m);
  UndoInit(*ring, *m, kKindNormal, HeightMap);
  Settings.ScThickness0 = 0.3;
  Settings.ScThickness1 = 0.9;
  UndoPush(*ring, *m, kKindNormal, HeightMap);
  Settings.ScThickness0 = 0.5;
  Settings.ScThickness1 = 1.5;
  UndoPush(*ring, *m, kKindNormal, HeightMap);
  Settings.ScThickness0 = 1.0;  // a slider moved without a push
  UndoBack(*ring, *m, HeightMap);
  EXPECT_EQ(Settings.ScThickness0, 0.3);
  EXPECT_EQ(Settings.ScThickness1, 0.9);
  UndoForward(*ring, *m, HeightMap);
  EXPECT_EQ(Settings.ScThickness0, 0.5);
  EXPECT_EQ(Settings.ScThickness1, 1.5);
}

}  // namespace
