// The scene buffer's frame in a real (EGL) context: clearing, options, fog, errors and the swap,
// statistics, the render context record, the model-view stack and the scene's buffer list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLBufferTestSupport.h"
#include "glstage/Source/Platform/GLState.h"

namespace {

using gltest::BufferTest;
using gltest::TCountingEGLContext;

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

void ExpectColor(const QColor& c, int r, int g, int b, int tolerance = 1) {
  EXPECT_NEAR(c.red(), r, tolerance);
  EXPECT_NEAR(c.green(), g, tolerance);
  EXPECT_NEAR(c.blue(), b, tolerance);
}

TEST_F(BufferTest, DrawsTheSceneOverTheBackgroundAndSwaps) {
  AddQuad();
  const int swaps = TCountingEGLContext::Swaps();
  buffer_->Render();
  ASSERT_FALSE(frame_.isNull());
  ExpectColor(Pixel(kSize / 2, kSize / 2), 255, 0, 0);
  ExpectColor(Pixel(2, 2), 128, 128, 128);
  EXPECT_EQ(TCountingEGLContext::Swaps(), swaps + 1);
  EXPECT_FALSE(buffer_->Rendering());
  EXPECT_FALSE(buffer_->RenderingContext()->Active());
  EXPECT_EQ(scene_->BufferCount(), 1);
  EXPECT_EQ(scene_->RenderingContext(), buffer_->RenderingContext());
  EXPECT_EQ(scene_->CurrentBuffer(), buffer_.get());
  EXPECT_EQ(scene_->CurrentCamera(), camera_);

  // Rendering from an object draws only its subtree.
  TGLBaseSceneObject* empty = scene_->Objects()->AddNewChild(TGLImmaterialSceneObject::StaticClass());
  buffer_->Render(empty);
  ExpectColor(Pixel(kSize / 2, kSize / 2), 128, 128, 128);
}

TEST_F(BufferTest, OptionsTable) {
  // Each case renders a red frame, then a blue-background frame with a green quad under the option.
  struct Case {
    const char* name;
    TContextOptions options;
    QColor centre, corner;
    bool swapped;
  };
  const Case cases[] = {
      {"default", {roDoubleBuffer}, QColor(0, 255, 0), QColor(0, 0, 255), true},
      {"no colour buffer: neither cleared nor drawn", {roNoColorBuffer}, QColor(255, 0, 0), QColor(255, 0, 0), true},
      {"no colour clear", {roNoColorBufferClear}, QColor(0, 255, 0), QColor(255, 0, 0), true},
      {"no swap: drawn, not presented", {roNoSwapBuffers}, QColor(0, 255, 0), QColor(0, 0, 255), false},
  };
  gltest::TFlatQuad* quad = AddQuad();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buffer_->SetContextOptions({});
    buffer_->SetBackgroundColor(0x0000FF);  // red, as the windowing colour is $BBGGRR
    quad->SetVisible(false);
    buffer_->Render();
    buffer_->SetContextOptions(c.options);
    buffer_->SetBackgroundColor(0xFF0000);
    quad->Color = {0, 1, 0, 1};
    quad->StructureChanged();
    quad->SetVisible(true);
    const int swaps = TCountingEGLContext::Swaps();
    buffer_->Render();
    ExpectColor(Pixel(kSize / 2, kSize / 2), c.centre.red(), c.centre.green(), c.centre.blue());
    ExpectColor(Pixel(1, 1), c.corner.red(), c.corner.green(), c.corner.blue());
    EXPECT_EQ(TCountingEGLContext::Swaps() - swaps, c.swapped ? 1 : 0);
  }
}

TEST_F(BufferTest, ExponentialFogTakesItsDensityFromTheColourAlpha) {
  AddQuad()->Color = {0, 0, 1, 1};
  buffer_->Render();
  const QImage plain = frame_;
  buffer_->SetFogEnable(true);
  TGLFogEnvironment* fog = buffer_->FogEnvironment();
  for (TFogMode mode : {fmExp, fmExp2}) {
    SCOPED_TRACE(mode);
    fog->SetFogMode(mode);
    fog->FogColor()->SetColor({1, 1, 0, 0});
    buffer_->Render();
    EXPECT_TRUE(gltest::PicturesMatch(frame_, plain, 0, 0));
    // The same fog with a density: the quad three units away turns towards the fog colour.
    fog->FogColor()->SetColor({1, 1, 0, 0.5f});
    buffer_->Render();
    EXPECT_GT(Pixel(kSize / 2, kSize / 2).red(), 100);
  }
  // Linear fog between 2 and 4: the quad at distance 3 is half way.
  fog->SetFogMode(fmLinear);
  fog->SetFogStart(2);
  fog->SetFogEnd(4);
  buffer_->Render();
  ExpectColor(Pixel(kSize / 2, kSize / 2), 128, 128, 128, 2);
}

