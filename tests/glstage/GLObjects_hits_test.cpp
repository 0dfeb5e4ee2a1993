// Ray casts and silhouettes of the plane, the cube and the sphere, and the cube's stored size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "glstage/Source/GLObjects.h"
#include "platform/rtl/Streams.h"

namespace {

// Each test gets its own stage, with objects added under its root. owner_ must stay declared
// before scene_ because scene_ is built from &owner_, and members are initialised in declaration
// order.
class HitsTest : public ::testing::Test {
 protected:
  template <class T>
  T* Add() {
    // The static_cast assumes AddNewChild built an instance of T::StaticClass(), so the result is
    // used as a T without a check.
    return static_cast<T*>(scene_.Objects()->AddNewChild(T::StaticClass()));
  }
  TComponent owner_{nullptr};
  TGLStage scene_{&owner_};
};

// A ray and what it should give. point and normal are only compared when hit is true, so misses
// leave them empty.
struct RayCase {
  const char* name;
  TAffineVector start, direction;
  bool hit;
  TAffineVector point, normal;
};

// The start goes in as a point (W 1) and the direction as a vector (W 0). The results are expected
// back in the same form.
void ExpectRay(TGLBaseSceneObject* object, const RayCase& c) {
  SCOPED_TRACE(c.name);
  TVector point{}, normal{};
  const bool hit = object->RayCastIntersect(PointMake(c.start), VectorMake(c.direction), &point, &normal);
  // A failed ASSERT here returns from ExpectRay only. The calling test goes on with its next case.
  ASSERT_EQ(hit, c.hit);
  if (!hit) return;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(point[i], c.point[i], 1e-5) << i;
    EXPECT_NEAR(normal[i], c.normal[i], 1e-5) << i;
  }
  EXPECT_EQ(point.W, 1);
  EXPECT_EQ(normal.W, 0);
}

TEST_F(HitsTest, CubeRays) {
  // The default cube is one unit wide, so its faces lie at ±0.5. "a long direction" shows the
  // direction need not be unit length. Slanted: from x = 5 the ray reaches x = 0.5 after 4.5
  // units, at y = 0.3 - 0.05·4.5 = 0.075. The two edge cases pin the tolerance past a face's edge
  // at between 5e-5 and 2e-4. A ray that starts inside the cube gives no hit.
  const RayCase cases[] = {
      {"along +x through the centre", {-5, 0, 0}, {1, 0, 0}, true, {-0.5f, 0, 0}, {-1, 0, 0}},
      {"down onto the top", {0.2f, 5, -0.1f}, {0, -1, 0}, true, {0.2f, 0.5f, -0.1f}, {0, 1, 0}},
      {"a long direction", {0, 0, -5}, {0, 0, 3}, true, {0, 0, -0.5f}, {0, 0, -1}},
      {"slanted into the right face", {5, 0.3f, 0}, {-1, -0.05f, 0}, true, {0.5f, 0.075f, 0}, {1, 0, 0}},
      {"just within the widened edge", {-5, 0.50005f, 0}, {1, 0, 0}, true, {-0.5f, 0.50005f, 0}, {-1, 0, 0}},
      {"beyond the widened edge", {-5, 0.5002f, 0}, {1, 0, 0}, false, {}, {}},
      {"from inside", {0, 0, 0}, {1, 0, 0}, false, {}, {}},
      {"from inside off-centre", {0.4f, -0.3f, 0.1f}, {0, 1, 1}, false, {}, {}},
      {"going away", {-5, 0, 0}, {-1, 0, 0}, false, {}, {}},
      {"passing beside", {-5, 2, 0}, {1, 0, 0}, false, {}, {}},
  };
  auto* cube = Add<TGLCube>();
  for (const RayCase& c : cases) ExpectRay(cube, c);
  // Sizes, position and a turn all count: turned a quarter about Y, the depth lies along X.
  cube->SetCubeWidth(3);
  cube->SetCubeDepth(0.5f);
  cube->Position()->SetPoint(2, 0, 0);
  cube->SetTurnAngle(90);
  ExpectRay(cube, {"moved and turned", {-5, 0.1f, 0.2f}, {1, 0, 0}, true, {1.75f, 0.1f, 0.2f}, {-1, 0, 0}});
}

