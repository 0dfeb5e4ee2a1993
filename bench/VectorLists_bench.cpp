// Vector lists as meshes use them: filling by single adds (fixed growth of 16) and archiving.
#include <benchmark/benchmark.h>

#include "glstage/Source/Base/VectorLists.h"

namespace {

// Each iteration starts from an empty list and adds range(0) vectors one at a time (1024 or
// 65536), so every growth of the list's storage from empty falls inside the timing.
void BM_AffineVectorListAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TAffineVectorList list;
    for (int i = 0; i < n; ++i) list.Add(TAffineVector{float(i), 1, 2});
    // Passing List() to DoNotOptimize keeps the filled list from being dropped as unused.
    benchmark::DoNotOptimize(list.List());
  }
  // Counts vectors added, so the larger argument reports 65536 items per iteration.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AffineVectorListAdd)->Arg(1024)->Arg(65536);

void BM_AffineVectorListArchive(benchmark::State& state) {
  TAffineVectorList list;
  // The source list of range(0) null vectors is built once outside the loop; only the
  // save-and-load round trip is timed.
  list.AddNulls(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    TAffineVectorList back;
    back.LoadFromString(list.SaveToString());
    benchmark::DoNotOptimize(back.List());
  }
  // Counts 12 bytes per vector (three 4-byte floats): 65536 vectors give 786432 bytes per
  // iteration.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 12);
}
BENCHMARK(BM_AffineVectorListArchive)->Arg(65536);

void BM_FindOrAdd(benchmark::State& state) {
  for (auto _ : state) {
    TAffineVectorList list;
    // Each of the 256 values 0..255 is passed twice, first in order, then again in the same order.
    for (int i = 0; i < 512; ++i) list.FindOrAdd(TAffineVector{float(i % 256), 0, 0});
    benchmark::DoNotOptimize(list.Count());
  }
}
BENCHMARK(BM_FindOrAdd);

}  // namespace
