// Vectors: construction, component arithmetic, arrays, products, normalisation and equality.
// Every expression is evaluated in long double and rounded to single once, when stored.
#include "glstage/Source/Base/VectorGeometry.h"

#include <cmath>
#include <cstring>

namespace {
using ext = long double;
// Rounds an extended-precision result to single; each stored component passes through here once.
inline float S(ext x) { return static_cast<float>(x); }
}  // namespace

// ----- construction -----

TAffineVector AffineVectorMake(float x, float y, float z) { return {x, y, z}; }
TAffineVector AffineVectorMake(const TVector& v) { return {v.X, v.Y, v.Z}; }
void SetVector(TAffineVector& v, float x, float y, float z) { v = {x, y, z}; }
TVector VectorMake(float x, float y, float z, float w) { return {x, y, z, w}; }
TVector VectorMake(const TAffineVector& v, float w) { return {v.X, v.Y, v.Z, w}; }
void SetVector(TVector& v, float x, float y, float z, float w) { v = {x, y, z, w}; }
void SetVector(TVector& v, const TAffineVector& av, float w) { v = {av.X, av.Y, av.Z, w}; }
TVector PointMake(float x, float y, float z) { return {x, y, z, 1}; }
TVector PointMake(const TAffineVector& v) { return {v.X, v.Y, v.Z, 1}; }
void SetPoint(TVector& v, float x, float y, float z) { v = {x, y, z, 1}; }
void SetPoint(TVector& v, const TAffineVector& av) { v = {av.X, av.Y, av.Z, 1}; }
// A direction gets W = 0, so a translation row has no effect on it; MakePoint below sets W = 1
// instead.
void MakeVector(TVector& v, const TAffineVector& av) { v = {av.X, av.Y, av.Z, 0}; }
void MakePoint(TVector& v, const TAffineVector& av) { v = {av.X, av.Y, av.Z, 1}; }
void ClearVector(TVector& v) { v = {0, 0, 0, 0}; }

// ----- component arithmetic -----

TAffineVector VectorAdd(const TAffineVector& a, const TAffineVector& b) {
  return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}
TVector VectorAdd(const TVector& a, const TVector& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z, a.W + b.W}; }
void AddVector(TAffineVector& a, const TAffineVector& b) {
  a.X += b.X;
  a.Y += b.Y;
  a.Z += b.Z;
}
// Unlike VectorAdd, W is left unchanged, so a point stays a point when a homogeneous direction is
// added.
void AddVector(TVector& a, const TVector& b) {
  a.X += b.X;
  a.Y += b.Y;
  a.Z += b.Z;
}
void AddVector(TVector& a, const TAffineVector& b) {
  a.X += b.X;
  a.Y += b.Y;
  a.Z += b.Z;
  a.W = 1;
}

TAffineVector VectorSubtract(const TAffineVector& a, const TAffineVector& b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}
TVector VectorSubtract(const TVector& a, const TVector& b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z, a.W - b.W};
}
TVector VectorSubtract(const TVector& a, const TAffineVector& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z, 0}; }
void VectorSubtract(const TVector& a, const TAffineVector& b, TVector& result) {
  result = {a.X - b.X, a.Y - b.Y, a.Z - b.Z, a.W};
}
void SubtractVector(TAffineVector& a, const TAffineVector& b) {
  a.X -= b.X;
  a.Y -= b.Y;
  a.Z -= b.Z;
}
void SubtractVector(TVector& a, const TVector& b) {
  a.X -= b.X;
  a.Y -= b.Y;
  a.Z -= b.Z;
  // Unlike the homogeneous AddVector, W is subtracted too: two points (W = 1) give W = 0, a
  // direction.
  a.W -= b.W;
}

TAffineVector VectorNegate(const TAffineVector& v) { return {-v.X, -v.Y, -v.Z}; }
TVector VectorNegate(const TVector& v) { return {-v.X, -v.Y, -v.Z, -v.W}; }
// Goes through the value-returning form, which reads every component before any is overwritten.
void NegateVector(TAffineVector& v) { v = VectorNegate(v); }
void NegateVector(TVector& v) { v = VectorNegate(v); }

void ScaleVector(TAffineVector& v, float f) {
  v.X *= f;
  v.Y *= f;
  v.Z *= f;
}
void ScaleVector(TVector& v, float f) {
  v.X *= f;
  v.Y *= f;
  v.Z *= f;
  v.W *= f;
}
TAffineVector VectorScale(const TAffineVector& v, float f) { return {v.X * f, v.Y * f, v.Z * f}; }
TVector VectorScale(const TVector& v, float f) { return {v.X * f, v.Y * f, v.Z * f, v.W * f}; }
void ScaleVector(TAffineVector& v, const TAffineVector& s) {
  v.X *= s.X;
  v.Y *= s.Y;
  v.Z *= s.Z;
}
void ScaleVector(TVector& v, const TVector& s) {
  v.X *= s.X;
  v.Y *= s.Y;
  v.Z *= s.Z;
  v.W *= s.W;
}