TEST_F(BufferTest, PendingErrorRaisesAndSkipsTheSwap) {
  AddQuad();
  buffer_->BeforeRender = [](TObject*) { glEnable(0xFFFF); };
  const int swaps = TCountingEGLContext::Swaps();
  EXPECT_THROW(buffer_->Render(), EOpenGLError);
  EXPECT_EQ(TCountingEGLContext::Swaps(), swaps);
  EXPECT_FALSE(buffer_->Rendering());
  EXPECT_FALSE(buffer_->RenderingContext()->Active());
  EXPECT_EQ(buffer_->FrameCount(), 0);
  buffer_->BeforeRender = nullptr;
  buffer_->Render();
  EXPECT_EQ(TCountingEGLContext::Swaps(), swaps + 1);
}

TEST_F(BufferTest, FrameStatisticsUntilReset) {
  int afterRender = 0;
  buffer_->AfterRender = [&](TObject* sender) {
    EXPECT_EQ(sender, buffer_.get());
    EXPECT_FALSE(buffer_->Rendering());
    EXPECT_EQ(CurrentContext, nullptr);
    ++afterRender;
  };
  for (int i = 0; i < 3; ++i) buffer_->Render();
  EXPECT_EQ(afterRender, 3);
  EXPECT_EQ(buffer_->FrameCount(), 3);
  EXPECT_GT(buffer_->FramesPerSecond(), 0);
  EXPECT_GT(buffer_->LastFrameTime(), 0);
  buffer_->ResetPerformanceMonitor();
  EXPECT_EQ(buffer_->FrameCount(), 0);
  EXPECT_EQ(buffer_->FramesPerSecond(), 0);
}

TEST_F(BufferTest, ChangesWhileRenderingAreDropped) {
  gltest::TFlatQuad* quad = AddQuad();
  int changes = 0;
  buffer_->OnChange = [&](TObject*) { ++changes; };
  buffer_->PostRender = [&](TObject*) { quad->Position()->SetPoint(0.1f, 0, 0); };
  buffer_->Render();
  EXPECT_EQ(changes, 0);
  // Once drawn again (the moved quad's matrix rebuilt), a change outside a frame is heard.
  buffer_->PostRender = nullptr;
  buffer_->Render();
  EXPECT_EQ(changes, 0);
  quad->Position()->SetPoint(0.2f, 0, 0);
  EXPECT_EQ(changes, 1);
}

