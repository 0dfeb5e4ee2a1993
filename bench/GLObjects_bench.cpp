// A textured sphere of 64 slices and 64 stacks drawn by the render walk into a 441 x 608 pbuffer,
// against a bare loop that clears, sets the same matrices and calls the sphere's own display list,
// in the same run and context. The walk should stay within 1.1x of the bare loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLStageInit.h"
#include "glstage/Source/Platform/GLEGLContext.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

constexpr int kWidth = 441, kHeight = 608;

// The context with a 256 x 256 texture bound and routed, and a scene holding the sphere.
struct Stage {
  Stage() {
    InitEngine();
    context.SetDepthBits(24);
    context.CreateMemoryContext(nullptr, kWidth, kHeight);
    context.Activate();
    std::vector<uint32_t> texels(256 * 256);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint32_t>(i * 2654435761u);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    xglMapTexCoordToMain();
    sphere = static_cast<TGLSphere*>(scene.Objects()->AddNewChild(TGLSphere::StaticClass()));
    sphere->SetSlices(64);
    sphere->SetStacks(64);
    camera = static_cast<TGLCamera*>(scene.Objects()->AddNewChild(TGLCamera::StaticClass()));
    camera->Position()->SetPoint(0, 0, 3);
    camera->SetFocalLength(70);
    camera->SetTargetObject(sphere);
    rci.Scene = &scene;
    rci.StateCache = &cache;
    rci.ObjectsSorting = osRenderBlendedLast;
    rci.VisibilityCulling = vcNone;
  }

  void SetMatrices() {
    glViewport(0, 0, kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    camera->ApplyPerspective({0, 0, kWidth, kHeight}, kWidth, kHeight, 96);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    camera->Apply();
  }

  TGLEGLContext context;
  GLuint texture = 0;
  TComponent owner{nullptr};
  TGLStage scene{&owner};
  TGLStateCache cache;
  TRenderContextInfo rci;
  TGLSphere* sphere = nullptr;
  TGLCamera* camera = nullptr;
};

Stage& TheStage() {
  static Stage* stage = new Stage();
  return *stage;
}

void BM_SphereThroughTheRenderWalk(benchmark::State& state) {
  Stage& s = TheStage();
  for (auto _ : state) {
    s.SetMatrices();
    s.scene.Objects()->Render(s.rci);
    glFinish();
  }
}
BENCHMARK(BM_SphereThroughTheRenderWalk)->Unit(benchmark::kMillisecond);

void BM_SphereBareList(benchmark::State& state) {
  Stage& s = TheStage();
  const GLuint list = s.sphere->GetHandle(s.rci);
  const TMatrix local = s.sphere->LocalMatrix();
  for (auto _ : state) {
    s.SetMatrices();
    glPushMatrix();
    glMultMatrixf(local.data());
    glCallList(list);
    glPopMatrix();
    glFinish();
  }
}
BENCHMARK(BM_SphereBareList)->Unit(benchmark::kMillisecond);

}  // namespace