void CombineVector(TAffineVector& r, const TAffineVector& v, float f) {
  // The product and the sum are both taken in extended precision, so each component is rounded
  // only once.
  r.X = S(r.X + ext(v.X) * f);
  r.Y = S(r.Y + ext(v.Y) * f);
  r.Z = S(r.Z + ext(v.Z) * f);
}
void CombineVector(TVector& r, const TVector& v, float f) {
  r.X = S(r.X + ext(v.X) * f);
  r.Y = S(r.Y + ext(v.Y) * f);
  // Only xyz are combined; r.W keeps its value.
  r.Z = S(r.Z + ext(v.Z) * f);
}
TAffineVector VectorCombine(const TAffineVector& a, const TAffineVector& b, float f) {
  return {S(a.X + ext(b.X) * f), S(a.Y + ext(b.Y) * f), S(a.Z + ext(b.Z) * f)};
}
TVector VectorCombine(const TVector& a, const TVector& b, float f) {
  return {S(a.X + ext(b.X) * f), S(a.Y + ext(b.Y) * f), S(a.Z + ext(b.Z) * f), S(a.W + ext(b.W) * f)};
}
TAffineVector VectorCombine(const TAffineVector& a, const TAffineVector& b, float f1, float f2) {
  // With f1 = f2 = 0.5 this gives the midpoint of a and b.
  return {S(ext(f1) * a.X + ext(f2) * b.X), S(ext(f1) * a.Y + ext(f2) * b.Y), S(ext(f1) * a.Z + ext(f2) * b.Z)};
}

TAffineVector VectorLerp(const TAffineVector& a, const TAffineVector& b, float t) {
  return {S(a.X + t * (ext(b.X) - a.X)), S(a.Y + t * (ext(b.Y) - a.Y)), S(a.Z + t * (ext(b.Z) - a.Z))};
}
TVector VectorLerp(const TVector& a, const TVector& b, float t) {
  return {S(a.X + t * (ext(b.X) - a.X)), S(a.Y + t * (ext(b.Y) - a.Y)), S(a.Z + t * (ext(b.Z) - a.Z)),
          S(a.W + t * (ext(b.W) - a.W))};
}

TVector VectorAbs(const TVector& v) { return {std::fabs(v.X), std::fabs(v.Y), std::fabs(v.Z), std::fabs(v.W)}; }
void AbsVector(TVector& v) { v = VectorAbs(v); }
void MaxVector(TVector& a, const TVector& b) {
  // A NaN in either a or b makes the comparison false, so a keeps its own value in that slot.
  for (int i = 0; i < 4; ++i)
    if (b[i] > a[i]) a[i] = b[i];
}

// ----- arrays -----

void VectorArrayAdd(const TAffineVector* src, const TAffineVector& delta, int n, TAffineVector* dst) {
  const TAffineVector d = delta;  // dst may overlap the storage delta lives in
  // Each dst[i] is written only after src[i] has been read, so dst may equal src.
  for (int i = 0; i < n; ++i) dst[i] = VectorAdd(src[i], d);
}
void VectorArrayLerp(const TAffineVector* a, const TAffineVector* b, float t, int n, TAffineVector* dst) {
  for (int i = 0; i < n; ++i) dst[i] = VectorLerp(a[i], b[i], t);
}
void VectorArrayLerp(const TVector* a, const TVector* b, float t, int n, TVector* dst) {
  for (int i = 0; i < n; ++i) dst[i] = VectorLerp(a[i], b[i], t);
}
void NormalizeVectorArray(TAffineVector* list, int n) {
  // Each entry is normalised on its own; a zero-length entry becomes NaNs without affecting the
  // others.
  for (int i = 0; i < n; ++i) NormalizeVector(list[i]);
}
void ScaleFloatArray(float* values, int n, float factor) {
  for (int i = 0; i < n; ++i) values[i] *= factor;
}

// ----- products and measures -----

