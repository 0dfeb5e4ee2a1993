// Canvas work of the editor's views at their real sizes: the stretched height picture, the
// overlay grid with markers and labels, the rubber band, per-pixel resets and the brush mask;
// and calls whose coordinates reach far beyond a small bitmap, whose time should follow the
// visible area, not the size of the given figure.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>

#include <climits>
#include <memory>

#include "platform/graphics/Graphics.h"

namespace {

// Text needs Qt's font database, which needs a GUI application object.
void EnsureGuiApplication() {
  // Static, because QGuiApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char arg0[] = "graphics-bench";
  static char* argv[] = {arg0, nullptr};
  static std::unique_ptr<QGuiApplication> app;
  if (!app) {
    // Set before the application exists, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
}

// Each pass scales a 256-pixel picture four times each way.
void BM_StretchHeightPicture(benchmark::State& state) {
  TBitmap height(256, 256, pf24bit);
  TBitmap view(1024, 1024, pf32bit);
  for (auto _ : state) {
    view.Canvas()->StretchDraw(Rect(0, 0, 1024, 1024), &height);
    benchmark::DoNotOptimize(view.ScanLine(0));
  }
}
BENCHMARK(BM_StretchHeightPicture);

void BM_DrawBasePicture(benchmark::State& state) {
  TBitmap source(1024, 1024, pf24bit);
  TBitmap target(1024, 1024, pf24bit);
  for (auto _ : state) {
    target.Canvas()->Draw(0, 0, &source);
    benchmark::DoNotOptimize(target.ScanLine(0));
  }
}
BENCHMARK(BM_DrawBasePicture);

void BM_OverlayGrid(benchmark::State& state) {
  TBitmap overlay(512, 512, pf32bit);
  TCanvas* c = overlay.Canvas();
  for (auto _ : state) {
    c->Pen()->SetWidth(2);
    // Lines at 0, 16, ..., 512 each way; the last falls one pixel past the 511 edge, and the
    // colour moves from (0, 255) to (224, 31) in red and green.
    for (int i = 0; i < 33; ++i) {
      c->Pen()->SetColor(RGB(i * 7, 255 - i * 7, 128));
      c->MoveTo(i * 16, 0);
      c->LineTo(i * 16, 511);
      c->MoveTo(0, i * 16);
      c->LineTo(511, i * 16);
    }
    c->Pen()->SetWidth(1);
    // 200 circles of 10 pixels along the diagonal, the first partly off the bitmap at (-5, -5).
    for (int i = 0; i < 200; ++i) c->Ellipse(i * 2 - 5, i * 2 - 5, i * 2 + 5, i * 2 + 5);
    benchmark::DoNotOptimize(overlay.ScanLine(0));
  }
}
BENCHMARK(BM_OverlayGrid);

void BM_RubberBand(benchmark::State& state) {
  TBitmap view(1024, 1024, pf32bit);
  TCanvas* c = view.Canvas();
  // Dotted XOR outline with a clear brush, so only the frame is drawn and each pass toggles the
  // same pixels.
  c->Pen()->SetMode(pmXor);
  c->Pen()->SetColor(clWhite);
  c->Pen()->SetStyle(psDot);
  c->Brush()->SetStyle(bsClear);
  for (auto _ : state) {
    c->Rectangle(10, 10, 1000, 1000);
    benchmark::DoNotOptimize(view.ScanLine(0));
  }
}
BENCHMARK(BM_RubberBand);

void BM_ResetPixelByPixel(benchmark::State& state) {
  TBitmap height(256, 256, pf24bit);
  TCanvas* c = height.Canvas();
  for (auto _ : state) {
    // 65536 single-pixel calls per pass.
    for (int z = 0; z < 256; ++z)
      for (int x = 0; x < 256; ++x) c->SetPixels(x, z, 0x7F7F7F);
    benchmark::DoNotOptimize(height.ScanLine(0));
  }
}
BENCHMARK(BM_ResetPixelByPixel);

void BM_BrushStrokeStep(benchmark::State& state) {
  TBitmap mask(256, 256, pf1bit);
  TCanvas* c = mask.Canvas();
  c->Pen()->SetColor(clWhite);
  c->Pen()->SetWidth(30);
  int x = 0;
  for (auto _ : state) {
    // Both ends wrap at 256, so the 30-pixel stroke walks across the one-bit mask pass after pass.
    c->MoveTo(x & 255, 40);
    c->LineTo((x + 7) & 255, 200);
    ++x;
    benchmark::DoNotOptimize(mask.ScanLine(0));
  }
}
BENCHMARK(BM_BrushStrokeStep);

void BM_TextureLabels(benchmark::State& state) {
  EnsureGuiApplication();
  TBitmap overlay(512, 512, pf32bit);
  TCanvas* c = overlay.Canvas();
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetSize(16);
  for (auto _ : state) {
    // A 16 x 16 grid of 32-pixel cells with two glyphs each: 512 TextOut calls per pass.
    for (int d = 0; d < 16; ++d)
      for (int g = 0; g < 16; ++g) {
        c->TextOut(d * 32 + 4, g * 32 + 4, "A");
        c->TextOut(d * 32 + 16, g * 32 + 4, "7");
      }
    benchmark::DoNotOptimize(overlay.ScanLine(0));
  }
}
BENCHMARK(BM_TextureLabels);

void BM_FrameRectAcrossTheIntRange(benchmark::State& state) {
  TBitmap b(16, 16, pf32bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clRed);
  for (auto _ : state) {
    // The rectangle runs from near INT_MIN to INT_MAX across, yet only rows 2 to 5 of the 16-pixel
    // bitmap can change.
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
    // Every corner at an end of the int range; the visible part is the whole 16 x 16 bitmap.
    c->Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}
BENCHMARK(BM_RectangleOverTheIntRange)->Unit(benchmark::kMicrosecond);

void BM_HugeTextOnASmallBitmap(benchmark::State& state) {
  EnsureGuiApplication();
  TBitmap b(16, 16, pf32bit);
  TCanvas* c = b.Canvas();
  // A height of magnitude 3000, far beyond the 16-pixel bitmap, so the glyphs are almost entirely
  // off it.
  c->Font()->SetHeight(-3000);
  for (auto _ : state) {
    c->TextOut(0, 0, "Wg");
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}
BENCHMARK(BM_HugeTextOnASmallBitmap)->Unit(benchmark::kMillisecond);

}  // namespace
