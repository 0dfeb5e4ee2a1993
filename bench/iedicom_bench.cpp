// The DICOM reader on a 4096 x 4096 12-bit picture in 16-bit samples, lossless JPEG with
// predictor 1 (written by dcmtk's dcmcjpeg), beside dcmdjpeg decompressing the same file (net of
// its start-up, measured on a 16 x 16 file). Goal: at most the peer's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DicomFiles.h"
#include "PeerTools.h"
#include "iesrc/codecs/iedicom.h"

namespace {

const std::string& Lossless() {
  static const std::string bytes = [] {
    benchpeers::WriteNativeDicom(benchpeers::File("big.dcm"), 4096, 4096);
    benchpeers::WriteNativeDicom(benchpeers::File("small.dcm"), 16, 16);
    if (benchpeers::Timed("dcmcjpeg +e1 big.dcm big_ll.dcm && dcmcjpeg +e1 small.dcm small_ll.dcm") < 0) return std::string();
    const auto b = benchpeers::Bytes(benchpeers::File("big_ll.dcm"));
    return std::string(b.begin(), b.end());
  }();
  return bytes;
}

void BM_DicomLosslessDecode(benchmark::State& state) {
  const std::string& file = Lossless();
  if (file.empty()) return state.SkipWithError("dcmcjpeg (dcmtk) is needed");
  TIEBitmap bitmap;
  for (auto _ : state) {
    TIEMemStream stream(file.data(), static_cast<int64_t>(file.size()));
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadDICOMStream(&stream, params, &bitmap, false, progress);
    if (aborting) return state.SkipWithError("decode failed");
  }
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_DicomLosslessDecode)->Unit(benchmark::kMillisecond);

void BM_DcmdjpegDecode(benchmark::State& state) {
  if (Lossless().empty()) return state.SkipWithError("dcmcjpeg (dcmtk) is needed");
  for (auto _ : state) {
    const double big = benchpeers::Timed("dcmdjpeg big_ll.dcm out.dcm");
    const double small = benchpeers::Timed("dcmdjpeg small_ll.dcm out_small.dcm");
    if (big < 0 || small < 0) return state.SkipWithError("dcmdjpeg failed");
    state.SetIterationTime(std::max(big - small, 1e-6));
  }
}
BENCHMARK(BM_DcmdjpegDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
