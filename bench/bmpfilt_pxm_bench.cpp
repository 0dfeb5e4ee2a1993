// Any-map decode and encode through files, beside Pillow (timed by its interpreter around the
// open/load or save alone) and vips (its program's time less that of "vips --version"): 4096 x
// 4096 "P6" and "P5", and a 2048 x 2048 "P3" decode. Goals: decode within vips's time, encode
// within Pillow's, "P3" decode within Pillow's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "PhotoPicture.h"
#include "iesrc/codecs/bmpfilt.h"

namespace {

using benchpictures::Photo;

// The photo written by our writer once per kind: "p6", "p5" or (at half size) "p3".
const std::string& Sample(const std::string& kind) {
  // One cached path per kind: index 0 is "p6", 1 is "p5", and any other kind uses slot 2. A filled
  // slot means the file was already written, so later calls return it at once.
  static std::string files[3];
  const int i = kind == "p6" ? 0 : kind == "p5" ? 1 : 2;
  if (!files[i].empty()) return files[i];
  files[i] = benchpeers::File(kind + ".pnm");
  TIOParamsVals params(nullptr);
  // "p5" gets one sample per pixel, the other kinds three.
  params.SamplesPerPixel = kind == "p5" ? 1 : 3;
  TStringStream out;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  if (kind == "p3") {
    // "P3" is written by hand as text from the top-left 2048 x 2048 of the photo. Each pixel's
    // bytes go out in reverse order, index 2 first, with one pixel per line after the header.
    std::string text = "P3\n2048 2048\n255\n";
    for (int y = 0; y < 2048; ++y) {
      const auto* row = static_cast<const uint8_t*>(Photo().GetScanLine(y));
      for (int x = 0; x < 2048; ++x)
        text += std::to_string(row[3 * x + 2]) + " " + std::to_string(row[3 * x + 1]) + " " + std::to_string(row[3 * x]) + "\n";
    }
    out.WriteString(text);
  } else {
    // For "p6" and "p5" our writer produces the file, and SamplesPerPixel decides which of the two
    // it writes.
    WritePXMStream(&out, &Photo(), params, progress);
  }
  // The bytes built in memory are copied to the file on disk, which Decode and the peers then
  // read.
  std::FILE* f = std::fopen(files[i].c_str(), "wb");
  std::fwrite(out.DataString().data(), 1, out.DataString().size(), f);
  std::fclose(f);
  return files[i];
}

// The file is opened and a fresh bitmap made inside each iteration, so opening the file and
// allocating the bitmap are timed along with the parse.
void Decode(benchmark::State& state, const std::string& kind) {
  const std::string& file = Sample(kind);
  for (auto _ : state) {
    TIEWideFileStream in(file, 0x20);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadPXMStream(&in, &bitmap, params, false, progress);
    if (aborting) state.SkipWithError("the read failed");
  }
}
void BM_PxmDecodeP6(benchmark::State& state) { Decode(state, "p6"); }
void BM_PxmDecodeP5(benchmark::State& state) { Decode(state, "p5"); }
void BM_PxmDecodeP3(benchmark::State& state) { Decode(state, "p3"); }
BENCHMARK(BM_PxmDecodeP6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PxmDecodeP5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PxmDecodeP3)->Unit(benchmark::kMillisecond);

// Every iteration recreates and rewrites the same "encoded.pnm", so file creation is part of the
// timed work.
void Encode(benchmark::State& state, int samples) {
  const std::string file = benchpeers::File("encoded.pnm");
  Photo();  // made once, outside the timing
  for (auto _ : state) {
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = samples;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    TIEWideFileStream out(file, 0xFFFF);
    WritePXMStream(&out, &Photo(), params, progress);
  }
}
void BM_PxmEncodeP6(benchmark::State& state) { Encode(state, 3); }
void BM_PxmEncodeP5(benchmark::State& state) { Encode(state, 1); }
BENCHMARK(BM_PxmEncodeP6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PxmEncodeP5)->Unit(benchmark::kMillisecond);

// Pillow's own times for `work` ("load" or "save"), one per iteration.
void Pillow(benchmark::State& state, const std::string& kind, const std::string& work) {
  // The peer reads the file our writer made, so both sides see the same bytes.
  const std::string& file = Sample(kind);
  // "load" reopens and loads the file. "save" writes src, which the script loads once before its
  // loop and outside its timing, to f + ".out.ppm".
  const std::string body = work == "load" ? "im = Image.open(f); im.load()" : "src.save(f + \".out.ppm\")";
  // The script takes the file path and iteration count as argv, times only `body` with
  // perf_counter, and prints one time per iteration. Its stderr is discarded, and the command is
  // handed to PeerIterationTimes.
  const std::string command = "/usr/bin/python3 -c 'import sys, time; from PIL import Image\n"
                              "f = sys.argv[1]; src = Image.open(f); src.load()\n"
                              "for i in range(int(sys.argv[2])):\n"
                              "    t = time.perf_counter(); " + body + "; print(time.perf_counter() - t)' '" +
                              file + "' " + std::to_string(state.max_iterations) + " 2>/dev/null";
  benchpeers::PeerIterationTimes(state, command);
}
void BM_PillowDecodeP6(benchmark::State& state) { Pillow(state, "p6", "load"); }
void BM_PillowDecodeP3(benchmark::State& state) { Pillow(state, "p3", "load"); }
void BM_PillowEncodeP6(benchmark::State& state) { Pillow(state, "p6", "save"); }
void BM_PillowEncodeP5(benchmark::State& state) { Pillow(state, "p5", "save"); }
BENCHMARK(BM_PillowDecodeP6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowDecodeP3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowEncodeP6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowEncodeP5)->UseManualTime()->Unit(benchmark::kMillisecond);

// vips decoding into its own format, net of its start-up.
void Vips(benchmark::State& state, const std::string& kind) {
  const std::string& file = Sample(kind);
  // Start-up is measured once, before the loop. A negative result means vips could not be run, so
  // the benchmark is skipped.
  const double startup = benchpeers::Timed("vips --version");
  if (startup < 0) {
    state.SkipWithError("vips not installed");
    return;
  }
  for (auto _ : state) {
    const double took = benchpeers::Timed("vips copy '" + file + "' out.v");
    if (took < 0) state.SkipWithError("vips failed");
    // Start-up is subtracted from each run: took 0.050 s minus startup 0.012 s reports 0.038 s.
    // The floor of 1e-6 keeps a run shorter than the start-up estimate from reporting zero or a
    // negative time.
    state.SetIterationTime(std::max(took - startup, 1e-6));
  }
}
// Only the binary kinds are compared with vips.
void BM_VipsDecodeP6(benchmark::State& state) { Vips(state, "p6"); }
void BM_VipsDecodeP5(benchmark::State& state) { Vips(state, "p5"); }
BENCHMARK(BM_VipsDecodeP6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VipsDecodeP5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
