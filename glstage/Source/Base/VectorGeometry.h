#pragma once
// The engine's geometry value types and the free operations on them.
//
// Conventions: points are row vectors transformed as p x M; rows 0..2 of a matrix carry the axes and
// row 3 the translation; MatrixMultiply(A, B) applies A first. Arithmetic runs in extended precision
// (long double) and every stored component is a single, so results match to the last bit whatever the
// compiler does with float temporaries. Nothing here raises: zero-length vectors give NaNs, singular
// matrices invert to the identity.
#include <array>
#include <cstdint>

#include "platform/rtl/Numbers.h"

// ---------------------------------------------------------------------------------------------------
// Value types
// ---------------------------------------------------------------------------------------------------

/// A point or a direction in 3-D.
struct TAffineVector {
  float X, Y, Z;
  float& operator[](int i) { return this->*kMembers[i]; }
  const float& operator[](int i) const { return this->*kMembers[i]; }
  float* data() { return &X; }
  const float* data() const { return &X; }

 private:
  static constexpr float TAffineVector::*kMembers[3] = {&TAffineVector::X, &TAffineVector::Y,
                                                        &TAffineVector::Z};
};

/// Homogeneous vector (W = 1 for points, 0 for directions); also a plane (a, b, c, d) and an RGBA
/// colour.
struct TVector {
  float X, Y, Z, W;
  float& operator[](int i) { return this->*kMembers[i]; }
  const float& operator[](int i) const { return this->*kMembers[i]; }
  float* data() { return &X; }
  const float* data() const { return &X; }

 private:
  static constexpr float TVector::*kMembers[4] = {&TVector::X, &TVector::Y, &TVector::Z, &TVector::W};
};

/// Element [i][j] is row i, column j.
struct TMatrix {
  TVector V[4];
  TVector& operator[](int i) { return V[i]; }
  const TVector& operator[](int i) const { return V[i]; }
  float* data() { return &V[0].X; }
  const float* data() const { return &V[0].X; }
};

/// Texture coordinate.
struct TTexPoint {
  float S, T;
};

/// Vector part X, Y, Z and scalar part W; the identity is (0, 0, 0, 1).
struct TQuaternion {
  float X, Y, Z, W;
  float& operator[](int i) { return this->*kMembers[i]; }
  const float& operator[](int i) const { return this->*kMembers[i]; }

 private:
  static constexpr float TQuaternion::*kMembers[4] = {&TQuaternion::X, &TQuaternion::Y,
                                                      &TQuaternion::Z, &TQuaternion::W};
};

/// Six planes, each scaled so that (a, b, c) has unit length; p is inside when a·x+b·y+c·z+d >= 0.
struct TFrustumPlanes {
  TVector Left, Top, Right, Bottom, Near, Far;
};

static_assert(sizeof(TAffineVector) == 12 && sizeof(TVector) == 16 && sizeof(TMatrix) == 64 &&
              sizeof(TTexPoint) == 8 && sizeof(TQuaternion) == 16);

/// Euler orders, named by the product of the axis quaternions (leftmost first).
enum TRotationOrder : uint8_t { roXYZ, roXZY, roYXZ, roZXY, roYZX, roZYX };

/// Indices into the components of a matrix decomposition.
enum TTransType : uint8_t {
  ttScaleX, ttScaleY, ttScaleZ,
  ttShearXY, ttShearXZ, ttShearYZ,
  ttRotateX, ttRotateY, ttRotateZ,
  ttTranslateX, ttTranslateY, ttTranslateZ,
  ttPerspectiveX, ttPerspectiveY, ttPerspectiveZ, ttPerspectiveW
};
/// Scale (squared row lengths), shears, rotations (radians), translation, perspective.
using TTransformations = std::array<float, 16>;

// ---------------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------------

inline constexpr TAffineVector XVector{1, 0, 0};
inline constexpr TAffineVector YVector{0, 1, 0};
inline constexpr TAffineVector ZVector{0, 0, 1};
inline constexpr TAffineVector XYZVector{1, 1, 1};
inline constexpr TAffineVector NullVector{0, 0, 0};

