// Resampling a photograph-sized picture with the kernel resampler beside libvips (when the bench
// build found it): Lanczos3 from 6000 x 4000 to 1024 x 1024 and Mitchell from 1024 x 1024 to
// 4096 x 4096. Threads: PELU_RESAMPLE_THREADS for ours, the argument for both. Ours runs in the
// widest instruction set the processor has, in SSE4.1 and in the scalar form beside it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_resample_private.h"

#ifdef PELU_BENCH_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

// Fills every byte of a W x H ie24RGB picture with a smooth sine pattern; the x % 3 term shifts
// the phase per channel so the three channels differ. The value stays within 127.5 ± 120, that is
// 7.5 to 247.5, so the cast to uint8_t never wraps.
void Prepare(TIEBitmap& b, int32_t w, int32_t h) {
  b.Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < 3 * w; ++x) row[x] = static_cast<uint8_t>(127.5 + 120 * std::sin(x * 0.013 + y * 0.021 + (x % 3)));
  }
}

// The last argument of setenv is 1, so each run's argument replaces the value a previous run left
// behind.
void SetThreads(int64_t n) { setenv("PELU_RESAMPLE_THREADS", std::to_string(n).c_str(), 1); }

void Ours(benchmark::State& state, int32_t W, int32_t H, int32_t w, int32_t h, TResampleFilter f,
          resample::VectorLevel level = resample::VectorLevel::Avx2) {
  TIEBitmap s;
  Prepare(s, W, H);
  // The thread count and the vector ceiling are set before timing starts. Both are put back after
  // the loop, so later benchmarks are not affected.
  SetThreads(state.range(0));
  const resample::VectorLevel old = resample::SetVectorCeiling(level);
  for (auto _ : state) {
    // A fresh destination, as ResampleTo gives it and as libvips writes into new memory.
    TIEBitmap d(w, h, ie24RGB);
    ResampleBitmap(&s, &d, f, nullptr);
    // ClobberMemory keeps the compiler from treating the writes into d as dead and dropping them.
    benchmark::ClobberMemory();
  }
  // Restores the ceiling that SetVectorCeiling returned, so the other benchmarks in the same
  // process run at their own level.
  resample::SetVectorCeiling(old);
  unsetenv("PELU_RESAMPLE_THREADS");
}

void BM_OursLanczos3Down(benchmark::State& state) { Ours(state, 6000, 4000, 1024, 1024, rfLanczos3); }
void BM_OursMitchellUp(benchmark::State& state) { Ours(state, 1024, 1024, 4096, 4096, rfMitchell); }
void BM_OursSse41Lanczos3Down(benchmark::State& state) {
  Ours(state, 6000, 4000, 1024, 1024, rfLanczos3, resample::VectorLevel::Sse41);
}
void BM_OursSse41MitchellUp(benchmark::State& state) {
  Ours(state, 1024, 1024, 4096, 4096, rfMitchell, resample::VectorLevel::Sse41);
}
void BM_OursScalarLanczos3Down(benchmark::State& state) {
  Ours(state, 6000, 4000, 1024, 1024, rfLanczos3, resample::VectorLevel::Scalar);
}
void BM_OursScalarMitchellUp(benchmark::State& state) {
  Ours(state, 1024, 1024, 4096, 4096, rfMitchell, resample::VectorLevel::Scalar);
}

#ifdef PELU_BENCH_HAVE_VIPS
enum class Vips { Reduce, Resize };

void Peer(benchmark::State& state, int32_t W, int32_t H, int32_t w, int32_t h, VipsKernel kernel, Vips how) {
  // A function-local static runs VIPS_INIT once per process, on the first Peer call. A failure is
  // remembered, so every later libvips benchmark skips.
  static const bool started = VIPS_INIT("pelu_bench") == 0;
  if (!started) {
    state.SkipWithError("libvips did not start");
    return;
  }
  // A cache size of 0 turns off the libvips operation cache, so each iteration really recomputes
  // instead of returning the previous result.
  vips_cache_set_max(0);
  vips_concurrency_set(static_cast<int>(state.range(0)));
  TIEBitmap s;
  Prepare(s, W, H);
  // The picture is copied row by row into one packed buffer of W * 3 bytes a row, outside the
  // timed loop. This is the layout vips_image_new_from_memory is told to expect.
  std::string pixels(static_cast<size_t>(W) * H * 3, '\0');
  for (int32_t y = 0; y < H; ++y) std::memcpy(&pixels[static_cast<size_t>(y) * W * 3], s.GetScanLine(y), static_cast<size_t>(W) * 3);
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), W, H, 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    // Shrink factors from source to destination: down, 6000 / 1024 = 5.859375 and 4000 / 1024 =
    // 3.90625; up, 1024 / 4096 = 0.25. vips_resize takes scales, so it gets their inverses, 4 for
    // the upscale.
    const double hs = static_cast<double>(W) / w, vs = static_cast<double>(H) / h;
    const int rc = how == Vips::Reduce ? vips_reduce(in, &out, hs, vs, "kernel", kernel, nullptr)
                                       : vips_resize(in, &out, 1 / hs, "vscale", 1 / vs, "kernel", kernel, nullptr);
    size_t size = 0;
    // libvips evaluates lazily, and writing to memory forces the whole pipeline. A null buffer
    // marks a failure of either the operation or the write.
    void* mem = rc == 0 ? vips_image_write_to_memory(out, &size) : nullptr;
    g_free(mem);
    if (out) g_object_unref(out);
    g_object_unref(in);
    if (!mem) state.SkipWithError("libvips failed");
  }
}

void BM_VipsReduceLanczos3Down(benchmark::State& state) { Peer(state, 6000, 4000, 1024, 1024, VIPS_KERNEL_LANCZOS3, Vips::Reduce); }
void BM_VipsResizeLanczos3Down(benchmark::State& state) { Peer(state, 6000, 4000, 1024, 1024, VIPS_KERNEL_LANCZOS3, Vips::Resize); }
void BM_VipsResizeMitchellUp(benchmark::State& state) { Peer(state, 1024, 1024, 4096, 4096, VIPS_KERNEL_MITCHELL, Vips::Resize); }
#endif

}  // namespace

// The argument is the thread count, 1 and 8. Real time is used because CPU time of the main thread
// would undercount work spread over threads.
BENCHMARK(BM_OursLanczos3Down)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursMitchellUp)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursSse41Lanczos3Down)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursSse41MitchellUp)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursScalarLanczos3Down)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursScalarMitchellUp)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef PELU_BENCH_HAVE_VIPS
BENCHMARK(BM_VipsReduceLanczos3Down)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsResizeLanczos3Down)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsResizeMitchellUp)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