TEST_F(BufferTest, TheRecordDescribesTheFrame) {
  struct Init : TGLInitializableObject {
    std::vector<int>* order;
    int id;
    void InitializeObject(TGLStage* scene, const TRenderContextInfo& rci) override {
      EXPECT_EQ(rci.Scene, scene);
      order->push_back(id);
    }
  };
  std::vector<int> order;
  Init first, second;
  first.order = second.order = &order;
  first.id = 1;
  second.id = 2;
  scene_->InitializableObjects().Add(&first);
  scene_->InitializableObjects().Add(&second);
  TRenderContextInfo seen;
  buffer_->InitiateRendering = [&](TObject* sender, TRenderContextInfo& rci) {
    EXPECT_EQ(sender, buffer_.get());
    seen = rci;
  };
  camera_->Up()->SetVector(0.3f, 1, 0);
  buffer_->Render();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(scene_->InitializableObjects().Count(), 0);
  EXPECT_EQ(seen.Scene, scene_);
  EXPECT_EQ(seen.Buffer, buffer_.get());
  EXPECT_EQ(seen.StateCache, buffer_->StateCache());
  EXPECT_EQ(seen.AfterRenderList, &buffer_->AfterRenderList());
  EXPECT_EQ(seen.ModelViewMatrix, &buffer_->ModelViewMatrix());
  EXPECT_EQ(seen.ViewportWidth, kSize);
  EXPECT_EQ(seen.ViewportHeight, kSize);
  EXPECT_EQ(seen.RenderDpi, 96);
  EXPECT_EQ(seen.ObjectsSorting, osRenderBlendedLast);
  EXPECT_EQ(seen.VisibilityCulling, vcNone);
  EXPECT_TRUE(seen.FaceCulling);
  EXPECT_FALSE(seen.IgnoreMaterials);
  EXPECT_FLOAT_EQ(seen.CameraPosition.Z, 3);
  EXPECT_FLOAT_EQ(seen.CameraDirection.Z, -1);
  EXPECT_EQ(seen.CameraDirection.W, 0);
  // The up vector made orthogonal to the direction and unit length.
  EXPECT_NEAR(VectorDotProduct(seen.CameraUp, seen.CameraDirection), 0, 1e-6);
  EXPECT_NEAR(VectorLength(seen.CameraUp), 1, 1e-6);
  EXPECT_FLOAT_EQ(seen.FarDistance, seen.NearDistance + camera_->DepthOfView());
  EXPECT_FLOAT_EQ(seen.NearDistance, camera_->NearestClippingDistance());
  EXPECT_FLOAT_EQ(seen.SceneAmbientColor.X, 0.2f);
  // The frustum holds the origin and leaves out a point behind the camera.
  EXPECT_FALSE(IsVolumeClipped(AffineVectorMake(0, 0, 0), 0, seen.Frustum));
  EXPECT_TRUE(IsVolumeClipped(AffineVectorMake(0, 0, 5), 0, seen.Frustum));

  // The state a frame leaves, seen at the start of the next one.
  buffer_->BeforeRender = [&](TObject*) {
    GLint func = 0;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
    EXPECT_EQ(func, GL_GREATER);
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  };
  buffer_->Render();
}

TEST_F(BufferTest, FixedStateFollowsTheSettings) {
  struct Case {
    bool depthTest, faceCulling, lighting;
    TGLShadeModel shade;
    GLint shadeModel;
  };
  for (const Case c : {Case{true, true, true, smDefault, GL_SMOOTH}, Case{false, false, false, smFlat, GL_FLAT},
                       Case{true, false, true, smSmooth, GL_SMOOTH}}) {
    buffer_->SetDepthTest(c.depthTest);
    buffer_->SetFaceCulling(c.faceCulling);
    buffer_->SetLighting(c.lighting);
    buffer_->SetShadeModel(c.shade);
    buffer_->BeforeRender = [&](TObject*) {
      EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), c.depthTest);
      EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.faceCulling);
      EXPECT_EQ(glIsEnabled(GL_LIGHTING), c.lighting);
      EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
      EXPECT_FALSE(glIsEnabled(GL_DITHER));  // 8 red bits
      EXPECT_EQ(buffer_->StateCache()->States().Contains(gsDepthTest), c.depthTest);
      GLint value = 0;
      glGetIntegerv(GL_SHADE_MODEL, &value);
      EXPECT_EQ(value, c.shadeModel);
      glGetIntegerv(GL_DEPTH_FUNC, &value);
      EXPECT_EQ(value, GL_LEQUAL);
    };
    buffer_->Render();
  }
}

TEST_F(BufferTest, ModelViewStackMustBeBalanced) {
  buffer_->PostRender = [&](TObject*) { buffer_->PushModelViewMatrix(IdentityHmgMatrix); };
  EXPECT_EQ(MessageOf([&] { buffer_->Render(); }), "Unbalance Push/PopModelViewMatrix.");
  buffer_->PopModelViewMatrix();
  EXPECT_EQ(MessageOf([&] { buffer_->PopModelViewMatrix(); }), "Unbalanced PopModelViewMatrix");
}

