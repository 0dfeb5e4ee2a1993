// Pixel-format conversion of a 4096x4096 ie24RGB bitmap held in memory to ie8g and back, beside a
// plain memcpy of the same bytes (the two conversions should stay within 3x of it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "iesrc/core/hyieutils.h"

namespace {

constexpr int kSide = 4096;
// 4096 * 4096 * 3 = 50331648 bytes is the size of the 24-bit picture. Every benchmark here reports
// it, even the ones whose target is 8-bit.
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

// Returns a heap bitmap in memory that the caller must delete. Byte i of row y holds (i * 7 + y)
// mod 256, so row 1, byte 2 holds 15. This varies the content across bytes and rows.
TIEBitmap* Picture() {
  auto* b = new TIEBitmap();
  b->SetLocation(ieMemory);
  b->Allocate(kSide, kSide, ie24RGB);
  for (int32_t y = 0; y < kSide; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t i = 0; i < kSide * 3; ++i) row[i] = static_cast<uint8_t>(i * 7 + y);
  }
  return b;
}

// One conversion each way per iteration.
void BM_24To8gAndBack(benchmark::State& state) {
  // StaticInitialize comes before any bitmap work, and StaticFinalize only after the bitmap is
  // deleted, so each benchmark brackets its own use.
  StaticInitialize();
  TIEBitmap* b = Picture();
  for (auto _ : state) {
    // The same bitmap is converted in place, to 8-bit and back, so every iteration starts again
    // from ie24RGB.
    b->SetPixelFormat(ie8g);
    b->SetPixelFormat(ie24RGB);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
  delete b;
  StaticFinalize();
}

void BM_24To8g(benchmark::State& state) {
  StaticInitialize();
  TIEBitmap* source = Picture();
  // The target is allocated as ie8g before the loop, so the timed loop does only the converting
  // copy.
  TIEBitmap target(kSide, kSide, ie8g);
  for (auto _ : state) {
    target.CopyAndConvertFormat(source);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
  delete source;
  StaticFinalize();
}

void BM_8gTo24(benchmark::State& state) {
  StaticInitialize();
  TIEBitmap source(kSide, kSide, ie8g), target(kSide, kSide, ie24RGB);
  // The source is one uniform grey level, so every pixel converts from the same value.
  source.Fill(77);
  for (auto _ : state) {
    target.CopyAndConvertFormat(&source);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
  StaticFinalize();
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_24To8gAndBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_24To8g)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_8gTo24)->Unit(benchmark::kMillisecond);
