#pragma once
// A scene buffer drawing headless: the EGL context class registered first (the Qt one again
// afterwards), an off-screen output as the device, a scene with a camera at (0, 0, 3) looking at
// the origin, and the frame read back in PostRender (the EGL swap presents nothing).
#include <gtest/gtest.h>

#include <memory>

#include "GLTestSupport.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLQtContext.h"

namespace gltest {

// An EGL context that counts its buffer swaps.
class TCountingEGLContext : public TGLEGLContext {
 public:
  void SwapBuffers() override { ++Swaps(); }
  static int& Swaps() {
    static int swaps = 0;
    return swaps;
  }
  static std::unique_ptr<TGLContext> CreateInstance() { return std::make_unique<TCountingEGLContext>(); }
};

// A unit square in the XY plane facing +Z, in one flat colour, drawn without lighting.
class TFlatQuad : public TGLImmaterialSceneObject {
  PELU_CLASS(TFlatQuad, TGLImmaterialSceneObject)

 public:
  explicit TFlatQuad(TPersistent* owner) : TGLImmaterialSceneObject(owner) {}
  void BuildList(TRenderContextInfo& rci) override {
    (void)rci;
    if (Fail) throw EAbort();
    glColor4fv(Color.data());
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-0.5f, -0.5f, 0);
    glVertex3f(0.5f, -0.5f, 0);
    glVertex3f(0.5f, 0.5f, 0);
    glVertex3f(-0.5f, 0.5f, 0);
    glEnd();
  }
  TVector Color{1, 0, 0, 1};
  bool Fail = false;
};

class BufferTest : public ::testing::Test {
 protected:
  // 128 pixels with focal length 35 frame the unit square at distance 3 as 256 pixels with 70 do.
  static constexpr int kSize = 128;

  void SetUp() override {
    if (!EGLAvailable()) GTEST_SKIP() << "EGL is not available";
    ClearContextClasses();
    RegisterContextClass(&TCountingEGLContext::CreateInstance);
    buffer_ = std::make_unique<TGLStageBuffer>(&owner_);
    buffer_->Resize(kSize, kSize);
    buffer_->CreateRenderingContext(&output_, false);
    buffer_->SetLighting(false);
    buffer_->SetBackgroundColor(0x808080);
    camera_ = static_cast<TGLCamera*>(scene_->Objects()->AddNewChild(TGLCamera::StaticClass()));
    camera_->Position()->SetPoint(0, 0, 3);
    camera_->SetFocalLength(35);
    buffer_->SetCamera(camera_);
    buffer_->PostRender = [this](TObject*) { frame_ = ReadFramebuffer(0, 0, kSize, kSize); };
  }
  void TearDown() override {
    buffer_.reset();
    ClearContextClasses();
    InitializeGLQtContext();
  }
  TFlatQuad* AddQuad(TGLBaseSceneObject* parent = nullptr) {
    return static_cast<TFlatQuad*>((parent ? parent : scene_->Objects())->AddNewChild(TFlatQuad::StaticClass()));
  }
  // The frame's pixel as RGBA bytes, x from the left and y from the top.
  QColor Pixel(int x, int y) const { return frame_.pixelColor(x, y); }

  TGLEGLOutput output_{kSize, kSize};
  TComponent owner_{nullptr};
  TGLStage* scene_ = new TGLStage(&owner_);
  TGLCamera* camera_ = nullptr;
  std::unique_ptr<TGLStageBuffer> buffer_;
  QImage frame_;
};

}  // namespace gltest
