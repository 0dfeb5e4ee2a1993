// PNG at 4096 x 4096, photo-like: our reader beside libspng on the same file (written by libpng's
// simplified writer), and our writer at level 9 beside libpng's simplified writer.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pngfilt.h"

#ifdef PELU_BENCH_HAVE_SPNG
#include <spng.h>
#endif

namespace {

constexpr int32_t kSide = 4096;

// Smooth shading with a little grain, so that neither filter nor deflate has it easy.
TIEBitmap& Photo() {
  static TIEBitmap b;
  // The picture is filled only while the static bitmap is empty, so only the first caller pays for
  // it.
  if (b.IsEmpty()) {
    b.Allocate(kSide, kSide, ie24RGB);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kSide; ++y) {
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < kSide; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // seed >> 29 keeps three bits (0..7), so the grain runs from -4 to 3 and is shared by the
        // pixel's three channels.
        const int grain = static_cast<int>(seed >> 29) - 4;
        for (int c = 0; c < 3; ++c) {
          // v lies in 38..218, so with grain the value stays within 34..221 and the clamp never
          // changes it.
          const double v = 128 + 90 * std::sin(x * 0.0031 * (c + 1) + y * 0.0023) * std::cos(y * 0.0017 - c);
          row[3 * x + c] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v + grain))));
        }
      }
    }
  }
  return b;
}

// The simplified writer takes one contiguous buffer, so the bitmap's rows are copied in first.
// With a row stride of 0, libpng uses the width times three.
std::vector<uint8_t> SimplifiedWrite(TIEBitmap& b) {
  std::vector<uint8_t> rows(static_cast<size_t>(kSide) * kSide * 3);
  for (int32_t y = 0; y < kSide; ++y) {
    std::memcpy(&rows[static_cast<size_t>(y) * kSide * 3], b.GetScanLine(y), static_cast<size_t>(kSide) * 3);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  // BGR matches the bitmap's byte order, so the rows need no swapping.
  image.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  // The first call has no output buffer and only reports the needed size. The second call writes
  // the file, and resize trims to the size actually written.
  png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), 0, nullptr);
  out.resize(size);
  return out;
}

const std::vector<uint8_t>& File() {
  // The function-local static makes the file once, on first use. The decode benchmarks then share
  // the same bytes.
  static const std::vector<uint8_t> file = SimplifiedWrite(Photo());
  return file;
}

void BM_PNGDecode_Ours(benchmark::State& state) {
  const auto& file = File();
  TIEBitmap b;
  for (auto _ : state) {
    TIEMemStream stream(file.data(), static_cast<int64_t>(file.size()));
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    // The call returns no row count, so the abort flag is the only failure check.
    ReadPNGStream(stream, b, params, progress, false);
    if (aborting) state.SkipWithError("read failed");
    benchmark::ClobberMemory();
  }
  // 4096 x 4096 x 3 = 50,331,648 bytes of pixels per iteration.
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}
BENCHMARK(BM_PNGDecode_Ours)->Unit(benchmark::kMillisecond);

#ifdef PELU_BENCH_HAVE_SPNG
void BM_PNGDecode_Spng(benchmark::State& state) {
  const auto& file = File();
  std::vector<uint8_t> out(static_cast<size_t>(kSide) * kSide * 3);
  for (auto _ : state) {
    // A new context per iteration puts spng's setup inside the timed loop, as ours builds its
    // stream and parameters.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    // out is sized for exactly 4096 x 4096 RGB8. A nonzero result marks the run failed.
    if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGB8, 0) != 0) state.SkipWithError("spng failed");
    spng_ctx_free(ctx);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}
BENCHMARK(BM_PNGDecode_Spng)->Unit(benchmark::kMillisecond);
#endif

void BM_PNGEncode_OursLevel9(benchmark::State& state) {
  TIEBitmap& b = Photo();
  for (auto _ : state) {
    TMemoryStream stream;
    TIOParamsVals params(nullptr);
    params.PNG_Compression = 9;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    WritePNGStream(stream, b, params, progress, nullptr);
    // The counter is overwritten each iteration and ends with the last file's size.
    state.counters["bytes"] = static_cast<double>(stream.Size());
  }
}
BENCHMARK(BM_PNGEncode_OursLevel9)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PNGEncode_LibpngSimplified(benchmark::State& state) {
  TIEBitmap& b = Photo();
  for (auto _ : state) {
    // This timing includes the row copy into the contiguous buffer.
    const auto file = SimplifiedWrite(b);
    state.counters["bytes"] = static_cast<double>(file.size());
  }
}
BENCHMARK(BM_PNGEncode_LibpngSimplified)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
