// The PSD codec on a 4096 x 4096 picture with a photograph's statistics (PackBits rows), the
// same file on both sides: our load from the file as a user loads it, beside a memcpy of the pixel
// bytes, ImageMagick on one thread and Pillow's decode of that file (timed by its interpreter
// around the load; Pillow writes no PSD); our encode into memory beside ImageMagick's from a PPM.
// Goals: decode at least 2x faster than the peer and within 2x of the memcpy; encode no slower
// than the peer and within 2x of the memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "NaturalPicture.h"
#include "iesrc/codecs/iepsd.h"
#include "iesrc/io/roradirio.h"

namespace {

constexpr int kSide = benchpictures::kNaturalSide;
using benchpictures::Natural;

// The picture written once as a PSD file that every side reads.
const std::string& EncodedFile() {
  static const std::string file = [] {
    const std::string name = benchpeers::File("natural.psd");
    TFileStream out(name, fmCreate);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    WritePSDStream(&out, params, progress, {}, &Natural());
    return name;
  }();
  return file;
}

void BM_PsdMemcpyOfThePixels(benchmark::State& state) {
  const size_t bytes = size_t{kSide} * kSide * 3;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PsdMemcpyOfThePixels)->Unit(benchmark::kMillisecond);

void BM_PsdDecode(benchmark::State& state) {
  StaticInitialize();
  const std::string& file = EncodedFile();
  TIEBitmap bitmap;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&bitmap);
  for (auto _ : state) {
    io.LoadFromFile(file);
    if (io.Aborting()) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}
BENCHMARK(BM_PsdDecode)->Unit(benchmark::kMillisecond);

void BM_PsdEncode(benchmark::State& state) {
  TMemoryStream out;
  out.SetSize(int64_t{kSide} * kSide * 4);
  for (auto _ : state) {
    out.SetPosition(0);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    WritePSDStream(&out, params, progress, {}, &Natural());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}
BENCHMARK(BM_PsdEncode)->Unit(benchmark::kMillisecond);

void BM_PsdImageMagick(benchmark::State& state) {
  EncodedFile();
  benchpictures::NaturalPPM();
  const bool decode = state.range(0) == 0;
  for (auto _ : state) {
    const double took = benchpeers::Timed(decode ? "convert -limit thread 1 'natural.psd[0]' -depth 8 rgb:out.rgb"
                                                 : "convert -limit thread 1 natural.ppm -compress RLE back.psd");
    if (took < 0) state.SkipWithError("ImageMagick failed");
    state.SetIterationTime(std::max(took, 1e-6));
  }
}
BENCHMARK(BM_PsdImageMagick)->ArgName("encode")->Arg(0)->Arg(1)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_PsdPillowDecode(benchmark::State& state) {
  const std::string& file = EncodedFile();
  const std::string command = "/usr/bin/python3 -c 'import sys, time; from PIL import Image\n"
                              "for i in range(int(sys.argv[2])):\n"
                              "    t = time.perf_counter(); im = Image.open(sys.argv[1]); im.load(); "
                              "print(time.perf_counter() - t)' '" + file + "' " +
                              std::to_string(state.max_iterations) + " 2>/dev/null";
  benchpeers::PeerIterationTimes(state, command);
}
BENCHMARK(BM_PsdPillowDecode)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
