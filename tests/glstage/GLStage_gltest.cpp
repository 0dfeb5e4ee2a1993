// The render walk, the camera's projection and the scene's lights in a real context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/Platform/GLState.h"

namespace {

// Draws directly and records the order in which objects drew.
class TRecordingObject : public TGLImmaterialSceneObject {
  PELU_CLASS(TRecordingObject, TGLImmaterialSceneObject)

 public:
  // With sfDirectDraw the walk calls BuildList on every render instead of compiling a display
  // list; the display-list test clears the flag to get the other path.
  explicit TRecordingObject(TPersistent* owner) : TGLImmaterialSceneObject(owner) {
    SetStyleFlags({sfDirectDraw});
  }
  // The name is logged before the throw, so a failing object still shows in the log.
  void BuildList(TRenderContextInfo& rci) override {
    (void)rci;
    if (log != nullptr) log->push_back(Name());
    if (fail) throw EAbort();
  }
  // Read by the osRenderBlendedLast sorting to put this object after the opaque ones.
  bool Blended() override { return blended; }
  std::vector<std::string>* log = nullptr;
  bool blended = false;
  bool fail = false;
};

// Renders scene_'s object tree directly in a real context. SetUp switches sorting and culling off,
// so each test turns on only what it checks.
class RenderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rci_.StateCache = &cache_;
    rci_.Scene = &scene_;
    rci_.ObjectsSorting = osNone;
    rci_.VisibilityCulling = vcNone;
  }
  TRecordingObject* Add(const std::string& name, float x, float y, float z, TGLBaseSceneObject* parent = nullptr) {
    auto* o = static_cast<TRecordingObject*>((parent ? parent : scene_.Objects())->AddNewChild(TRecordingObject::StaticClass()));
    o->SetName(name);
    o->log = &log_;
    o->Position()->SetPoint(x, y, z);
    return o;
  }
  // The frustum of a perspective of half-width `halfWidth` at distance 1, looking down -Z from `eye`.
  void LookDownMinusZ(const TAffineVector& eye = NullVector, double halfWidth = 1) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-halfWidth, halfWidth, -halfWidth, halfWidth, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Translating by minus the eye places the camera at `eye` without any rotation.
    glTranslatef(-eye.X, -eye.Y, -eye.Z);
    TMatrix projection, view;
    glGetFloatv(GL_PROJECTION_MATRIX, projection[0].data());
    glGetFloatv(GL_MODELVIEW_MATRIX, view[0].data());
    // The frustum is built from the matrices read back from GL, so it matches exactly what GL was
    // given.
    rci_.Frustum = ExtractFrustumFromModelViewProjection(MatrixMultiply(view, projection));
  }

  gltest::ActiveContext context_;
  TComponent owner_{nullptr};
  TGLStage scene_{&owner_};
  TGLStateCache cache_;
  TRenderContextInfo rci_;
  std::vector<std::string> log_;
};

// The objects are added as d1, d5, d3 at z = -1, -5, -3. osNone keeps the order of adding,
// nearest-first sorts by distances 1, 3, 5, and farthest-first reverses that. In blended-last only
// d5 is blended, so it comes last.
TEST_F(RenderWalkTest, SortingModesOrderTheChildren) {
  const struct {
    TGLObjectsSorting sorting;
    std::vector<std::string> expected;
  } cases[] = {{osNone, {"d1", "d5", "d3"}},
               {osRenderNearestFirst, {"d1", "d3", "d5"}},
               {osRenderFarthestFirst, {"d5", "d3", "d1"}},
               {osRenderBlendedLast, {"d1", "d3", "d5"}}};
  Add("d1", 0, 0, -1);
  TRecordingObject* d5 = Add("d5", 0, 0, -5);
  Add("d3", 0, 0, -3);
  for (const auto& c : cases) {
    d5->blended = c.sorting == osRenderBlendedLast;
    log_.clear();
    rci_.ObjectsSorting = c.sorting;
    scene_.Objects()->Render(rci_);
    EXPECT_EQ(log_, c.expected) << c.sorting;
    // The walk must leave rci_'s sorting mode as it found it.
    EXPECT_EQ(rci_.ObjectsSorting, c.sorting);
  }
  // Invisible children and their subtrees are skipped.
  d5->SetVisible(false);
  // The child of the invisible d5 is never drawn.
  Add("under", 0, 0, 0, d5);
  log_.clear();
  scene_.Objects()->Render(rci_);
  EXPECT_EQ(log_, (std::vector<std::string>{"d1", "d3"}));
}

