// The Targa codec on a 4096 x 4096 photo-like picture, beside a memcpy of the same bytes: decode
// and encode, uncompressed and run-length. Goal: each within 2x of the memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PhotoPicture.h"
#include "iesrc/codecs/ietgafil.h"

namespace {

constexpr int kSide = benchpictures::kPhotoSide;
using benchpictures::Photo;

// Encodes Photo on each call. The decode benchmark calls it before its loop, so the encoding is
// not timed. packed selects run-length compression.
std::string Encoded(bool packed) {
  TIOParamsVals params(nullptr);
  params.TGA_Compressed = packed;
  TStringStream out;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteTGAStream(&out, &Photo(), params, progress, nullptr);
  return out.DataString();
}

// The yardstick for the goal: one copy of the same number of bytes, three per pixel.
void BM_MemcpyOfThePixels(benchmark::State& state) {
  const size_t bytes = size_t{kSide} * kSide * 3;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyOfThePixels)->Unit(benchmark::kMillisecond);

void BM_TgaDecode(benchmark::State& state) {
  // A non-zero range(0) selects the run-length file.
  const std::string file = Encoded(state.range(0) != 0);
  TIEBitmap bitmap;
  for (auto _ : state) {
    // A new stream over the same bytes each iteration, so every decode starts at offset 0.
    TIEMemStream stream(file.data(), static_cast<int64_t>(file.size()));
    TIOParamsVals params(nullptr);
    // The mask is passed in empty on each iteration.
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadTGAStream(&stream, &bitmap, params, progress, false, mask, false);
    if (aborting) state.SkipWithError("decode failed");
  }
  // Counts pixel bytes, not file bytes, so the rate can be compared with the memcpy.
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
  // The file size in MB shows what run-length encoding saves on this picture.
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_TgaDecode)->ArgName("rle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TgaEncode(benchmark::State& state) {
  TIOParamsVals params(nullptr);
  TMemoryStream out;
  // Sized to four bytes per pixel and rewound on each iteration. Each encode then overwrites the
  // same memory instead of growing the stream while it is being timed.
  out.SetSize(int64_t{kSide} * kSide * 4);
  for (auto _ : state) {
    // Set inside the loop from range(0).
    params.TGA_Compressed = state.range(0) != 0;
    out.SetPosition(0);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    WriteTGAStream(&out, &Photo(), params, progress, nullptr);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}
BENCHMARK(BM_TgaEncode)->ArgName("rle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
