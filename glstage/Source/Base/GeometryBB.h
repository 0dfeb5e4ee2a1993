#pragma once
// Bounding boxes: a box of eight corner points that survives any transformation, and an axis-aligned
// box of its minimum and maximum corners.
#include <cstdint>

#include "glstage/Source/Base/VectorGeometry.h"

/// Eight corners; corner i takes the maximum or minimum per axis as in cBBCornerSigns.
struct TCornerBox {
  TVector Corners[8];
  TVector& operator[](int i) { return Corners[i]; }
  const TVector& operator[](int i) const { return Corners[i]; }
};

struct TMinMaxBox {
  TAffineVector Min, Max;
};

/// The corner indices of the six faces.
inline constexpr uint8_t cBBFaceCorners[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                                 {1, 5, 6, 2}, {0, 1, 5, 4}, {2, 3, 7, 6}};
/// The axis (0 = X, 1 = Y, 2 = Z) each face fixes; even faces hold the maximum, odd ones the minimum.
inline constexpr uint8_t cBBFaceAxis[6] = {0, 0, 1, 1, 2, 2};

/// Gives the face's four corners `value` on the face's axis and W := 1.
void SetBBFace(TCornerBox& box, int face, float value);
/// True when the corners are equal byte for byte.
bool BBEquals(const TCornerBox& a, const TCornerBox& b);
/// Grows `a` to enclose b's corners, face by face; returns a copy of the grown box.
TCornerBox AddBB(TCornerBox& a, const TCornerBox& b);
void BBTransform(TCornerBox& box, const TMatrix& m);
/// Each corner's xyz += delta, W := 1.
void OffsetBB(TCornerBox& box, const TAffineVector& delta);
TMinMaxBox BBToMinMax(const TCornerBox& box);
void MinMaxToBB(const TMinMaxBox& mm, TCornerBox& box);

/// a grown to enclose b.
void AddAABB(TMinMaxBox& a, const TMinMaxBox& b);
/// Max := |v| per axis, Min := −Max.
TMinMaxBox BBMinMaxFromVector(const TAffineVector& v);
void IncludeInAABB(TMinMaxBox& box, const TAffineVector& p);
/// The box around the eight corners transformed as affine points.
void AABBTransform(TMinMaxBox& box, const TMatrix& m);
/// Min and Max multiplied per axis (no reordering for negative factors).
void AABBScale(TMinMaxBox& box, const TAffineVector& factors);
/// Min <= p <= Max on all three axes; a NaN gives false.
bool PointInAABB(const TAffineVector& p, const TMinMaxBox& box);
/// Slab test; `tNear`/`tFar` hold the values reached, also when the result is false.
bool RayCastAABBIntersect(const TAffineVector& origin, const TAffineVector& direction, const TMinMaxBox& box,
                          float& tNear, float& tFar);
