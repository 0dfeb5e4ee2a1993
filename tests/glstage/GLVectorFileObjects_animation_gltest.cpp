// Animated meshes drawn in a real context: a morphing actor moved half way by the cadencer and
// read back, a skinned actor posed between two frames, and the skeleton drawn as points and lines.
#include <gtest/gtest.h>

#include "AnimationTestSupport.h"
#include "GLGeometryRecorder.h"
#include "GLTestSupport.h"
#include "glstage/Source/GLCadencer.h"
#include "glstage/Source/Platform/OpenGL1x.h"

namespace {

using namespace animtest;
// The framebuffer is 16x16 pixels over clip x in [-1, 1], so each pixel column spans 0.125 units.
constexpr int kSize = 16;

// Adds the square x in [left, left + 1], y in [-1, 1] as two triangles.
void AddSquare(TAffineVectorList* vertices, TAffineVectorList* normals, float left) {
  // The square is 1 wide and 2 tall, so it covers 8 columns and the full height of the view at z =
  // 0, facing +z.
  const float r = left + 1;
  for (const TAffineVector& v : {TAffineVector{left, -1, 0}, TAffineVector{r, -1, 0}, TAffineVector{r, 1, 0},
                                 TAffineVector{left, -1, 0}, TAffineVector{r, 1, 0}, TAffineVector{left, 1, 0}}) {
    vertices->Add(v);
    normals->Add(TAffineVector{0, 0, 1});
  }
}

class AnimationRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lighting and depth testing are off and the colour is white, so every pixel the mesh covers
    // reads as plain white.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1, 1, 1);
  }
  // The columns whose every pixel is white, as a string of '#' and '.'.
  static std::string LitColumns() {
    const QImage image = gltest::ReadFramebuffer(0, 0, kSize, kSize);
    std::string columns;
    for (int x = 0; x < kSize; ++x) {
      int lit = 0;
      for (int y = 0; y < kSize; ++y) lit += qRed(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) > 200 ? 1 : 0;
      columns += lit == kSize ? '#' : (lit == 0 ? '.' : '?');
    }
    return columns;
  }

  gltest::ActiveContext context_{kSize, kSize};
  TRenderContextInfo rci_;
};

