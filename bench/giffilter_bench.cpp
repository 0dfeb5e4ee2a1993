// LoadFromFileGIF of the 4096 x 4096 plasma picture in 256 colours (ImageMagick -seed 1
// plasma:fractal +dither -colors 256), beside giflib in the same run: gif2rgb -1 -o /dev/null on
// it minus the same on a 16 x 16 GIF. Goal: ours at most 1.0x giflib's time. The writer of the
// loaded picture at 8 bits is timed too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "PeerTools.h"
#include "iesrc/codecs/giffilter.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/io/roradirio.h"

namespace {

bool MadePlasma() {
  static const bool made = benchpeers::Timed(
                               "convert -size 4096x4096 -seed 1 plasma:fractal +dither -colors 256 plasma.gif && "
                               "convert -size 16x16 -seed 1 plasma:fractal +dither -colors 256 small.gif") >= 0;
  return made;
}

void BM_LoadFromFileGIF(benchmark::State& state) {
  StaticInitialize();
  if (!MadePlasma()) {
    state.SkipWithError("no plasma picture: ImageMagick is needed");
    return;
  }
  TRoradIrIO io(nullptr);
  for (auto _ : state) {
    io.LoadFromFileGIF(benchpeers::File("plasma.gif"));
    if (io.Aborting()) state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(state.iterations() * int64_t{4096} * 4096);
}
BENCHMARK(BM_LoadFromFileGIF)->Unit(benchmark::kMillisecond);

// giflib's decoding is the difference of the two conversions; both also write RGB to /dev/null.
void BM_GiflibGif2rgb(benchmark::State& state) {
  if (!MadePlasma()) {
    state.SkipWithError("no plasma picture: ImageMagick is needed");
    return;
  }
  for (auto _ : state) {
    const double big = benchpeers::Timed("gif2rgb -1 -o /dev/null plasma.gif");
    const double small = benchpeers::Timed("gif2rgb -1 -o /dev/null small.gif");
    if (big < 0 || small < 0) {
      state.SkipWithError("gif2rgb (giflib-tools) failed");
      return;
    }
    state.SetIterationTime(std::max(big - small, 1e-6));
  }
}
BENCHMARK(BM_GiflibGif2rgb)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WriteGIFStream8(benchmark::State& state) {
  StaticInitialize();
  if (!MadePlasma()) {
    state.SkipWithError("no plasma picture: ImageMagick is needed");
    return;
  }
  TRoradIrIO io(nullptr);
  io.LoadFromFileGIF(benchpeers::File("plasma.gif"));
  for (auto _ : state) {
    TMemoryStream out;
    TIOParamsVals params(nullptr);
    params.GIF_LZWCompress = IEGIFLZWCompress;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    WriteGIFStream(&out, io.IEBitmap(), params, progress);
    if (aborting) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * int64_t{4096} * 4096);
}
BENCHMARK(BM_WriteGIFStream8)->Unit(benchmark::kMillisecond);

}  // namespace
