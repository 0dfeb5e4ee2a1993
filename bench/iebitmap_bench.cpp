// Whole-image work on a 4096x4096 ie24RGB bitmap held in memory: fill, rectangle copy and
// Assign, beside a plain memcpy of the same bytes (they should stay within 2x of it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "iesrc/core/hyieutils.h"

namespace {

constexpr int kSide = 4096;
constexpr int64_t kBytes = int64_t{kSide} * kSide * 3;

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> a(kBytes, 1), b(kBytes, 0);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_Fill(benchmark::State& state) {
  TIEBitmap b(kSide, kSide, ie24RGB);
  for (auto _ : state) {
    b.Fill(0x123456);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_CopyRectTo(benchmark::State& state) {
  TIEBitmap a(kSide, kSide, ie24RGB), b(kSide, kSide, ie24RGB);
  a.Fill(0x654321);
  b.Fill(0);
  for (auto _ : state) {
    a.CopyRectTo(&b, 0, 0, 0, 0, kSide, kSide);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_Assign(benchmark::State& state) {
  TIEBitmap a(kSide, kSide, ie24RGB), b;
  a.Fill(0x654321);
  for (auto _ : state) {
    b.AssignBitmap(&a);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRectTo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assign)->Unit(benchmark::kMillisecond);
