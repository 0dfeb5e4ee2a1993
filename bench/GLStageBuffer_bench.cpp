// A scene buffer's frame (441 x 608, a textured sphere of 64 slices and stacks, through the whole
// render loop) against a bare loop that clears, loads the same matrices and calls the sphere's
// display list with its texture bound, in the same run and context. The frame should stay within
// 1.1x of the bare loop. Both end with glFinish, so the time includes the drawing.
#include <benchmark/benchmark.h>

#include <memory>

#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLStageInit.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/Platform/GLEGLContext.h"
#include "glstage/Source/Platform/GLState.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr int kWidth = 441, kHeight = 608;

struct Scene {
  TGLEGLOutput output{kWidth, kHeight};
  TComponent owner{nullptr};
  TGLStage* scene = nullptr;
  TGLSphere* sphere = nullptr;
  std::unique_ptr<TGLStageBuffer> buffer;

  Scene() {
    InitEngine();
    ClearContextClasses();
    RegisterGLEGLContext();
    scene = new TGLStage(&owner);
    sphere = static_cast<TGLSphere*>(scene->Objects()->AddNewChild(TGLSphere::StaticClass()));
    sphere->SetSlices(64);
    sphere->SetStacks(64);
    TBitmap picture(32, 32, pf32bit);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t* p = picture.ScanLine(y) + x * 4;
        p[0] = static_cast<uint8_t>(x * 8), p[1] = static_cast<uint8_t>(y * 8), p[2] = 200, p[3] = 255;
      }
    TGLTexture* texture = sphere->Material()->GetTexture();
    texture->Image()->Assign(&picture);
    texture->SetDisabled(false);
    auto* camera = static_cast<TGLCamera*>(scene->Objects()->AddNewChild(TGLCamera::StaticClass()));
    camera->Position()->SetPoint(0, 0, 3);
    camera->SetFocalLength(70);
    camera->SetTargetObject(sphere);
    buffer = std::make_unique<TGLStageBuffer>(nullptr);
    buffer->Resize(kWidth, kHeight);
    buffer->CreateRenderingContext(&output, false);
    buffer->SetCamera(camera);
    buffer->PostRender = [](TObject*) { glFinish(); };
    buffer->Render();  // lists and texture made once
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

void BM_BufferFrame(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) s.buffer->Render();
}
BENCHMARK(BM_BufferFrame)->Unit(benchmark::kMillisecond);

void BM_BareFrame(benchmark::State& state) {
  Scene& s = TheScene();
  TGLContext* context = s.buffer->RenderingContext();
  context->Activate();
  TGLStateCache cache;
  TRenderContextInfo rci;
  rci.StateCache = &cache;
  const GLuint list = s.sphere->GetHandle(rci);
  s.sphere->Material()->Apply(rci);
  const TMatrix view = MatrixMultiply(s.sphere->AbsoluteMatrix(), s.buffer->ModelViewMatrix());
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glEnable(GL_NORMALIZE);
  for (auto _ : state) {
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(s.buffer->ProjectionMatrix()[0].data());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view[0].data());
    glCallList(list);
    glFinish();
  }
  s.sphere->Material()->UnApply(rci);
  context->Deactivate();
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond);

}  // namespace
