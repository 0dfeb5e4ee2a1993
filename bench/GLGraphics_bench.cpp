// Filling the engine's RGBA picture from a 32-bit windowing bitmap, against what Qt does for the
// same job (reorder to RGBA, then turn bottom-up) in the same run. The first should be no slower.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>

#include <memory>

#include "glstage/Source/GLGraphics.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr int kSize = 1024;

const TBitmap& Picture() {
  static const std::unique_ptr<TBitmap> picture = [] {
    auto b = std::make_unique<TBitmap>(kSize, kSize, pf32bit);
    uint32_t seed = 7;
    for (int y = 0; y < kSize; ++y) {
      uint8_t* row = b->ScanLine(y);
      for (int x = 0; x < kSize * 4; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[x] = static_cast<uint8_t>(seed >> 24);
      }
    }
    return b;
  }();
  return *picture;
}

void BM_AssignFrom32BitsBitmap(benchmark::State& state) {
  const TBitmap& picture = Picture();
  TGLBitmap32 bitmap;
  for (auto _ : state) {
    bitmap.AssignFrom32BitsBitmap(&picture);
    benchmark::DoNotOptimize(bitmap.Data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize * 4);
}
BENCHMARK(BM_AssignFrom32BitsBitmap);

void BM_QImageToRGBA8888Mirrored(benchmark::State& state) {
  const QImage image = Picture().ToQImage();
  for (auto _ : state) {
    QImage converted = image.convertToFormat(QImage::Format_RGBA8888).mirrored();
    benchmark::DoNotOptimize(converted.constBits());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize * 4);
}
BENCHMARK(BM_QImageToRGBA8888Mirrored);

}  // namespace
