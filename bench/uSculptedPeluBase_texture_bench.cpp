// The texture rebuild that follows every edit: the 1024 cells of a 32x32 Plane from a 1024 x 1024
// base picture, beside Pillow's Lanczos resize of the same picture to 512 x 512 (the texture's
// size), timed inside one python3 process in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluPlane.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/graphics/Graphics.h"

namespace {

uint8_t Sample(int32_t x, int32_t y, int32_t c) {
  return static_cast<uint8_t>(127.5 + 120 * std::sin(x * 0.013 + y * 0.021 + c));
}

void BM_BuildTexturePlane32(benchmark::State& state) {
  TIEBitmap base(1024, 1024, ie24RGB);
  for (int32_t y = 0; y < 1024; ++y) {
    auto* row = static_cast<uint8_t*>(base.GetScanLine(y));
    for (int32_t x = 0; x < 3 * 1024; ++x) row[x] = Sample(x / 3, y, x % 3);
  }
  auto m = NewSculptModel();
  m->Stitch = kStitchPlane;
  SetModelSize(*m);
  uSculptedPeluPlane::PrimGenerate(*m, nullptr, true);
  for (auto _ : state) {
    // Every cell, as after a change of the base picture.
    ForgetBuiltTexture();
    BuildTexture(*m, &base, 0, 31, 0, 31);
    benchmark::ClobberMemory();
  }
  FreeTextureBitmaps();
}

// Pillow's processor time per resize, measured by python3 itself so that its start-up does not
// count; compare it with the CPU column of the rebuild (the machine may be shared).
void BM_PillowLanczos1024To512(benchmark::State& state) {
  const char* script =
      "python3 -c \"import math,time\n"
      "from PIL import Image\n"
      "im = Image.new('RGB', (1024, 1024))\n"
      "im.putdata([tuple(int(127.5 + 120 * math.sin(x * 0.013 + y * 0.021 + c)) for c in range(3)) "
      "for y in range(1024) for x in range(1024)])\n"
      "im.resize((512, 512), Image.LANCZOS)\n"
      "n = 50\n"
      "t = time.process_time()\n"
      "for i in range(n): im.resize((512, 512), Image.LANCZOS)\n"
      "print((time.process_time() - t) / n)\"";
  double seconds = -1;
  if (FILE* p = popen(script, "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    pclose(p);
  }
  if (seconds <= 0) {
    state.SkipWithError("python3 with PIL is needed");
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
}

}  // namespace

BENCHMARK(BM_BuildTexturePlane32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowLanczos1024To512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
