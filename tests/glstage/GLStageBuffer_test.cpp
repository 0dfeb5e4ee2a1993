// The scene buffer and the fog environment without OpenGL: defaults, the setters' notifications,
// context options, the camera and the scene's list of buffers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLEGLContext.h"

namespace {

// Fixture with a buffer that has no owner and a scene owned by owner_. It counts plain and
// structural notifications apart, so each test can check which kind a setter raised.
class BufferUnitTest : public ::testing::Test {
 protected:
  BufferUnitTest() {
    // The sender check means that a notification arriving through an owner chain must still name
    // the buffer itself.
    buffer_.OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, &buffer_);
      ++changes_;
    };
    buffer_.OnStructuralChange = [this](TObject*) { ++structural_; };
  }
  // The camera is made a child of the scene's object tree, since SetCamera only keeps cameras that
  // belong to a scene.
  TGLCamera* AddCamera(TGLStage* scene) {
    return static_cast<TGLCamera*>(scene->Objects()->AddNewChild(TGLCamera::StaticClass()));
  }
  TComponent owner_{nullptr};
  // Created with owner_ as its owner; the fixture never deletes it itself.
  TGLStage* scene_ = new TGLStage(&owner_);
  // Members are destroyed in reverse order, so buffer_ goes before scene_ and owner_, and leaves
  // any scene it joined while that scene still exists.
  TGLStageBuffer buffer_{nullptr};
  int changes_ = 0;
  int structural_ = 0;
};

TEST_F(BufferUnitTest, Defaults) {
  EXPECT_TRUE(buffer_.FaceCulling());
  EXPECT_FALSE(buffer_.FogEnable());
  EXPECT_TRUE(buffer_.Lighting());
  EXPECT_TRUE(buffer_.DepthTest());
  EXPECT_EQ(buffer_.BackgroundColor(), clBtnFace);
  EXPECT_EQ(buffer_.BackgroundAlpha(), 1);
  EXPECT_TRUE(VectorEquals(buffer_.AmbientColor()->Color(), TVector{0.2f, 0.2f, 0.2f, 1}));
  EXPECT_EQ(buffer_.AntiAliasing(), aaDefault);
  EXPECT_EQ(buffer_.DepthPrecision(), dpDefault);
  EXPECT_EQ(buffer_.ColorDepth(), cdDefault);
  EXPECT_EQ(buffer_.ContextOptions(), (TContextOptions{roDoubleBuffer, roRenderToWindow}));
  // The set packs into one bit per member, and the two default options give the mask 0b101.
  EXPECT_EQ(buffer_.ContextOptions().Bits(), 0b101u);
  EXPECT_EQ(buffer_.ShadeModel(), smDefault);
  EXPECT_EQ(buffer_.AccumBufferBits(), 0);
  EXPECT_EQ(buffer_.Camera(), nullptr);
  EXPECT_EQ(buffer_.RenderingContext(), nullptr);
  EXPECT_EQ(buffer_.FrameCount(), 0);
  EXPECT_EQ(buffer_.FramesPerSecond(), 0);
  EXPECT_FALSE(buffer_.FogEnvironmentStored());
  // No context: rendering does nothing.
  buffer_.Render();
  // Render without a rendering context leaves the frame counter at 0.
  EXPECT_EQ(buffer_.FrameCount(), 0);
}

