// The latency of the point tab, every kind at every offered size; the goal is two frames (33 ms):
// - releasing the mouse after a stroke with automatic texture update: the relief of the kind, the
//   reference copy, the preview mesh, the texture rebuilt from the base picture and the overlay;
// - releasing the mouse after dragging one point, as the main window's mouse-up does it;
// - one mouse move while dragging every point of the region: the move with its relief, and the
//   2-D view drawn and handed to the screen;
// - releasing the mouse after dragging every point of the region, with automatic texture update
//   (median and worst release of the run, as well as the mean).
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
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

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// A base picture with detail everywhere, so that no two texture cells look alike.
void FillBase(TIEBitmap& base) {
  for (int32_t y = 0; y < 1024; ++y) {
    auto* row = static_cast<uint8_t*>(base.GetScanLine(y));
    for (int32_t x = 0; x < 3 * 1024; ++x)
      row[x] = static_cast<uint8_t>(127.5 + 120 * std::sin(x / 3 * 0.013 + y * 0.021 + x % 3));
  }
}

// A project of the kind and size over random heights, its texture built once.
std::unique_ptr<SculptModel> Project(const Kind& k, int32_t size, TIEBitmap& base) {
  auto m = NewSculptModel();
  m->SizeIndex = size;
  m->Stitch = k.stitch;
  SetModelSize(*m);
  k.generate(*m, nullptr, true);
  std::mt19937 rng(5);
  for (uint8_t& h : HeightMap) h = static_cast<uint8_t>(rng());
  k.relief(*m);
  CopyReference(*m);
  PrimMakeTexture(*k.kind, *m, &base);
  RefreshTextureOverlay(*m);
  return m;
}

// args: kind index, size index.
void BM_ReleaseWithTexture(benchmark::State& state) {
  Start();
  const Kind& k = kKinds[state.range(0)];
  TIEBitmap base(1024, 1024, ie24RGB);
  FillBase(base);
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
    mesh += Ms(t0, t1);
    texture += Ms(t1, t2);
    overlay += Ms(t2, t3);
    benchmark::ClobberMemory();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["relief_mesh_ms"] = mesh / n;
  state.counters["texture_ms"] = texture / n;
  state.counters["overlays_ms"] = overlay / n;
}

