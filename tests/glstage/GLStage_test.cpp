// Scene objects, behaviours, camera, light and scene without OpenGL: the tree, placement and
// matrices, boxes and hit tests, change notification, copying, archives and the light table.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "glstage/Source/GLStage.h"
#include "platform/rtl/Streams.h"

namespace {

// A scene that counts the notifications that would reach its buffers.
class CountingStage : public TGLStage {
 public:
  using TGLStage::TGLStage;
  // Counts the notes that would go to the buffers, replacing the buffer update.
  int notified = 0;

 protected:
  void NotifyBuffers() override { ++notified; }
};

class SceneTest : public ::testing::Test {
 protected:
  TComponent owner_{nullptr};
  CountingStage* scene_ = new CountingStage(&owner_);
  // With no parent given, the object goes under the scene's root.
  TGLBaseSceneObject* Add(const TPersistentClass& c, TGLBaseSceneObject* parent = nullptr) {
    return (parent != nullptr ? parent : scene_->Objects())->AddNewChild(c);
  }
};

// Drops W.
TAffineVector Affine(const TVector& v) { return {v.X, v.Y, v.Z}; }

// Compares X, Y and Z only; W is not checked.
void ExpectVector(const TVector& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.X, x, tolerance);
  EXPECT_NEAR(v.Y, y, tolerance);
  EXPECT_NEAR(v.Z, z, tolerance);
}

TEST_F(SceneTest, TreeOperations) {
  TGLBaseSceneObject* a = Add(TGLStageObject::StaticClass());
  TGLBaseSceneObject* b = Add(TGLStageObject::StaticClass());
  TGLBaseSceneObject* c = Add(TGLStageObject::StaticClass());
  TGLBaseSceneObject* d = Add(TGLStageObject::StaticClass(), a);
  EXPECT_EQ(d->Scene(), scene_);
  EXPECT_EQ(a->GetParentObject(), scene_);
  EXPECT_EQ(d->GetParentObject(), a);
  EXPECT_EQ(a->Owner(), scene_);  // the root's owner
  // Clamped index: 100 on one of three siblings puts it last.
  a->SetIndex(100);
  EXPECT_EQ(a->Index(), 2);
  EXPECT_EQ(scene_->Objects()->Children(0), b);
  c->SetIndex(-5);
  EXPECT_EQ(c->Index(), 0);
  // Removing what is not a child does nothing.
  b->Remove(d, false);
  EXPECT_EQ(d->Parent(), a);
  d->MoveTo(b);
  EXPECT_EQ(d->Parent(), b);
  EXPECT_EQ(a->Count(), 0);
  // Keeping the children moves them one level up.
  scene_->Objects()->Remove(b, true);
  EXPECT_EQ(d->Parent(), scene_->Objects());
  EXPECT_EQ(b->Parent(), nullptr);
  delete b;
  // AddChild of an object that has a parent moves it; it is never in two lists.
  a->AddChild(d);
  // The root holds c and a; d now sits under a only.
  EXPECT_EQ(scene_->Objects()->Count(), 2);
  EXPECT_EQ(a->Count(), 1);
  TGLBaseSceneObject* first = a->AddNewChildFirst(TGLCamera::StaticClass());
  EXPECT_EQ(a->Children(0), first);
  scene_->SetChildOrder(first, 1);
  EXPECT_EQ(first->Index(), 1);
  // owner_ is not a scene object, so the cast inside SetChildOrder throws EInvalidCast.
  EXPECT_THROW(scene_->SetChildOrder(&owner_, 0), EInvalidCast);
}

TEST_F(SceneTest, FreeingFreesCamerasBeforeTheirSubtreeGoes) {
  TGLBaseSceneObject* holder = Add(TGLStageObject::StaticClass());
  // The camera sits under holder, and the light sits under the camera; the light takes the first
  // free slot, GL_LIGHT0.
  auto* camera = static_cast<TGLCamera*>(Add(TGLCamera::StaticClass(), holder));
  auto* light = static_cast<TGLLightSource*>(Add(TGLLightSource::StaticClass(), camera));
  EXPECT_EQ(scene_->Lights(0), light);
  EXPECT_EQ(light->LightID(), static_cast<GLenum>(GL_LIGHT0));
  int freed = 0;
  camera->SetTargetObject(holder);
  // The camera goes first and hands its light to the holder.
  holder->DeleteChildren();
  EXPECT_EQ(holder->Count(), 0);
  // The light was freed with the subtree, and its slot is empty again.
  EXPECT_EQ(scene_->Lights(0), nullptr);
  (void)freed;
  // A camera whose target is freed forgets it.
  auto* camera2 = static_cast<TGLCamera*>(Add(TGLCamera::StaticClass()));
  camera2->SetTargetObject(holder);
  delete holder;
  EXPECT_EQ(camera2->TargetObject(), nullptr);
}

