// The stock scene objects without OpenGL: properties with their defaults, clamps and
// notifications, copying, half extents, ray casts, silhouettes, the stored cube size and the
// registration by name.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLPolyhedron.h"
#include "platform/rtl/Streams.h"

namespace {

// Stage that counts its NotifyBuffers calls; Probe reads that count as the notifications a change
// sends to the scene.
class CountingStage : public TGLStage {
 public:
  using TGLStage::TGLStage;
  int notified = 0;

 protected:
  void NotifyBuffers() override { ++notified; }
};

class ObjectsTest : public ::testing::Test {
 protected:
  template <class T>
  T* Add(TGLBaseSceneObject* parent = nullptr) {
    // The child is created from T's class, so the static_cast relies on AddNewChild returning an
    // object of the class it is given.
    return static_cast<T*>((parent != nullptr ? parent : scene_->Objects())->AddNewChild(T::StaticClass()));
  }
  // What a change does: notifications that reach the scene, and whether the structure is stale.
  struct Effect {
    int notifications;
    bool structure;
  };
  // Clears the object's structure flag and zeroes the count before running the change, so the
  // result reflects only that change; the flag is then read from the object's Changes set.
  Effect Probe(TGLBaseSceneObject* object, const std::function<void()>& change) {
    object->ClearStructureChanged();
    scene_->notified = 0;
    change();
    return {scene_->notified, object->Changes().Contains(cfStructure)};
  }

  // Declared before scene_, so it is constructed before the stage that is given its address.
  TComponent owner_{nullptr};
  CountingStage* scene_ = new CountingStage(&owner_);
};

// Compares X, Y and Z only; W is ignored.
void ExpectVector(const TVector& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.X, x, tolerance);
  EXPECT_NEAR(v.Y, y, tolerance);
  EXPECT_NEAR(v.Z, z, tolerance);
}

TEST_F(ObjectsTest, Defaults) {
  auto* dummy = Add<TGLDummyCube>();
  EXPECT_EQ(dummy->CubeSize(), 1);
  EXPECT_TRUE(VectorEquals(dummy->EdgeColor()->Color(), XYZWHmgVector));
  EXPECT_FALSE(dummy->VisibleAtRunTime());
  EXPECT_FALSE(dummy->Amalgamate());
  EXPECT_EQ(dummy->CamInvarianceMode(), cimNone);
  EXPECT_EQ(dummy->StyleFlags(), TGLStyleFlags{sfDirectDraw});
  auto* plane = Add<TGLPlane>();
  EXPECT_EQ(plane->Width(), 1);
  EXPECT_EQ(plane->Height(), 1);
  EXPECT_EQ(plane->XScope(), 1);
  EXPECT_EQ(plane->XTiles(), 1u);
  EXPECT_EQ(plane->Style(), (TPlaneStyles{psSingleQuad, psTileTexture}));
  EXPECT_FALSE(plane->NoZWrite);
  EXPECT_FALSE(plane->XScopeStored());
  EXPECT_EQ(plane->StyleFlags(), TGLStyleFlags{sfDirectDraw});
  auto* sprite = Add<TGLSprite>();
  EXPECT_EQ(sprite->AlphaChannel(), 1);
  EXPECT_FALSE(sprite->AlphaChannelStored());
  // The sprite alone adds sfNoVisibilityCulling to sfDirectDraw.
  EXPECT_EQ(sprite->StyleFlags(), (TGLStyleFlags{sfDirectDraw, sfNoVisibilityCulling}));
  auto* cube = Add<TGLCube>();
  EXPECT_EQ(cube->NormalDirection(), ndOutside);
  EXPECT_EQ(cube->Parts(), (TCubeParts{cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight}));
  EXPECT_EQ(cube->StyleFlags(), TGLStyleFlags{sfDirectDraw});
  auto* sphere = Add<TGLSphere>();
  EXPECT_EQ(sphere->Radius(), 0.5f);
  EXPECT_EQ(sphere->Slices(), 16);
  EXPECT_EQ(sphere->Stacks(), 16);
  EXPECT_EQ(sphere->Top(), 90);
  EXPECT_EQ(sphere->Bottom(), -90);
  EXPECT_EQ(sphere->Start(), 0);
  EXPECT_EQ(sphere->Stop(), 360);
  EXPECT_EQ(sphere->TopCap(), ctNone);
  EXPECT_EQ(sphere->Normals(), nsSmooth);
  EXPECT_EQ(sphere->NormalDirection(), ndOutside);
  // The sphere and the polyhedra are compiled into display lists.
  EXPECT_TRUE(sphere->StyleFlags() == TGLStyleFlags{});
  EXPECT_TRUE(Add<TGLIcosahedron>()->StyleFlags() == TGLStyleFlags{});
}

