// The BMP codec on a 4096 x 4096 photo-like picture, beside a memcpy of the same bytes: 24-bit
// decode (goal: within 2x of the memcpy) and encode, and the 8-bit run-length decode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PhotoPicture.h"
#include "iesrc/codecs/bmpfilt.h"

namespace {

// Taken from the shared photo so every size here matches the picture being encoded.
constexpr int kSide = benchpictures::kPhotoSide;
using benchpictures::Photo;

// Builds a BMP file in memory from the photo with our own writer: bits 8 selects one sample per
// pixel, any other value three; runLength goes to BMP_Compression. The writer gets a progress
// record whose abort flag points at a local.
std::string Encoded(int bits, bool runLength) {
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = bits == 8 ? 1 : 3;
  params.BMP_Compression = runLength;
  TStringStream out;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteBMPStream(&out, &Photo(), params, false, progress);
  return out.DataString();
}

void BM_MemcpyOfTheFile(benchmark::State& state) {
  // For a side of 4096: 4096 * 4096 * 3 = 50331648 pixel bytes, plus 54, gives 50331702 bytes.
  const size_t bytes = size_t{kSide} * kSide * 3 + 54;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyOfTheFile)->Unit(benchmark::kMillisecond);

// The stream, params and mask are made fresh each iteration, so every read starts at the file's
// first byte with default params. The bitmap is shared across iterations. A raised abort flag
// marks the run as failed.
void Decode(benchmark::State& state, const std::string& file) {
  TIEBitmap bitmap;
  for (auto _ : state) {
    TIEMemStream stream(file.data(), static_cast<int64_t>(file.size()));
    TIOParamsVals params(nullptr);
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadBMPStream(&stream, &bitmap, 0, params, progress, false, false, mask, true);
    if (aborting) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

// The file is encoded once, before Decode's timing loop, so encoding is not timed.
void BM_BmpDecode24(benchmark::State& state) { Decode(state, Encoded(24, false)); }
BENCHMARK(BM_BmpDecode24)->Unit(benchmark::kMillisecond);

void BM_BmpDecodeRLE8(benchmark::State& state) { Decode(state, Encoded(8, true)); }
BENCHMARK(BM_BmpDecodeRLE8)->Unit(benchmark::kMillisecond);

void BM_BmpEncode24(benchmark::State& state) {
  TIOParamsVals params(nullptr);
  TMemoryStream out;
  // Sized once to 4 bytes per pixel, more than the 3 the 24-bit pixels take, and rewound each
  // iteration so one stream is reused.
  out.SetSize(int64_t{kSide} * kSide * 4);
  for (auto _ : state) {
    out.SetPosition(0);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    WriteBMPStream(&out, &Photo(), params, false, progress);
  }
  // Counts pixel bytes only, 3 per pixel, not the size of the written file.
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}
BENCHMARK(BM_BmpEncode24)->Unit(benchmark::kMillisecond);

}  // namespace