TEST_F(SceneTest, LightTableHoldsEightAndReleasesSlots) {
  std::vector<TGLLightSource*> lights;
  // Nine lights compete for eight slots: the first eight take slots 0 to 7 in order of creation.
  for (int i = 0; i < 9; ++i) lights.push_back(static_cast<TGLLightSource*>(Add(TGLLightSource::StaticClass())));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(scene_->Lights(i), lights[static_cast<size_t>(i)]);
  // The ninth gets no slot, so its LightID is 0.
  EXPECT_EQ(lights[8]->LightID(), 0u);
  delete lights[3];
  EXPECT_EQ(scene_->Lights(3), nullptr);
  TGLBaseSceneObject* holder = Add(TGLStageObject::StaticClass());
  // Attaching it again makes it take the first free slot, 3, so its ID becomes GL_LIGHT0 + 3.
  holder->AddChild(lights[8]);
  EXPECT_EQ(scene_->Lights(3), lights[8]);
  EXPECT_EQ(lights[8]->LightID(), static_cast<GLenum>(GL_LIGHT0 + 3));
}

TEST_F(SceneTest, AngleSettersTurnAndStoreWrapped) {
  const struct {
    int axis;
    float value, stored;
  } cases[] = {{0, 370, 10}, {0, -190, 170}, {1, 90, 90}, {2, 540, 180}, {1, -725, -5}};
  for (const auto& c : cases) {
    auto* o = Add(TGLStageObject::StaticClass());
    const TAffineVector dir = o->Direction()->AsAffineVector(), up = o->Up()->AsAffineVector();
    // Pitch turns about right = direction x up, turn about up, and roll about direction.
    const TAffineVector axis = c.axis == 0 ? VectorCrossProduct(dir, up) : c.axis == 1 ? up : dir;
    // The rotation angle is the negated value; the direction is expected to follow this matrix.
    const TMatrix r = CreateRotationMatrix(axis, DegToRad(0 - c.value));
    if (c.axis == 0) o->SetPitchAngle(c.value);
    if (c.axis == 1) o->SetTurnAngle(c.value);
    if (c.axis == 2) o->SetRollAngle(c.value);
    const float stored = c.axis == 0 ? o->PitchAngle() : c.axis == 1 ? o->TurnAngle() : o->RollAngle();
    EXPECT_FLOAT_EQ(stored, c.stored) << c.value;
    const TAffineVector d = VectorNormalize(VectorTransform(dir, r));
    ExpectVector(o->Direction()->AsVector(), d.X, d.Y, d.Z, 1e-5f);
    // The rotation keeps direction and up perpendicular.
    EXPECT_NEAR(VectorDotProduct(o->Direction()->AsAffineVector(), o->Up()->AsAffineVector()), 0, 1e-5);
  }
  // While loading only the wrapped angle is stored.
  auto* o = Add(TGLStageObject::StaticClass());
  o->BeginLoading();
  o->SetPitchAngle(370);
  o->EndLoading();
  EXPECT_FLOAT_EQ(o->PitchAngle(), 10);
  // The direction keeps its default (0, 0, 1) because no turn is applied while loading.
  ExpectVector(o->Direction()->AsVector(), 0, 0, 1);
}

TEST_F(SceneTest, DirectionAndUpStayOrthonormal) {
  auto* o = Add(TGLStageObject::StaticClass());
  TGLCoordinates3 v(nullptr, {0, 0, 0, 0}, ckVector);
  o->SetDirection(&v);  // null: ignored
  ExpectVector(o->Direction()->AsVector(), 0, 0, 1);
  // Parallel to up: the right vector falls back to (0, 0, 1) x up, then (1, 0, 0) x up.
  o->Direction()->SetVector(0, 3, 0);
  ExpectVector(o->Direction()->AsVector(), 0, 1, 0);
  ExpectVector(o->Up()->AsVector(), 0, 0, -1);
  o->Up()->SetVector(0, 0, 0);  // null through the coordinates: (0, 1, 0)
  // Up is rebuilt as a unit vector perpendicular to the direction.
  EXPECT_NEAR(VectorLength(o->Up()->AsVector()), 1, 1e-6);
  EXPECT_NEAR(VectorDotProduct(o->Direction()->AsAffineVector(), o->Up()->AsAffineVector()), 0, 1e-6);
}

