/*
 * Two box forms: a corner box of eight homogeneous points, kept up by writing whole faces through
 * the face and axis tables, and a min/max box for axis-aligned work. Conversions between them go
 * through the same face tables, where even faces carry the maximum of their axis and odd faces the
 * minimum.
 */
#include "glstage/Source/Base/GeometryBB.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

void SetBBFace(TCornerBox& box, int face, float value) {
  const int axis = cBBFaceAxis[face];
  for (uint8_t c : cBBFaceCorners[face]) {
    box[c][axis] = value;
    // Each corner this touches gets W = 1, so a box built face by face holds points, not
    // directions.
    box[c].W = 1;
  }
}

bool BBEquals(const TCornerBox& a, const TCornerBox& b) { return std::memcmp(&a, &b, sizeof(TCornerBox)) == 0; }

TCornerBox AddBB(TCornerBox& a, const TCornerBox& b) {
  for (const TVector& p : b.Corners)
    for (int face = 0; face < 6; ++face) {
      const int axis = cBBFaceAxis[face];
      // Example: if a's maximum-X face sits at 1 and a corner of b has X = 3, face 0 moves all
      // four of its corners to X = 3.
      const bool isMax = (face & 1) == 0;
      // Tested corner by corner: once the face moves, the later corners already hold the value.
      for (uint8_t c : cBBFaceCorners[face]) {
        const float v = a[c][axis];
        if (isMax ? p[axis] > v : p[axis] < v) SetBBFace(a, face, p[axis]);
      }
    }
  return a;
}

void BBTransform(TCornerBox& box, const TMatrix& m) {
  for (TVector& c : box.Corners) c = VectorTransform(c, m);
}

void OffsetBB(TCornerBox& box, const TAffineVector& delta) {
  for (TVector& c : box.Corners) AddVector(c, delta);
}

TMinMaxBox BBToMinMax(const TCornerBox& box) {
  TMinMaxBox mm{AffineVectorMake(box[0]), AffineVectorMake(box[0])};
  for (int i = 1; i < 8; ++i)
    for (int axis = 0; axis < 3; ++axis) {
      const float v = box[i][axis];
      // Because the test is written as not greater-or-equal, a NaN coordinate is taken into Min
      // but never into Max.
      if (!(v >= mm.Min[axis])) mm.Min[axis] = v;
      if (v > mm.Max[axis]) mm.Max[axis] = v;
    }
  return mm;
}

void MinMaxToBB(const TMinMaxBox& mm, TCornerBox& box) {
  for (int axis = 0; axis < 3; ++axis) {
    SetBBFace(box, 2 * axis, mm.Max[axis]);
    SetBBFace(box, 2 * axis + 1, mm.Min[axis]);
  }
}

void AddAABB(TMinMaxBox& a, const TMinMaxBox& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!(b.Min[axis] >= a.Min[axis])) a.Min[axis] = b.Min[axis];
    if (b.Max[axis] > a.Max[axis]) a.Max[axis] = b.Max[axis];
  }
}

TMinMaxBox BBMinMaxFromVector(const TAffineVector& v) {
  const TAffineVector m{std::fabs(v.X), std::fabs(v.Y), std::fabs(v.Z)};
  return {VectorNegate(m), m};
}

void IncludeInAABB(TMinMaxBox& box, const TAffineVector& p) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!(p[axis] >= box.Min[axis])) box.Min[axis] = p[axis];
    if (p[axis] > box.Max[axis]) box.Max[axis] = p[axis];
  }
}

void AABBTransform(TMinMaxBox& box, const TMatrix& m) {
  const TAffineVector lo = box.Min, hi = box.Max;
  const TAffineVector first = VectorTransform(lo, m);
  box = {first, first};
  // Remaining corners in binary order of (x, y, z), Max = 1.
  for (int k = 1; k < 8; ++k) {
    // Example: k = 5 (binary 101) gives (hi.X, lo.Y, hi.Z); k = 0, the all-Min corner, already
    // seeded the box above.
    const TAffineVector c{(k & 4) ? hi.X : lo.X, (k & 2) ? hi.Y : lo.Y, (k & 1) ? hi.Z : lo.Z};
    IncludeInAABB(box, VectorTransform(c, m));
  }
}

void AABBScale(TMinMaxBox& box, const TAffineVector& factors) {
  ScaleVector(box.Min, factors);
  ScaleVector(box.Max, factors);
}

bool PointInAABB(const TAffineVector& p, const TMinMaxBox& box) {
  for (int axis = 0; axis < 3; ++axis)
    if (!(p[axis] >= box.Min[axis] && p[axis] <= box.Max[axis])) return false;
  return true;
}

bool RayCastAABBIntersect(const TAffineVector& origin, const TAffineVector& direction, const TMinMaxBox& box,
                          float& tNear, float& tFar) {
  tNear = -std::numeric_limits<float>::infinity();
  tFar = std::numeric_limits<float>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    const float o = origin[axis], d = direction[axis];
    // A ray parallel to this slab hits only if its origin already lies within it, and the axis
    // then adds no bounds.
    if (d == 0) {
      if (o < box.Min[axis] || o > box.Max[axis]) return false;
      continue;
    }
    const double k = 1.0 / d;  // kept in double, not narrowed to single
    float t1 = static_cast<float>((static_cast<long double>(box.Min[axis]) - o) * k);
    float t2 = static_cast<float>((static_cast<long double>(box.Max[axis]) - o) * k);
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > tNear) tNear = t1;
    if (t2 < tFar) tFar = t2;
    // Example: origin 0, direction (1, 0, 0) and X range [2, 4] give tNear 2 and tFar 4. A box
    // whose tFar falls below 0 lies behind the origin and is rejected, as is a NaN tFar.
    if (tNear > tFar || !(tFar >= 0)) return false;
  }
  return true;
}
