// One Gaussian brush step at degree 30 over the full mask, beside ImageMagick's 19 x 19 Gaussian
// convolution of the same 256 x 256 grey picture. ImageMagick runs as a process: the time of the
// same command without the convolution (start, read, write) is measured first and subtracted.
// PELU_CONVERT names the convert program (default: convert on the PATH).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluKinds.h"
#include "editor/uSculptedPeluPlane.h"
#include "platform/graphics/Graphics.h"

namespace {

void PrepareMap() {
  std::mt19937 rng(3);
  for (uint8_t& h : HeightMap) h = static_cast<uint8_t>(rng());
  InitBrushMask();
  for (int z = 0; z < kHeightMapSide; ++z) std::memset(BrushMask->ScanLine(z), 0xFF, kHeightMapSide / 8);
  TakeStrokeSource();
  BrushValues[2] = 30;
}

void BM_GaussianBrushStep(benchmark::State& state) {
  PrepareMap();
  for (auto _ : state) {
    ApplyGaussianBrush();
    benchmark::ClobberMemory();
  }
  FreeBrushMask();
}

// A whole stroke step: line on the mask, the blur, and the grey picture repainted.
void BM_GaussianStrokeStep(benchmark::State& state) {
  PrepareMap();
  TBitmap grey(kHeightMapSide, kHeightMapSide, pf24bit);
  PaintMode = 2;
  BeginStroke(0, 0, &grey);
  for (auto _ : state) {
    ContinueStroke(255, 255, &grey);
    benchmark::ClobberMemory();
  }
  EndStroke();
  FreeBrushMask();
}

// One mouse move of a stroke that sweeps the whole map in rows 12 pixels apart, moves 6 pixels
// long: args brush (0 absolute, 1 relative, 2 blur), pen width. Reports the mean and the slowest
// move of the stroke; the goal is every move under 8 ms.
void BM_StrokeMoves(benchmark::State& state) {
  PrepareMap();
  ClearBrushMask();
  TBitmap grey(kHeightMapSide, kHeightMapSide, pf24bit);
  PaintMode = static_cast<int32_t>(state.range(0));
  BrushWidth = static_cast<int32_t>(state.range(1));
  double worst = 0, total = 0, lastRow = 0;
  int moves = 0;
  for (auto _ : state) {
    BeginStroke(0, 0, &grey);
    for (int y = 0; y < kHeightMapSide; y += 12) {
      double rowTotal = 0;
      for (int i = 0; i <= 42; ++i) {
        const int x = (y / 12) % 2 ? 252 - 6 * i : 6 * i;
        const auto t0 = std::chrono::steady_clock::now();
        ContinueStroke(x, y, &grey);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ms);
        total += ms;
        rowTotal += ms;
        ++moves;
      }
      lastRow = rowTotal / 43;
    }
    EndStroke();
  }
  state.counters["mean_move_ms"] = total / moves;
  state.counters["last_row_ms"] = lastRow;
  state.counters["worst_move_ms"] = worst;
  FreeBrushMask();
  PaintMode = 1;
  BrushWidth = 8;
}

// The same sweep with the blur at width 30, each move followed by the 2-D view's redraw of a
// Plane at "Zoom" 2, as the main window does: arg size index (0 is 32x32, 3 is 256x4).
void BM_BlurMovesWithView(benchmark::State& state) {
  PrepareMap();
  ClearBrushMask();
  TBitmap grey(kHeightMapSide, kHeightMapSide, pf24bit);
  TBitmap image(512, 512, pfDevice);
  auto m = NewSculptModel();
  m->SizeIndex = static_cast<int32_t>(state.range(0));
  m->Stitch = kStitchPlane;
  SetModelSize(*m);
  uSculptedPeluPlane::PrimGenerate(*m, nullptr, false);
  PaintMode = 2;
  BrushWidth = 30;
  double worst = 0, total = 0;
  int moves = 0;
  for (auto _ : state) {
    BeginStroke(0, 0, &grey);
    for (int y = 0; y < kHeightMapSide; y += 12)
      for (int i = 0; i <= 42; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ContinueStroke((y / 12) % 2 ? 252 - 6 * i : 6 * i, y, &grey);
        PrimDrawView(uSculptedPeluPlane::kTemplate, *m, &image, &grey);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ms);
        total += ms;
        ++moves;
      }
    EndStroke();
  }
  state.counters["mean_move_ms"] = total / moves;
  state.counters["worst_move_ms"] = worst;
  FreeBrushMask();
  FreeTextureBitmaps();
  PaintMode = 1;
  BrushWidth = 8;
}

std::string Convert() {
  const char* env = std::getenv("PELU_CONVERT");
  return env != nullptr && *env != '\0' ? env : "convert";
}

double Seconds(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ImageMagickConvolve19x19(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pelu_blur_bench";
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.pgm").string(), out = (dir / "out.pgm").string();
  {
    std::mt19937 rng(3);
    std::ofstream f(in, std::ios::binary);
    f << "P5\n256 256\n255\n";
    for (int i = 0; i < 256 * 256; ++i) f.put(static_cast<char>(rng()));
  }
  const std::string head = Convert() + " '" + in + "' ";
  const std::string tail = " '" + out + "' >/dev/null 2>&1";
  std::vector<double> plain;
  for (int i = 0; i < 15; ++i) plain.push_back(Seconds(head + tail));
  std::sort(plain.begin(), plain.end());
  if (plain.front() < 0) {
    state.SkipWithError("convert did not run");
    return;
  }
  const double start = plain[plain.size() / 2];
  const std::string blur = head + "-virtual-pixel edge -morphology Convolve Gaussian:9x3" + tail;
  for (auto _ : state) {
    const double t = Seconds(blur);
    state.SetIterationTime(std::max(t - start, 0.0));
  }
  state.counters["process_start_ms"] = start * 1000;
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_GaussianBrushStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussianStrokeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeMoves)
    ->ArgsProduct({{0, 1, 2}, {1, 8, 30}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurMovesWithView)->Arg(0)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagickConvolve19x19)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