TEST_F(SceneTest, MatricesFollowParentsAndInvert) {
  TGLBaseSceneObject* parent = Add(TGLStageObject::StaticClass());
  TGLBaseSceneObject* child = Add(TGLStageObject::StaticClass(), parent);
  parent->Position()->SetPoint(1, 2, 3);
  parent->SetTurnAngle(90);
  child->Position()->SetPoint(0, 0, 5);
  const TVector p = child->AbsolutePosition();
  // The child's local point mapped by hand through the parent's matrix.
  const TVector expected = VectorTransform(PointMake(0, 0, 5), parent->AbsoluteMatrix());
  ExpectVector(p, expected.X, expected.Y, expected.Z);
  for (TGLBaseSceneObject* o : {parent, child}) {
    // LocalToAbsolute followed by AbsoluteToLocal returns the point within 1e-4.
    const TVector back = o->AbsoluteToLocal(o->LocalToAbsolute(PointMake(0.5f, -2, 7)));
    ExpectVector(back, 0.5f, -2, 7, 1e-4f);
  }
  // Scaled: the general inverse.
  child->Scale()->SetVector(2, 3, 4);
  const TVector back = child->AbsoluteToLocal(child->LocalToAbsolute(PointMake(1, 1, 1)));
  ExpectVector(back, 1, 1, 1, 1e-4f);
  // SetMatrix takes direction, up, scale and position from the rows.
  TGLBaseSceneObject* m = Add(TGLStageObject::StaticClass());
  // Row lengths give the scale: row 0 gives 2, row 1 (0, 0, 3) gives 3 and up (0, 0, 1), row 2 (0,
  // -4, 0) gives 4 and direction (0, -1, 0). Row 3 gives the position.
  m->SetMatrix({{{2, 0, 0, 0}, {0, 0, 3, 0}, {0, -4, 0, 0}, {7, 8, 9, 1}}});
  ExpectVector(m->Scale()->AsVector(), 2, 3, 4);
  ExpectVector(m->Up()->AsVector(), 0, 0, 1);
  ExpectVector(m->Direction()->AsVector(), 0, -1, 0);
  ExpectVector(m->AbsolutePosition(), 7, 8, 9);
}

TEST_F(SceneTest, OrbitStaysFiniteAndAtItsDistance) {
  TGLBaseSceneObject* target = Add(TGLStageObject::StaticClass());
  auto* camera = static_cast<TGLCamera*>(Add(TGLCamera::StaticClass()));
  camera->SetTargetObject(target);
  target->Position()->SetPoint(1, -2, 0.5f);
  // The distance is 8-(-2) = 10 along Y; the fixed seed makes the 500 orbits repeat exactly.
  camera->Position()->SetPoint(1, 8, 0.5f);  // straight above: cosine at the edge of ArcCos
  std::mt19937 random(15);
  std::uniform_real_distribution<float> delta(-200, 200);
  const float distance = static_cast<float>(VectorDistance(camera->AbsolutePosition(), target->AbsolutePosition()));
  for (int i = 0; i < 500; ++i) {
    camera->OrbitAroundTarget(delta(random), delta(random));
    const TVector p = camera->AbsolutePosition();
    ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z)) << i;
    // The tolerance is relative: 1e-4 * 10 = 1e-3.
    ASSERT_NEAR(VectorDistance(p, target->AbsolutePosition()), distance, 1e-4 * distance) << i;
    EXPECT_FLOAT_EQ(camera->Position()->W(), 1);
  }
  // Past the pole the polar angle stops 0.025 rad from up.
  camera->OrbitAroundTarget(-400, 0);
  const TAffineVector n = VectorNormalize(VectorSubtract(Affine(camera->AbsolutePosition()), Affine(target->AbsolutePosition())));
  EXPECT_NEAR(std::acos(static_cast<double>(VectorDotProduct(n, YVector))), 0.025, 1e-4);
  // At distance 0 nothing moves.
  camera->Position()->SetPoint(1, -2, 0.5f);
  // With the camera on the target there is no direction to orbit along.
  camera->OrbitAroundTarget(30, 40);
  ExpectVector(camera->AbsolutePosition(), 1, -2, 0.5f);
  // Without a target nothing moves either.
  camera->SetTargetObject(nullptr);
  camera->OrbitAroundTarget(30, 40);
  ExpectVector(camera->AbsolutePosition(), 1, -2, 0.5f);
}

