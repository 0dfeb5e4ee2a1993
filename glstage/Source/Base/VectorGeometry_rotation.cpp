// Quaternions, Euler angles and the decomposition of a matrix into its components.
#include <cmath>

#include "glstage/Source/Base/VectorGeometry.h"

namespace {
using ext = long double;
inline float S(ext x) { return static_cast<float>(x); }

// Slot (1-based) of the X, Y and Z rotations in the product slot1 ⊗ (slot2 ⊗ slot3), by order.
constexpr uint8_t kRotationSlots[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};

TQuaternion EulerProduct(float x, float y, float z, TRotationOrder order) {
  TQuaternion slot[3];
  slot[kRotationSlots[order][0] - 1] = QuaternionFromAxisAngle(XVector, x);
  slot[kRotationSlots[order][1] - 1] = QuaternionFromAxisAngle(YVector, y);
  slot[kRotationSlots[order][2] - 1] = QuaternionFromAxisAngle(ZVector, z);
  const TQuaternion p = QuaternionMultiply(slot[1], slot[2]);
  return QuaternionMultiply(slot[0], p);
}
}  // namespace

TQuaternion QuaternionMultiply(const TQuaternion& a, const TQuaternion& b) {
  return {S(ext(a.W) * b.X + ext(a.X) * b.W + ext(a.Y) * b.Z - ext(a.Z) * b.Y),
          S(ext(a.W) * b.Y + ext(b.W) * a.Y + ext(b.X) * a.Z - ext(a.X) * b.Z),
          S(ext(a.W) * b.Z + ext(b.W) * a.Z + ext(a.X) * b.Y - ext(b.X) * a.Y),
          S(ext(a.W) * b.W - ext(b.X) * a.X - ext(a.Y) * b.Y - ext(b.Z) * a.Z)};
}

void NormalizeQuaternion(TQuaternion& q) {
  const float n = VectorLength4(TVector{q.X, q.Y, q.Z, q.W});
  if (n > cEpsilon30) {
    const float f = S(1 / ext(n));
    q = {S(ext(q.X) * f), S(ext(q.Y) * f), S(ext(q.Z) * f), S(ext(q.W) * f)};
  } else {
    q = IdentityQuaternion;
  }
}

TMatrix QuaternionToMatrix(const TQuaternion& quat) {
  TQuaternion q = quat;
  NormalizeQuaternion(q);
  const ext x = q.X, y = q.Y, z = q.Z, w = q.W;
  const ext xx = S(x * x), yy = S(y * y), zz = S(z * z);
  const ext xy = S(x * y), yz = S(y * z), zx = S(z * x);
  const ext xw = S(x * w), yw = S(y * w), zw = S(z * w);
  return {{{S(1 - 2 * (yy + zz)), S(2 * (xy + zw)), S(2 * (zx - yw)), 0},
           {S(2 * (xy - zw)), S(1 - 2 * (zz + xx)), S(2 * (yz + xw)), 0},
           {S(2 * (zx + yw)), S(2 * (yz - xw)), S(1 - 2 * (yy + xx)), 0},
           {0, 0, 0, 1}}};
}

TQuaternion QuaternionFromAxisAngle(const TAffineVector& axis, float angle) {
  const float half = S(DegToRad(ext(angle)) * 0.5L);
  float s, c;
  SinCos(half, s, c);
  const float f = S(s / VectorLength(axis));
  return {S(ext(axis.X) * f), S(ext(axis.Y) * f), S(ext(axis.Z) * f), c};
}

TQuaternion QuaternionFromEuler(float x, float y, float z, TRotationOrder order) {
  x = NormalizeDegAngle(x);
  y = NormalizeDegAngle(y);
  z = NormalizeDegAngle(z);
  float* guard = &y;
  if (order == roXZY || order == roZXY)
    guard = &z;
  else if (order == roYXZ || order == roYZX)
    guard = &x;
  const float g = *guard;
  // At ±90 degrees on the middle axis the product degenerates: blend the two sides instead.
  if (std::fabs(std::fabs(ext(g)) - 90) <= cEpsilon30) {
    *guard = S(ext(g) - 0.001L);
    const TQuaternion q1 = EulerProduct(x, y, z, order);
    *guard = S(ext(g) + 0.001L);
    const TQuaternion q2 = EulerProduct(x, y, z, order);
    return QuaternionSlerp(q1, q2, 0.5f);
  }
  return EulerProduct(x, y, z, order);
}

TQuaternion QuaternionSlerp(const TQuaternion& q1, const TQuaternion& source2, float t) {
  TQuaternion q2 = source2;
  ext d = ext(q1.X) * q2.X + ext(q1.Y) * q2.Y + ext(q1.Z) * q2.Z + ext(q1.W) * q2.W;
  if (d < 0) {
    q2 = {-q2.X, -q2.Y, -q2.Z, -q2.W};
    d = -d;
  }
  ext w1, w2;
  if (1 - d > cEpsilon30) {
    const ext theta = ArcCos(d);
    const ext k = 1 / std::sin(theta);
    w1 = std::sin(theta * (1 - ext(t))) * k;
    w2 = std::sin(theta * t) * k;
  } else {
    w1 = 1 - ext(t);
    w2 = t;
  }
  TQuaternion r{S(w1 * q1.X + w2 * q2.X), S(w1 * q1.Y + w2 * q2.Y), S(w1 * q1.Z + w2 * q2.Z),
                S(w1 * q1.W + w2 * q2.W)};
  NormalizeQuaternion(r);
  return r;
}