TEST_F(HitsTest, PlaneRays) {
  // The default plane is 1 × 1 in XY at z = 0. Its normal points to the side the ray comes from:
  // +Z from the front, -Z from behind. "onto the edge" reaches z = 0 after 5 units at x = 0.5
  // exactly, and that still counts as a hit. A ray parallel to the plane never meets it.
  const RayCase cases[] = {
      {"from the front", {0, 0, 5}, {0, 0, -1}, true, {0, 0, 0}, {0, 0, 1}},
      {"from behind", {0.2f, 0.3f, -5}, {0, 0, 2}, true, {0.2f, 0.3f, 0}, {0, 0, -1}},
      {"onto the edge", {0, 0, 5}, {0.1f, 0, -1}, true, {0.5f, 0, 0}, {0, 0, 1}},
      {"beside", {0.6f, 0, 5}, {0, 0, -1}, false, {}, {}},
      {"going away", {0, 0, 5}, {0, 0, 1}, false, {}, {}},
      {"parallel", {0, 0, 1}, {1, 0, 0}, false, {}, {}},
  };
  auto* plane = Add<TGLPlane>();
  for (const RayCase& c : cases) ExpectRay(plane, c);
  // A height of 3 spans y = ±1.5, so y = 1.4 now falls on the plane.
  plane->SetHeight(3);
  ExpectRay(plane, {"taller", {0.1f, 1.4f, -1}, {0, 0, 1}, true, {0.1f, 1.4f, 0}, {0, 0, -1}});
  // Lying flat one unit up: the normal is the plane's absolute direction, towards the ray.
  plane->Position()->SetPoint(0, 1, 0);
  // Pitched 90° at y = 1, the plane lies flat, so a ray going straight down meets it at y = 1.
  plane->SetPitchAngle(90);
  TVector point{}, normal{};
  ASSERT_TRUE(plane->RayCastIntersect(PointMake(0.1f, 5, 0.2f), VectorMake(0, -1, 0), &point, &normal));
  EXPECT_NEAR(point.Y, 1, 1e-5);
  EXPECT_NEAR(point.X, 0.1f, 1e-5);
  // The magnitude is checked first and the sign second, so a failure shows whether the normal is
  // off-axis or facing the wrong way.
  EXPECT_NEAR(std::fabs(normal.Y), 1, 1e-5);
  EXPECT_GT(normal.Y, 0);
}

TEST_F(HitsTest, SphereRays) {
  auto* sphere = Add<TGLSphere>();
  ExpectRay(sphere, {"along +z", {0, 0, -5}, {0, 0, 1}, true, {0, 0, -0.5f}, {0, 0, -1}});
  ExpectRay(sphere, {"beside", {0, 0.6f, -5}, {0, 0, 1}, false, {}, {}});
  // Unlike the cube, a sphere hit from inside reports the exit point, with the outward normal.
  ExpectRay(sphere, {"from inside", {0, 0, 0}, {0, 0, 2}, true, {0, 0, 0.5f}, {0, 0, 1}});
  // The normal is a unit vector whatever the radius or scale.
  sphere->SetRadius(2);
  ExpectRay(sphere, {"radius 2", {0, 5, 0}, {0, -1, 0}, true, {0, 2, 0}, {0, 1, 0}});
  sphere->SetRadius(0.5f);
  sphere->Scale()->SetVector(3, 3, 3);
  // Radius 0.5 scaled by 3 puts the surface at x = -1.5. The normal stays unit length.
  ExpectRay(sphere, {"scaled", {-5, 0, 0}, {1, 0, 0}, true, {-1.5f, 0, 0}, {-1, 0, 0}});
}