TEST_F(SceneTest, ExtentsBoxesAndHitTests) {
  TGLBaseSceneObject* o = Add(TGLStageObject::StaticClass());
  TGLBaseSceneObject* child = Add(TGLStageObject::StaticClass(), o);
  o->Scale()->SetVector(2, 2, 2);
  child->Position()->SetPoint(3, 0, 0);
  // A half size of 0.5 scaled by 2 gives 1 on each axis; the sphere radius is the length of (1, 1,
  // 1), sqrt(3).
  ExpectVector(o->AxisAlignedDimensions(), 1, 1, 1);
  EXPECT_NEAR(o->BoundingSphereRadius(), std::sqrt(3.0f), 1e-6);
  // Unscaled and with children: the child at x = 3 with half size 0.5 reaches 3.5, and the object
  // itself reaches -0.5.
  const TMinMaxBox unscaled = o->AxisAlignedBoundingBoxUnscaled(true);
  EXPECT_FLOAT_EQ(unscaled.Max.X, 3.5f);
  EXPECT_FLOAT_EQ(unscaled.Min.X, -0.5f);
  // The same box scaled by 2 gives 7; without children it gives 1.
  EXPECT_FLOAT_EQ(o->AxisAlignedBoundingBox(true).Max.X, 7);
  EXPECT_FLOAT_EQ(o->AxisAlignedBoundingBox(false).Max.X, 1);
  // The cached box including children, in absolute coordinates.
  const TMinMaxBox abs = o->AbsoluteAxisAlignedBoundingBox();
  EXPECT_NEAR(abs.Max.X, 7, 1e-5);
  EXPECT_NEAR(abs.Min.X, -1, 1e-5);
  EXPECT_TRUE(o->PointInObject(PointMake(0.2f, 0.2f, 0.2f)));
  EXPECT_TRUE(o->PointInObject(PointMake(0.9f, 0, 0)));
  // The point 1.2 lies past the scaled half size of 1.
  EXPECT_FALSE(o->PointInObject(PointMake(1.2f, 0, 0)));
  TVector hit, normal;
  EXPECT_TRUE(o->RayCastIntersect(PointMake(-10, 0, 0), XHmgVector, &hit, &normal));
  // The ray hits the bounding sphere of radius sqrt(3), not the box, so x = -sqrt(3) and the
  // normal points back along -X.
  ExpectVector(hit, -std::sqrt(3.0f), 0, 0);
  ExpectVector(normal, -1, 0, 0);
  // At y = 5 the ray passes outside the radius sqrt(3).
  EXPECT_FALSE(o->RayCastIntersect(PointMake(-10, 5, 0), XHmgVector));
}

TEST_F(SceneTest, SceneRayCastTakesTheNearestVisible) {
  TGLBaseSceneObject* nearObject = Add(TGLStageObject::StaticClass());
  TGLBaseSceneObject* farObject = Add(TGLStageObject::StaticClass());
  TGLBaseSceneObject* hidden = Add(TGLStageObject::StaticClass());
  // underHidden sits at z = -1 too, through its invisible parent, and the ray never returns it.
  TGLBaseSceneObject* underHidden = Add(TGLStageObject::StaticClass(), hidden);
  nearObject->Position()->SetPoint(0, 0, -3);
  farObject->Position()->SetPoint(0, 0, -6);
  hidden->Position()->SetPoint(0, 0, -1);
  hidden->SetVisible(false);
  (void)underHidden;
  TVector point, normal;
  EXPECT_EQ(scene_->RayCastIntersect(PointMake(0, 0, 0), {0, 0, -1, 0}, &point, &normal), nearObject);
  // The sphere radius sqrt(0.75) is half the diagonal of the unit box, so the hit is that far in
  // front of z = -3.
  EXPECT_NEAR(point.Z, -3 + std::sqrt(0.75f), 1e-5);
  nearObject->SetVisible(false);
  EXPECT_EQ(scene_->RayCastIntersect(PointMake(0, 0, 0), {0, 0, -1, 0}), farObject);
  EXPECT_EQ(scene_->RayCastIntersect(PointMake(0, 5, 0), {0, 0, -1, 0}), nullptr);
}