long double VectorDotProduct(const TAffineVector& a, const TAffineVector& b) {
  // The sum is returned unrounded, so callers can combine it further before rounding to single.
  return ext(a.X) * b.X + ext(a.Y) * b.Y + ext(a.Z) * b.Z;
}
long double VectorDotProduct(const TVector& a, const TAffineVector& b) {
  return ext(a.X) * b.X + ext(a.Y) * b.Y + ext(a.Z) * b.Z;
}
long double VectorDotProduct(const TVector& a, const TVector& b) {
  return ext(a.X) * b.X + ext(a.Y) * b.Y + ext(a.Z) * b.Z + ext(a.W) * b.W;
}
// Gives the same value as the TVector·TAffineVector overload, with both operands homogeneous; W is
// ignored.
long double VectorDotProductXYZ(const TVector& a, const TVector& b) {
  return ext(a.X) * b.X + ext(a.Y) * b.Y + ext(a.Z) * b.Z;
}

TAffineVector VectorCrossProduct(const TAffineVector& a, const TAffineVector& b) {
  // For example, XVector × YVector = (0·0 − 0·1, 0·1 − 1·0, 1·1 − 0·0) = ZVector.
  return {S(ext(a.Y) * b.Z - ext(a.Z) * b.Y), S(ext(a.Z) * b.X - ext(a.X) * b.Z),
          S(ext(a.X) * b.Y - ext(a.Y) * b.X)};
}
TVector VectorCrossProduct(const TVector& a, const TVector& b) {
  return {S(ext(a.Y) * b.Z - ext(a.Z) * b.Y), S(ext(a.Z) * b.X - ext(a.X) * b.Z),
          S(ext(a.X) * b.Y - ext(a.Y) * b.X), 0};
}
void VectorCrossProduct(const TVector& a, const TVector& b, TAffineVector& result) {
  result = {S(ext(a.Y) * b.Z - ext(a.Z) * b.Y), S(ext(a.Z) * b.X - ext(a.X) * b.Z),
            S(ext(a.X) * b.Y - ext(a.Y) * b.X)};
}
// result.X is written before a and b are read again for Y and Z, which is why result may not alias
// an operand; result.W is not touched.
void VectorCrossProduct(const TVector& a, const TVector& b, TVector& result) {
  result.X = S(ext(a.Y) * b.Z - ext(a.Z) * b.Y);
  result.Y = S(ext(a.Z) * b.X - ext(a.X) * b.Z);
  result.Z = S(ext(a.X) * b.Y - ext(a.Y) * b.X);
}

