// The RAW reader's lossless JPEG loader on a 6000 x 4000 sensor stored as a two-component
// stream (the layout of the Canon and KODAK files), beside dcmtk's dcmdjpeg decompressing a
// one-component lossless DICOM of as many 12-bit samples (predictor 1, net of its start-up,
// measured on a 16 x 16 file), and beside one memcpy of the decoded samples' bytes. The system's
// libjpeg-turbo (2.1) reads no lossless JPEG, and no RAW decoder serves as a peer.
// Goal: at most the peer's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/iesrc/codecs/RawLjpegWriter.h"
#include "DicomFiles.h"
#include "PeerTools.h"
#include "iesrc/codecs/ieraw.h"
#include "iesrc/core/hyieutils.h"

namespace {

constexpr int kRows = 4000, kCols = 6000;

const std::string& Stream() {
  static const std::string bytes = [] {
    pelutest::RawLjpegWriter w;
    w.width = kCols / 2;
    w.height = kRows;
    w.tables = {pelutest::RawLjpegTableA(), pelutest::RawLjpegTableB()};
    std::vector<std::vector<int>> planes(2, std::vector<int>(static_cast<size_t>(w.width) * kRows));
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x) planes[x & 1][static_cast<size_t>(y) * w.width + x / 2] = benchpeers::DicomSample(x, y);  // the peer's picture
    }
    return w.Encode(planes);
  }();
  return bytes;
}

bool PeerFiles() {
  static const bool made = [] {
    benchpeers::WriteNativeDicom(benchpeers::File("raw.dcm"), kRows, kCols);
    benchpeers::WriteNativeDicom(benchpeers::File("raw_small.dcm"), 16, 16);
    return benchpeers::Timed("dcmcjpeg +e1 raw.dcm raw_ll.dcm && dcmcjpeg +e1 raw_small.dcm raw_small_ll.dcm") >= 0;
  }();
  return made;
}

void BM_RawLjpegLoad(benchmark::State& state) {
  const std::string& file = Stream();
  // The reader allocates the picture before the loader runs; that is not the loader's time.
  std::unique_ptr<TRawPixel[]> image(new TRawPixel[static_cast<size_t>(kRows) * kCols]());
  for (auto _ : state) {
    TIEMemStream stream(file.data(), static_cast<int64_t>(file.size()));
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    TIEBoundedReader reader(&stream, progress);
    auto ctx = std::make_unique<RawContext>();
    ctx->Stream = &reader;
    ctx->RawWidth = ctx->Width = ctx->IWidth = kCols;
    ctx->RawHeight = ctx->Height = kRows;
    ctx->Filters = 0x94949494;
    ctx->Image = std::move(image);
    ljpeg_load_raw(*ctx);
    image = std::move(ctx->Image);
    if (aborting) return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image[12345][0]);
  }
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_RawLjpegLoad)->Unit(benchmark::kMillisecond);

// Two bytes for each of the sensor's samples: what the loader produces, copied once.
void BM_MemcpyOfTheSamples(benchmark::State& state) {
  const size_t bytes = size_t{kRows} * kCols * sizeof(uint16_t);
  std::unique_ptr<uint8_t[]> from(new uint8_t[bytes]), to(new uint8_t[bytes]);
  std::memset(from.get(), 1, bytes);
  std::memset(to.get(), 0, bytes);
  for (auto _ : state) {
    std::memcpy(to.get(), from.get(), bytes);
    benchmark::DoNotOptimize(to.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyOfTheSamples)->Unit(benchmark::kMillisecond);

void BM_DcmdjpegDecode(benchmark::State& state) {
  if (!PeerFiles()) return state.SkipWithError("dcmcjpeg (dcmtk) is needed");
  for (auto _ : state) {
    const double big = benchpeers::Timed("dcmdjpeg raw_ll.dcm raw_out.dcm");
    const double small = benchpeers::Timed("dcmdjpeg raw_small_ll.dcm raw_out_small.dcm");
    if (big < 0 || small < 0) return state.SkipWithError("dcmdjpeg failed");
    state.SetIterationTime(std::max(big - small, 1e-6));
  }
}
BENCHMARK(BM_DcmdjpegDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
