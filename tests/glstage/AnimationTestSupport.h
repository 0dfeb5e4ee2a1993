#pragma once
// Helpers of the skeleton, morph and actor tests: matrices worked out in double precision apart
// from the engine, and small skeletons and morphing meshes to test against.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "glstage/Source/GLVectorFileObjects.h"

namespace animtest {

using M = std::array<std::array<double, 4>, 4>;

inline M Identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

// Row-vector rotations (a point p turns as p x R), as the engine's single-axis matrices.
inline M RotX(double a) {
  M m = Identity();
  m[1][1] = std::cos(a), m[1][2] = std::sin(a), m[2][1] = -std::sin(a), m[2][2] = std::cos(a);
  return m;
}
inline M RotY(double a) {
  M m = Identity();
  m[0][0] = std::cos(a), m[0][2] = -std::sin(a), m[2][0] = std::sin(a), m[2][2] = std::cos(a);
  return m;
}
inline M RotZ(double a) {
  M m = Identity();
  m[0][0] = std::cos(a), m[0][1] = std::sin(a), m[1][0] = -std::sin(a), m[1][1] = std::cos(a);
  return m;
}
inline M Mul(const M& a, const M& b) {
  M r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
// The local matrix of a bone: rotations x, y, z in that order, then the translation row.
inline M Local(double ax, double ay, double az, double px, double py, double pz) {
  M m = Mul(Mul(RotX(ax), RotY(ay)), RotZ(az));
  m[3][0] = px, m[3][1] = py, m[3][2] = pz;
  return m;
}
inline std::array<double, 3> Point(const std::array<double, 3>& p, const M& m) {
  std::array<double, 3> r{};
  for (int j = 0; j < 3; ++j) r[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
  return r;
}
// The inverse of a rotation-and-translation matrix.
inline M RigidInverse(const M& m) {
  M r = Identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
  for (int j = 0; j < 3; ++j) r[3][j] = -(m[3][0] * r[0][j] + m[3][1] * r[1][j] + m[3][2] * r[2][j]);
  return r;
}

inline void ExpectMatrix(const TMatrix& actual, const M& expected, double tolerance = 1e-5) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << "[" << i << "][" << j << "]";
}

inline void ExpectPoint(const TAffineVector& actual, const std::array<double, 3>& expected, double tolerance = 1e-5) {
  EXPECT_NEAR(actual.X, expected[0], tolerance);
  EXPECT_NEAR(actual.Y, expected[1], tolerance);
  EXPECT_NEAR(actual.Z, expected[2], tolerance);
}

// Appends a frame in Euler mode with one (angles, position) per bone id.
struct BonePose {
  TAffineVector angles;
  TAffineVector position;
};
inline TSkeletonFrame* AddFrame(TSkeleton& skeleton, std::initializer_list<BonePose> poses) {
  auto* frame = new TSkeletonFrame(skeleton.Frames());
  for (const BonePose& p : poses) {
    frame->EulerRotations()->Add(p.angles);
    frame->Positions()->Add(p.position);
  }
  return frame;
}

// A morphable mesh object of `targets` targets, each a copy of `vertices` moved by (i, 0, 0).
inline TMorphableMeshObject* AddMorphable(TGLBaseMesh& mesh, int targets) {
  TMorphableMeshObject* object = TMorphableMeshObject::CreateOwned(mesh.MeshObjects());
  object->Vertices()->Add(TAffineVector{0, 0, 0});
  object->Normals()->Add(TAffineVector{0, 0, 1});
  for (int i = 0; i < targets; ++i) {
    auto* target = new TMeshMorphTarget(object->MorphTargets());
    target->Vertices()->Add(TAffineVector{static_cast<float>(i), 0, 0});
    target->Normals()->Add(TAffineVector{0, 0, 1});
  }
  return object;
}

}  // namespace animtest