TEST_F(AnimationRenderTest, MorphingActorDrawsTheBlendTheCadencerReached) {
  TComponent owner(nullptr);
  auto* scene = new TGLStage(&owner);
  // The actor is a child of the stage, so the cadencer's Progress on that stage reaches it.
  auto* actor = static_cast<TGLActor*>(scene->Objects()->AddNewChild(TGLActor::StaticClass()));
  TMorphableMeshObject* object = TMorphableMeshObject::CreateOwned(actor->MeshObjects());
  AddSquare(object->Vertices(), object->Normals(), -1);
  // Target 0 repeats the base square at x in [-1, 0], and target 1 moves it to [0, 1].
  for (float left : {-1.0f, 0.0f}) {
    auto* target = new TMeshMorphTarget(object->MorphTargets());
    AddSquare(target->Vertices(), target->Normals(), left);
  }
  actor->PrepareMesh();
  actor->SetAnimationMode(aamLoop);
  // Half a frame of 100 ms.
  TGLCadencer::SetPerformanceCounterSource([] { return int64_t{0}; }, 1000);
  TGLCadencer cadencer(&owner);
  TGLCadencer::SetPerformanceCounterSource(nullptr, 0);
  // External time in manual mode: time moves only through SetCurrentTime and Progress.
  cadencer.SetTimeReference(cmExternal);
  cadencer.SetMode(cmManual);
  cadencer.SetScene(scene);
  // 0.05 s is half of a 100 ms frame, so the actor's delta between target 0 and target 1 is 0.5.
  cadencer.SetCurrentTime(0.05);
  cadencer.Progress();
  ASSERT_FLOAT_EQ(actor->CurrentFrameDelta(), 0.5f);

  actor->BuildList(rci_);
  // Blending at 0.5 gives x in [-0.5, 0.5], which is columns 4 to 11.
  EXPECT_EQ(LitColumns(), "....########....");
  glClear(GL_COLOR_BUFFER_BIT);
  actor->SetFrameInterpolation(afpNone);
  actor->BuildList(rci_);
  // With interpolation off, target 0 is drawn as it is: x in [-1, 0], columns 0 to 7.
  EXPECT_EQ(LitColumns(), "########........");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(AnimationRenderTest, SkinnedActorFollowsItsBoneAndOverlaysIt) {
  TGLActor actor(nullptr);
  TSkeleton& skeleton = *actor.Skeleton();
  auto* bone = new TSkeletonBone(skeleton.RootBones(), 0);
  bone->SetColor(0xFF0000FF);  // opaque red
  // Frame 1 moves the bone by one unit in x compared with frame 0.
  AddFrame(skeleton, {{{0, 0, 0}, {0, 0, 0}}});
  AddFrame(skeleton, {{{0, 0, 0}, {1, 0, 0}}});
  TSkeletonMeshObject* skin = TSkeletonMeshObject::CreateOwned(actor.MeshObjects());
  AddSquare(skin->Vertices(), skin->Normals(), -1);
  skin->SetWeightsPerVertex(1);
  // There is one weight row per vertex (6 rows), and each gives bone 0 the full weight.
  skin->SetWeightRowCount(skin->Vertices()->Count());
  for (int32_t i = 0; i < skin->WeightRowCount(); ++i) skin->Weight(i, 0) = {0, 1};
  skeleton.RootBones()->UpdateGlobalMatrices();
  skin->BuildInvertedMeshes();
  // The skeleton is used as the reference, so the mesh is posed by the bone's interpolated matrix.
  actor.SetReference(aarSkeleton);
  actor.PrepareMesh();
  EXPECT_EQ(actor.FrameCount(), 2);
  actor.SetCurrentFrameDelta(0.5f);
  actor.BuildList(rci_);
  // Halfway between the frames the bone is at x = 0.5, so the square moves from [-1, 0] to [-0.5,
  // 0.5].
  EXPECT_EQ(LitColumns(), "....########....");
  EXPECT_FLOAT_EQ(bone->GlobalMatrix()[3][0], 0.5f);

  // The bone over the mesh: a 5-pixel red point at x = 0.5, y = 0 (pixels 10..14, 6..10).
  glClear(GL_COLOR_BUFFER_BIT);
  actor.SetOverlaySkeleton(true);
  // The delta is set again before the second build with the skeleton overlay on.
  actor.SetCurrentFrameDelta(0.5f);
  actor.BuildList(rci_);
  const QImage image = gltest::ReadFramebuffer(0, 0, kSize, kSize);
  int red = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const QRgb p = image.pixel(x, y);
      // White mesh pixels have high green and blue, so only the red bone point is counted. 25
      // pixels is the 5x5 point.
      red += qRed(p) > 200 && qGreen(p) < 50 && qBlue(p) < 50 ? 1 : 0;
    }
  EXPECT_EQ(red, 25);
  GLfloat pointSize = 0;
  glGetFloatv(GL_POINT_SIZE, &pointSize);
  // The larger point size used for the overlay is put back to 1 afterwards.
  EXPECT_EQ(pointSize, 1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(AnimationRenderTest, SkeletonDrawsPointsAndLinesUnlit) {
  TSkeleton skeleton;
  auto* root = new TSkeletonBone(skeleton.RootBones(), 0);
  new TSkeletonBone(root, 1);
  // The child's frame entry is relative to the root at (0, 1, 0), so its global position is (0, 1,
  // 2).
  AddFrame(skeleton, {{{0, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 0, 2}}});
  skeleton.RootBones()->UpdateGlobalMatrices();
  // Lighting is switched on first, to show that drawing turns it off and then restores it.
  glEnable(GL_LIGHTING);
  gltest::GeometryRecorder geometry;
  gltest::CallRecorder calls;
  // The bones are drawn after UpdateGlobalMatrices, so the recorded positions are global.
  skeleton.RootBones()->BuildList(rci_);
  ASSERT_EQ(geometry.Count(GL_POINTS), 2);
  ASSERT_EQ(geometry.Count(GL_LINES), 1);
  const auto& p = geometry.Primitives();
  ASSERT_EQ(p.size(), 3u);
  // The root's point, then the child's point and its line from the root.
  ExpectPoint(p[0].Vertices.at(0).Position, {0, 1, 0});
  ASSERT_EQ(p[1].Mode, GLenum(GL_POINTS));
  ASSERT_EQ(p[1].Vertices.size(), 1u);
  ExpectPoint(p[1].Vertices[0].Position, {0, 1, 2});
  ASSERT_EQ(p[2].Mode, GLenum(GL_LINES));
  ExpectPoint(p[2].Vertices.at(0).Position, {0, 1, 0});
  ExpectPoint(p[2].Vertices.at(1).Position, {0, 1, 2});
  EXPECT_EQ(calls.Count("glDisable(0x0B50)"), 1);  // lighting
  EXPECT_EQ(calls.Count("glDisable(0x0B57)"), 1);  // colour material
  // Drawing disabled lighting once and still left it enabled, so the state was restored.
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  glDisable(GL_LIGHTING);
}

}  // namespace
