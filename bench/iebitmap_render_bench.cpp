// Drawing a 4096x4096 ie24RGB bitmap 1:1 into another, beside a plain memcpy of the same bytes
// (the fast render should stay within 2x of it), and the same drawing blended and scaled.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "iesrc/core/hyieutils.h"

namespace {

constexpr int kSide = 4096;
// 4096 * 4096 * 3 = 50331648 bytes, the size of each full 24-bit picture.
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

void BM_RenderOneToOne(benchmark::State& state) {
  TIEBitmap source(kSide, kSide, ie24RGB), dest(kSide, kSide, ie24RGB);
  source.Fill(0x654321);
  // The destination is written once before the loop, so its memory is already touched when timing
  // starts.
  dest.Fill(0);
  for (auto _ : state) {
    // The whole source rectangle goes to the whole destination at the same size. This call differs
    // from the blended one only in passing 255 where that one passes 128.
    source.RenderToTIEBitmap(&dest, 0, 0, kSide, kSide, 0, 0, kSide, kSide, 255, rfNone, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_RenderBlended(benchmark::State& state) {
  TIEBitmap source(kSide, kSide, ie24RGB), dest(kSide, kSide, ie24RGB);
  source.Fill(0x654321);
  dest.Fill(0x123456);
  for (auto _ : state) {
    source.RenderToTIEBitmap(&dest, 0, 0, kSide, kSide, 0, 0, kSide, kSide, 128, rfNone, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_RenderEnlarged(benchmark::State& state) {
  // The source is 2048 x 2048 and is drawn into the full 4096 x 4096 destination, doubling each
  // side.
  TIEBitmap source(kSide / 2, kSide / 2, ie24RGB), dest(kSide, kSide, ie24RGB);
  source.Fill(0x654321);
  dest.Fill(0);
  for (auto _ : state) {
    source.RenderToTIEBitmap(&dest, 0, 0, kSide, kSide, 0, 0, kSide / 2, kSide / 2, 255, rfNone, 0);
    benchmark::ClobberMemory();
  }
  // Counts the destination's bytes, four times the source's 12582912.
  state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBlended)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderEnlarged)->Unit(benchmark::kMillisecond);
