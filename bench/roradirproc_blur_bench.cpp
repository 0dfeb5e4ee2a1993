// Gaussian blur of a 4096 x 4096 grey picture with radius 10 (BlurGray8Rect) beside libvips's
// vips_gaussblur with sigma 10 on the same pixels in memory (when the bench build found it).
// Threads: PELU_RESAMPLE_THREADS for ours, vips_concurrency_set for libvips, the argument for both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

#ifdef PELU_BENCH_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int32_t kSide = 4096;
constexpr double kRadius = 10;

void Prepare(TIEBitmap& b) {
  b.Allocate(kSide, kSide, ie8g);
  for (int32_t y = 0; y < kSide; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    // The sine wave's sign flips on a 64 x 64 checkerboard. For example, at x = 64, y = 0, (1 + 0)
    // % 2 is 1, so the factor is +1. Values span 7.5..247.5 before truncation.
    for (int32_t x = 0; x < kSide; ++x) row[x] = static_cast<uint8_t>(127.5 + 120 * std::sin(x * 0.013 + y * 0.021) * ((x / 64 + y / 64) % 2 ? 1 : -1));
  }
}

void BM_OursBlurGray8(benchmark::State& state) {
  TIEBitmap source, work;
  Prepare(source);
  // The environment variable is set before the loop and unset after, so later benchmarks do not
  // inherit the thread count.
  setenv("PELU_RESAMPLE_THREADS", std::to_string(state.range(0)).c_str(), 1);
  for (auto _ : state) {
    // The copy is untimed. Each blur then starts from the unblurred pixels, because the blur
    // changes work.
    state.PauseTiming();
    work.Assign(&source);
    state.ResumeTiming();
    // The rectangle 0..4095 on both axes covers the whole picture.
    BlurGray8Rect(&work, 0, 0, kSide - 1, kSide - 1, kRadius);
    benchmark::ClobberMemory();
  }
  unsetenv("PELU_RESAMPLE_THREADS");
}

#ifdef PELU_BENCH_HAVE_VIPS
void BM_VipsGaussblur(benchmark::State& state) {
  static const bool started = VIPS_INIT("pelu_bench") == 0;
  if (!started) {
    state.SkipWithError("libvips did not start");
    return;
  }
  // With the cache off, repeated identical blurs are recomputed rather than reused.
  vips_cache_set_max(0);
  vips_concurrency_set(static_cast<int>(state.range(0)));
  TIEBitmap s;
  Prepare(s);
  // vips_image_new_from_memory wants one contiguous buffer, so the rows are copied into pixels.
  std::string pixels(static_cast<size_t>(kSide) * kSide, '\0');
  for (int32_t y = 0; y < kSide; ++y) std::memcpy(&pixels[static_cast<size_t>(y) * kSide], s.GetScanLine(y), kSide);
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), kSide, kSide, 1, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    const int rc = vips_gaussblur(in, &out, kRadius, nullptr);
    size_t size = 0;
    // Writing to memory makes libvips evaluate its pipeline. mem stays null when the blur or the
    // write fails.
    void* mem = rc == 0 ? vips_image_write_to_memory(out, &size) : nullptr;
    g_free(mem);
    if (out) g_object_unref(out);
    g_object_unref(in);
    if (!mem) state.SkipWithError("libvips failed");
  }
}
#endif

}  // namespace

// Real time is reported because the work spreads over threads.
BENCHMARK(BM_OursBlurGray8)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef PELU_BENCH_HAVE_VIPS
BENCHMARK(BM_VipsGaussblur)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
