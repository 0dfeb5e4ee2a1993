// The PNG writer on a 4096 x 4096 picture with a photograph's statistics, saved to a file, beside
// Pillow saving the same pixels to a file (timed by its interpreter around the save, the picture
// read before). Ours with the parameters' defaults (no row filters, level 5) and with the
// library's adaptive filters; Pillow with its defaults (adaptive, level 6) and at level 5. Each
// line gives the file's size in the "bytes" counter. One save per run: bench/run-peers repeats the
// runs and keeps the fastest.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>

#include "NaturalPicture.h"
#include "PeerTools.h"
#include "iesrc/codecs/pngfilt.h"

namespace {

constexpr int64_t kPixelBytes = int64_t{benchpictures::kNaturalSide} * benchpictures::kNaturalSide * 3;

double FileBytes(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : -1.0;
}

// PNG_Filter 0 (the default) writes no filters; a value the writer does not name leaves the
// choice to libpng, which tries every filter on every row.
void BM_PngSave_Ours(benchmark::State& state) {
  TIEBitmap& picture = benchpictures::Natural();
  const std::string file = benchpeers::File("ours.png");
  for (auto _ : state) {
    TFileStream out(file, fmCreate);
    TIOParamsVals params(nullptr);
    params.PNG_Filter = static_cast<uint8_t>(state.range(0));
    params.PNG_Compression = static_cast<int32_t>(state.range(1));
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    WritePNGStream(out, picture, params, progress, nullptr);
    if (aborting) state.SkipWithError("write failed");
  }
  state.counters["bytes"] = FileBytes(file);
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_PngSave_Ours)
    ->ArgNames({"filter", "level"})
    ->Args({0, 5})
    ->Args({255, 5})
    ->Args({255, 6})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_PngSave_Pillow(benchmark::State& state) {
  const std::string& ppm = benchpictures::NaturalPPM();
  const std::string file = benchpeers::File("pillow.png");
  const std::string command =
      "/usr/bin/python3 -c 'import sys, time; from PIL import Image\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "for i in range(int(sys.argv[3])):\n"
      "    t = time.perf_counter(); im.save(sys.argv[2], compress_level=int(sys.argv[4])); "
      "print(time.perf_counter() - t)' '" + ppm + "' '" + file + "' " + std::to_string(state.max_iterations) + " " +
      std::to_string(state.range(0)) + " 2>/dev/null";
  benchpeers::PeerIterationTimes(state, command);
  state.counters["bytes"] = FileBytes(file);
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_PngSave_Pillow)->ArgName("level")->Arg(5)->Arg(6)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