TEST_F(SceneTest, SilhouetteOfTheBoundingSphere) {
  TGLBaseSceneObject* o = Add(TGLStageObject::StaticClass());
  const struct {
    TGLSilhouetteStyle style;
    bool caps;
    float radius;
  } cases[] = {{ssParallel, false, std::sqrt(0.75f) * 0.98f},
               {ssOmni, true, SphereVisibleRadius(10, std::sqrt(0.75f)) * 0.98f}};
  for (const auto& c : cases) {
    auto s = o->GenerateSilhouette({{0, 0, 10}, c.style, c.caps});
    // The ring has 21 vertices; caps add a 22nd at the origin.
    ASSERT_EQ(s->Vertices().Count(), c.caps ? 22 : 21);
    // 21 edges times 2 indices gives 42; the last index is 0, which closes the ring.
    EXPECT_EQ(s->Indices().Count(), 42);
    EXPECT_EQ(s->Indices().Items(41), 0);
    // 21 cap triangles times 3 indices gives 63.
    EXPECT_EQ(s->CapIndices().Count(), c.caps ? 63 : 0);
    for (int i = 0; i < 21; ++i) EXPECT_NEAR(VectorLength(s->Vertices().Items(i)), c.radius, 1e-5);
    if (c.caps) EXPECT_TRUE(VectorEquals(s->Vertices().Items(21), NullHmgPoint));
  }
  // A style value outside the enumeration fails an assertion.
  EXPECT_THROW(o->GenerateSilhouette({{0, 0, 10}, static_cast<TGLSilhouetteStyle>(7), false}), EAssertionFailed);
}

TEST_F(SceneTest, ChangeNotification) {
  TGLBaseSceneObject* o = Add(TGLStageObject::StaticClass());
  scene_->notified = 0;
  o->SetVisible(true);  // unchanged
  EXPECT_EQ(scene_->notified, 0);
  o->SetShowAxes(true);
  EXPECT_EQ(scene_->notified, 1);
  // Updating: one notification at the end.
  scene_->BeginUpdate();
  o->SetVisible(false);
  o->Position()->SetPoint(1, 1, 1);
  // Changes inside the scene's update are held back; EndUpdate sends one note for all of them.
  EXPECT_EQ(scene_->notified, 1);
  scene_->EndUpdate();
  EXPECT_EQ(scene_->notified, 2);
  // An EndUpdate without a matching BeginUpdate fails an assertion, on the scene and on an object
  // alike.
  EXPECT_THROW(scene_->EndUpdate(), EAssertionFailed);
  try {
    o->EndUpdate();
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Unbalanced Begin/EndUpdate");
  }
  // A second structure change is silent unless the object draws directly.
  o->ClearStructureChanged();
  o->StructureChanged();
  o->StructureChanged();
  // Two structure changes make one note, 2 to 3.
  EXPECT_EQ(scene_->notified, 3);
  o->SetStyleFlags({sfDirectDraw});
  o->StructureChanged();
  // With direct drawing each structure change notes again, 3 to 4.
  EXPECT_EQ(scene_->notified, 4);
  // Renames reach the listener only for another name.
  int renamed = 0;
  vGLBaseSceneObjectNameChanged = [&](TGLBaseSceneObject*) { ++renamed; };
  o->SetName("Cube");
  o->SetName("Cube");
  vGLBaseSceneObjectNameChanged = nullptr;
  EXPECT_EQ(renamed, 1);
}

