// JPEG at 6000 x 4000 (24 megapixels), quality 90, photo-like: our reader into an ie24RGB bitmap
// (the component's flags) beside a plain libjpeg-turbo decode of the same bytes into one buffer.
// The goal: ours within 1.1x of the plain decode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

// The pixel count is 6000 x 4000 = 24,000,000, which both benchmarks report as items per
// iteration.
constexpr int32_t kWidth = 6000, kHeight = 4000;

// The picture is encoded on the first call only and cached in the static string. If the write
// yields no bytes, the string stays empty and the next call encodes again.
const std::string& PhotoJPEG() {
  static std::string bytes;
  if (bytes.empty()) {
    TIEBitmap b;
    b.Allocate(kWidth, kHeight, ie24RGB);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // seed >> 28 keeps the top four bits (0..15), so the grain runs from -8 to 7. The same
        // grain is added to all three channels of a pixel.
        const int grain = static_cast<int>(seed >> 28) - 8;
        for (int c = 0; c < 3; ++c) {
          // Each channel gets its own horizontal frequency and phase. v lies in 38..218, so with
          // grain the value stays within 30..225 and the clamp leaves it unchanged.
          const double v = 128 + 90 * std::sin(x * 0.0021 * (c + 1) + y * 0.0013) * std::cos(y * 0.0011 - c);
          row[3 * x + c] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v + grain))));
        }
      }
    }
    TIOParamsVals params(nullptr);
    params.JPEG_Quality = 90;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    TStringStream out;
    WriteJPEGStream(&out, &b, params, progress);
    bytes = out.DataString();
  }
  return bytes;
}

void BM_ReadJPEGStream(benchmark::State& state) {
  const std::string& jpeg = PhotoJPEG();
  TIEBitmap bitmap;
  for (auto _ : state) {
    // The stream is rebuilt each iteration, so every read starts at the first byte of the cached
    // file.
    TIEMemStream stream(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    // The result is the number of rows read. A complete decode returns kHeight.
    const int32_t rows = ReadJPEGStream(&stream, nullptr, &bitmap, false, -1, true, true, false, true, false,
                                        false, progress, params);
    // A set abort flag or a short row count marks the run failed, but the loop still finishes.
    if (aborting || rows != kHeight) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bitmap.GetScanLine(kHeight - 1));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_ReadJPEGStream)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_PlainLibjpegTurbo(benchmark::State& state) {
  const std::string& jpeg = PhotoJPEG();
  // The 72,000,000-byte target is allocated once, outside the timed loop.
  std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Blue-green-red output is the byte order the 24-bit bitmaps hold.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      // The row offset uses kWidth, so it relies on the decoded width being 6000.
      JSAMPROW row = &buffer[static_cast<size_t>(cinfo.output_scanline) * kWidth * 3];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Setup and teardown happen every iteration, so they are timed.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_PlainLibjpegTurbo)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
