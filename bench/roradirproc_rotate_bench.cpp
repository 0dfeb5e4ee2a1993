// Turning and mirroring a 1024x1024 ie24RGB picture (the size of the editor's base picture):
// exact quarter turn and mirror beside a plain copy, and the two rotations by any angle.
#include <benchmark/benchmark.h>

#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace {

constexpr int kSide = 1024;
constexpr int64_t kBytes = int64_t{kSide} * kSide * 3;

void Prepare(TIEBitmap& b) {
  b.Allocate(kSide, kSide, ie24RGB);
  b.Fill(0x336699);
  b.FillRect(100, 100, 600, 400, 0x996633);
}

void BM_Assign(benchmark::State& state) {
  TIEBitmap a, b;
  Prepare(a);
  for (auto _ : state) {
    b.AssignImage(&a);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_QuarterTurn(benchmark::State& state) {
  TIEBitmap a, b;
  Prepare(a);
  for (auto _ : state) {
    RotateQuarterClockwise(&a, &b);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_FlipLeftRight(benchmark::State& state) {
  TIEBitmap a;
  Prepare(a);
  for (auto _ : state) {
    FlipBitmap(&a, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_ShearRotate30(benchmark::State& state) {
  TIEBitmap a, b;
  Prepare(a);
  for (auto _ : state) {
    b.AssignImage(&a);
    RotateByShear(&b, state.range(0) != 0, nullptr, MakeColorTriple(0, 0, 0), 30);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_RotateInto30(benchmark::State& state) {
  TIEBitmap a, b;
  Prepare(a);
  for (auto _ : state) {
    RotateInto(&a, &b, 0, nullptr, 30);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_Assign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipLeftRight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShearRotate30)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateInto30)->Unit(benchmark::kMillisecond);
