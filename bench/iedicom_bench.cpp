// The DICOM reader on a 4096 x 4096 12-bit picture in 16-bit samples, lossless JPEG with
// predictor 1 (written by dcmtk's dcmcjpeg), beside dcmdjpeg decompressing the same file (net of
// its start-up, measured on a 16 x 16 file). Goal: at most the peer's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "iesrc/codecs/iedicom.h"

namespace {

void Put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
void Element(std::string& s, uint16_t g, uint16_t e, const char* vr, const std::string& value) {
  Put16(s, g), Put16(s, e);
  s += vr;
  const std::string v(vr);
  if (v == "OW" || v == "OB") {
    Put16(s, 0), Put16(s, value.size() & 0xFFFF), Put16(s, static_cast<uint32_t>(value.size() >> 16));
  } else {
    Put16(s, static_cast<uint32_t>(value.size()));
  }
  s += value;
}
std::string US(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// An uncompressed explicit little-endian file of a smooth 12-bit picture with some texture.
void WriteNative(const std::string& file, int side) {
  std::string s(128, '\0');
  s += "DICM";
  Element(s, 2, 0x10, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
  Element(s, 8, 0x16, "UI", std::string("1.2.840.10008.5.1.4.1.1.7") + '\0');
  Element(s, 8, 0x18, "UI", "1.2.3.4");
  Element(s, 0x28, 2, "US", US(1));
  Element(s, 0x28, 4, "CS", "MONOCHROME2 ");
  Element(s, 0x28, 0x10, "US", US(static_cast<uint16_t>(side)));
  Element(s, 0x28, 0x11, "US", US(static_cast<uint16_t>(side)));
  Element(s, 0x28, 0x100, "US", US(16));
  Element(s, 0x28, 0x101, "US", US(12));
  Element(s, 0x28, 0x102, "US", US(11));
  Element(s, 0x28, 0x103, "US", US(0));
  std::string pixels;
  pixels.reserve(size_t(side) * side * 2);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) Put16(pixels, static_cast<uint32_t>((x * 3 + y * 2 + ((x * 7919 + y * 104729) & 15)) & 4095));
  }
  Element(s, 0x7FE0, 0x10, "OW", pixels);
  std::ofstream(file, std::ios::binary) << s;
}

const std::string& Lossless() {
  static const std::string bytes = [] {
    WriteNative(benchpeers::File("big.dcm"), 4096);
    WriteNative(benchpeers::File("small.dcm"), 16);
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