// The frustum spans x and y within plus or minus z at depths 1 to 100. "child" sits at (10, 0,
// -25) in the world, within the half-width 25 at that depth. "far" sits at z = 0, nearer than the
// near plane.
TEST_F(RenderWalkTest, CullingModes) {
  LookDownMinusZ();
  TRecordingObject* parent = Add("parent", 0, 0, 50);  // behind the camera
  Add("inView", 0, 0, -60, parent);                     // at z = -10 in the world
  TRecordingObject* far = Add("far", 10, 0, 0);         // beside: origin outside, box reaches in
  far->Scale()->SetVector(1, 1, 1);
  TRecordingObject* offset = Add("offset", 0, 0, -5);
  Add("child", 10, 0, -20, offset);
  // Object-based culling walks the children of a culled object; hierarchical culling takes the
  // parent's box with its children, which reaches into view.
  const struct {
    TGLVisibilityCulling culling;
    std::vector<std::string> expected;
  } cases[] = {{vcNone, {"parent", "inView", "far", "offset", "child"}},
               {vcObjectBased, {"inView", "offset", "child"}},
               {vcHierarchical, {"parent", "inView", "offset", "child"}}};
  for (const auto& c : cases) {
    log_.clear();
    rci_.VisibilityCulling = c.culling;
    scene_.Objects()->Render(rci_);
    EXPECT_EQ(log_, c.expected) << c.culling;
  }
  // An object with its own vcNone renders its whole subtree unculled.
  parent->SetVisibilityCulling(vcNone);
  log_.clear();
  rci_.VisibilityCulling = vcObjectBased;
  scene_.Objects()->Render(rci_);
  EXPECT_EQ(log_, (std::vector<std::string>{"inView", "offset", "child"}));
  // The subtree's own culling mode must not leak into rci_ after the walk.
  EXPECT_EQ(rci_.VisibilityCulling, vcObjectBased);
}

// The view is half-width 0.5 at distance 1 from z = 10. At the objects' depth of 10 it spans x 5
// to 15, so x = 0 is out. The group is only accepted if its box is moved to x = 10.
TEST_F(RenderWalkTest, HierarchicalCullingUsesTheWorldPlaceOfTheBox) {
  // From (10, 0, 10) the object at (10, 0, 0) is in view and the world's origin is not.
  LookDownMinusZ({10, 0, 10}, 0.5);
  Add("origin", 0, 0, 0);
  Add("at10", 10, 0, 0);
  TRecordingObject* group = Add("group", 10, 0, 0);
  Add("child", 0, 0, -3, group);
  rci_.VisibilityCulling = vcHierarchical;
  scene_.Objects()->Render(rci_);
  EXPECT_EQ(log_, (std::vector<std::string>{"at10", "group", "child"}));
}