TEST_F(SceneTest, CameraAndLightSetters) {
  auto* camera = static_cast<TGLCamera*>(Add(TGLCamera::StaticClass()));
  ExpectVector(camera->Direction()->AsVector(), 0, 0, -1);
  const struct {
    float in, out;
  } focal[] = {{0, 1}, {-5, 1}, {NAN, 1}, {70, 70}};
  for (const auto& f : focal) {
    camera->SetFocalLength(f.in);
    EXPECT_FLOAT_EQ(camera->FocalLength(), f.out);
  }
  scene_->notified = 0;
  camera->LocalMatrix();
  camera->SetFocalLength(70);
  // Setting the same focal length again sends no note.
  EXPECT_EQ(scene_->notified, 0);
  camera->SetSceneScale(0);
  EXPECT_FLOAT_EQ(camera->SceneScale(), 1);
  camera->SetNearPlaneBias(-1);
  EXPECT_FLOAT_EQ(camera->NearPlaneBias(), 1);
  // A field of view set for a 400-pixel viewport reads back as 60 for the same size.
  camera->SetFieldOfView(60, 400);
  EXPECT_NEAR(camera->GetFieldOfView(400), 60, 1e-4);
  auto* light = static_cast<TGLLightSource*>(Add(TGLLightSource::StaticClass()));
  const struct {
    float in, out;
  } cutOffs[] = {{95, 180}, {90, 90}, {-1, 90}, {180, 180}, {0, 0}};
  for (const auto& c : cutOffs) {
    light->SetSpotCutOff(c.in);
    EXPECT_FLOAT_EQ(light->SpotCutOff(), c.out) << c.in;
  }
  TGLCoordinates3 dir(nullptr, {1, 2, 3, 1}, ckVector);
  light->SetSpotDirection(&dir);
  // A spot direction is stored as a vector, so W becomes 0 even though the input had 1.
  EXPECT_FLOAT_EQ(light->SpotDirection()->W(), 0);
  scene_->SetObjectsSorting(osInherited);
  // The scene resolves inherited values itself: sorting becomes osRenderBlendedLast and culling
  // becomes vcNone.
  EXPECT_EQ(scene_->ObjectsSorting(), osRenderBlendedLast);
  scene_->SetVisibilityCulling(vcInherited);
  EXPECT_EQ(scene_->VisibilityCulling(), vcNone);
}

TEST_F(SceneTest, ProgressVisitsChildrenLastToFirst) {
  TGLBaseSceneObject* parent = Add(TGLStageObject::StaticClass());
  std::vector<std::string> order;
  for (const char* name : {"A", "B", "C"}) {
    TGLBaseSceneObject* c = Add(TGLStageObject::StaticClass(), parent);
    c->SetName(name);
    c->OnProgress = [&order](TObject* sender, double, double) {
      order.push_back(static_cast<TGLBaseSceneObject*>(sender)->Name());
    };
  }
  parent->OnProgress = [&order](TObject*, double delta, double time) {
    order.push_back("parent " + std::to_string(static_cast<int>(delta * 10)) + " " + std::to_string(static_cast<int>(time)));
  };
  scene_->Progress(0.5, 3);
  // Children run from last to first, then the parent: a delta of 0.5 times 10 logs 5, and the time
  // logs 3.
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A", "parent 5 3"}));
}

// ---- behaviours and effects

class TTestBehaviour : public TGLBehaviour {
  PELU_CLASS(TTestBehaviour, TGLBehaviour)

 public:
  explicit TTestBehaviour(TXCollection* owner, const TXCollectionItemClass& c = XCollectionItemClassOf<TTestBehaviour>())
      : TGLBehaviour(owner, c) {}
  static std::string FriendlyName() { return "Test behaviour"; }
};

class TTestEffect : public TGLObjectEffect {
  PELU_CLASS(TTestEffect, TGLObjectEffect)

 public:
  explicit TTestEffect(TXCollection* owner, const TXCollectionItemClass& c = XCollectionItemClassOf<TTestEffect>())
      : TGLObjectEffect(owner, c) {}
  static std::string FriendlyName() { return "Test effect"; }
};

class BehaviourTest : public SceneTest {
 protected:
  void SetUp() override {
    // Registering in SetUp and unregistering in TearDown keeps both classes known only during
    // these tests.
    RegisterXCollectionItemClass(XCollectionItemClassOf<TTestBehaviour>());
    RegisterXCollectionItemClass(XCollectionItemClassOf<TTestEffect>());
  }
  void TearDown() override {
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TTestBehaviour>());
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TTestEffect>());
  }
};

