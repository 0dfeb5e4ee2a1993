// Canvas calls whose coordinates reach far beyond a small bitmap: the time should follow the
// visible area, not the size of the given figure.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>

#include <climits>
#include <memory>

#include "platform/graphics/Graphics.h"

namespace {

void BM_FrameRectAcrossTheIntRange(benchmark::State& state) {
  TBitmap b(16, 16, pf32bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clRed);
  for (auto _ : state) {
    c->FrameRect(Rect(INT_MIN + 1, 2, INT_MAX, 5));
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}
BENCHMARK(BM_FrameRectAcrossTheIntRange)->Unit(benchmark::kMicrosecond);

void BM_RectangleOverTheIntRange(benchmark::State& state) {
  TBitmap b(16, 16, pf32bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clRed);
  for (auto _ : state) {
    c->Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}
BENCHMARK(BM_RectangleOverTheIntRange)->Unit(benchmark::kMicrosecond);

void BM_HugeTextOnASmallBitmap(benchmark::State& state) {
  // Text needs Qt's font database, which needs a GUI application object.
  static int argc = 1;
  static char arg0[] = "canvas-bench";
  static char* argv[] = {arg0, nullptr};
  static std::unique_ptr<QGuiApplication> app;
  if (!app) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  TBitmap b(16, 16, pf32bit);
  TCanvas* c = b.Canvas();
  c->Font()->SetHeight(-3000);
  for (auto _ : state) {
    c->TextOut(0, 0, "Wg");
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}
BENCHMARK(BM_HugeTextOnASmallBitmap)->Unit(benchmark::kMillisecond);

}  // namespace
