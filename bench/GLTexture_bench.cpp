// The editor's texture road (write the persistent image's RGBA bitmap, notify, upload with mipmaps
// at the next Apply; bare and through the material that holds the texture) against a bare glTexImage2D with GL_GENERATE_MIPMAP of the same bytes, in the
// same run and context. The road should stay within 1.3x of the bare upload.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLStageInit.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/Platform/GLEGLContext.h"
#include "glstage/Source/Platform/GLState.h"

namespace {

constexpr int kSize = 1024;

TGLEGLContext& Context() {
  static TGLEGLContext* context = [] {
    InitEngine();
    auto* c = new TGLEGLContext();
    c->CreateMemoryContext(nullptr, 16, 16);
    c->Activate();
    return c;
  }();
  return *context;
}

const TGLBitmap32& Source() {
  static const std::unique_ptr<TGLBitmap32> source = [] {
    auto b = std::make_unique<TGLBitmap32>();
    b->SetWidth(kSize);
    b->SetHeight(kSize);
    uint32_t seed = 11;
    for (int32_t i = 0; i < b->DataSize(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      b->Data()[i] = static_cast<uint8_t>(seed >> 24);
    }
    return b;
  }();
  return *source;
}

void BM_EditorTextureRoad(benchmark::State& state) {
  Context();
  TGLStateCache cache;
  TRenderContextInfo rci;
  rci.StateCache = &cache;
  TGLTexture texture(nullptr);
  texture.SetDisabled(false);
  texture.SetTextureMode(tmReplace);
  auto* image = static_cast<TGLPersistentImage*>(texture.Image());
  for (auto _ : state) {
    image->GetBitmap32(GL_TEXTURE_2D)->Assign(&Source());
    image->NotifyChange(image);
    texture.Apply(rci);
    texture.UnApply(rci);
    glFinish();
  }
  texture.DestroyHandles();
  state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize * 4);
}
BENCHMARK(BM_EditorTextureRoad)->Unit(benchmark::kMillisecond);

// The same road as the editor takes it: through the preview mesh's material.
void BM_EditorMaterialTextureRoad(benchmark::State& state) {
  Context();
  TGLStateCache cache;
  TRenderContextInfo rci;
  rci.StateCache = &cache;
  TGLMaterial material(nullptr);
  TGLTexture* texture = material.GetTexture();
  texture->SetDisabled(false);
  texture->SetTextureMode(tmReplace);
  auto* image = static_cast<TGLPersistentImage*>(texture->Image());
  for (auto _ : state) {
    image->GetBitmap32(GL_TEXTURE_2D)->Assign(&Source());
    image->NotifyChange(image);
    material.Apply(rci);
    material.UnApply(rci);
    glFinish();
  }
  material.DestroyHandles();
  state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize * 4);
}
BENCHMARK(BM_EditorMaterialTextureRoad)->Unit(benchmark::kMillisecond);

void BM_BareTexImage2DWithGeneratedMipmaps(benchmark::State& state) {
  Context();
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  for (auto _ : state) {
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, Source().Data());
    glFinish();
  }
  glDeleteTextures(1, &name);
  state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize * 4);
}
BENCHMARK(BM_BareTexImage2DWithGeneratedMipmaps)->Unit(benchmark::kMillisecond);

}  // namespace
