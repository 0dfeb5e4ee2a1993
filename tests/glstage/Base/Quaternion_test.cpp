/*
 * Tests the quaternion helpers and matrix decomposition of VectorGeometry. It covers axis-angle
 * construction, normalisation, products, conversion to a matrix and spherical interpolation. It
 * also covers Euler construction in each rotation order and the split of a matrix into scale,
 * shear, rotation, translation and perspective. The helpers compare quaternions bit for bit or
 * within a tolerance, round-trip Euler angles through QuaternionFromEuler, QuaternionToMatrix and
 * MatrixDecompose, and rebuild Rx · Ry · Rz to check decomposed angles. Most expectations use
 * exact float equality, so they fix single-precision rounding as well as the maths.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "glstage/Source/Base/VectorGeometry.h"

namespace {

// Uses EXPECT_EQ, so every component must match exactly; a NaN on either side always fails.
void ExpectQuatEq(const TQuaternion& got, const TQuaternion& want) {
  EXPECT_EQ(got.X, want.X);
  EXPECT_EQ(got.Y, want.Y);
  EXPECT_EQ(got.Z, want.Z);
  EXPECT_EQ(got.W, want.W);
}

// Per-component tolerance check for results that pass through sin, cos or a chain of products and
// may differ in the last bits.
void ExpectQuatNear(const TQuaternion& got, const TQuaternion& want, float tol) {
  EXPECT_NEAR(got.X, want.X, tol);
  EXPECT_NEAR(got.Y, want.Y, tol);
  EXPECT_NEAR(got.Z, want.Z, tol);
  EXPECT_NEAR(got.W, want.W, tol);
}

// Rotation components of the decomposition of the Euler quaternion's matrix, in degrees.
TAffineVector EulerRoundTrip(float x, float y, float z) {
  // t starts zeroed; if decomposition fails, the EXPECT_TRUE records it but the angles are still
  // read from t and returned.
  TTransformations t{};
  EXPECT_TRUE(MatrixDecompose(QuaternionToMatrix(QuaternionFromEuler(x, y, z, roZYX)), t));
  // Decomposed angles are in radians, so they are converted back to degrees to compare with the
  // Euler inputs.
  return {RadToDeg(t[ttRotateX]), RadToDeg(t[ttRotateY]), RadToDeg(t[ttRotateZ])};
}

TMatrix RotationXYZ(float x, float y, float z) {
  // CreateRotationMatrix{X,Y,Z} take the sine, then the cosine; the left factor is applied first,
  // so X turns first.
  return MatrixMultiply(MatrixMultiply(CreateRotationMatrixX(std::sin(x), std::cos(x)),
                                       CreateRotationMatrixY(std::sin(y), std::cos(y))),
                        CreateRotationMatrixZ(std::sin(z), std::cos(z)));
}

void ExpectRotationRebuilds(const TTransformations& t, const TMatrix& want) {
  // Only the upper 3×3 block is compared, since the angles carry no translation or perspective.
  const TMatrix got = RotationXYZ(t[ttRotateX], t[ttRotateY], t[ttRotateZ]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-6f) << i << "," << j;
}

}  // namespace

TEST(Quaternion, FromAxisAngle) {
  // 90 degrees about Z gives sin 45° = cos 45° ≈ 0.70710677 in Z and W, with X and Y zero; the
  // angle is in degrees.
  ExpectQuatEq(QuaternionFromAxisAngle(ZVector, 90), TQuaternion{0, 0, 0.70710677f, 0.70710677f});
  // The axis need not be of unit length.
  ExpectQuatEq(QuaternionFromAxisAngle(TAffineVector{0, 0, 4}, 90), TQuaternion{0, 0, 0.70710677f, 0.70710677f});
  // A zero angle gives the identity exactly, whatever the axis.
  ExpectQuatEq(QuaternionFromAxisAngle(XVector, 0), IdentityQuaternion);
  // A null axis has no fallback: the result carries NaN instead of the identity.
  EXPECT_TRUE(std::isnan(QuaternionFromAxisAngle(NullVector, 90).X));
}

TEST(Quaternion, NormaliseFallsBackToTheIdentity) {
  // An all-zero quaternion has no direction and comes back as the identity.
  TQuaternion q{0, 0, 0, 0};
  NormalizeQuaternion(q);
  ExpectQuatEq(q, IdentityQuaternion);
  q = {0, 0, 0, 2};
  NormalizeQuaternion(q);
  ExpectQuatEq(q, IdentityQuaternion);
  // Length √(9 + 16) = 5, so Y = 3/5 = 0.6 and W = 4/5 = 0.8.
  q = {0, 3, 0, 4};
  NormalizeQuaternion(q);
  ExpectQuatEq(q, TQuaternion{0, 0.6f, 0, 0.8f});
}

TEST(Quaternion, ProductComposesRotations) {
  const TQuaternion z90 = QuaternionFromAxisAngle(ZVector, 90);
  // Squaring a 90-degree turn gives 180 degrees about Z: (0, 0, sin 90°, cos 90°) = (0, 0, 1, 0)
  // up to rounding.
  const TQuaternion z180 = QuaternionMultiply(z90, z90);
  ExpectQuatNear(z180, TQuaternion{0, 0, 1, 0}, 1e-7f);
  ExpectQuatEq(QuaternionMultiply(IdentityQuaternion, z90), z90);
  // i ⊗ j = k
  ExpectQuatEq(QuaternionMultiply(TQuaternion{1, 0, 0, 0}, TQuaternion{0, 1, 0, 0}), TQuaternion{0, 0, 1, 0});
  // Assigning the product back to its own operand must give the same bits as z180.
  TQuaternion shared = z90;
  shared = QuaternionMultiply(shared, shared);
  ExpectQuatEq(shared, z180);
}

TEST(Quaternion, MatrixTurnsLikeTheSingleAxisMatrices) {
  const TMatrix m = QuaternionToMatrix(QuaternionFromAxisAngle(ZVector, 90));
  // Sine 1 and cosine 0 make a 90-degree single-axis turn, which the quaternion matrix must match
  // in all 16 entries.
  const TMatrix rz = CreateRotationMatrixZ(1, 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], rz[i][j], 1e-7f) << i << "," << j;
  // The quaternion is normalised into a copy first.
  const TMatrix scaled = QuaternionToMatrix(TQuaternion{0, 0, 2.8284271f, 2.8284271f});
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(scaled[i][j], rz[i][j], 1e-6f) << i << "," << j;
}

TEST(Quaternion, SlerpRoundsThroughTheSingleNormalisation) {
  const TQuaternion z90 = QuaternionFromAxisAngle(ZVector, 90);
  // Halfway to 90 degrees is 45 degrees about Z: (0, 0, sin 22.5°, cos 22.5°) ≈ (0, 0, 0.38268349,
  // 0.92387962), matched exactly.
  ExpectQuatEq(QuaternionSlerp(IdentityQuaternion, z90, 0.5f), TQuaternion{0, 0, 0.38268349f, 0.92387962f});
  // t = 0 returns the start bit for bit, while t = 1 only comes within 1e-7 of the end.
  ExpectQuatEq(QuaternionSlerp(IdentityQuaternion, z90, 0), IdentityQuaternion);
  ExpectQuatNear(QuaternionSlerp(IdentityQuaternion, z90, 1), z90, 1e-7f);
  // q and −q: the short way, the result equals q.
  const TQuaternion neg{-z90.X, -z90.Y, -z90.Z, -z90.W};
  ExpectQuatNear(QuaternionSlerp(z90, neg, 0.5f), z90, 1e-7f);
  // Equal quaternions take the linear weights.
  const TQuaternion q{0, 0, 0.6f, 0.8f};
  ExpectQuatEq(QuaternionSlerp(q, q, 0.3f), q);
}

TEST(Quaternion, EulerGuardPaths) {
  // Guard angle y for roXYZ: 90 and 450 (normalised to 90) blend both sides; roZXY guards z instead.
  const TQuaternion guarded = QuaternionFromEuler(0, 90, 0, roXYZ);
  ExpectQuatNear(guarded, QuaternionFromAxisAngle(YVector, 90), 1e-6f);
  ExpectQuatEq(QuaternionFromEuler(0, 450, 0, roXYZ), guarded);
  ExpectQuatEq(QuaternionFromEuler(0, 90, 0, roZXY), QuaternionFromAxisAngle(YVector, 90));
}

TEST(Quaternion, EulerOrdersMultiplyInTheirOrder) {
  const float x = 10, y = 20, z = 30;
  const TQuaternion qx = QuaternionFromAxisAngle(XVector, x), qy = QuaternionFromAxisAngle(YVector, y),
                    qz = QuaternionFromAxisAngle(ZVector, z);
  struct Case { TRotationOrder order; TQuaternion want; };
  // Each order's name lists the factors left to right, e.g. roXYZ is qx ⊗ (qy ⊗ qz); the
  // bracketing fixes the rounding, because comparison is exact.
  const Case cases[] = {
      {roXYZ, QuaternionMultiply(qx, QuaternionMultiply(qy, qz))},
      {roXZY, QuaternionMultiply(qx, QuaternionMultiply(qz, qy))},
      {roYXZ, QuaternionMultiply(qy, QuaternionMultiply(qx, qz))},
      {roZXY, QuaternionMultiply(qz, QuaternionMultiply(qx, qy))},
      {roYZX, QuaternionMultiply(qy, QuaternionMultiply(qz, qx))},
      {roZYX, QuaternionMultiply(qz, QuaternionMultiply(qy, qx))},
  };
  for (const auto& c : cases) {
    // Labels a failure with the numeric order, so the failing case can be told apart.
    SCOPED_TRACE(int(c.order));
    ExpectQuatEq(QuaternionFromEuler(x, y, z, c.order), c.want);
  }
}

TEST(Quaternion, EulerDecomposeRoundTrip) {
  struct Case { float x, y, z; };
  // Cases include X and Z near ±180 degrees and Y at −80; each must come back within 1e-4 degrees
  // after the roZYX quaternion is decomposed.
  for (const Case& c : {Case{10, 20, 30}, Case{-45, 30, 60}, Case{170, -80, -170}}) {
    const TAffineVector got = EulerRoundTrip(c.x, c.y, c.z);
    EXPECT_NEAR(got.X, c.x, 1e-4f);
    EXPECT_NEAR(got.Y, c.y, 1e-4f);
    EXPECT_NEAR(got.Z, c.z, 1e-4f);
  }
  // Guarded: single(pi/2) is 90.0000025 degrees, which rounds to 90 as a single.
  const TAffineVector g = EulerRoundTrip(0, 90, 0);
  EXPECT_EQ(g.X, 0);
  EXPECT_EQ(g.Y, 90);
  EXPECT_EQ(g.Z, 0);
}

TEST(Quaternion, DecomposeComponents) {
  TTransformations t{};
  ASSERT_TRUE(MatrixDecompose(IdentityHmgMatrix, t));
  // The identity gives 1 in the first three slots and 0 in all others.
  const TTransformations identity{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(t, identity);

  // Scales are the squared row lengths: a uniform scale of 2 gives 4.
  ASSERT_TRUE(MatrixDecompose(CreateScaleAndTranslationMatrix(TVector{2, 2, 2, 1}, TVector{1, 2, 3, 0}), t));
  EXPECT_EQ(t[ttScaleX], 4);
  EXPECT_EQ(t[ttScaleY], 4);
  EXPECT_EQ(t[ttScaleZ], 4);
  EXPECT_EQ(t[ttTranslateX], 1);
  EXPECT_EQ(t[ttTranslateY], 2);
  EXPECT_EQ(t[ttTranslateZ], 3);

  // A shear y += 2x: the shear divided by the squared scale of row 1.
  TMatrix sh = IdentityHmgMatrix;
  sh[1][0] = 2;
  ASSERT_TRUE(MatrixDecompose(sh, t));
  EXPECT_EQ(t[ttShearXY], 2);
  EXPECT_EQ(t[ttScaleY], 1);

  // A mirror negates the scales.
  ASSERT_TRUE(MatrixDecompose(CreateScaleAndTranslationMatrix(TVector{-1, 1, 1, 1}, NullHmgVector), t));
  EXPECT_EQ(t[ttScaleX], -1);
  EXPECT_EQ(t[ttScaleZ], -1);

  // Perspective row.
  TMatrix p = IdentityHmgMatrix;
  // Column 3 of row 2 set to 0.5 shows up as PerspectiveZ = 0.5, with PerspectiveW reported as 1.
  p[2][3] = 0.5f;
  ASSERT_TRUE(MatrixDecompose(p, t));
  EXPECT_EQ(t[ttPerspectiveZ], 0.5f);
  EXPECT_EQ(t[ttPerspectiveW], 1);

  // Row 0 with z = ∓1 (gimbal lock): the second rotation branch keeps the X rotation, Z = 0.
  struct Lock { float sinY, wantY; };
  for (const Lock& l : {Lock{1, 90}, Lock{-1, -90}}) {
    // 0.5 and 0.8660254 are sin and cos of 30 degrees; the Y factor has cosine 0, so
    // |locked[0][2]| is 1, the locked case.
    const TMatrix locked = MatrixMultiply(CreateRotationMatrixX(0.5f, 0.8660254f), CreateRotationMatrixY(l.sinY, 0));
    ASSERT_EQ(std::fabs(locked[0][2]), 1);
    ASSERT_TRUE(MatrixDecompose(locked, t));
    EXPECT_NEAR(RadToDeg(t[ttRotateX]), 30, 1e-5f) << l.sinY;
    EXPECT_EQ(RadToDeg(t[ttRotateY]), l.wantY);
    EXPECT_EQ(t[ttRotateZ], 0);
    // Rebuilding from the reported angles must reproduce the locked matrix, so putting the whole
    // turn into X with Z = 0 is consistent.
    ExpectRotationRebuilds(t, locked);
  }
  // The rotations are those of Rx · Ry · Rz (X applied first).
  const TMatrix xyz = RotationXYZ(0.3f, 0.4f, 0.5f);
  ASSERT_TRUE(MatrixDecompose(xyz, t));
  EXPECT_NEAR(t[ttRotateX], 0.3f, 1e-6f);
  EXPECT_NEAR(t[ttRotateY], 0.4f, 1e-6f);
  EXPECT_NEAR(t[ttRotateZ], 0.5f, 1e-6f);
  // Row 0 a hair longer than 1 after normalisation still gives a rotation, not a non-number.
  ASSERT_TRUE(MatrixDecompose(CreateRotationMatrixY(1.0000001f, 0), t));
  EXPECT_EQ(RadToDeg(t[ttRotateY]), 90);

  TTransformations untouched{};
  // Filled with 7 so the test can see that a failed decomposition leaves the output as it was.
  untouched.fill(7);
  TMatrix w0 = IdentityHmgMatrix;
  // A zero in the bottom-right corner makes MatrixDecompose return false.
  w0[3][3] = 0;
  EXPECT_FALSE(MatrixDecompose(w0, untouched));
  // A Y scale of 0 leaves row 1 null, which also makes decomposition fail.
  EXPECT_FALSE(MatrixDecompose(CreateScaleAndTranslationMatrix(TVector{1, 0, 1, 1}, NullHmgVector), untouched));
  EXPECT_EQ(untouched[0], 7);
}

TEST(Quaternion, EulerInterpolate) {
  const TAffineVector a{0.1f, 0.2f, 0.3f};
  // Interpolating between equal angles must return them bit for bit.
  EXPECT_TRUE(VectorEquals(EulerInterpolate(a, a, 0.5f), a));
  const TAffineVector b{0.1f, 0.2f, 0.5f};
  // At t = 0 the result matches a only within 1e-5, not exactly.
  const TAffineVector mid = EulerInterpolate(a, b, 0);
  EXPECT_NEAR(mid.X, a.X, 1e-5f);
  EXPECT_NEAR(mid.Y, a.Y, 1e-5f);
  EXPECT_NEAR(mid.Z, a.Z, 1e-5f);
  const TAffineVector z0{0, 0, 0}, z1{0, 0, 1};
  // A change of 1 radian in Z alone interpolates to the linear halfway value 0.5.
  EXPECT_NEAR(EulerInterpolate(z0, z1, 0.5f).Z, 0.5f, 1e-6f);
}