inline constexpr TVector XHmgVector{1, 0, 0, 0};
inline constexpr TVector YHmgVector{0, 1, 0, 0};
inline constexpr TVector ZHmgVector{0, 0, 1, 0};
inline constexpr TVector WHmgVector{0, 0, 0, 1};
inline constexpr TVector XYZHmgVector{1, 1, 1, 0};
inline constexpr TVector XYZWHmgVector{1, 1, 1, 1};
inline constexpr TVector NullHmgVector{0, 0, 0, 0};
inline constexpr TVector NullHmgPoint{0, 0, 0, 1};

inline constexpr TMatrix IdentityHmgMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
inline constexpr TMatrix EmptyHmgMatrix{{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
inline constexpr TQuaternion IdentityQuaternion{0, 0, 0, 1};

/// Below this (a denormal single, bits 0x000116C2) a determinant or squared scale counts as singular.
inline constexpr float cSingularThreshold = 1e-40f;
inline constexpr float cEpsilon30 = 1e-30f;
inline constexpr float cPIdiv180 = 0.017453292f;
inline constexpr long double cPIdiv180Ext = 0.017453292519943295769L;
inline constexpr float c180divPI = 57.29578f;
inline constexpr long double c180divPIExt = 57.295779513082320877L;
inline constexpr float cInv360 = 0.0027777778f;

/// True when the processor offers the packed single-precision path. Always false here: the
/// ordinary path gives the same results up to the last bit of a single.
inline constexpr bool Has3DNow = false;

// ---------------------------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------------------------

TAffineVector AffineVectorMake(float x, float y, float z);
/// The xyz of a homogeneous vector.
TAffineVector AffineVectorMake(const TVector& v);
void SetVector(TAffineVector& v, float x, float y, float z);
TVector VectorMake(float x, float y, float z, float w = 0);
TVector VectorMake(const TAffineVector& v, float w = 0);
void SetVector(TVector& v, float x, float y, float z, float w = 0);
void SetVector(TVector& v, const TAffineVector& av, float w = 0);
TVector PointMake(float x, float y, float z);
TVector PointMake(const TAffineVector& v);
void SetPoint(TVector& v, float x, float y, float z);
void SetPoint(TVector& v, const TAffineVector& av);
/// Direction (x, y, z, 0).
void MakeVector(TVector& v, const TAffineVector& av);
void MakePoint(TVector& v, const TAffineVector& av);
void ClearVector(TVector& v);

// ---------------------------------------------------------------------------------------------------
// Component arithmetic
// ---------------------------------------------------------------------------------------------------

TAffineVector VectorAdd(const TAffineVector& a, const TAffineVector& b);
TVector VectorAdd(const TVector& a, const TVector& b);  // 4 components
void AddVector(TAffineVector& a, const TAffineVector& b);
void AddVector(TVector& a, const TVector& b);            // xyz only
/// xyz += b, then W := 1 (the result is a point).
void AddVector(TVector& a, const TAffineVector& b);

TAffineVector VectorSubtract(const TAffineVector& a, const TAffineVector& b);
TVector VectorSubtract(const TVector& a, const TVector& b);  // 4 components
/// xyz = a - b with W := 0.
TVector VectorSubtract(const TVector& a, const TAffineVector& b);
/// xyz = a - b with W copied from a.
void VectorSubtract(const TVector& a, const TAffineVector& b, TVector& result);
void SubtractVector(TAffineVector& a, const TAffineVector& b);
void SubtractVector(TVector& a, const TVector& b);  // 4 components

TAffineVector VectorNegate(const TAffineVector& v);
TVector VectorNegate(const TVector& v);  // 4 components
void NegateVector(TAffineVector& v);
void NegateVector(TVector& v);  // 4 components

void ScaleVector(TAffineVector& v, float f);
void ScaleVector(TVector& v, float f);  // 4 components
TAffineVector VectorScale(const TAffineVector& v, float f);
TVector VectorScale(const TVector& v, float f);  // 4 components
/// Component product in place.
void ScaleVector(TAffineVector& v, const TAffineVector& s);
void ScaleVector(TVector& v, const TVector& s);  // 4 components

/// r := r + v·f (xyz).
void CombineVector(TAffineVector& r, const TAffineVector& v, float f);
void CombineVector(TVector& r, const TVector& v, float f);  // xyz only
/// a + b·f.
TAffineVector VectorCombine(const TAffineVector& a, const TAffineVector& b, float f);
TVector VectorCombine(const TVector& a, const TVector& b, float f);  // 4 components
/// f1·a + f2·b.
TAffineVector VectorCombine(const TAffineVector& a, const TAffineVector& b, float f1, float f2);

/// a + t·(b − a).
TAffineVector VectorLerp(const TAffineVector& a, const TAffineVector& b, float t);
TVector VectorLerp(const TVector& a, const TVector& b, float t);  // 4 components

TVector VectorAbs(const TVector& v);
void AbsVector(TVector& v);
/// a := max(a, b) per component; b replaces a only when b is greater.
void MaxVector(TVector& a, const TVector& b);

// Arrays (n contiguous items).
/// dst[i] := src[i] + delta; dst may be src.
void VectorArrayAdd(const TAffineVector* src, const TAffineVector& delta, int n, TAffineVector* dst);
void VectorArrayLerp(const TAffineVector* a, const TAffineVector* b, float t, int n, TAffineVector* dst);
void VectorArrayLerp(const TVector* a, const TVector* b, float t, int n, TVector* dst);
void NormalizeVectorArray(TAffineVector* list, int n);
void ScaleFloatArray(float* values, int n, float factor);

// ---------------------------------------------------------------------------------------------------
// Products and measures (extended results unless the result type is float)
// ---------------------------------------------------------------------------------------------------

long double VectorDotProduct(const TAffineVector& a, const TAffineVector& b);
long double VectorDotProduct(const TVector& a, const TAffineVector& b);  // xyz
long double VectorDotProduct(const TVector& a, const TVector& b);        // 4 components
long double VectorDotProductXYZ(const TVector& a, const TVector& b);

TAffineVector VectorCrossProduct(const TAffineVector& a, const TAffineVector& b);
/// W := 0.
TVector VectorCrossProduct(const TVector& a, const TVector& b);
void VectorCrossProduct(const TVector& a, const TVector& b, TAffineVector& result);
/// Writes only the xyz of `result`; it must not be an operand.
void VectorCrossProduct(const TVector& a, const TVector& b, TVector& result);

long double VectorLength(float x, float y);
long double VectorLength(const TAffineVector& v);
long double VectorLength(const TVector& v);  // xyz
/// Squared length x² + y² + z².
long double VectorNorm(const TAffineVector& v);
long double VectorNorm(const TVector& v);
/// √(x²+y²+z²+w²), the squared xyz part rounded to single first.
float VectorLength4(const TVector& v);
long double VectorDistance(const TAffineVector& a, const TAffineVector& b);
long double VectorDistance(const TVector& a, const TVector& b);  // xyz
long double VectorDistance2(const TAffineVector& a, const TAffineVector& b);
long double VectorDistance2(const TVector& a, const TVector& b);  // xyz
/// |ax − bx| + |ay − by| + |az − bz|.
long double VectorSpacing(const TAffineVector& a, const TAffineVector& b);
long double VectorSpacing(const TVector& a, const TVector& b);
/// (p − origin)·normal.
long double PointProject(const TAffineVector& p, const TAffineVector& origin, const TAffineVector& normal);
long double PointProject(const TVector& p, const TVector& origin, const TVector& normal);
/// p.x·n.x + p.y·n.y + p.z·n.z + n.w.
long double PlaneEvaluatePoint(const TVector& plane, const TAffineVector& p);
long double PlaneEvaluatePoint(const TVector& plane, const TVector& p);
/// v − (v·n)·n for a unit normal n.
TAffineVector VectorPerpendicular(const TAffineVector& v, const TAffineVector& n);
/// The normalised (p2 − p1) × (p3 − p1).
TAffineVector CalcPlaneNormal(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3);
TVector CalcPlaneNormal(const TVector& p1, const TVector& p2, const TVector& p3);  // W := 0

// Normalisation: no zero-length guard (a zero vector becomes NaNs).
void NormalizeVector(TAffineVector& v);
TAffineVector VectorNormalize(const TAffineVector& v);
/// Normalises the xyz part and sets W := 0.
void NormalizeVector(TVector& v);
TVector VectorNormalize(const TVector& v);
/// Scales all four components by 1/√(a² + b² + c²).
void NormalizePlane(TVector& plane);

// Equality compares bit patterns (0 and −0 differ, identical NaNs are equal); null tests compare
// numbers (−0 counts as 0) and ignore W.
bool VectorEquals(const TVector& a, const TVector& b);
bool VectorEquals(const TAffineVector& a, const TAffineVector& b);
/// The xyz of two homogeneous vectors.
bool AffineVectorEquals(const TVector& a, const TVector& b);
bool VectorIsNull(const TAffineVector& v);
bool VectorIsNull(const TVector& v);

// ---------------------------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------------------------

/// A applied first, then B: R[i][j] = Σk A[i][k]·B[k][j].
TMatrix MatrixMultiply(const TMatrix& a, const TMatrix& b);
/// The same through a temporary: `result` may be an operand.
void MatrixMultiply(const TMatrix& a, const TMatrix& b, TMatrix& result);
TVector VectorTransform(const TVector& v, const TMatrix& m);
/// The affine point v (with an implied W of 1) through m.
TAffineVector VectorTransform(const TAffineVector& v, const TMatrix& m);
void TransposeMatrix(TMatrix& m);
void ScaleMatrix(TMatrix& m, float f);
/// 3x3 determinant of nine values, rounded to single.
float MatrixDetInternal(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2,
                        float c3);
/// Expansion along row 0 by minors rounded to single; the result rounded to single.
float MatrixDeterminant(const TMatrix& m);
/// Element [j][i] := the signed cofactor of [i][j].
void AdjointMatrix(TMatrix& m);
/// Adjoint / determinant; a matrix with |det| < 1e-40 becomes the identity.
void InvertMatrix(TMatrix& m);
TMatrix MatrixInvert(const TMatrix& m);
/// Inverse of a rotation times a uniform scale plus translation (not checked); identity when the
/// squared scale is below 1e-40.
TMatrix AnglePreservingMatrixInvert(const TMatrix& m);
TMatrix CreateRotationMatrixX(float sine, float cosine);
TMatrix CreateRotationMatrixY(float sine, float cosine);
TMatrix CreateRotationMatrixZ(float sine, float cosine);
/// Rotation about an axis (normalised into a copy) by an angle in radians. It turns the opposite way
/// to the single-axis and quaternion matrices for the same angle.
TMatrix CreateRotationMatrix(const TAffineVector& axis, float angle);
TMatrix CreateRotationMatrix(const TVector& axis, float angle);
/// v transformed by the axis-angle matrix.
void RotateVector(TVector& v, const TAffineVector& axis, float angle);
TMatrix CreateScaleAndTranslationMatrix(const TVector& scale, const TVector& offset);
/// Rows 0 and 1 normalised (W := 0); row 2 := row 0 × row 1; row 0 := row 1 × row 2; row 3 := origin.
void NormalizeMatrix(TMatrix& m);

// ---------------------------------------------------------------------------------------------------
// Frustum and culling
// ---------------------------------------------------------------------------------------------------

/// Planes Left, Top, Right, Bottom, Near, Far of a model-view-projection matrix, normalised.
TFrustumPlanes ExtractFrustumFromModelViewProjection(const TMatrix& mvp);
/// True when the sphere lies entirely behind one of the planes.
bool IsVolumeClipped(const TAffineVector& centre, float radius, const TFrustumPlanes& frustum);
/// The box given by its min and max corners, tested through its bounding sphere.
bool IsVolumeClipped(const TAffineVector& min, const TAffineVector& max, const TFrustumPlanes& frustum);
/// Apparent radius R·D/√(D² − R²) of a sphere of radius R at distance D.
float SphereVisibleRadius(float distance, float radius);

// ---------------------------------------------------------------------------------------------------
// Intersections
// ---------------------------------------------------------------------------------------------------

/// Ray against a triangle (corners as points). A hit at the ray start does not count; a hit on an
/// edge or corner does. The normal, when asked, is e1 × e2 (not normalised).
bool RayCastTriangleIntersect(const TVector& rayStart, const TVector& rayVector, const TAffineVector& p1,
                              const TAffineVector& p2, const TAffineVector& p3,
                              TVector* intersectPoint = nullptr, TVector* intersectNormal = nullptr);
/// Ray (unit direction) against a sphere: the number of hits 0, 1 or 2; from inside, the exit point.
int RayCastSphereIntersect(const TVector& rayStart, const TVector& rayVector, const TVector& sphereCenter,
                           float sphereRadius, TVector& i1, TVector& i2);

// ---------------------------------------------------------------------------------------------------
// Numbers (RoundToInt, TruncToInt, Frac, Int come from platform/rtl/Numbers.h)
// ---------------------------------------------------------------------------------------------------

/// The value rounded to an integral real, halves to even.
float RoundToWhole(float x);
long double Int(long double x);
long double MaxFloat(long double a, long double b);
int32_t MaxInteger(int32_t a, int32_t b);
float ClampValue(float x, float min, float max);
/// 0^0 = 1, 0^positive = 0; whole exponents multiply exactly; otherwise exp(e·ln b) as a single.
float Power(float base, float exponent);
long double IntPower(long double base, int32_t n);
float DegToRad(float degrees);
double DegToRad(double degrees);
long double DegToRad(long double degrees);
float RadToDeg(float radians);
double RadToDeg(double radians);
long double RadToDeg(long double radians);
/// Into [−180, 180]: 540 → 180, 190 → −170, 360 → 0.
float NormalizeDegAngle(float angle);
void SinCos(long double angle, long double& sine, long double& cosine);
void SinCos(float angle, float& sine, float& cosine);
void SinCos(float angle, float radius, float& sine, float& cosine);
/// atan2(√(1 − x²), x).
long double ArcCos(long double x);
double ArcCos(double x);
float ArcCos(float x);
/// atan2(x, √(1 − x²)).
long double ArcSin(long double x);
double ArcSin(double x);
float ArcSin(float x);
long double ArcTan2(long double y, long double x);
double ArcTan2(double y, double x);
float ArcTan2(float y, float x);
long double Tan(long double x);
float RSqrt(float x);

// ---------------------------------------------------------------------------------------------------
// Rotations, quaternions and matrix decomposition
// ---------------------------------------------------------------------------------------------------

/// a ⊗ b.
TQuaternion QuaternionMultiply(const TQuaternion& a, const TQuaternion& b);
/// In place; a quaternion of length ≤ 1e-30 becomes the identity.
void NormalizeQuaternion(TQuaternion& q);
TMatrix QuaternionToMatrix(const TQuaternion& q);
/// Axis of any non-zero length, angle in degrees.
TQuaternion QuaternionFromAxisAngle(const TAffineVector& axis, float angle);
/// Angles in degrees; at ±90 degrees on the order's middle axis the result is blended from both sides.
TQuaternion QuaternionFromEuler(float x, float y, float z, TRotationOrder order);
TQuaternion QuaternionSlerp(const TQuaternion& q1, const TQuaternion& q2, float t);
/// Angles in radians; the first argument when the blend cannot be decomposed.
TAffineVector EulerInterpolate(const TAffineVector& a, const TAffineVector& b, float t);
/// False when M[3][3] = 0 or the upper part is singular; then the components written so far stay.
bool MatrixDecompose(const TMatrix& m, TTransformations& tran);
