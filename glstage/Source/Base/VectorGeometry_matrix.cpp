// Matrices, frustum culling and ray intersections.
#include <cmath>

#include "glstage/Source/Base/VectorGeometry.h"

namespace {
using ext = long double;
inline float S(ext x) { return static_cast<float>(x); }

// The 3x3 minor of m without row `row` and column `col`, rounded to single.
float Minor(const TMatrix& m, int row, int col) {
  float v[9];
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == row) continue;
    for (int j = 0; j < 4; ++j)
      if (j != col) v[k++] = m[i][j];
  }
  return MatrixDetInternal(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}
}  // namespace

TMatrix MatrixMultiply(const TMatrix& a, const TMatrix& b) {
  TMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i][j] = S(ext(a[i][0]) * b[0][j] + ext(a[i][1]) * b[1][j] + ext(a[i][2]) * b[2][j] + ext(a[i][3]) * b[3][j]);
  return r;
}
void MatrixMultiply(const TMatrix& a, const TMatrix& b, TMatrix& result) { result = MatrixMultiply(a, b); }

TVector VectorTransform(const TVector& v, const TMatrix& m) {
  TVector r;
  for (int j = 0; j < 4; ++j) r[j] = S(ext(v.X) * m[0][j] + ext(v.Y) * m[1][j] + ext(v.Z) * m[2][j] + ext(v.W) * m[3][j]);
  return r;
}
TAffineVector VectorTransform(const TAffineVector& v, const TMatrix& m) {
  TAffineVector r;
  for (int j = 0; j < 3; ++j) r[j] = S(ext(v.X) * m[0][j] + ext(v.Y) * m[1][j] + ext(v.Z) * m[2][j] + m[3][j]);
  return r;
}

void TransposeMatrix(TMatrix& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const float t = m[i][j];
      m[i][j] = m[j][i];
      m[j][i] = t;
    }
}
void ScaleMatrix(TMatrix& m, float f) {
  for (auto& row : m.V) ScaleVector(row, f);
}

float MatrixDetInternal(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3) {
  return S(a1 * (ext(b2) * c3 - ext(b3) * c2) - b1 * (ext(a2) * c3 - ext(a3) * c2) + c1 * (ext(a2) * b3 - ext(a3) * b2));
}

float MatrixDeterminant(const TMatrix& m) {
  const float m0 = Minor(m, 0, 0), m1 = Minor(m, 0, 1), m2 = Minor(m, 0, 2), m3 = Minor(m, 0, 3);
  return S(ext(m[0][0]) * m0 - ext(m[0][1]) * m1 + ext(m[0][2]) * m2 - ext(m[0][3]) * m3);
}

void AdjointMatrix(TMatrix& m) {
  const TMatrix src = m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const float minor = Minor(src, i, j);
      m[j][i] = ((i + j) & 1) ? -minor : minor;
    }
}

void InvertMatrix(TMatrix& m) {
  const float det = MatrixDeterminant(m);
  if (std::fabs(det) < cSingularThreshold) {
    m = IdentityHmgMatrix;
    return;
  }
  AdjointMatrix(m);
  // The factor stays extended: 1/det of a tiny determinant does not fit in a single.
  const ext inv = 1 / ext(det);
  for (auto& row : m.V)
    for (int j = 0; j < 4; ++j) row[j] = S(row[j] * inv);
}
TMatrix MatrixInvert(const TMatrix& m) {
  TMatrix r = m;
  InvertMatrix(r);
  return r;
}

TMatrix AnglePreservingMatrixInvert(const TMatrix& m) {
  const float scale = S(VectorNorm(m[0]));
  if (std::fabs(scale) < cSingularThreshold) return IdentityHmgMatrix;
  const ext inv = 1 / ext(scale);
  TMatrix r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[j][i] = S(m[i][j] * inv);
    r[i][3] = 0;
  }
  r[3][3] = 1;
  for (int j = 0; j < 3; ++j)
    r[3][j] = S(-(ext(r[0][j]) * m[3][0] + ext(r[1][j]) * m[3][1] + ext(r[2][j]) * m[3][2]));
  return r;
}

TMatrix CreateRotationMatrixX(float sine, float cosine) {
  TMatrix m = IdentityHmgMatrix;
  m[1][1] = cosine;
  m[1][2] = sine;
  m[2][1] = -sine;
  m[2][2] = cosine;
  return m;
}
TMatrix CreateRotationMatrixY(float sine, float cosine) {
  TMatrix m = IdentityHmgMatrix;
  m[0][0] = cosine;
  m[0][2] = -sine;
  m[2][0] = sine;
  m[2][2] = cosine;
  return m;
}
TMatrix CreateRotationMatrixZ(float sine, float cosine) {
  TMatrix m = IdentityHmgMatrix;
  m[0][0] = cosine;
  m[0][1] = sine;
  m[1][0] = -sine;
  m[1][1] = cosine;
  return m;
}

TMatrix CreateRotationMatrix(const TAffineVector& axis, float angle) {
  const TAffineVector a = VectorNormalize(axis);
  float s, c;
  SinCos(angle, s, c);
  const float t = S(1 - ext(c));
  const ext x = a.X, y = a.Y, z = a.Z;
  return {{{S(t * x * x + c), S(t * x * y - z * s), S(t * z * x + y * s), 0},
           {S(t * x * y + z * s), S(t * y * y + c), S(t * y * z - x * s), 0},
           {S(t * z * x - y * s), S(t * y * z + x * s), S(t * z * z + c), 0},
           {0, 0, 0, 1}}};
}
TMatrix CreateRotationMatrix(const TVector& axis, float angle) {
  return CreateRotationMatrix(AffineVectorMake(axis), angle);
}
void RotateVector(TVector& v, const TAffineVector& axis, float angle) {
  v = VectorTransform(v, CreateRotationMatrix(axis, angle));
}