// Setters tied to the context (options, accum bits, anti-aliasing, depth precision, colour depth)
// raise only OnStructuralChange. The others raise only OnChange. Each raises nothing when given
// the value it already holds.
TEST_F(BufferUnitTest, SettersNotifyOnlyOnChange) {
  struct Case {
    const char* name;
    std::function<void(TGLStageBuffer&)> set;
    bool structural;
  };
  const Case cases[] = {
      {"BackgroundColor", [](TGLStageBuffer& b) { b.SetBackgroundColor(clBlack); }, false},
      {"ContextOptions", [](TGLStageBuffer& b) { b.SetContextOptions({roStencilBuffer}); }, true},
      {"AccumBufferBits", [](TGLStageBuffer& b) { b.SetAccumBufferBits(16); }, true},
      {"AntiAliasing", [](TGLStageBuffer& b) { b.SetAntiAliasing(aa4x); }, true},
      {"DepthPrecision", [](TGLStageBuffer& b) { b.SetDepthPrecision(dp16bits); }, true},
      {"ColorDepth", [](TGLStageBuffer& b) { b.SetColorDepth(cd16bits); }, true},
      {"DepthTest", [](TGLStageBuffer& b) { b.SetDepthTest(false); }, false},
      {"FaceCulling", [](TGLStageBuffer& b) { b.SetFaceCulling(false); }, false},
      {"Lighting", [](TGLStageBuffer& b) { b.SetLighting(false); }, false},
      {"FogEnable", [](TGLStageBuffer& b) { b.SetFogEnable(true); }, false},
      {"ShadeModel", [](TGLStageBuffer& b) { b.SetShadeModel(smFlat); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counters are reset for each case so one setter's counts do not leak into the next.
    changes_ = structural_ = 0;
    c.set(buffer_);
    EXPECT_EQ(changes_, c.structural ? 0 : 1);
    EXPECT_EQ(structural_, c.structural ? 1 : 0);
    c.set(buffer_);  // the same value again
    // The repeated call must add nothing, so the total stays at the single notification from the
    // first call.
    EXPECT_EQ(changes_ + structural_, 1);
  }
  // Colours and fog reach the buffer through their owner chain (a colour tells an owner that is a
  // value object twice).
  for (const std::function<void()>& change :
       {std::function<void()>([&] { buffer_.AmbientColor()->SetRed(0.5f); }),
        std::function<void()>([&] { buffer_.FogEnvironment()->SetFogStart(5); }),
        std::function<void()>([&] { buffer_.FogEnvironment()->FogColor()->SetBlue(1); }),
        std::function<void()>([&] { buffer_.SetViewPort(1, 2, 3, 4); })}) {
    changes_ = 0;
    change();
    // Only a lower bound is checked, because the owner chain can deliver more than one
    // notification.
    EXPECT_GE(changes_, 1);
  }
  // The first argument of SetViewPort lands in Left and the fourth in Height.
  EXPECT_EQ(buffer_.ViewPort().Left, 1);
  EXPECT_EQ(buffer_.ViewPort().Height, 4);
}

// Each side is clamped to at least 1. (0, -5) becomes (1, 1), (-1, 7) becomes (1, 7), and positive
// sizes pass unchanged.
TEST_F(BufferUnitTest, ResizeKeepsAtLeastOnePixel) {
  const struct {
    int w, h, ew, eh;
  } cases[] = {{0, -5, 1, 1}, {441, 608, 441, 608}, {-1, 7, 1, 7}};
  for (const auto& c : cases) {
    buffer_.Resize(c.w, c.h);
    EXPECT_EQ(buffer_.Width(), c.ew);
    EXPECT_EQ(buffer_.Height(), c.eh);
  }
}

// SetupRCOptions turns the buffer's settings into pixel requests. In the second case, stencil and
// destination alpha give 8 stencil and 8 alpha bits, stereo becomes coStereo, cd8bits gives 8
// colour bits and dp16bits gives 16 depth bits. cdDefault and dpDefault each give 24.
// roNoColorBuffer gives 0 colour bits, and coDoubleBuffered only comes with roDoubleBuffer.
TEST_F(BufferUnitTest, ContextOptionsBecomePixelRequirements) {
  struct Case {
    TContextOptions options;
    TGLColorDepth color;
    TGLDepthPrecision depth;
    int colorBits, depthBits, stencilBits, alphaBits;
    TGLContextOptions contextOptions;
  };
  const Case cases[] = {
      {{roDoubleBuffer, roRenderToWindow}, cdDefault, dpDefault, 24, 24, 0, 0, {coDoubleBuffered}},
      {{roStencilBuffer, roDestinationAlpha, roStereo}, cd8bits, dp16bits, 8, 16, 8, 8, {coStereo}},
      {{roNoColorBuffer}, cdFloat128bits, dp32bits, 0, 32, 0, 0, {}},
      {{}, cd16bits, dp24bits, 16, 24, 0, 0, {}},
      {{}, cd24bits, dpDefault, 24, 24, 0, 0, {}},
      {{}, cdFloat64bits, dpDefault, 64, 24, 0, 0, {}},
      {{}, cdFloat128bits, dpDefault, 128, 24, 0, 0, {}},
  };
  int prepared = 0;
  // The hook must fire once for each SetupRCOptions call; the final count is checked against the
  // number of cases.
  buffer_.OnPrepareGLContext = [&](TObject*) { ++prepared; };
  for (const Case& c : cases) {
    buffer_.SetContextOptions(c.options);
    buffer_.SetColorDepth(c.color);
    buffer_.SetDepthPrecision(c.depth);
    // Accum bits and anti-aliasing stay the same in every case and must reach the context
    // unchanged, while AuxBuffers stays 0.
    buffer_.SetAccumBufferBits(32);
    buffer_.SetAntiAliasing(aa2x);
    // A fresh context in each case keeps one case's requests from carrying over.
    TGLEGLContext context;
    buffer_.SetupRCOptions(&context);
    EXPECT_EQ(context.ColorBits(), c.colorBits);
    EXPECT_EQ(context.DepthBits(), c.depthBits);
    EXPECT_EQ(context.StencilBits(), c.stencilBits);
    EXPECT_EQ(context.AlphaBits(), c.alphaBits);
    EXPECT_EQ(context.AccumBits(), 32);
    EXPECT_EQ(context.AuxBuffers(), 0);
    EXPECT_EQ(context.AntiAliasing(), aa2x);
    EXPECT_EQ(context.Options(), c.contextOptions);
  }
  EXPECT_EQ(prepared, static_cast<int>(std::size(cases)));
}

// SetFogEnvironment copies values into the buffer's own fog object rather than replacing it, so
// the pointer taken first sees the change. Any single change leaves the defaults, and
// FogEnvironmentStored, which is false at defaults, becomes true.
TEST_F(BufferUnitTest, FogEnvironmentDefaultsAndCopy) {
  TGLFogEnvironment* fog = buffer_.FogEnvironment();
  EXPECT_TRUE(fog->IsAtDefaultValues());
  const struct {
    const char* name;
    std::function<void(TGLFogEnvironment&)> change;
  } cases[] = {
      {"colour only", [](TGLFogEnvironment& f) { f.FogColor()->SetGreen(0.5f); }},
      {"colour alpha", [](TGLFogEnvironment& f) { f.FogColor()->SetAlpha(0); }},
      {"start", [](TGLFogEnvironment& f) { f.SetFogStart(11); }},
      {"end", [](TGLFogEnvironment& f) { f.SetFogEnd(999); }},
      {"mode", [](TGLFogEnvironment& f) { f.SetFogMode(fmExp2); }},
      {"distance", [](TGLFogEnvironment& f) { f.SetFogDistance(fdEyeRadial); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This fog has no owner, so changing it notifies nothing until it is copied into the buffer.
    TGLFogEnvironment changed(nullptr);
    c.change(changed);
    EXPECT_FALSE(changed.IsAtDefaultValues());
    changes_ = 0;
    buffer_.SetFogEnvironment(&changed);
    EXPECT_FALSE(fog->IsAtDefaultValues());
    EXPECT_TRUE(buffer_.FogEnvironmentStored());
    EXPECT_GE(changes_, 1);
    TGLFogEnvironment defaults(nullptr);
    // Assigning a default fog resets the buffer's fog, so the next case starts from defaults.
    fog->Assign(&defaults);
    EXPECT_TRUE(fog->IsAtDefaultValues());
  }
  TGLColor none(nullptr);
  none.SetColor({1, 0, 0, 1});
  // The colour's value is copied in, giving red 1.
  fog->SetFogColor(&none);
  EXPECT_EQ(fog->FogColor()->Red(), 1);
  fog->SetFogColor(nullptr);  // ignored
  EXPECT_EQ(fog->FogColor()->Red(), 1);
}

// Assign copies the plain flags, the context settings, the ambient colour and the fog values.
// Because context settings are among them, at least one structural notification follows.
TEST_F(BufferUnitTest, AssignCopiesTheSettings) {
  TGLStageBuffer other(nullptr);
  other.SetBackgroundColor(clRed);
  other.SetContextOptions({roStencilBuffer});
  other.SetDepthTest(false);
  other.SetShadeModel(smFlat);
  other.SetColorDepth(cd16bits);
  other.AmbientColor()->SetGreen(0.9f);
  other.FogEnvironment()->SetFogEnd(50);
  buffer_.Assign(&other);
  EXPECT_EQ(buffer_.BackgroundColor(), clRed);
  EXPECT_EQ(buffer_.ContextOptions(), TContextOptions{roStencilBuffer});
  EXPECT_FALSE(buffer_.DepthTest());
  EXPECT_EQ(buffer_.ShadeModel(), smFlat);
  EXPECT_EQ(buffer_.ColorDepth(), cd16bits);
  EXPECT_FLOAT_EQ(buffer_.AmbientColor()->Green(), 0.9f);
  EXPECT_EQ(buffer_.FogEnvironment()->FogEnd(), 50);
  EXPECT_GE(structural_, 1);
}

// A camera outside any scene is refused and Camera stays null, yet OnChange still fires once. A
// scene's camera is accepted with a second change, and setting it again raises nothing.
TEST_F(BufferUnitTest, CameraMustBelongToAScene) {
  TGLCamera loose(nullptr);
  buffer_.SetCamera(&loose);
  EXPECT_EQ(buffer_.Camera(), nullptr);
  EXPECT_EQ(changes_, 1);
  TGLCamera* camera = AddCamera(scene_);
  buffer_.SetCamera(camera);
  EXPECT_EQ(buffer_.Camera(), camera);
  EXPECT_EQ(changes_, 2);
  buffer_.SetCamera(camera);
  EXPECT_EQ(changes_, 2);
}

// Deleting the camera clears the buffer's camera and also takes the buffer off the scene's list,
// so BufferCount goes from 1 to 0.
TEST_F(BufferUnitTest, FreedCameraLeavesTheBufferWithout) {
  TGLCamera* camera = AddCamera(scene_);
  buffer_.SetCamera(camera);
  scene_->AddBuffer(&buffer_);
  EXPECT_EQ(scene_->BufferCount(), 1);
  delete camera;
  EXPECT_EQ(buffer_.Camera(), nullptr);
  EXPECT_EQ(scene_->BufferCount(), 0);
  buffer_.Render();  // no context and no camera: nothing
}

// Both destruction orders are run. Scene first must clear the buffer's camera, and buffer first
// must leave the scene's list, so neither survivor keeps a dangling link.
TEST(BufferLifetime, SceneAndBufferGoInEitherOrder) {
  for (bool sceneFirst : {true, false}) {
    SCOPED_TRACE(sceneFirst ? "scene first" : "buffer first");
    auto scene = std::make_unique<TGLStage>(nullptr);
    auto buffer = std::make_unique<TGLStageBuffer>(nullptr);
    auto* camera = static_cast<TGLCamera*>(scene->Objects()->AddNewChild(TGLCamera::StaticClass()));
    buffer->SetCamera(camera);
    scene->AddBuffer(buffer.get());
    if (sceneFirst) {
      scene.reset();
      EXPECT_EQ(buffer->Camera(), nullptr);
      buffer.reset();
    } else {
      buffer.reset();
      EXPECT_EQ(scene->BufferCount(), 0);
      scene.reset();
    }
  }
}

// The buffer joins `first` while its camera is there. After the camera moves to `second`,
// destroying the buffer must still remove it from `first`, and the later NotifyChange walks a list
// without it.
TEST(BufferLifetime, BufferLeavesTheSceneItJoinedAfterItsCameraMoved) {
  TGLStage first(nullptr), second(nullptr);
  auto* camera = static_cast<TGLCamera*>(first.Objects()->AddNewChild(TGLCamera::StaticClass()));
  {
    TGLStageBuffer buffer(nullptr);
    buffer.SetCamera(camera);
    first.AddBuffer(&buffer);
    // MoveTo reparents the camera into second's tree, so its scene no longer matches the one the
    // buffer joined.
    camera->MoveTo(second.Objects());
    ASSERT_EQ(camera->Scene(), &second);
  }
  EXPECT_EQ(first.BufferCount(), 0);
  first.NotifyChange(nullptr);
}

// Both hooks must be installed. vBufferDepthTest follows the buffer's DepthTest and gives false
// for a null buffer.
TEST(BufferHooks, TheWalkSeesTheBuffersDepthTest) {
  ASSERT_TRUE(vBufferDepthTest);
  ASSERT_TRUE(vCameraInvariantRender);
  TGLStageBuffer buffer(nullptr);
  EXPECT_TRUE(vBufferDepthTest(&buffer));
  buffer.SetDepthTest(false);
  EXPECT_FALSE(vBufferDepthTest(&buffer));
  EXPECT_FALSE(vBufferDepthTest(nullptr));
}

}  // namespace