TEST_F(BufferTest, CameraInvariantObjectsFollowTheCamera) {
  // A quad that rides with the camera's position: placed one unit in front of the eye it fills the
  // same spot wherever the camera goes.
  auto* invariant = static_cast<TGLCameraInvariantObject*>(
      scene_->Objects()->AddNewChild(TGLCameraInvariantObject::StaticClass()));
  invariant->SetCamInvarianceMode(cimPosition);
  invariant->Position()->SetPoint(0, 0, -3);
  gltest::TFlatQuad* quad = AddQuad(invariant);
  buffer_->Render();
  ExpectColor(Pixel(kSize / 2, kSize / 2), 255, 0, 0);
  camera_->Position()->SetPoint(10, 0, 3);
  camera_->Direction()->SetVector(0, 0, -1);
  buffer_->Render();
  ExpectColor(Pixel(kSize / 2, kSize / 2), 255, 0, 0);

  // A failure inside still leaves the buffer's stack empty, and the next frame draws.
  quad->Fail = true;
  quad->StructureChanged();
  EXPECT_THROW(buffer_->Render(), EAbort);
  EXPECT_EQ(buffer_->ModelViewStackDepth(), 0);
  quad->Fail = false;
  quad->StructureChanged();
  buffer_->Render();
  ExpectColor(Pixel(kSize / 2, kSize / 2), 255, 0, 0);
}

TEST_F(BufferTest, ContextFailures) {
  buffer_->DestroyRenderingContext();
  EXPECT_EQ(scene_->BufferCount(), 0);
  ClearContextClasses();
  EXPECT_EQ(MessageOf([&] { buffer_->CreateRenderingContext(&output_, false); }), "Failed to create RenderingContext.");
  EXPECT_EQ(buffer_->RenderingContext(), nullptr);
  buffer_->Render();  // nothing to draw with
  EXPECT_TRUE(frame_.isNull());

  RegisterContextClass(&TCountingEGLContext::CreateInstance);
  // The flags are read again only for another driver, so the same driver keeps a lowered flag.
  GL_VERSION_1_1 = false;
  const std::string message = MessageOf([&] { buffer_->CreateRenderingContext(&output_, false); });
  GL_VERSION_1_1 = true;
  EXPECT_EQ(message, "Need at least OpenGL version 1.1");
  EXPECT_EQ(buffer_->RenderingContext(), nullptr);
  EXPECT_FALSE(buffer_->Rendering());

  // A memory context of the viewport's size.
  buffer_->CreateRenderingContext(nullptr, true, 1);
  AddQuad();
  buffer_->Render();
  ASSERT_FALSE(frame_.isNull());
  ExpectColor(Pixel(kSize / 2, kSize / 2), 255, 0, 0);
}

TEST_F(BufferTest, ScenesShareTheFirstBuffersContext) {
  TGLEGLOutput output{16, 16};
  TGLStageBuffer second(nullptr);
  second.Resize(16, 16);
  second.CreateRenderingContext(&output, false);
  second.SetCamera(camera_);
  std::vector<std::string> heard;
  buffer_->OnChange = [&](TObject*) { heard.push_back("first"); };
  second.OnChange = [&](TObject*) { heard.push_back("second"); };
  buffer_->Render();
  second.Render();
  EXPECT_EQ(scene_->BufferCount(), 2);
  EXPECT_EQ(scene_->RenderingContext(), buffer_->RenderingContext());
  heard.clear();
  scene_->NotifyChange(nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  // Dropping the first context hands the base to the second buffer.
  buffer_->DestroyRenderingContext();
  EXPECT_EQ(scene_->BufferCount(), 1);
  EXPECT_EQ(scene_->RenderingContext(), second.RenderingContext());
  // A camera change leaves the scene too.
  second.SetCamera(nullptr);
  EXPECT_EQ(scene_->BufferCount(), 0);
  EXPECT_EQ(scene_->RenderingContext(), nullptr);
}

}  // namespace

namespace {

TEST_F(BufferTest, ContextDestroyedDuringAFrameGoesWhenTheFrameEnds) {
  AddQuad();
  buffer_->Render();
  const int swaps = TCountingEGLContext::Swaps();
  // As when the window's surface goes from inside a frame.
  buffer_->PostRender = [&](TObject*) { buffer_->DestroyRenderingContext(); };
  buffer_->Render();
  EXPECT_EQ(buffer_->RenderingContext(), nullptr);
  EXPECT_EQ(TCountingEGLContext::Swaps(), swaps);
  EXPECT_FALSE(buffer_->Rendering());
  EXPECT_EQ(CurrentContext, nullptr);
  EXPECT_EQ(scene_->BufferCount(), 0);
  buffer_->Render();  // nothing left to draw with
}

}  // namespace