// Without sfDirectDraw the object compiles a display list, so two renders give one BuildList call.
// StructureChanged drops the list. A throw from BuildList must still close the list being
// compiled.
TEST_F(RenderWalkTest, DisplayListsCompileOnceAndEndAfterAFailure) {
  TRecordingObject* o = Add("listed", 0, 0, 0);
  o->SetStyleFlags({});
  scene_.Objects()->Render(rci_);
  scene_.Objects()->Render(rci_);
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_TRUE(o->ListHandleValid());
  o->StructureChanged();
  EXPECT_FALSE(o->ListHandleValid());
  o->fail = true;
  EXPECT_THROW(scene_.Objects()->Render(rci_), EAbort);
  GLint listMode = -1;
  glGetIntegerv(GL_LIST_INDEX, &listMode);
  EXPECT_EQ(listMode, 0);  // no list left open
  // The throw leaves the object's pushed matrix on the stack; popping it here must raise no GL
  // error.
  glPopMatrix();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  o->DestroyHandles();
  EXPECT_FALSE(o->ListHandleValid());
}

// Drawing the axes turns line stipple on once and blending only when IgnoreBlending is false.
// Afterwards lighting must still be on, and blending and stipple off, as set before. The recorder
// counts the GL calls made while it lives.
TEST_F(RenderWalkTest, AxesLeaveLightingAndBlendingAsTheyWere) {
  TRecordingObject* o = Add("axes", 0, 0, 0);
  o->SetShowAxes(true);
  glEnable(GL_LIGHTING);
  glDisable(GL_BLEND);
  for (bool ignoreBlending : {false, true}) {
    gltest::CallRecorder recorder;
    rci_.IgnoreBlending = ignoreBlending;
    scene_.Objects()->Render(rci_);
    EXPECT_EQ(recorder.Count("glEnable(0x0B24)"), 1);  // line stipple
    EXPECT_EQ(recorder.Count("glEnable(0x0BE2)"), ignoreBlending ? 0 : 1);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
  }
}

// Focal length 70 at 96 dpi on 608 rows gives near = 70 * 2 * 96 / (25.4 * 608) = 0.870286. The
// far plane sits 100 beyond it. Top is 0.5 and right is 0.5 * 441 / 608 = 0.362664.
TEST(CameraProjection, PerspectiveNumbers) {
  gltest::ActiveContext context;
  TComponent owner(nullptr);
  TGLStage scene(&owner);
  auto* camera = static_cast<TGLCamera*>(scene.Objects()->AddNewChild(TGLCamera::StaticClass()));
  camera->SetFocalLength(70);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  camera->ApplyPerspective({0, 0, 441, 608}, 441, 608, 96);
  TMatrix m;
  glGetFloatv(GL_PROJECTION_MATRIX, m[0].data());
  // glFrustum's matrix: m00 = 2n / (r - l), m11 = 2n / (t - b), m22 = -(f + n) / (f - n).
  const double nearPlane = 0.870286, farPlane = 100.870286, right = 0.362664, top = 0.5;
  EXPECT_NEAR(camera->NearestClippingDistance(), nearPlane, 1e-5);
  EXPECT_NEAR(camera->ViewPortRadius(), 0.709741, 1e-5);
  EXPECT_NEAR(m[0][0], 2 * nearPlane / (2 * right), 1e-4);
  EXPECT_NEAR(m[1][1], 2 * nearPlane / (2 * top), 1e-4);
  EXPECT_NEAR(m[2][2], -(farPlane + nearPlane) / (farPlane - nearPlane), 1e-5);
  // Width 0 does nothing; orthographic 2-D has its own near distance.
  glLoadIdentity();
  camera->ApplyPerspective({0, 0, 0, 608}, 0, 608, 96);
  glGetFloatv(GL_PROJECTION_MATRIX, m[0].data());
  // A zero width leaves the identity, so the first row stays (1, 0, 0, 0).
  EXPECT_TRUE(VectorEquals(m[0], XHmgVector));
  camera->SetCameraStyle(csOrtho2D);
  camera->ApplyPerspective({0, 0, 300, 400}, 300, 400, 96);
  // In orthographic 2-D the near distance is -1. The radius is half the viewport's diagonal in
  // pixels: sqrt(150² + 200²) = 250.
  EXPECT_FLOAT_EQ(camera->NearestClippingDistance(), -1);
  EXPECT_FLOAT_EQ(camera->ViewPortRadius(), 250);
  glMatrixMode(GL_MODELVIEW);
}

