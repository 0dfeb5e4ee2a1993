// The RAW reader's lossless JPEG loader on a 6000 x 4000 sensor stored as a two-component
// stream (the layout of the Canon and KODAK files), beside dcmtk's dcmdjpeg decompressing a
// one-component lossless DICOM of as many 12-bit samples (predictor 1, net of its start-up,
// measured on a 16 x 16 file). Goal: at most the peer's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/iesrc/codecs/RawLjpegWriter.h"
#include "PeerTools.h"
#include "iesrc/codecs/ieraw.h"
#include "iesrc/core/hyieutils.h"

namespace {

constexpr int kRows = 4000, kCols = 6000;

int Sample(int x, int y) { return (x * 3 + y * 2 + ((x * 7919 + y * 104729) & 15)) & 4095; }

const std::string& Stream() {
  static const std::string bytes = [] {
    pelutest::RawLjpegWriter w;
    w.width = kCols / 2;
    w.height = kRows;
    w.tables = {pelutest::RawLjpegTableA(), pelutest::RawLjpegTableB()};
    std::vector<std::vector<int>> planes(2, std::vector<int>(static_cast<size_t>(w.width) * kRows));
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x) planes[x & 1][static_cast<size_t>(y) * w.width + x / 2] = Sample(x, y);
    }
    return w.Encode(planes);
  }();
  return bytes;
}

void Put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
void Element(std::string& s, uint16_t g, uint16_t e, const char* vr, const std::string& value) {
  Put16(s, g), Put16(s, e);
  s += vr;
  if (std::string(vr) == "OW") {
    Put16(s, 0), Put16(s, value.size() & 0xFFFF), Put16(s, static_cast<uint32_t>(value.size() >> 16));
  } else {
    Put16(s, static_cast<uint32_t>(value.size()));
  }
  s += value;
}
std::string US(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

void WriteNative(const std::string& file, int rows, int cols) {
  std::string s(128, '\0');
  s += "DICM";
  Element(s, 2, 0x10, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
  Element(s, 8, 0x16, "UI", std::string("1.2.840.10008.5.1.4.1.1.7") + '\0');
  Element(s, 8, 0x18, "UI", "1.2.3.4");
  Element(s, 0x28, 2, "US", US(1));
  Element(s, 0x28, 4, "CS", "MONOCHROME2 ");
  Element(s, 0x28, 0x10, "US", US(static_cast<uint16_t>(rows)));
  Element(s, 0x28, 0x11, "US", US(static_cast<uint16_t>(cols)));
  Element(s, 0x28, 0x100, "US", US(16));
  Element(s, 0x28, 0x101, "US", US(12));
  Element(s, 0x28, 0x102, "US", US(11));
  Element(s, 0x28, 0x103, "US", US(0));
  std::string pixels;
  pixels.reserve(size_t(rows) * cols * 2);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) Put16(pixels, static_cast<uint32_t>(Sample(x, y)));
  }
  Element(s, 0x7FE0, 0x10, "OW", pixels);
  std::ofstream(file, std::ios::binary) << s;
}

bool PeerFiles() {
  static const bool made = [] {
    WriteNative(benchpeers::File("raw.dcm"), kRows, kCols);
    WriteNative(benchpeers::File("raw_small.dcm"), 16, 16);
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