// args: kind index, size index. A point in the middle of the region is clicked, dragged by a few
// code steps in both directions (alternately, so that every release moves it), and released.
void BM_DragPointRelease(benchmark::State& state) {
  Start();
  const Kind& k = kKinds[state.range(0)];
  TIEBitmap base(1024, 1024, ie24RGB);
  FillBase(base);
  auto m = Project(k, static_cast<int32_t>(state.range(1)), base);
  auto ring = NewUndoRing();
  UndoInit(*ring, *m, k.kind->Kind, HeightMap);
  TComponent owner(nullptr);
  TGLStage scene(&owner);
  auto* freeForm = static_cast<TGLFreeForm*>(scene.Objects()->AddNewChild(TGLFreeForm::StaticClass()));
  BuildPreviewMesh(*m, freeForm);
  const PrimRegion g = k.kind->Region(m->Cols, m->Rows);
  const int c = (g.c0 + g.c1) / 2, r = (g.r0 + g.r1) / 2;
  double mesh = 0, texture = 0, rest = 0;
  int32_t step = 3;
  for (auto _ : state) {
    state.PauseTiming();
    PrimMouseDown(*k.kind, *m, ScreenCoord(m->Points[c][r].X), ScreenCoord(m->Points[c][r].Z), false);
    PrimMoveSelection(*k.kind, *m, step, -step);
    step = -step;
    state.ResumeTiming();
    // The main window's mouse-up after a drag, with automatic texture update.
    const auto t0 = Clock::now();
    CopyReference(*m);
    BuildPreviewMesh(*m, freeForm);
    const auto t1 = Clock::now();
    PrimMakeTexture(*k.kind, *m, &base);
    RefreshTextureOverlay(*m);
    const auto t2 = Clock::now();
    UndoPush(*ring, *m, k.kind->Kind, HeightMap);
    RefreshTextureOverlay(*m);
    const auto t3 = Clock::now();
    mesh += Ms(t0, t1);
    texture += Ms(t1, t2);
    rest += Ms(t2, t3);
    benchmark::ClobberMemory();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["mesh_ms"] = mesh / n;
  state.counters["texture_ms"] = texture / n;
  state.counters["undo_overlay_ms"] = rest / n;
}

// args: kind index, size index. Every point of the region selected, one mouse move of the drag.
void BM_DragAllMove(benchmark::State& state) {
  Start();
  const Kind& k = kKinds[state.range(0)];
  TIEBitmap base(1024, 1024, ie24RGB);
  FillBase(base);
  auto m = Project(k, static_cast<int32_t>(state.range(1)), base);
  TBitmap heightBitmap(256, 256, pf24bit);
  TBitmap image(0, 0, pf24bit);
  const int32_t side = 256 * Settings.Zoom;
  PrimSelectRect(*k.kind, *m, 0, 0, side, side, false);
  double move = 0, draw = 0, show = 0;
  int32_t step = 0;
  for (auto _ : state) {
    step = (step + 1) % 16;
    const auto t0 = Clock::now();
    PrimMoveSelection(*k.kind, *m, step - 8, 8 - step);
    const auto t1 = Clock::now();
    PrimDrawView(*k.kind, *m, &image, &heightBitmap);
    const auto t2 = Clock::now();
    QPixmap shown = QPixmap::fromImage(image.ToQImage());
    benchmark::DoNotOptimize(shown);
    const auto t3 = Clock::now();
    move += Ms(t0, t1);
    draw += Ms(t1, t2);
    show += Ms(t2, t3);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["move_ms"] = move / n;
  state.counters["draw_ms"] = draw / n;
  state.counters["show_ms"] = show / n;
}

// args: kind index, size index. Every point of the region selected and dragged by a few code
// steps (back and forth, so that every release moves them all), then released as the main
// window's mouse-up does it with automatic texture update.
void BM_DragAllRelease(benchmark::State& state) {
  Start();
  const Kind& k = kKinds[state.range(0)];
  TIEBitmap base(1024, 1024, ie24RGB);
  FillBase(base);
  auto m = Project(k, static_cast<int32_t>(state.range(1)), base);
  auto ring = NewUndoRing();
  UndoInit(*ring, *m, k.kind->Kind, HeightMap);
  TComponent owner(nullptr);
  TGLStage scene(&owner);
  auto* freeForm = static_cast<TGLFreeForm*>(scene.Objects()->AddNewChild(TGLFreeForm::StaticClass()));
  BuildPreviewMesh(*m, freeForm);
  const int32_t side = 256 * Settings.Zoom;
  PrimSelectRect(*k.kind, *m, 0, 0, side, side, false);
  std::vector<double> releases;
  double mesh = 0, texture = 0, rest = 0;
  int32_t step = 3;
  for (auto _ : state) {
    state.PauseTiming();
    for (int move = 1; move <= 3; ++move) PrimMoveSelection(*k.kind, *m, move * step, -move * step);
    step = -step;
    state.ResumeTiming();
    const auto t0 = Clock::now();
    CopyReference(*m);
    BuildPreviewMesh(*m, freeForm);
    const auto t1 = Clock::now();
    PrimMakeTexture(*k.kind, *m, &base);
    RefreshTextureOverlay(*m);
    const auto t2 = Clock::now();
    UndoPush(*ring, *m, k.kind->Kind, HeightMap);
    RefreshTextureOverlay(*m);
    const auto t3 = Clock::now();
    mesh += Ms(t0, t1);
    texture += Ms(t1, t2);
    rest += Ms(t2, t3);
    releases.push_back(Ms(t0, t3));
    benchmark::ClobberMemory();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["mesh_ms"] = mesh / n;
  state.counters["texture_ms"] = texture / n;
  state.counters["undo_overlay_ms"] = rest / n;
  std::sort(releases.begin(), releases.end());
  if (!releases.empty()) {
    state.counters["median_ms"] = releases[releases.size() / 2];
    state.counters["worst_ms"] = releases.back();
  }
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
BENCHMARK(BM_DragPointRelease)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragAllMove)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragAllRelease)->Apply(Sizes)->Unit(benchmark::kMillisecond);