TEST(CameraProjection, ViewTowardsTheTarget) {
  gltest::ActiveContext context;
  TComponent owner(nullptr);
  TGLStage scene(&owner);
  auto* camera = static_cast<TGLCamera*>(scene.Objects()->AddNewChild(TGLCamera::StaticClass()));
  TGLBaseSceneObject* target = scene.Objects()->AddNewChild(TGLStageObject::StaticClass());
  camera->Position()->SetPoint(0, 0, 10);
  target->Position()->SetPoint(0, 0, 4);
  camera->SetTargetObject(target);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  camera->Apply();
  // From z = 10 towards the target at z = 4, the direction is straight down -Z.
  EXPECT_TRUE(VectorEquals(camera->LastDirection(), {0, 0, -1, 0}));
  TMatrix m;
  glGetFloatv(GL_MODELVIEW_MATRIX, m[0].data());
  // The target lands 6 units in front of the eye.
  const TVector t = VectorTransform(PointMake(0, 0, 4), m);
  EXPECT_NEAR(t.Z, -6, 1e-5);
  EXPECT_NEAR(t.X, 0, 1e-5);
}

TEST(SceneLights, SlotsSentToOpenGL) {
  gltest::ActiveContext context;
  TComponent owner(nullptr);
  TGLStage scene(&owner);
  TGLBaseSceneObject* holder = scene.Objects()->AddNewChild(TGLStageObject::StaticClass());
  // The holder is raised to y = 5, so its children's positions are offset by it in the world.
  holder->Position()->SetPoint(0, 5, 0);
  auto* omni = static_cast<TGLLightSource*>(holder->AddNewChild(TGLLightSource::StaticClass()));
  omni->SetLightStyle(lsOmni);
  omni->Position()->SetPoint(1, 2, 3);
  auto* parallel = static_cast<TGLLightSource*>(holder->AddNewChild(TGLLightSource::StaticClass()));
  parallel->SetLightStyle(lsParallel);
  parallel->SetTurnAngle(90);
  auto* dark = static_cast<TGLLightSource*>(holder->AddNewChild(TGLLightSource::StaticClass()));
  dark->SetShining(false);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Slots 2 and 5 are enabled first, to show that SetupLights switches off slots without a shining
  // light among the 8 it handles.
  glEnable(GL_LIGHT2);
  glEnable(GL_LIGHT5);
  scene.SetupLights(8);
  TVector p;
  glGetLightfv(GL_LIGHT0, GL_POSITION, p.data());
  // The omni light sits at its position in its parent's frame.
  EXPECT_TRUE(VectorEquals(p, {1, 7, 3, 1}));
  float cutOff = 0;
  glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutOff);
  EXPECT_EQ(cutOff, 180);
  // The parallel light shines along its spot direction turned by its own matrix.
  glGetLightfv(GL_LIGHT1, GL_POSITION, p.data());
  const TVector expected = VectorTransform(TVector{0, 0, -1, 0}, parallel->AbsoluteMatrix());
  EXPECT_NEAR(p.X, expected.X, 1e-5);
  EXPECT_NEAR(p.Z, expected.Z, 1e-5);
  // w = 0 makes GL treat the parallel light as a direction rather than a point.
  EXPECT_EQ(p.W, 0);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT2));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT5));
  // The first slot's light drives cube maps that follow light 0.
  TRenderContextInfo rci;
  rci.Scene = &scene;
  TMatrix lightMatrix;
  // The hook must be installed and succeed. Its translation row matches the omni light, which
  // holds slot 0.
  ASSERT_TRUE(vSceneFirstLightMatrix && vSceneFirstLightMatrix(rci, lightMatrix));
  EXPECT_TRUE(VectorEquals(lightMatrix[3], omni->AbsolutePosition()));
}

}  // namespace