TAffineVector EulerInterpolate(const TAffineVector& a, const TAffineVector& b, float t) {
  if (VectorEquals(a, b)) return a;
  const TQuaternion q1 = QuaternionFromEuler(RadToDeg(a.X), RadToDeg(a.Y), RadToDeg(a.Z), roZYX);
  const TQuaternion q2 = QuaternionFromEuler(RadToDeg(b.X), RadToDeg(b.Y), RadToDeg(b.Z), roZYX);
  TTransformations tran{};
  if (!MatrixDecompose(QuaternionToMatrix(QuaternionSlerp(q1, q2, t)), tran)) return a;
  return {tran[ttRotateX], tran[ttRotateY], tran[ttRotateZ]};
}

bool MatrixDecompose(const TMatrix& source, TTransformations& tran) {
  TMatrix m = source;
  if (m[3][3] == 0) return false;
  const ext w = m[3][3];
  for (auto& row : m.V)
    for (int j = 0; j < 4; ++j) row[j] = S(row[j] / w);

  TMatrix p = m;
  p[0][3] = p[1][3] = p[2][3] = 0;
  p[3][3] = 1;
  if (MatrixDeterminant(p) == 0) return false;

  if (m[0][3] != 0 || m[1][3] != 0 || m[2][3] != 0) {
    const TVector r{m[0][3], m[1][3], m[2][3], m[3][3]};
    TMatrix q = p;
    InvertMatrix(q);
    TransposeMatrix(q);
    const TVector persp = VectorTransform(r, q);
    for (int i = 0; i < 4; ++i) tran[ttPerspectiveX + i] = persp[i];
    m[0][3] = m[1][3] = m[2][3] = 0;
    m[3][3] = 1;
  } else {
    for (int i = 0; i < 4; ++i) tran[ttPerspectiveX + i] = 0;
  }

  for (int j = 0; j < 3; ++j) {
    tran[ttTranslateX + j] = m[3][j];
    m[3][j] = 0;
  }

  TAffineVector r0 = AffineVectorMake(m[0]), r1 = AffineVectorMake(m[1]), r2 = AffineVectorMake(m[2]);

  tran[ttScaleX] = S(VectorNorm(r0));
  ScaleVector(r0, RSqrt(tran[ttScaleX]));

  tran[ttShearXY] = S(VectorDotProduct(r0, r1));
  r1 = VectorCombine(r1, r0, -tran[ttShearXY]);
  tran[ttScaleY] = S(VectorNorm(r1));
  ScaleVector(r1, RSqrt(tran[ttScaleY]));
  tran[ttShearXY] = S(tran[ttShearXY] / ext(tran[ttScaleY]));

  tran[ttShearXZ] = S(VectorDotProduct(r0, r2));
  r2 = VectorCombine(r2, r0, -tran[ttShearXZ]);
  tran[ttShearYZ] = S(VectorDotProduct(r1, r2));
  r2 = VectorCombine(r2, r1, -tran[ttShearYZ]);
  tran[ttScaleZ] = S(VectorNorm(r2));
  ScaleVector(r2, RSqrt(tran[ttScaleZ]));
  tran[ttShearXZ] = S(tran[ttShearXZ] / ext(tran[ttScaleZ]));
  tran[ttShearYZ] = S(tran[ttShearYZ] / ext(tran[ttScaleZ]));

  if (VectorDotProduct(r0, VectorCrossProduct(r1, r2)) < 0) {
    for (int i = ttScaleX; i <= ttScaleZ; ++i) tran[i] = -tran[i];
    NegateVector(r0);
    NegateVector(r1);
    NegateVector(r2);
  }

  // Rounding can leave |r0.z| a hair above 1, where the arc sine has no value. At exactly ±1 (gimbal
  // lock) the cosine of the single angle is still not 0, and the general branch would read
  // atan2(0, 0) and lose the X rotation: the lock is tested on r0.z itself.
  const float sinY = ClampValue(-r0.Z, -1, 1);
  tran[ttRotateY] = ArcSin(sinY);
  if (std::fabs(sinY) < 1) {
    tran[ttRotateX] = ArcTan2(r1.Z, r2.Z);
    tran[ttRotateZ] = ArcTan2(r0.Y, r0.X);
  } else {
    // With Z taken as 0, row 1 is (sinY·sin X, cos X, 0): the sign of sinY comes back out.
    tran[ttRotateX] = ArcTan2(sinY * r1.X, r1.Y);
    tran[ttRotateZ] = 0;
  }
  return true;
}