// Two-dimensional length: (3, 4) gives 5.
long double VectorLength(float x, float y) { return std::sqrt(ext(x) * x + ext(y) * y); }
long double VectorLength(const TAffineVector& v) { return std::sqrt(VectorNorm(v)); }
long double VectorLength(const TVector& v) { return std::sqrt(VectorNorm(v)); }
long double VectorNorm(const TAffineVector& v) { return ext(v.X) * v.X + ext(v.Y) * v.Y + ext(v.Z) * v.Z; }
long double VectorNorm(const TVector& v) { return ext(v.X) * v.X + ext(v.Y) * v.Y + ext(v.Z) * v.Z; }
// For v = (3, 4, 0, 12), the xyz part gives 25, then √(25 + 144) = 13.
float VectorLength4(const TVector& v) {
  const float xyz = S(VectorNorm(v));
  return S(std::sqrt(xyz + ext(v.W) * v.W));
}
long double VectorDistance(const TAffineVector& a, const TAffineVector& b) { return std::sqrt(VectorDistance2(a, b)); }
long double VectorDistance(const TVector& a, const TVector& b) { return std::sqrt(VectorDistance2(a, b)); }
long double VectorDistance2(const TAffineVector& a, const TAffineVector& b) {
  // The differences are kept in extended precision, so no rounding happens before they are
  // squared.
  const ext dx = ext(a.X) - b.X, dy = ext(a.Y) - b.Y, dz = ext(a.Z) - b.Z;
  return dx * dx + dy * dy + dz * dz;
}
long double VectorDistance2(const TVector& a, const TVector& b) {
  const ext dx = ext(a.X) - b.X, dy = ext(a.Y) - b.Y, dz = ext(a.Z) - b.Z;
  return dx * dx + dy * dy + dz * dz;
}
// Sum of absolute coordinate differences: (1, 2, 3) against the origin gives 6.
long double VectorSpacing(const TAffineVector& a, const TAffineVector& b) {
  return std::fabs(ext(a.X) - b.X) + std::fabs(ext(a.Y) - b.Y) + std::fabs(ext(a.Z) - b.Z);
}
long double VectorSpacing(const TVector& a, const TVector& b) {
  return std::fabs(ext(a.X) - b.X) + std::fabs(ext(a.Y) - b.Y) + std::fabs(ext(a.Z) - b.Z);
}
long double PointProject(const TAffineVector& p, const TAffineVector& origin, const TAffineVector& normal) {
  // When normal has unit length, this is the signed distance of p from the plane through origin.
  return (ext(p.X) - origin.X) * normal.X + (ext(p.Y) - origin.Y) * normal.Y + (ext(p.Z) - origin.Z) * normal.Z;
}
// The W components of all three vectors are ignored.
long double PointProject(const TVector& p, const TVector& origin, const TVector& normal) {
  return (ext(p.X) - origin.X) * normal.X + (ext(p.Y) - origin.Y) * normal.Y + (ext(p.Z) - origin.Z) * normal.Z;
}
long double PlaneEvaluatePoint(const TVector& plane, const TAffineVector& p) {
  // The plane's W is the constant term: plane (0, 1, 0, −2) at p = (5, 3, 0) gives 1, the positive
  // side.
  return ext(p.X) * plane.X + ext(p.Y) * plane.Y + ext(p.Z) * plane.Z + plane.W;
}
long double PlaneEvaluatePoint(const TVector& plane, const TVector& p) {
  // p.W is ignored; the plane's W is always added once, as for an affine point.
  return ext(p.X) * plane.X + ext(p.Y) * plane.Y + ext(p.Z) * plane.Z + plane.W;
}
TAffineVector VectorPerpendicular(const TAffineVector& v, const TAffineVector& n) {
  // The dot product is rounded to single before it scales n. For v = (1, 1, 0) and n = (0, 1, 0),
  // dot = 1 and the result is (1, 0, 0).
  const float dot = S(VectorDotProduct(v, n));
  return {S(v.X - ext(dot) * n.X), S(v.Y - ext(dot) * n.Y), S(v.Z - ext(dot) * n.Z)};
}
TAffineVector CalcPlaneNormal(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3) {
  // The result is right-handed. p1 = (0, 0, 0), p2 = (1, 0, 0), p3 = (0, 1, 0) give (0, 0, 1).
  // Collinear or coincident points give a zero cross product, which normalisation turns into NaNs.
  TAffineVector n = VectorCrossProduct(VectorSubtract(p2, p1), VectorSubtract(p3, p1));
  NormalizeVector(n);
  return n;
}
TVector CalcPlaneNormal(const TVector& p1, const TVector& p2, const TVector& p3) {
  // The W difference from the four-component subtract is dropped by the cross product, and
  // normalisation sets W = 0 again.
  TVector n = VectorCrossProduct(VectorSubtract(p2, p1), VectorSubtract(p3, p1));
  NormalizeVector(n);
  return n;
}

// ----- normalisation -----

void NormalizeVector(TAffineVector& v) { v = VectorNormalize(v); }
TAffineVector VectorNormalize(const TAffineVector& v) {
  // The reciprocal is formed once in extended precision. (3, 0, 4) has a norm of 25 and inv = 0.2,
  // giving (0.6, 0, 0.8).
  const ext inv = 1 / std::sqrt(VectorNorm(v));
  return {S(v.X * inv), S(v.Y * inv), S(v.Z * inv)};
}
void NormalizeVector(TVector& v) { v = VectorNormalize(v); }
TVector VectorNormalize(const TVector& v) {
  const ext inv = 1 / std::sqrt(VectorNorm(v));
  // The normal's W is discarded, so the result is always a direction.
  return {S(v.X * inv), S(v.Y * inv), S(v.Z * inv), 0};
}
void NormalizePlane(TVector& plane) {
  const ext inv = 1 / std::sqrt(VectorNorm(plane));
  // W is scaled along with the normal, so PlaneEvaluatePoint then gives a true distance: (0, 2, 0,
  // 4) becomes (0, 1, 0, 2).
  plane = {S(plane.X * inv), S(plane.Y * inv), S(plane.Z * inv), S(plane.W * inv)};
}

// ----- equality -----

bool VectorEquals(const TVector& a, const TVector& b) { return std::memcmp(&a, &b, sizeof(TVector)) == 0; }
bool VectorEquals(const TAffineVector& a, const TAffineVector& b) {
  return std::memcmp(&a, &b, sizeof(TAffineVector)) == 0;
}
// X, Y and Z are the first three floats of TVector, so comparing 12 bytes covers exactly xyz.
bool AffineVectorEquals(const TVector& a, const TVector& b) { return std::memcmp(&a, &b, 3 * sizeof(float)) == 0; }
// Numeric comparison: −0 counts as zero, and a NaN component makes the vector non-null.
bool VectorIsNull(const TAffineVector& v) { return v.X == 0 && v.Y == 0 && v.Z == 0; }
bool VectorIsNull(const TVector& v) { return v.X == 0 && v.Y == 0 && v.Z == 0; }
