// Turning and mirroring a 1024x1024 ie24RGB picture (the size of the editor's base picture):
// exact quarter turn and mirror beside a plain copy, and the two rotations by any angle.
// Then a 4096x4096 picture turned by 30 degrees with bilinear sampling and with the antialiased
// shears (plain and by whole lines), beside libvips's bilinear rotation of the same pixels in
// memory (when the bench build found it). Threads: the argument, for ours through
// PELU_RESAMPLE_THREADS (the shears run on one).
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

constexpr int kLarge = 4096;

void PreparePhoto(TIEBitmap& b) {
  b.Allocate(kLarge, kLarge, ie24RGB);
  for (int32_t y = 0; y < kLarge; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < 3 * kLarge; ++x) {
      row[x] = static_cast<uint8_t>(127.5 + 120 * std::sin(x * 0.013 + y * 0.021 + (x % 3)));
    }
  }
}

void SetThreads(int64_t n) { setenv("PELU_RESAMPLE_THREADS", std::to_string(n).c_str(), 1); }

void BM_BilinearRotate30(benchmark::State& state) {
  TIEBitmap a, b;
  PreparePhoto(a);
  SetThreads(state.range(0));
  for (auto _ : state) {
    b.AssignImage(&a);
    RotateInterpolated(&b, 0, 1, nullptr, 30);
    benchmark::ClobberMemory();
  }
  unsetenv("PELU_RESAMPLE_THREADS");
}

// The argument is the vector ceiling: 0 the plain loop, 2 the whole-line form at its widest.
// The copy that gives the in-place rotation its picture is not timed: libvips reads its input
// where it lies.
void BM_AntialiasedShears30(benchmark::State& state) {
  TIEBitmap a, b;
  PreparePhoto(a);
  const auto old = resample::SetVectorCeiling(static_cast<resample::VectorLevel>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    b.AssignImage(&a);
    state.ResumeTiming();
    RotateByShear(&b, true, nullptr, MakeColorTriple(0, 0, 0), 30);
    benchmark::ClobberMemory();
  }
  resample::SetVectorCeiling(old);
}

#ifdef PELU_BENCH_HAVE_VIPS
void BM_VipsBilinearRotate30(benchmark::State& state) {
  static const bool started = VIPS_INIT("pelu_bench") == 0;
  if (!started) {
    state.SkipWithError("libvips did not start");
    return;
  }
  vips_cache_set_max(0);
  vips_concurrency_set(static_cast<int>(state.range(0)));
  TIEBitmap s;
  PreparePhoto(s);
  std::string pixels(static_cast<size_t>(kLarge) * kLarge * 3, '\0');
  for (int32_t y = 0; y < kLarge; ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * kLarge * 3], s.GetScanLine(y), static_cast<size_t>(kLarge) * 3);
  }
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), kLarge, kLarge, 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    // libvips turns clockwise: -30 is our 30.
    const int rc = vips_rotate(in, &out, -30.0, "interpolate", vips_interpolate_bilinear_static(), nullptr);
    size_t size = 0;
    void* mem = rc == 0 ? vips_image_write_to_memory(out, &size) : nullptr;
    g_free(mem);
    if (out) g_object_unref(out);
    g_object_unref(in);
    if (!mem) state.SkipWithError("libvips failed");
  }
}
#endif

}  // namespace

BENCHMARK(BM_Assign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipLeftRight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShearRotate30)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateInto30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearRotate30)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AntialiasedShears30)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef PELU_BENCH_HAVE_VIPS
BENCHMARK(BM_VipsBilinearRotate30)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
