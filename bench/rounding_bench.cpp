// Rounding helpers sit in the inner loops of the editor's colour and coordinate conversions.
#include <benchmark/benchmark.h>

#include "platform/rtl/Numbers.h"

static void BM_RoundToInt(benchmark::State& state) {
  float x = 0.25f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RoundToInt(x));
    x += 0.5f;
    if (x > 1e6f) x = 0.25f;
  }
}
BENCHMARK(BM_RoundToInt);