// With width 2 and the default height 1, the corners are (±1, ±0.5). The eight indices are four
// edges as pairs, the last pair ending back at vertex 0. Caps add two triangles (6 indices) only
// when asked for.
TEST_F(HitsTest, PlaneAndSphereSilhouettes) {
  auto* plane = Add<TGLPlane>();
  plane->SetWidth(2);
  for (bool caps : {false, true}) {
    std::unique_ptr<TGLSilhouette> s = plane->GenerateSilhouette({{0, 0, 5}, ssOmni, caps});
    ASSERT_EQ(s->Vertices().Count(), 4);
    EXPECT_TRUE(VectorEquals(s->Vertices().Items(0), {1, 0.5f, 0, 1}));
    EXPECT_TRUE(VectorEquals(s->Vertices().Items(2), {-1, -0.5f, 0, 1}));
    EXPECT_EQ(s->Indices().Count(), 8);
    EXPECT_EQ(s->Indices().Items(7), 0);
    EXPECT_EQ(s->CapIndices().Count(), caps ? 6 : 0);
  }
  auto* sphere = Add<TGLSphere>();
  sphere->SetSlices(12);
  sphere->SetStacks(20);
  // With any eye position, the sphere's silhouette is 21 vertices: 20 ring points (as many as the
  // stacks set above) and the centre. There are 40 edge indices (20 edges) and 60 cap indices (20
  // triangles).
  for (const TAffineVector& seen : {TAffineVector{0, 0, 5}, TAffineVector{3, 0, 0}, TAffineVector{1, 2, -2}}) {
    std::unique_ptr<TGLSilhouette> s = sphere->GenerateSilhouette({seen, ssOmni, true});
    ASSERT_EQ(s->Vertices().Count(), 21);
    EXPECT_EQ(s->Indices().Count(), 40);
    EXPECT_EQ(s->CapIndices().Count(), 60);
    // A ring of the sphere's radius square to the line of sight, then the centre.
    for (int i = 0; i < 20; ++i) {
      const TVector v = s->Vertices().Items(i);
      EXPECT_NEAR(VectorLength(v), 0.5, 1e-6);
      // The sphere sits at the origin, so a zero dot product with the eye position means the ring
      // is square to the line of sight.
      EXPECT_NEAR(VectorDotProduct(v, seen), 0, 1e-5);
    }
    EXPECT_TRUE(VectorEquals(s->Vertices().Items(20), NullHmgPoint));
  }
}

TEST_F(HitsTest, CubeSilhouettes) {
  auto* cube = Add<TGLCube>();
  // Indices hold 2 per edge and CapIndices 3 per triangle. Seen from +X, the outline is 4 edges;
  // from the diagonal it is a 6-edge hexagon. The cap counts match two triangles per face not
  // turned to the eye: 5 faces, then 3. A lone front face seen from its front gives no silhouette
  // at all.
  const struct {
    const char* name;
    TCubeParts parts;
    TAffineVector seenFrom;
    int edges, caps;
  } cases[] = {
      {"one face seen", {cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight}, {5, 0, 0}, 4, 10},
      {"three faces seen", {cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight}, {5, 5, 5}, 6, 6},
      {"a lone face from behind", {cpFront}, {0, 0, -5}, 4, 2},
      {"a lone face from the front", {cpFront}, {0, 0, 5}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cube->SetParts(c.parts);
    std::unique_ptr<TGLSilhouette> s = cube->GenerateSilhouette({c.seenFrom, ssOmni, true});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Indices().Count(), 2 * c.edges);
    EXPECT_EQ(s->CapIndices().Count(), 3 * c.caps);
    for (int i = 0; i < s->Vertices().Count(); ++i) {
      const TVector v = s->Vertices().Items(i);
      // Every corner of the unit cube has |x|+|y|+|z| = 1.5 exactly, so this proves each vertex is
      // a corner.
      EXPECT_EQ(std::fabs(v.X) + std::fabs(v.Y) + std::fabs(v.Z), 1.5f);  // corners only
    }
  }
}

TEST_F(HitsTest, StoredCubeSize) {
  auto* cube = Add<TGLCube>();
  // The default size is not stored. Changing one side is enough to make it stored.
  EXPECT_FALSE(cube->CubeSizeStored());
  cube->SetCubeHeight(2.5f);
  EXPECT_TRUE(cube->CubeSizeStored());
  TStringStream stream;
  cube->WriteCubeSize(&stream);
  // The size is written as three raw floats, width, height and depth, 12 bytes in all. memcpy
  // reads them back without relying on the string's alignment.
  ASSERT_EQ(stream.DataString().size(), 12u);
  float written[3];
  std::memcpy(written, stream.DataString().data(), 12);
  EXPECT_EQ(written[0], 1);
  EXPECT_EQ(written[1], 2.5f);
  EXPECT_EQ(written[2], 1);
  auto* copy = Add<TGLCube>();
  stream.SetPosition(0);
  copy->ReadCubeSize(&stream);
  EXPECT_EQ(copy->CubeHeight(), 2.5f);
  EXPECT_EQ(copy->CubeWidth(), 1);
  // A short property leaves the sizes as they were.
  TStringStream shortStream(stream.DataString().substr(0, 8));
  copy->SetCubeDepth(7);
  // An 8-byte stream raises EReadError. The depth of 7 and the height read earlier survive, so a
  // failed read changes no side.
  EXPECT_THROW(copy->ReadCubeSize(&shortStream), EReadError);
  EXPECT_EQ(copy->CubeDepth(), 7);
  EXPECT_EQ(copy->CubeHeight(), 2.5f);
}

}  // namespace
