// A full repaint of the image view: a 1920 x 1080 client showing a larger picture at zoom 100
// (DrawBackBuffer and the copy to the front bitmap), beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "iesrc/views/roradirview.h"

namespace {

constexpr int kW = 1920, kH = 1080;

QApplication& App() {
  static int argc = 1;
  static char name[] = "roradirview_bench";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

void BM_FullRepaint(benchmark::State& state) {
  App();
  TRoradIrView view;
  view.OffScreenPaint = true;
  view.resize(kW, kH);
  TIEBitmap* b = view.GetImageBitmap();
  b->Allocate(2600, 1700, ie24RGB);
  for (int y = 0; y < b->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int x = 0; x < b->Width() * 3; ++x) row[x] = static_cast<uint8_t>(x * 7 + y);
  }
  view.Update();
  view.SetViewOrigin(300, 200);
  const TRect all{0, 0, kW, kH};
  for (auto _ : state) {
    view.InvalidateRectDirty(all);
    view.PaintBackBuffer(all);
    benchmark::DoNotOptimize(view.FrontBitmap()->ScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 7);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// The floor: copying the frame's 24-bit and 32-bit bytes once each.
void BM_MemcpyOfTheFrame(benchmark::State& state) {
  std::vector<uint8_t> src24(size_t(kW) * kH * 3, 1), dst24(src24.size());
  std::vector<uint8_t> src32(size_t(kW) * kH * 4, 2), dst32(src32.size());
  for (auto _ : state) {
    std::memcpy(dst24.data(), src24.data(), src24.size());
    std::memcpy(dst32.data(), src32.data(), src32.size());
    benchmark::DoNotOptimize(dst24.data());
    benchmark::DoNotOptimize(dst32.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 7);
}
BENCHMARK(BM_MemcpyOfTheFrame)->Unit(benchmark::kMillisecond);

}  // namespace
