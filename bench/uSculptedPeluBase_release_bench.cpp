// Releasing the mouse after a stroke with automatic texture update: the relief of the kind, the
// reference copy, the preview mesh, the texture rebuilt from the base picture and the overlay
// drawn twice, as the main window's mouse-up does. Every kind at every offered size; the goal is
// two frames (33 ms).
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluKinds.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLStageInit.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/graphics/Graphics.h"

namespace {

struct Kind {
  const char* name;
  uint8_t stitch;
  void (*generate)(SculptModel&, TBitmap*, bool);
  void (*relief)(SculptModel&);
  const TemplateKind* kind;
};

const Kind kKinds[] = {
    {"Normal", kStitchSphere, uSculptedPeluNormal::PrimGenerate, uSculptedPeluNormal::PrimApplyRelief,
     &uSculptedPeluNormal::kTemplate},
    {"Plane", kStitchPlane, uSculptedPeluPlane::PrimGenerate, uSculptedPeluPlane::PrimApplyRelief,
     &uSculptedPeluPlane::kTemplate},
    {"Plane2", kStitchPlane, uSculptedPeluPlane2::PrimGenerate, uSculptedPeluPlane2::PrimApplyRelief,
     &uSculptedPeluPlane2::kTemplate},
    {"HalfCylinder", kStitchCylinder, uSculptedPeluHalfCylinder::PrimGenerate,
     uSculptedPeluHalfCylinder::PrimApplyRelief, &uSculptedPeluHalfCylinder::kTemplate},
    {"HalfSphere", kStitchSphere, uSculptedPeluHalfSphere::PrimGenerate, uSculptedPeluHalfSphere::PrimApplyRelief,
     &uSculptedPeluHalfSphere::kTemplate},
};

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  // The overlay's block labels are drawn text: that needs a Qt application, here without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  InitEngine();
  StaticInitialize();
  InitBrushMask();
}

// args: kind index, size index.
void BM_ReleaseWithTexture(benchmark::State& state) {
  Start();
  const Kind& k = kKinds[state.range(0)];
  TIEBitmap base(1024, 1024, ie24RGB);
  for (int32_t y = 0; y < 1024; ++y) {
    auto* row = static_cast<uint8_t*>(base.GetScanLine(y));
    for (int32_t x = 0; x < 3 * 1024; ++x)
      row[x] = static_cast<uint8_t>(127.5 + 120 * std::sin(x / 3 * 0.013 + y * 0.021 + x % 3));
  }
  auto m = NewSculptModel();
  m->SizeIndex = static_cast<int32_t>(state.range(1));
  m->Stitch = k.stitch;
  SetModelSize(*m);
  k.generate(*m, nullptr, true);
  std::mt19937 rng(5);
  for (uint8_t& h : HeightMap) h = static_cast<uint8_t>(rng());
  TComponent owner(nullptr);
  TGLStage scene(&owner);
  auto* freeForm = static_cast<TGLFreeForm*>(scene.Objects()->AddNewChild(TGLFreeForm::StaticClass()));
  k.relief(*m);
  PrimMakeTexture(*k.kind, *m, &base);
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  double mesh = 0, texture = 0, overlay = 0;
  for (auto _ : state) {
    // A stroke changed the heights under part of the region.
    for (int i = 0; i < 65536; i += 3) HeightMap[i] = static_cast<uint8_t>(HeightMap[i] + 1);
    const auto t0 = Clock::now();
    EndStroke();
    k.relief(*m);
    CopyReference(*m);
    BuildPreviewMesh(*m, freeForm);
    const auto t1 = Clock::now();
    PrimMakeTexture(*k.kind, *m, &base);
    const auto t2 = Clock::now();
    RefreshTextureOverlay(*m);
    RefreshTextureOverlay(*m);
    const auto t3 = Clock::now();
    mesh += ms(t0, t1);
    texture += ms(t1, t2);
    overlay += ms(t2, t3);
    benchmark::ClobberMemory();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["relief_mesh_ms"] = mesh / n;
  state.counters["texture_ms"] = texture / n;
  state.counters["overlays_ms"] = overlay / n;
}

void Sizes(benchmark::internal::Benchmark* b) {
  // The sizes each kind offers in the New Project menu.
  const std::vector<std::vector<int>> offered = {{0, 1, 2, 4, 5}, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 4, 5},
                                                 {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}};
  for (int kind = 0; kind < 5; ++kind)
    for (int size : offered[kind]) b->Args({kind, size});
}

}  // namespace

BENCHMARK(BM_ReleaseWithTexture)->Apply(Sizes)->Unit(benchmark::kMillisecond);
