/*
 * Tests the VectorGeometry vector and matrix library: rounding and power helpers, component
 * arithmetic on 3- and 4-component vectors and how each form treats W, array versions, products
 * and lengths, and normalisation and equality. It also covers matrix product order, determinant
 * and inverses, rotation conventions, orthonormalisation, frustum extraction and culling, and ray
 * casts against triangles and spheres. Matrices act on row vectors, so in MatrixMultiply the left
 * matrix is applied first. Bits reads a float's raw pattern so constants can be compared exactly,
 * and the matrix helpers compare all 16 entries exactly or within a tolerance, labelling each
 * failure with its indices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "glstage/Source/Base/VectorGeometry.h"

namespace {

// memcpy copies the four bytes without a pointer cast, which keeps within the strict-aliasing
// rules.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

void ExpectMatrixEq(const TMatrix& got, const TMatrix& want) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(got[i][j], want[i][j]) << "[" << i << "][" << j << "]";
}

void ExpectMatrixNear(const TMatrix& got, const TMatrix& want, float tol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(got[i][j], want[i][j], tol) << "[" << i << "][" << j << "]";
}

}  // namespace

TEST(VectorGeometry, RoundToIntHalvesToEvenAndIndefiniteOutOfRange) {
  // The most negative int32 is the result for any input that does not fit, including NaN and both
  // infinities.
  const int32_t indefinite = std::numeric_limits<int32_t>::min();
  struct Case { float x; int32_t want; };
  // Halves go to the even neighbour: 0.5→0, 1.5→2, 2.5→2, −2.5→−2. 2147483648 is 2^31, one past
  // the int32 range, while 2147483520, the largest float below it, converts exactly. 2.5000002
  // rounds to the float above 2.5, giving 3, but 2.5000001 and 0.49999999999999994 round to 2.5
  // and 0.5, giving 2 and 0.
  const Case cases[] = {{0.5f, 0},  {1.5f, 2},  {2.5f, 2}, {-1.5f, -2}, {-2.5f, -2}, {3.5f, 4}, {-0.5f, 0},
                        {1e10f, indefinite}, {std::numeric_limits<float>::quiet_NaN(), indefinite},
                        {INFINITY, indefinite}, {-INFINITY, indefinite}, {2147483648.0f, indefinite},
                        {2147483520.0f, 2147483520}, {static_cast<float>(2.5000002), 3},
                        {static_cast<float>(2.5000001), 2}, {static_cast<float>(0.49999999999999994), 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundToInt(c.x), c.want) << c.x;
}

TEST(VectorGeometry, ConstantsHaveTheirBitPatterns) {
  EXPECT_EQ(Bits(cSingularThreshold), 0x000116C2u);  // a denormal: must not be flushed to zero
  // The angle-conversion constants must be the exact floats written here, compared by bit pattern.
  EXPECT_EQ(Bits(cPIdiv180), Bits(0.017453292f));
  EXPECT_EQ(Bits(c180divPI), Bits(57.29578f));
  // A unit scale with no translation must equal the identity constant.
  ExpectMatrixEq(IdentityHmgMatrix, CreateScaleAndTranslationMatrix(XYZWHmgVector, NullHmgVector));
}

TEST(VectorGeometry, ComponentArithmeticKeepsTheWRules) {
  TVector v{1, 2, 3, 7};
  AddVector(v, TVector{1, 1, 1, 5});  // xyz only
  EXPECT_TRUE(VectorEquals(v, TVector{2, 3, 4, 7}));
  AddVector(v, TAffineVector{1, 1, 1});  // point result
  EXPECT_TRUE(VectorEquals(v, TVector{3, 4, 5, 1}));
  // The returning form with an affine right side sets W to 0, while the out-parameter form below
  // keeps the left W of 9.
  EXPECT_TRUE(VectorEquals(VectorSubtract(TVector{5, 5, 5, 9}, TAffineVector{1, 2, 3}), TVector{4, 3, 2, 0}));
  TVector r;
  VectorSubtract(TVector{5, 5, 5, 9}, TAffineVector{1, 2, 3}, r);
  EXPECT_TRUE(VectorEquals(r, TVector{4, 3, 2, 9}));
  // VectorCombine returns v1 + f·v2 over all four components: W = 1 + 2·4 = 9.
  EXPECT_TRUE(VectorEquals(VectorCombine(TVector{1, 1, 1, 1}, TVector{1, 2, 3, 4}, 2), TVector{3, 5, 7, 9}));
  TVector c{1, 1, 1, 1};
  // The in-place CombineVector changes only X, Y and Z, so W stays 1.
  CombineVector(c, TVector{1, 2, 3, 4}, 2);
  EXPECT_TRUE(VectorEquals(c, TVector{3, 5, 7, 1}));
  // Two-factor form: 2·(1, 0, 0) + 3·(0, 1, 0) = (2, 3, 0).
  EXPECT_TRUE(VectorEquals(VectorCombine(TAffineVector{1, 0, 0}, TAffineVector{0, 1, 0}, 2, 3), TAffineVector{2, 3, 0}));
  EXPECT_TRUE(VectorEquals(VectorLerp(TVector{0, 0, 0, 0}, TVector{2, 4, 8, 16}, 0.25f), TVector{0.5f, 1, 2, 4}));
  TVector m{1, 5, -1, 0};
  // Keeps the larger value of each pair in place: −0.5 beats −1.
  MaxVector(m, TVector{2, 4, -0.5f, 0});
  EXPECT_TRUE(VectorEquals(m, TVector{2, 5, -0.5f, 0}));
  // The absolute value of −0.0 must be +0.0 in its bits, since VectorEquals compares bits.
  EXPECT_TRUE(VectorEquals(VectorAbs(TVector{-1, 2, -0.0f, -4}), TVector{1, 2, 0, 4}));
}

TEST(VectorGeometry, ArrayForms) {
  TAffineVector a[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  // Source and destination may be the same array; each element gains (1, 2, 3), so a[2] = (2, 2,
  // 2) + (1, 2, 3).
  VectorArrayAdd(a, TAffineVector{1, 2, 3}, 3, a);
  EXPECT_TRUE(VectorEquals(a[2], TAffineVector{3, 4, 5}));
  TAffineVector b[3] = {{3, 2, 3}, {4, 3, 6}, {5, 4, 5}}, d[3];
  // Halfway between a[1] = (2, 3, 4) and b[1] = (4, 3, 6) is (3, 3, 5).
  VectorArrayLerp(a, b, 0.5f, 3, d);
  EXPECT_TRUE(VectorEquals(d[1], TAffineVector{3, 3, 5}));
  TAffineVector n[2] = {{3, 0, 4}, {0, 0, 2}};
  // (3, 0, 4) has length 5, giving (0.6, 0, 0.8); (0, 0, 2) becomes the unit Z axis.
  NormalizeVectorArray(n, 2);
  EXPECT_TRUE(VectorEquals(n[0], TAffineVector{0.6f, 0, 0.8f}));
  EXPECT_TRUE(VectorEquals(n[1], ZVector));
  float f[5] = {1, 2, 3, 4, 5};
  // Scales the 5 floats by 2 in place, so 5 becomes 10.
  ScaleFloatArray(f, 5, 2);
  EXPECT_EQ(f[4], 10);
}

TEST(VectorGeometry, ProductsAndMeasures) {
  EXPECT_TRUE(VectorEquals(VectorCrossProduct(XVector, YVector), ZVector));
  // The returning TVector cross product sets W to 0 whatever the inputs hold, while the
  // out-parameter form leaves the destination's W of 9.
  EXPECT_TRUE(VectorEquals(VectorCrossProduct(TVector{0, 1, 0, 5}, TVector{0, 0, 1, 5}), TVector{1, 0, 0, 0}));
  TVector keepW{0, 0, 0, 9};
  VectorCrossProduct(TVector{0, 1, 0, 5}, TVector{0, 0, 1, 5}, keepW);
  EXPECT_TRUE(VectorEquals(keepW, TVector{1, 0, 0, 9}));
  // The TVector dot product spans four components, 1 + 2 + 3 + 4 = 10; with an affine vector only
  // three, giving 6.
  EXPECT_EQ(VectorDotProduct(TVector{1, 2, 3, 4}, TVector{1, 1, 1, 1}), 10);
  EXPECT_EQ(VectorDotProduct(TVector{1, 2, 3, 4}, TAffineVector{1, 1, 1}), 6);
  EXPECT_EQ(VectorLength(3.0f, 4.0f), 5);
  // VectorLength of a TVector ignores W, √(4 + 9 + 36) = 7, while VectorLength4 includes it, √4 =
  // 2.
  EXPECT_EQ(VectorLength(TVector{2, 3, 6, 100}), 7);
  // VectorNorm is the squared length, 49, with no square root.
  EXPECT_EQ(VectorNorm(TAffineVector{2, 3, 6}), 49);
  EXPECT_EQ(VectorLength4(TVector{1, 1, 1, 1}), 2);
  EXPECT_EQ(VectorDistance(TAffineVector{1, 1, 1}, TAffineVector{3, 4, 7}), 7);
  // VectorSpacing sums absolute differences, 2 + 1 + 6 = 9, unlike the Euclidean distance of 7 on
  // the line above.
  EXPECT_EQ(VectorSpacing(TAffineVector{1, 1, 1}, TAffineVector{3, 0, 7}), 9);
  // Signed distance of (5, 5, 5) along ZVector from the point (0, 0, 1): 5 − 1 = 4.
  EXPECT_EQ(PointProject(TAffineVector{5, 5, 5}, TAffineVector{0, 0, 1}, ZVector), 4);
  // The plane z − 2 = 0 evaluated at z = 5 gives 3.
  EXPECT_EQ(PlaneEvaluatePoint(TVector{0, 0, 1, -2}, TAffineVector{9, 9, 5}), 3);
  // Removes the component along the unit Z axis, leaving (1, 2, 0).
  EXPECT_TRUE(VectorEquals(VectorPerpendicular(TAffineVector{1, 2, 3}, ZVector), TAffineVector{1, 2, 0}));
  // The cross product (2, 0, 0) × (0, 5, 0) = (0, 0, 10) is normalised to +Z.
  EXPECT_TRUE(VectorEquals(CalcPlaneNormal(TAffineVector{0, 0, 0}, TAffineVector{2, 0, 0}, TAffineVector{0, 5, 0}), ZVector));
}

TEST(VectorGeometry, NormalisationHasNoZeroGuard) {
  // A null vector has no fallback: every component comes back NaN.
  const TAffineVector z = VectorNormalize(NullVector);
  EXPECT_TRUE(std::isnan(z.X) && std::isnan(z.Y) && std::isnan(z.Z));
  TVector p{0, 3, 4, 1};
  NormalizeVector(p);
  EXPECT_TRUE(VectorEquals(p, TVector{0, 0.6f, 0.8f, 0}));  // W := 0 even for a point
  TVector plane{0, 0, 2, 6};
  // All four components are divided by the normal's length 2, so the distance term 6 becomes 3.
  NormalizePlane(plane);
  EXPECT_TRUE(VectorEquals(plane, TVector{0, 0, 1, 3}));
}

TEST(VectorGeometry, EqualityComparesBitsAndNullComparesNumbers) {
  const TVector a{0, 0, 0, 1}, b{-0.0f, 0, 0, 1};
  // −0.0 and +0.0 differ in the sign bit, so bitwise equality fails, while VectorIsNull compares
  // numerically and accepts both.
  EXPECT_FALSE(VectorEquals(a, b));
  EXPECT_TRUE(VectorIsNull(a));
  EXPECT_TRUE(VectorIsNull(b));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Identical NaN bit patterns compare equal, unlike with ==.
  EXPECT_TRUE(VectorEquals(TVector{nan, 0, 0, 0}, TVector{nan, 0, 0, 0}));
  // AffineVectorEquals ignores W.
  EXPECT_TRUE(AffineVectorEquals(TVector{1, 2, 3, 4}, TVector{1, 2, 3, 5}));
  // 1e-45f is the smallest positive denormal, not zero, so the vector is not null.
  EXPECT_FALSE(VectorIsNull(TAffineVector{0, 0, 1e-45f}));
}

TEST(VectorGeometry, ProductAppliesTheLeftMatrixFirst) {
  const TMatrix rz = CreateRotationMatrixZ(1, 0);
  const TMatrix tr = CreateScaleAndTranslationMatrix(XYZWHmgVector, TVector{1, 2, 3, 0});
  // Each row of rz goes through tr: the rotation rows are unchanged and row 3 takes the
  // translation.
  ExpectMatrixEq(MatrixMultiply(rz, tr), TMatrix{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}});
  // A point goes through the rotation, then the translation.
  const TAffineVector p = VectorTransform(TAffineVector{1, 0, 0}, MatrixMultiply(rz, tr));
  // (1, 0, 0) turned 90 degrees about Z is (0, 1, 0); adding (1, 2, 3) gives (1, 3, 3).
  EXPECT_TRUE(VectorEquals(p, TAffineVector{1, 3, 3}));
  TMatrix self = rz;
  MatrixMultiply(self, tr, self);  // the aliasing form
  ExpectMatrixEq(self, MatrixMultiply(rz, tr));
  EXPECT_TRUE(VectorEquals(VectorTransform(TVector{1, 0, 0, 0}, tr), TVector{1, 0, 0, 0}));  // directions ignore row 3
}

TEST(VectorGeometry, DeterminantAndInverse) {
  const TMatrix m = CreateScaleAndTranslationMatrix(TVector{2, 4, 8, 1}, TVector{1, 2, 3, 0});
  // The determinant is the product of the scales, 2·4·8 = 64; the translation does not change it.
  EXPECT_EQ(MatrixDeterminant(m), 64);
  // The inverse scales are the reciprocals, and the translation becomes −(1/2, 2/4, 3/8) = (−0.5,
  // −0.5, −0.375).
  ExpectMatrixEq(MatrixInvert(m), TMatrix{{{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 0}, {-0.5f, -0.5f, -0.375f, 1}}});

  TMatrix seq;
  // Rows 1..4, 5..8, 9..12 and 13..16 differ by a constant step, so they are dependent and the
  // determinant is 0.
  for (int i = 0; i < 16; ++i) seq[i / 4][i % 4] = float(i + 1);
  EXPECT_EQ(MatrixDeterminant(seq), 0);
  // A singular matrix inverts to the identity instead of failing; the all-zero matrix does the
  // same.
  ExpectMatrixEq(MatrixInvert(seq), IdentityHmgMatrix);
  ExpectMatrixEq(MatrixInvert(EmptyHmgMatrix), IdentityHmgMatrix);

  TMatrix tiny = IdentityHmgMatrix;
  tiny[3][3] = 1e-41f;  // below the denormal threshold: singular
  EXPECT_EQ(MatrixDeterminant(tiny), 1e-41f);
  ExpectMatrixEq(MatrixInvert(tiny), IdentityHmgMatrix);
  TMatrix small = IdentityHmgMatrix;
  small[3][3] = 1e-39f;  // above it: inverted, 1/det only fits in extended precision
  EXPECT_EQ(MatrixInvert(small)[3][3], 1 / 1e-39f);

  // A rotation inverts to its transpose.
  const TMatrix rot = CreateRotationMatrix(TAffineVector{1, 2, 3}, 0.7f);
  TMatrix t = rot;
  TransposeMatrix(t);
  // A rotation's inverse equals its transpose within 1e-6, and its product with the rotation is
  // the identity.
  ExpectMatrixNear(MatrixInvert(rot), t, 1e-6f);
  ExpectMatrixNear(MatrixMultiply(rot, MatrixInvert(rot)), IdentityHmgMatrix, 1e-6f);
}

TEST(VectorGeometry, AdjointAndScaledRotationInverse) {
  TMatrix m{{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {1, 0, 0, 1}}};
  // For the diagonal 2, 4, 8, 1 each adjoint diagonal entry is the product of the other three (32,
  // 16, 8, 64); the 1 in row 3 gives −4·8 = −32.
  AdjointMatrix(m);
  ExpectMatrixEq(m, TMatrix{{{32, 0, 0, 0}, {0, 16, 0, 0}, {0, 0, 8, 0}, {-32, 0, 0, 64}}});

  TMatrix sr = MatrixMultiply(CreateRotationMatrixZ(1, 0), CreateScaleAndTranslationMatrix(TVector{2, 2, 2, 1}, TVector{4, 5, 6, 0}));
  // Rotation times a uniform scale of 2; the product with its inverse must equal the identity with
  // no rounding at all.
  const TMatrix inv = AnglePreservingMatrixInvert(sr);
  ExpectMatrixEq(MatrixMultiply(sr, inv), IdentityHmgMatrix);
  // An all-zero matrix again falls back to the identity.
  ExpectMatrixEq(AnglePreservingMatrixInvert(EmptyHmgMatrix), IdentityHmgMatrix);
}

TEST(VectorGeometry, AxisAngleTurnsOppositeToTheSingleAxisMatrices) {
  const float s = std::sin(0.5f), c = std::cos(0.5f);
  const TMatrix axis = CreateRotationMatrix(ZVector, 0.5f);
  const TMatrix single = CreateRotationMatrixZ(s, c);
  // The off-diagonal signs are swapped relative to the single-axis matrix, while the diagonal
  // agrees.
  EXPECT_NEAR(axis[0][1], -single[0][1], 1e-7f);
  EXPECT_NEAR(axis[1][0], -single[1][0], 1e-7f);
  EXPECT_NEAR(axis[0][0], single[0][0], 1e-7f);
  // X axis rotated by +90 degrees about Z goes to -Y with the axis-angle matrix.
  TVector v{1, 0, 0, 1};
  // The axis (0, 0, 5) acts as the unit Z axis, and the point's W stays 1.
  RotateVector(v, TAffineVector{0, 0, 5}, static_cast<float>(M_PI / 2));
  EXPECT_NEAR(v.X, 0, 1e-7f);
  EXPECT_NEAR(v.Y, -1, 1e-7f);
  EXPECT_EQ(v.W, 1);
  const TMatrix rx = CreateRotationMatrixX(1, 0), ry = CreateRotationMatrixY(1, 0);
  // Sine 1 and cosine 0 send Y to Z about X, and Z to X about Y.
  EXPECT_TRUE(VectorEquals(VectorTransform(YVector, rx), ZVector));
  EXPECT_TRUE(VectorEquals(VectorTransform(ZVector, ry), XVector));
}

TEST(VectorGeometry, OrthonormaliseRebuildsTheAxes) {
  TMatrix m{{{0, 2, 0, 7}, {-3, 0, 0, 7}, {5, 5, 5, 5}, {9, 9, 9, 9}}};
  // The expected rows follow from unit rows 0 and 1, row 2 = row 0 × row 1, row 0 rebuilt as row 1
  // × row 2, with the W column and row 3 reset to the identity's.
  NormalizeMatrix(m);
  ExpectMatrixEq(m, TMatrix{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
  // Rows 0 and 1 are normalised but not made perpendicular first, so skewed axes give a row 2 of
  // length sin(angle) and a shortened row 0.
  TMatrix skew{{{2, 0, 0, 0}, {1, 3, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}};
  NormalizeMatrix(skew);
  // Traced: row 0 is (1, 0, 0) and row 1 is (1, 3, 0)/√10, so row 2 = (0, 0, 3/√10) ≈ 0.9486833
  // and row 1 × row 2 = (0.9, −0.3, 0).
  EXPECT_NEAR(skew[2][2], 0.9486833f, 1e-7f);
  EXPECT_NEAR(skew[0][0], 0.9f, 1e-7f);
  EXPECT_NEAR(skew[0][1], -0.3f, 1e-7f);
}

TEST(VectorGeometry, FrustumOfTheIdentityAndClipping) {
  // With the identity, the planes bound the cube −1…1 on each axis, normals pointing inward and
  // distance term 1.
  const TFrustumPlanes f = ExtractFrustumFromModelViewProjection(IdentityHmgMatrix);
  EXPECT_TRUE(VectorEquals(f.Left, TVector{1, 0, 0, 1}));
  EXPECT_TRUE(VectorEquals(f.Top, TVector{0, -1, 0, 1}));
  EXPECT_TRUE(VectorEquals(f.Right, TVector{-1, 0, 0, 1}));
  EXPECT_TRUE(VectorEquals(f.Bottom, TVector{0, 1, 0, 1}));
  EXPECT_TRUE(VectorEquals(f.Near, TVector{0, 0, 1, 1}));
  EXPECT_TRUE(VectorEquals(f.Far, TVector{0, 0, -1, 1}));

  EXPECT_FALSE(IsVolumeClipped(TAffineVector{0, 0, 0}, 0.1f, f));
  // Touching counts as visible: centre 1.5 with radius 0.5 reaches x = 1 exactly, while radius 0.4
  // leaves a gap.
  EXPECT_FALSE(IsVolumeClipped(TAffineVector{1.5f, 0, 0}, 0.5f, f));  // touches the right plane
  EXPECT_TRUE(IsVolumeClipped(TAffineVector{1.5f, 0, 0}, 0.4f, f));
  EXPECT_TRUE(IsVolumeClipped(TAffineVector{0, 0, -3}, 1, f));
  EXPECT_FALSE(IsVolumeClipped(TAffineVector{1.2f, -0.5f, -0.5f}, TAffineVector{3, 0.5f, 0.5f}, f));
  EXPECT_TRUE(IsVolumeClipped(TAffineVector{2, 2, 2}, TAffineVector{3, 3, 3}, f));
}

TEST(VectorGeometry, FrustumOfAPerspectiveProjection) {
  // The projection of a camera looking down -Z: near 1, far 10, a 90-degree field of view.
  const TMatrix proj{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -11.0f / 9, -1}, {0, 0, -20.0f / 9, 0}}};
  // Near −z − 1 ≥ 0 and Far z + 10 ≥ 0 keep z between −1 and −10; the side planes lean 45 degrees
  // and are normalised, so Left is (√½, 0, −√½).
  const TFrustumPlanes f = ExtractFrustumFromModelViewProjection(proj);
  EXPECT_NEAR(f.Near.Z, -1, 1e-6f);
  EXPECT_NEAR(f.Near.W, -1, 1e-6f);
  EXPECT_NEAR(f.Far.Z, 1, 1e-6f);
  EXPECT_NEAR(f.Far.W, 10, 1e-5f);
  EXPECT_NEAR(f.Left.X, 0.70710678f, 1e-6f);
  EXPECT_NEAR(f.Left.Z, -0.70710678f, 1e-6f);
  struct Case { TAffineVector centre; float radius; bool clipped; const char* what; };
  const Case cases[] = {{{0, 0, -5}, 0.5f, false, "in front"},
                        {{0, 0, -12}, 1, true, "beyond far"},
                        {{0, 0, -10.5f}, 1, false, "across far"},
                        {{0, 0, 0}, 0.5f, true, "before near"},
                        {{-6, 0, -5}, 0.5f, true, "left of the view"},
                        {{-6, 0, -5}, 1, false, "reaching into the view"},
                        {{0, 6, -5}, 0.5f, true, "above the view"}};
  // The signed distance of (−6, 0, −5) from Left is (−6 + 5)·√½ ≈ −0.707, so radius 0.5 is clipped
  // and radius 1 is not.
  for (const auto& c : cases) EXPECT_EQ(IsVolumeClipped(c.centre, c.radius, f), c.clipped) << c.what;
}

TEST(VectorGeometry, SphereVisibleRadius) {
  EXPECT_NEAR(SphereVisibleRadius(10, 6), 7.5f, 1e-6f);  // 6·10/√64
  // 3·5/√(25 − 9) = 15/4 = 3.75.
  EXPECT_NEAR(SphereVisibleRadius(5, 3), 3.75f, 1e-6f);
}

TEST(VectorGeometry, RayAgainstTriangle) {
  const TAffineVector p1{0, 0, 0}, p2{1, 0, 0}, p3{0, 1, 0};
  TVector hit, normal;
  // A ray straight down hits at z = 0; the point has W = 1, and the normal of p1, p2, p3 taken
  // counter-clockwise is +Z.
  EXPECT_TRUE(RayCastTriangleIntersect(TVector{0.25f, 0.25f, 5, 1}, TVector{0, 0, -1, 0}, p1, p2, p3, &hit, &normal));
  EXPECT_TRUE(VectorEquals(hit, TVector{0.25f, 0.25f, 0, 1}));
  EXPECT_TRUE(VectorEquals(normal, TVector{0, 0, 1, 0}));
  struct Case { TVector start, dir; bool want; const char* what; };
  // Corners and edges count as hits; a parallel ray, a start on the plane and a ray pointing away
  // do not, while a hit from behind does.
  const Case cases[] = {
      {{0, 0, 5, 1}, {0, 0, -1, 0}, true, "through corner p1 (u = v = 0)"},
      {{1, 0, 5, 1}, {0, 0, -1, 0}, true, "through corner p2"},
      {{0.5f, 0.5f, 5, 1}, {0, 0, -1, 0}, true, "on the hypotenuse"},
      {{0.6f, 0.6f, 5, 1}, {0, 0, -1, 0}, false, "outside"},
      {{0.25f, 0.25f, 1, 1}, {1, 0, 0, 0}, false, "parallel to the plane"},
      {{0.25f, 0.25f, 0, 1}, {0, 0, -1, 0}, false, "start on the plane"},
      {{0.25f, 0.25f, -1, 1}, {0, 0, -1, 0}, false, "pointing away"},
      {{0.25f, 0.25f, -1, 1}, {0, 0, 1, 0}, true, "from behind"},
  };
  for (const auto& c : cases) EXPECT_EQ(RayCastTriangleIntersect(c.start, c.dir, p1, p2, p3), c.want) << c.what;
}

TEST(VectorGeometry, RayAgainstSphere) {
  const TVector centre{0, 0, 0, 1};
  TVector i1{}, i2{};
  // Entering at z = −1 and leaving at z = 1 gives two hits, the nearer one in i1.
  EXPECT_EQ(RayCastSphereIntersect(TVector{0, 0, -5, 1}, TVector{0, 0, 1, 0}, centre, 1, i1, i2), 2);
  EXPECT_TRUE(VectorEquals(i1, TVector{0, 0, -1, 1}));
  EXPECT_TRUE(VectorEquals(i2, TVector{0, 0, 1, 1}));
  // Tangent: d2 is exactly +0.
  EXPECT_EQ(RayCastSphereIntersect(TVector{0, 1, -5, 1}, TVector{0, 0, 1, 0}, centre, 1, i1, i2), 1);
  EXPECT_TRUE(VectorEquals(i1, TVector{0, 1, 0, 1}));
  EXPECT_EQ(RayCastSphereIntersect(TVector{0, 1, 5, 1}, TVector{0, 0, 1, 0}, centre, 1, i1, i2), 0);  // tangent behind
  // From inside: the exit point only.
  EXPECT_EQ(RayCastSphereIntersect(TVector{0, 0, 0.5f, 1}, TVector{0, 0, 1, 0}, centre, 1, i1, i2), 1);
  EXPECT_TRUE(VectorEquals(i1, TVector{0, 0, 1, 1}));
  EXPECT_EQ(RayCastSphereIntersect(TVector{0, 2, -5, 1}, TVector{0, 0, 1, 0}, centre, 1, i1, i2), 0);   // miss
  // A ray starting past the sphere and moving away finds nothing, though its line crosses the
  // sphere.
  EXPECT_EQ(RayCastSphereIntersect(TVector{0, 0, 5, 1}, TVector{0, 0, 1, 0}, centre, 1, i1, i2), 0);    // away
}

TEST(VectorGeometry, ScalarHelpers) {
  // 0^0 is 1 and 0^3 is 0; further down, a negative base with a fractional exponent gives NaN and
  // 0 to a negative power gives infinity.
  EXPECT_EQ(Power(0.0f, 0.0f), 1);
  EXPECT_EQ(Power(0.0f, 3.0f), 0);
  EXPECT_EQ(Power(2.0f, -2.0f), 0.25f);
  EXPECT_EQ(Power(2.0f, 0.5f), 1.4142135f);
  EXPECT_TRUE(std::isnan(Power(-2.0f, 0.5f)));
  EXPECT_TRUE(std::isinf(Power(0.0f, -1.0f)));
  // IntPower takes a long double base and an integer exponent: 3^5 = 243.
  EXPECT_EQ(IntPower(3.0L, 0), 1);
  EXPECT_EQ(IntPower(3.0L, 5), 243);
  struct Deg { float in, out; };
  // Results stay in −180…180 with both ends kept: 540 → 180 and −540 → −180, 360 and 720 → 0, 190
  // → −170.
  for (const Deg& d : {Deg{180, 180}, Deg{-180, -180}, Deg{540, 180}, Deg{-540, -180}, Deg{720, 0},
                       Deg{360, 0}, Deg{190, -170}, Deg{-190, 170}, Deg{45, 45}})
    EXPECT_EQ(NormalizeDegAngle(d.in), d.out) << d.in;
  // RoundToWhole sends halves to even, and TruncToInt cuts toward zero.
  EXPECT_EQ(RoundToWhole(2.5f), 2);
  EXPECT_EQ(RoundToWhole(3.5f), 4);
  EXPECT_EQ(TruncToInt(-2.7f), -2);
  EXPECT_EQ(ClampValue(5, 0, 1), 1);
  EXPECT_EQ(ClampValue(-5, 0, 1), 0);
  EXPECT_EQ(ClampValue(0.5f, 0, 1), 0.5f);
  EXPECT_EQ(MaxInteger(3, -4), 3);
  EXPECT_EQ(MaxFloat(1, 2), 2);
  // 180 degrees converts to exactly 3.14159265f and back to exactly 180.
  EXPECT_EQ(DegToRad(180.0f), 3.14159265f);
  EXPECT_EQ(RadToDeg(3.14159265f), 180.0f);
  EXPECT_NEAR(ArcCos(0.5f), 1.0471976f, 1e-7f);
  EXPECT_NEAR(ArcSin(0.5f), 0.5235988f, 1e-7f);
  EXPECT_EQ(RSqrt(4), 0.5f);
  float s, c;
  // The second argument scales both results: 2·sin(π/2) = 2 and 2·cos(π/2) ≈ 0.
  SinCos(float(M_PI / 2), 2.0f, s, c);
  EXPECT_EQ(s, 2);
  EXPECT_NEAR(c, 0, 1e-6f);
}
