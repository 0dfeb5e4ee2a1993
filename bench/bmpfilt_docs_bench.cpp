// The PDF writer with LZW and the PostScript writer with run-length on a 4096 x 4096 photo-like
// picture, beside ImageMagick writing the same documents from the same pixels (its reading of
// the PPM taken out by a PPM-to-PPM run). Goal: at most the peer's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "PeerTools.h"
#include "PhotoPicture.h"
#include "iesrc/codecs/bmpfilt.h"

namespace {

using benchpictures::Photo;
constexpr int kSide = benchpictures::kPhotoSide;

template <class Write>
void Writer(benchmark::State& state, Write write) {
  TMemoryStream out;
  for (auto _ : state) {
    out.SetPosition(0);
    TIOParamsVals params(nullptr);
    params.PDF_Compression = 5;
    params.PS_Compression = 1;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    write(&out, params, progress);
    if (aborting) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
  state.counters["file_MB"] = static_cast<double>(out.Size()) / 1e6;
}

void BM_PDFWriteLZW(benchmark::State& state) {
  Writer(state, [](TStream* s, TIOParamsVals& p, TIEProgressRec& r) { WritePDFStream(s, &Photo(), p, r); });
}
BENCHMARK(BM_PDFWriteLZW)->Unit(benchmark::kMillisecond);

void BM_PSWriteRunLength(benchmark::State& state) {
  Writer(state, [](TStream* s, TIOParamsVals& p, TIEProgressRec& r) { WritePSStream(s, &Photo(), p, r); });
}
BENCHMARK(BM_PSWriteRunLength)->Unit(benchmark::kMillisecond);

// The photo as a binary PPM for the peer.
bool PhotoPPM() {
  static const bool written = [] {
    FILE* f = std::fopen(benchpeers::File("photo.ppm").c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", kSide, kSide);
    std::vector<uint8_t> rgb(size_t{kSide} * 3);
    for (int y = 0; y < kSide; ++y) {
      const auto* row = static_cast<const uint8_t*>(Photo().GetScanLine(y));
      for (int x = 0; x < kSide; ++x) {
        rgb[3 * x] = row[3 * x + 2];
        rgb[3 * x + 1] = row[3 * x + 1];
        rgb[3 * x + 2] = row[3 * x];
      }
      std::fwrite(rgb.data(), 1, rgb.size(), f);
    }
    return std::fclose(f) == 0;
  }();
  return written;
}

void Peer(benchmark::State& state, const std::string& command) {
  if (!PhotoPPM()) return state.SkipWithError("no scratch picture");
  for (auto _ : state) {
    const double document = benchpeers::Timed(command);
    const double copy = benchpeers::Timed("convert photo.ppm copy.ppm");
    // Debian's ImageMagick policy refuses the PS and PDF coders unless the machine allows them.
    if (document < 0 || copy < 0) return state.SkipWithError("ImageMagick missing or its policy refuses PS/PDF");
    state.SetIterationTime(std::max(document - copy, 1e-6));
  }
}

void BM_MagickPDFWriteLZW(benchmark::State& state) { Peer(state, "convert photo.ppm -compress LZW out.pdf"); }
BENCHMARK(BM_MagickPDFWriteLZW)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MagickPSWriteRunLength(benchmark::State& state) {
  Peer(state, "convert photo.ppm -compress RLE ps2:out.ps");
}
BENCHMARK(BM_MagickPSWriteRunLength)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
