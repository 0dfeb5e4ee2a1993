/*
 * Tests the bounding-box helpers in both forms: an eight-corner box built from a min/max box, and
 * the min/max box itself. Corner boxes are checked corner by corner against a sign table, then
 * merged, transformed and offset. Each result is turned back with BBToMinMax to check its extent.
 * Min/max boxes are grown, scaled and transformed directly. Point containment and ray casting
 * against a min/max box come last, covering boundary, NaN and parallel-ray cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "glstage/Source/Base/GeometryBB.h"

namespace {

// The half-extents differ per axis (1, 2, 3), so a corner with two axes swapped would be caught.
const TMinMaxBox kUnit{{-1, -2, -3}, {1, 2, 3}};

// Builds the corner form with MinMaxToBB from a zero-initialised box.
TCornerBox CornerBoxOf(const TMinMaxBox& mm) {
  TCornerBox b{};
  MinMaxToBB(mm, b);
  return b;
}

void ExpectBoxEq(const TMinMaxBox& got, const TMinMaxBox& want) {
  EXPECT_TRUE(VectorEquals(got.Min, want.Min)) << got.Min.X << " " << got.Min.Y << " " << got.Min.Z;
  EXPECT_TRUE(VectorEquals(got.Max, want.Max)) << got.Max.X << " " << got.Max.Y << " " << got.Max.Z;
}

}  // namespace

TEST(GeometryBB, CornersFollowTheSignTable) {
  // Each corner takes the maximum on an axis where its sign is positive and the minimum otherwise.
  // It also has W = 1, as a point.
  const TCornerBox b = CornerBoxOf(kUnit);
  // Corner: signs of X, Y, Z (+ maximum, − minimum).
  const int signs[8][3] = {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1},
                           {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}};
  for (int c = 0; c < 8; ++c) {
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_EQ(b[c][axis], signs[c][axis] > 0 ? kUnit.Max[axis] : kUnit.Min[axis]) << c << "," << axis;
    EXPECT_EQ(b[c].W, 1);
  }
  ExpectBoxEq(BBToMinMax(b), kUnit);  // and back
}

TEST(GeometryBB, IncludeCornerBox) {
  TCornerBox a = CornerBoxOf(kUnit);
  const TCornerBox before = a;
  const TCornerBox inside = CornerBoxOf({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
  // Merging a box that lies inside changes nothing: a still equals its earlier value, and the
  // returned box equals a.
  const TCornerBox copy = AddBB(a, inside);
  EXPECT_TRUE(BBEquals(a, before));
  EXPECT_TRUE(BBEquals(copy, a));

  // One point beyond the X maximum moves only face 0's four corners.
  TCornerBox beyond = inside;
  // Every corner of the added box sits at (5, 0, 0), which is past only the X maximum of 1.
  for (TVector& c : beyond.Corners) c = {5, 0, 0, 1};
  AddBB(a, beyond);
  for (int c = 0; c < 8; ++c) {
    // Corners 0 to 3 have a positive X sign in the table above, so only their X moves to 5. Y and
    // Z stay because 0 lies inside both ranges.
    const bool onFace0 = c <= 3;
    EXPECT_EQ(a[c].X, onFace0 ? 5 : -1) << c;
    EXPECT_EQ(a[c].Y, before[c].Y) << c;
    EXPECT_EQ(a[c].Z, before[c].Z) << c;
  }
  ExpectBoxEq(BBToMinMax(a), {{-1, -2, -3}, {5, 2, 3}});
}

TEST(GeometryBB, TransformAndOffsetCornerBox) {
  TCornerBox b = CornerBoxOf(kUnit);
  // The box is scaled by 2, then translated by 10 in X. X goes from [-1, 1] to [-2, 2] to [8, 12],
  // Y from [-2, 2] to [-4, 4], and Z from [-3, 3] to [-6, 6].
  BBTransform(b, CreateScaleAndTranslationMatrix(TVector{2, 2, 2, 1}, TVector{10, 0, 0, 0}));
  ExpectBoxEq(BBToMinMax(b), {{8, -4, -6}, {12, 4, 6}});
  OffsetBB(b, TAffineVector{0, 1, 0});
  ExpectBoxEq(BBToMinMax(b), {{8, -3, -6}, {12, 5, 6}});
  for (const TVector& c : b.Corners) EXPECT_EQ(c.W, 1);
}

TEST(GeometryBB, MinMaxOperations) {
  TMinMaxBox a = kUnit;
  AddAABB(a, {{0, -5, 0}, {0, 0, 4}});
  ExpectBoxEq(a, {{-1, -5, -3}, {1, 2, 4}});
  ExpectBoxEq(BBMinMaxFromVector(TAffineVector{-1, 2, -3}), kUnit);
  TMinMaxBox p = kUnit;
  IncludeInAABB(p, TAffineVector{0, 7, -8});
  ExpectBoxEq(p, {{-1, -2, -8}, {1, 7, 3}});
  TMinMaxBox s = kUnit;
  AABBScale(s, TAffineVector{2, -1, 1});
  // A factor of -1 on Y maps Min -2 to 2 and Max 2 to -2, leaving Min above Max on that axis.
  ExpectBoxEq(s, {{-2, 2, -3}, {2, -2, 3}});  // negative factors do not reorder
}

TEST(GeometryBB, TransformMinMaxBoxByRotation) {
  TMinMaxBox b{{-1, -1, 0}, {1, 1, 0}};
  // A 45 degree turn about Z moves the corners (±1, ±1) onto the axes at distance √2, so the new
  // box spans ±√2 in both X and Y.
  AABBTransform(b, CreateRotationMatrix(ZVector, static_cast<float>(M_PI / 4)));
  const float r = std::sqrt(2.0f);
  EXPECT_NEAR(b.Min.X, -r, 1e-6f);
  EXPECT_NEAR(b.Max.X, r, 1e-6f);
  EXPECT_NEAR(b.Min.Y, -r, 1e-6f);
  EXPECT_NEAR(b.Max.Y, r, 1e-6f);
  TMinMaxBox t = kUnit;
  // A unit scale plus translation (1, 1, 1) shifts every bound by 1.
  AABBTransform(t, CreateScaleAndTranslationMatrix(XYZWHmgVector, TVector{1, 1, 1, 0}));
  ExpectBoxEq(t, {{0, -1, -2}, {2, 3, 4}});
}

TEST(GeometryBB, PointInBoxIsInclusive) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case { TAffineVector p; bool want; };
  // Both bounds are inclusive, a coordinate just past 1 is outside, and a NaN coordinate counts as
  // outside.
  const Case cases[] = {{{0, 0, 0}, true}, {{1, 2, 3}, true}, {{-1, -2, -3}, true},
                        {{1.0001f, 0, 0}, false}, {{0, 0, -3.5f}, false}, {{nan, 0, 0}, false}};
  for (const auto& c : cases) EXPECT_EQ(PointInAABB(c.p, kUnit), c.want) << c.p.X << "," << c.p.Y << "," << c.p.Z;
}

TEST(GeometryBB, RayAgainstMinMaxBox) {
  const TMinMaxBox box{{0, 0, 0}, {1, 1, 1}};
  float tNear, tFar;
  // Along +Z from z = -2, the ray enters the slab z in [0, 1] at t = 2 and leaves it at t = 3.
  EXPECT_TRUE(RayCastAABBIntersect(TAffineVector{0.5f, 0.5f, -2}, ZVector, box, tNear, tFar));
  EXPECT_EQ(tNear, 2);
  EXPECT_EQ(tFar, 3);
  // From inside: near < 0 <= far.
  EXPECT_TRUE(RayCastAABBIntersect(TAffineVector{0.5f, 0.5f, 0.5f}, XVector, box, tNear, tFar));
  // From x = 0.5 heading +X, the ray leaves at t = 0.5, and the entry lies behind the origin.
  EXPECT_LT(tNear, 0);
  EXPECT_EQ(tFar, 0.5f);
  // Pointing away.
  EXPECT_FALSE(RayCastAABBIntersect(TAffineVector{0.5f, 0.5f, 2}, ZVector, box, tNear, tFar));
  // Parallel, x exactly on Max.x: the slab is inclusive.
  EXPECT_TRUE(RayCastAABBIntersect(TAffineVector{1, 0.5f, -1}, ZVector, box, tNear, tFar));
  // A ray parallel to the slab and just outside it misses. tNear keeps the -infinity it was given
  // before any axis was examined.
  EXPECT_FALSE(RayCastAABBIntersect(TAffineVector{1.01f, 0.5f, -1}, ZVector, box, tNear, tFar));
  EXPECT_EQ(tNear, -std::numeric_limits<float>::infinity());  // written before the first axis
  // Diagonal miss: slabs that do not overlap.
  EXPECT_FALSE(RayCastAABBIntersect(TAffineVector{-1, 3.5f, 0.5f}, TAffineVector{1, -1, 0}, box, tNear, tFar));
  // From (-1, 3.5), x is inside [0, 1] for t in [1, 2] but y only for t in [2.5, 3.5], so there is
  // no overlap. From (-1, 1.5), y gives [0.5, 1.5], so the overlap with x is [1, 1.5].
  EXPECT_TRUE(RayCastAABBIntersect(TAffineVector{-1, 1.5f, 0.5f}, TAffineVector{1, -1, 0}, box, tNear, tFar));
  EXPECT_EQ(tNear, 1);
  EXPECT_EQ(tFar, 1.5f);
}