TMatrix CreateScaleAndTranslationMatrix(const TVector& scale, const TVector& offset) {
  TMatrix m = IdentityHmgMatrix;
  m[0][0] = scale.X;
  m[1][1] = scale.Y;
  m[2][2] = scale.Z;
  m[3][0] = offset.X;
  m[3][1] = offset.Y;
  m[3][2] = offset.Z;
  return m;
}

void NormalizeMatrix(TMatrix& m) {
  NormalizeVector(m[0]);
  NormalizeVector(m[1]);
  m[2] = VectorCrossProduct(m[0], m[1]);
  m[0] = VectorCrossProduct(m[1], m[2]);
  m[3] = WHmgVector;
}

// ----- frustum -----

TFrustumPlanes ExtractFrustumFromModelViewProjection(const TMatrix& mvp) {
  auto plane = [&](int k, float sign) {
    TVector p;
    for (int i = 0; i < 4; ++i) p[i] = S(mvp[i][3] + ext(sign) * mvp[i][k]);
    NormalizePlane(p);
    return p;
  };
  TFrustumPlanes f;
  f.Left = plane(0, 1);
  f.Top = plane(1, -1);
  f.Right = plane(0, -1);
  f.Bottom = plane(1, 1);
  f.Near = plane(2, 1);
  f.Far = plane(2, -1);
  return f;
}

bool IsVolumeClipped(const TAffineVector& centre, float radius, const TFrustumPlanes& frustum) {
  const ext negRadius = -ext(radius);
  for (const TVector* p : {&frustum.Left, &frustum.Top, &frustum.Right, &frustum.Bottom, &frustum.Near, &frustum.Far})
    if (PlaneEvaluatePoint(*p, centre) < negRadius) return true;
  return false;
}

bool IsVolumeClipped(const TAffineVector& min, const TAffineVector& max, const TFrustumPlanes& frustum) {
  const TAffineVector centre = VectorScale(VectorAdd(min, max), 0.5f);
  return IsVolumeClipped(centre, S(VectorDistance(min, max) * 0.5L), frustum);
}

float SphereVisibleRadius(float distance, float radius) {
  const float a = S(ext(distance) * distance);
  const float b = S(ext(radius) * radius);
  const float e = S(std::sqrt(ext(a) - b));
  const ext c = (ext(a) + b - ext(e) * e) / (2 * ext(e));
  return S(std::sqrt(b + c * c));
}

// ----- intersections -----

bool RayCastTriangleIntersect(const TVector& rayStart, const TVector& rayVector, const TAffineVector& p1,
                              const TAffineVector& p2, const TAffineVector& p3, TVector* intersectPoint,
                              TVector* intersectNormal) {
  const TVector e1 = VectorMake(VectorSubtract(p2, p1), 0);
  const TVector e2 = VectorMake(VectorSubtract(p3, p1), 0);
  TVector p{0, 0, 0, 0};
  VectorCrossProduct(rayVector, e2, p);
  const float det = S(VectorDotProductXYZ(e1, p));
  if (det > -cEpsilon30 && det < cEpsilon30) return false;
  const float inv = S(1 / ext(det));
  TVector s;
  VectorSubtract(rayStart, p1, s);
  const float u = S(VectorDotProductXYZ(s, p) * inv);
  if (u < 0 || u > 1) return false;
  const TVector q = VectorCrossProduct(s, e1);
  const float v = S(inv * VectorDotProduct(rayVector, q));
  if (v < 0 || ext(u) + v > 1) return false;
  const float t = S(inv * VectorDotProduct(e2, q));
  if (t <= 0) return false;
  if (intersectPoint) *intersectPoint = VectorCombine(rayStart, rayVector, t);
  if (intersectNormal) *intersectNormal = VectorCrossProduct(e1, e2);
  return true;
}

int RayCastSphereIntersect(const TVector& rayStart, const TVector& rayVector, const TVector& sphereCenter,
                           float sphereRadius, TVector& i1, TVector& i2) {
  const float proj = S(VectorDotProductXYZ(VectorSubtract(sphereCenter, rayStart), rayVector));
  const TVector closest = VectorCombine(rayStart, rayVector, proj);
  const float d2 = S(ext(sphereRadius) * sphereRadius - VectorNorm(VectorSubtract(sphereCenter, closest)));
  if (std::signbit(d2)) return 0;  // also -0: the ray misses
  if (d2 == 0) {
    if (proj > 0) {
      i1 = VectorCombine(rayStart, rayVector, proj);
      return 1;
    }
    return 0;
  }
  const float q = S(std::sqrt(ext(d2)));
  if (proj >= q) {
    i1 = VectorCombine(rayStart, rayVector, S(ext(proj) - q));
    i2 = VectorCombine(rayStart, rayVector, S(ext(proj) + q));
    return 2;
  }
  if (ext(proj) + q >= 0) {
    i1 = VectorCombine(rayStart, rayVector, S(ext(proj) + q));
    return 1;
  }
  return 0;
}