// Each change runs twice: the first run must notify, and mark the structure as the table says,
// while the second, identical run must never mark the structure and notifies again only for
// MirrorU and NoZWrite. The sprite's setters notify without marking the structure, while those of
// the dummy cube, the plane, the cube and the sphere mark it.
TEST_F(ObjectsTest, SettersNotifyAsTheirPropertiesSay) {
  auto* dummy = Add<TGLDummyCube>();
  auto* plane = Add<TGLPlane>();
  auto* sprite = Add<TGLSprite>();
  auto* cube = Add<TGLCube>();
  auto* sphere = Add<TGLSphere>();
  const struct {
    const char* name;
    TGLBaseSceneObject* object;
    std::function<void()> change;
    bool structure;
    bool again;  // a second identical change notifies too
  } cases[] = {
      {"CubeSize", dummy, [&] { dummy->SetCubeSize(2); }, true, false},
      {"EdgeColor", dummy, [&] { dummy->EdgeColor()->SetRed(0.5f); }, true, false},
      {"VisibleAtRunTime", dummy, [&] { dummy->SetVisibleAtRunTime(true); }, true, false},
      {"Amalgamate", dummy, [&] { dummy->SetAmalgamate(true); }, true, false},
      {"plane Width", plane, [&] { plane->SetWidth(3); }, true, false},
      {"XOffset", plane, [&] { plane->SetXOffset(0.5f); }, true, false},
      {"YScope", plane, [&] { plane->SetYScope(0.25f); }, true, false},
      {"XTiles", plane, [&] { plane->SetXTiles(4); }, true, false},
      {"Style", plane, [&] { plane->SetStyle({psTileTexture}); }, true, false},
      {"sprite Width", sprite, [&] { sprite->SetWidth(2); }, false, false},
      {"Rotation", sprite, [&] { sprite->SetRotation(45); }, false, false},
      {"AlphaChannel", sprite, [&] { sprite->SetAlphaChannel(0.5f); }, false, false},
      {"MirrorU", sprite, [&] { sprite->SetMirrorU(false); }, false, true},
      {"NoZWrite", sprite, [&] { sprite->SetNoZWrite(false); }, false, true},
      {"CubeDepth", cube, [&] { cube->SetCubeDepth(2); }, true, false},
      {"Parts", cube, [&] { cube->SetParts({cpTop}); }, true, false},
      {"cube NormalDirection", cube, [&] { cube->SetNormalDirection(ndInside); }, true, false},
      {"Radius", sphere, [&] { sphere->SetRadius(2); }, true, false},
      {"Normals", sphere, [&] { sphere->SetNormals(nsFlat); }, true, false},
      {"Top", sphere, [&] { sphere->SetTop(45); }, true, false},
      {"Start", sphere, [&] { sphere->SetStart(10); }, true, false},
      {"BottomCap", sphere, [&] { sphere->SetBottomCap(ctFlat); }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Effect first = Probe(c.object, c.change);
    EXPECT_GT(first.notifications, 0);
    EXPECT_EQ(first.structure, c.structure);
    const Effect second = Probe(c.object, c.change);
    EXPECT_EQ(second.notifications > 0, c.again);
    EXPECT_FALSE(second.structure);
  }
  // NoZWrite of the plane is a plain field.
  EXPECT_EQ(Probe(plane, [&] { plane->NoZWrite = true; }).notifications, 0);
}

// XScope is clamped only above, at 1; AlphaChannel is clamped to [0, 1]; slices and stacks are
// raised to at least 1; Start may not exceed Stop, nor Stop fall below Start.
TEST_F(ObjectsTest, ClampsAndAssertions) {
  auto* plane = Add<TGLPlane>();
  plane->SetXScope(3);
  EXPECT_EQ(plane->XScope(), 1);
  plane->SetYScope(0.5f);
  EXPECT_EQ(plane->YScope(), 0.5f);
  EXPECT_TRUE(plane->YScopeStored());
  plane->SetYScope(-2);  // only the upper bound is clamped
  EXPECT_EQ(plane->YScope(), -2);
  auto* sprite = Add<TGLSprite>();
  // -0.5 becomes 0 and 1.5 becomes 1, while 0.25 is kept.
  for (const auto& [in, out] : {std::pair{-0.5f, 0.0f}, {1.5f, 1.0f}, {0.25f, 0.25f}}) {
    sprite->SetAlphaChannel(in);
    EXPECT_EQ(sprite->AlphaChannel(), out);
  }
  auto* sphere = Add<TGLSphere>();
  // Zero and negative counts both become 1, while 5 is kept.
  for (const auto& [in, out] : {std::pair{0, 1}, {-7, 1}, {5, 5}}) {
    sphere->SetSlices(in);
    sphere->SetStacks(in);
    EXPECT_EQ(sphere->Slices(), out);
    EXPECT_EQ(sphere->Stacks(), out);
  }
  sphere->SetStop(200);
  // A rejected Start or Stop throws EAssertionFailed and leaves the old value; Stop equal to Start
  // is accepted.
  EXPECT_THROW(sphere->SetStart(201), EAssertionFailed);
  EXPECT_EQ(sphere->Start(), 0);
  sphere->SetStart(150);
  EXPECT_THROW(sphere->SetStop(149), EAssertionFailed);
  EXPECT_EQ(sphere->Stop(), 200);
  sphere->SetStop(150);
  EXPECT_EQ(sphere->Stop(), 150);
}

// Assign copies only what each class lists: the dummy cube leaves out Amalgamate, the plane XTiles
// and XOffset (its position still comes through the base class), the sprite MirrorU, and the
// sphere TopCap, while the cube copies all four properties set here.
TEST_F(ObjectsTest, AssignCopiesWhatEachClassNames) {
  auto* dummy = Add<TGLDummyCube>();
  dummy->SetCubeSize(3);
  dummy->EdgeColor()->SetColor({0, 1, 0, 1});
  dummy->SetVisibleAtRunTime(true);
  dummy->SetAmalgamate(true);
  dummy->SetCamInvarianceMode(cimPosition);
  auto* dummyCopy = Add<TGLDummyCube>();
  dummyCopy->Assign(dummy);
  EXPECT_EQ(dummyCopy->CubeSize(), 3);
  EXPECT_TRUE(VectorEquals(dummyCopy->EdgeColor()->Color(), {0, 1, 0, 1}));
  EXPECT_TRUE(dummyCopy->VisibleAtRunTime());
  EXPECT_FALSE(dummyCopy->Amalgamate());
  EXPECT_EQ(dummyCopy->CamInvarianceMode(), cimPosition);

  auto* plane = Add<TGLPlane>();
  plane->SetWidth(2);
  plane->SetHeight(3);
  plane->SetXTiles(5);
  plane->SetXOffset(0.5f);
  plane->Position()->SetPoint(1, 2, 3);
  auto* planeCopy = Add<TGLPlane>();
  planeCopy->Assign(plane);
  EXPECT_EQ(planeCopy->Width(), 2);
  EXPECT_EQ(planeCopy->Height(), 3);
  EXPECT_EQ(planeCopy->XTiles(), 1u);
  EXPECT_EQ(planeCopy->XOffset(), 0);
  ExpectVector(planeCopy->Position()->AsVector(), 1, 2, 3);  // the base copy

  auto* sprite = Add<TGLSprite>();
  sprite->SetWidth(2);
  sprite->SetRotation(30);
  sprite->SetAlphaChannel(0.5f);
  sprite->SetNoZWrite(true);
  sprite->SetMirrorU(true);
  auto* spriteCopy = Add<TGLSprite>();
  spriteCopy->Assign(sprite);
  EXPECT_EQ(spriteCopy->Width(), 2);
  EXPECT_EQ(spriteCopy->Rotation(), 30);
  EXPECT_EQ(spriteCopy->AlphaChannel(), 0.5f);
  EXPECT_TRUE(spriteCopy->NoZWrite());
  EXPECT_FALSE(spriteCopy->MirrorU());

  auto* cube = Add<TGLCube>();
  cube->SetCubeWidth(2);
  cube->SetCubeDepth(4);
  cube->SetParts({cpLeft});
  cube->SetNormalDirection(ndInside);
  auto* cubeCopy = Add<TGLCube>();
  cubeCopy->Assign(cube);
  EXPECT_EQ(cubeCopy->CubeWidth(), 2);
  EXPECT_EQ(cubeCopy->CubeDepth(), 4);
  EXPECT_EQ(cubeCopy->Parts(), TCubeParts{cpLeft});
  EXPECT_EQ(cubeCopy->NormalDirection(), ndInside);

  auto* sphere = Add<TGLSphere>();
  sphere->SetRadius(2);
  sphere->SetSlices(7);
  sphere->SetTop(40);
  sphere->SetStop(100);
  sphere->SetStart(90);
  sphere->SetTopCap(ctFlat);
  sphere->SetNormals(nsNone);
  sphere->SetNormalDirection(ndInside);
  auto* sphereCopy = Add<TGLSphere>();
  // A copy whose own Stop lies below the source's Start still takes the source's pair.
  sphereCopy->SetStop(50);
  sphereCopy->Assign(sphere);
  EXPECT_EQ(sphereCopy->Radius(), 2);
  EXPECT_EQ(sphereCopy->Slices(), 7);
  EXPECT_EQ(sphereCopy->Top(), 40);
  EXPECT_EQ(sphereCopy->Start(), 90);
  EXPECT_EQ(sphereCopy->Stop(), 100);
  EXPECT_EQ(sphereCopy->TopCap(), ctNone);
  EXPECT_EQ(sphereCopy->Normals(), nsNone);
  EXPECT_EQ(sphereCopy->NormalDirection(), ndInside);
}

// Half extents of objects given negative sizes: the dummy cube, the plane and the sphere report
// magnitudes (-3 gives 1.5, -2 gives 1), and the sprite uses its width for Z. The cube keeps the
// sign of its width (-2 gives -1) and halves its depth, left as it is, to 0.5.
TEST_F(ObjectsTest, HalfExtents) {
  auto* dummy = Add<TGLDummyCube>();
  dummy->SetCubeSize(-3);
  auto* plane = Add<TGLPlane>();
  plane->SetWidth(-2);
  plane->SetHeight(4);
  auto* sprite = Add<TGLSprite>();
  sprite->SetWidth(3);
  sprite->SetHeight(-1);
  auto* cube = Add<TGLCube>();
  cube->SetCubeWidth(-2);
  cube->SetCubeHeight(3);
  auto* sphere = Add<TGLSphere>();
  sphere->SetRadius(-0.75f);
  const struct {
    TGLBaseSceneObject* object;
    TVector expected;
  } cases[] = {{Add<TGLDummyCube>(), {0.5f, 0.5f, 0.5f, 0}}, {dummy, {1.5f, 1.5f, 1.5f, 0}},
               {plane, {1, 2, 0, 0}},      {sprite, {1.5f, 0.5f, 1.5f, 0}},
               {cube, {-1, 1.5f, 0.5f, 0}}, {sphere, {0.75f, 0.75f, 0.75f, 0}},
               {Add<TGLDodecahedron>(), {0.5f, 0.5f, 0.5f, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object->ClassName());
    EXPECT_TRUE(VectorEquals(c.object->AxisAlignedDimensionsUnscaled(), c.expected));
  }
}

TEST_F(ObjectsTest, DummyCubeBarycentreAndNoHit) {
  auto* dummy = Add<TGLDummyCube>();
  dummy->Position()->SetPoint(1, 2, 3);
  // With no children the barycentre is the group's own position.
  ExpectVector(dummy->BarycenterAbsolutePosition(), 1, 2, 3);
  Add<TGLCube>(dummy)->Position()->SetPoint(2, 0, 0);
  auto* nested = Add<TGLDummyCube>(dummy);
  nested->Position()->SetPoint(0, 4, 0);
  Add<TGLSphere>(nested)->Position()->SetPoint(0, 0, 6);
  // The cube at (3, 2, 3); the nested group's only child at (1, 6, 9).
  const TVector b = dummy->BarycenterAbsolutePosition();
  ExpectVector(b, 2, 4, 6);
  EXPECT_EQ(b.W, 1);
  // A ray along +Z through the dummy cube's own position reports no hit.
  EXPECT_FALSE(dummy->RayCastIntersect(PointMake(1, 2, -5), ZHmgVector));
}

TEST_F(ObjectsTest, RegisteredByName) {
  for (const char* name : {"TGLSphere", "TGLCube", "TGLPlane", "TGLSprite", "TGLDummyCube", "TGLDodecahedron",
                           "TGLIcosahedron"}) {
    // Every stock class must be found by its name and report that same name; TGLQuadricObject must
    // not be found.
    const TPersistentClass* c = GetClass(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->ClassName(), name);
  }
  EXPECT_EQ(GetClass("TGLQuadricObject"), nullptr);
}

}  // namespace