TEST_F(BehaviourTest, ListsAcceptTheirKindAndNameTheirPath) {
  TGLBaseSceneObject* o = Add(TGLStageObject::StaticClass());
  EXPECT_TRUE(o->Behaviours()->AcceptsItemClass(XCollectionItemClassOf<TTestBehaviour>()));
  EXPECT_FALSE(o->Behaviours()->AcceptsItemClass(XCollectionItemClassOf<TTestEffect>()));
  EXPECT_TRUE(o->Effects()->AcceptsItemClass(XCollectionItemClassOf<TTestEffect>()));
  EXPECT_FALSE(o->Effects()->AcceptsItemClass(XCollectionItemClassOf<TTestBehaviour>()));
  // Unnamed, the path is the list's class name; once the owner is named, it is the owner's name
  // followed by the list's.
  EXPECT_EQ(o->Behaviours()->GetNamePath(), "TGLBehaviours");
  o->SetName("Cube");
  EXPECT_EQ(o->Behaviours()->GetNamePath(), "Cube.Behaviours");
  EXPECT_EQ(o->Effects()->GetNamePath(), "Cube.Effects");
  // Both lists assert when their owner is not a scene object, here a plain component or null.
  EXPECT_THROW(TGLBehaviours list(&owner_), EAssertionFailed);
  EXPECT_THROW(TGLObjectEffects list(nullptr), EAssertionFailed);
}

TEST_F(BehaviourTest, ArchivesRoundTripAndBadDataKeepsTheList) {
  TGLBaseSceneObject* o = Add(TGLStageObject::StaticClass());
  // No behaviours means nothing to store.
  EXPECT_FALSE(o->BehavioursStored());
  new TTestBehaviour(o->Behaviours());
  new TTestBehaviour(o->Behaviours());
  EXPECT_TRUE(o->BehavioursStored());
  TMemoryStream stream;
  o->WriteBehaviours(&stream);
  TGLBaseSceneObject* copy = Add(TGLStageObject::StaticClass());
  stream.SetPosition(0);
  copy->ReadBehaviours(&stream);
  ASSERT_EQ(copy->Behaviours()->Count(), 2);
  EXPECT_EQ(copy->Behaviours()->Items(1)->ClassName(), "TTestBehaviour");
  // Item version 1, then a truncated archive: the copy keeps its two behaviours.
  std::string bytes(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  std::string badVersion = bytes;
  // The last zero byte of the archive is turned into 1.
  const size_t at = badVersion.rfind('\x00');
  ASSERT_NE(at, std::string::npos);
  badVersion[at] = '\x01';
  TMemoryStream bad;
  bad.Write(badVersion.data(), static_cast<int64_t>(badVersion.size()));
  bad.SetPosition(0);
  EXPECT_THROW(copy->ReadBehaviours(&bad), EAssertionFailed);
  // A failed read leaves the list as it was.
  EXPECT_EQ(copy->Behaviours()->Count(), 2);
  TMemoryStream truncated;
  truncated.Write(bytes.data(), static_cast<int64_t>(bytes.size() - 1));
  truncated.SetPosition(0);
  EXPECT_THROW(copy->ReadBehaviours(&truncated), EReadError);
  EXPECT_EQ(copy->Behaviours()->Count(), 2);
}

TEST_F(BehaviourTest, AssignCopiesChildrenListsAndTags) {
  TGLBaseSceneObject* source = Add(TGLStageObject::StaticClass());
  source->Position()->SetPoint(1, 2, 3);
  source->SetTagFloat(2.5f);
  source->SetShowAxes(true);
  Add(TGLCamera::StaticClass(), source);
  Add(TGLStageObject::StaticClass(), source);
  new TTestEffect(source->Effects());
  TGLBaseSceneObject* dest = Add(TGLStageObject::StaticClass());
  new TTestBehaviour(dest->Behaviours());
  Add(TGLLightSource::StaticClass(), dest);
  // Assign replaces dest's own behaviour and light child with copies of the source's children, in
  // source order; effects, tag, axes and position come along.
  dest->Assign(source);
  ASSERT_EQ(dest->Count(), 2);
  EXPECT_EQ(dest->Children(0)->ClassName(), "TGLCamera");
  EXPECT_EQ(dest->Children(1)->ClassName(), "TGLStageObject");
  EXPECT_FALSE(dest->HasBehaviours());
  EXPECT_EQ(dest->Effects()->Count(), 1);
  EXPECT_FLOAT_EQ(dest->TagFloat(), 2.5f);
  EXPECT_TRUE(dest->ShowAxes());
  ExpectVector(dest->AbsolutePosition(), 1, 2, 3);
  // The light under dest went away in the copy, which empties slot 0.
  EXPECT_EQ(scene_->Lights(0), nullptr);
}

}  // namespace
