// GIF loads and saves through files, beside Pillow and giflib in the same run, on natural-looking
// pictures in 256 colours (ImageMagick's plasma fractal): 0 a 4096 x 4096 frame, 1 a 1024 x 1024
// frame, 2 an animation of eight 1024 x 1024 frames loaded at its last frame (every frame decoded
// and composed, as Pillow's seek to it does). The same work on both sides: a load gives RGB
// (Pillow: load and convert("RGB")) or, with native = 1, the indices and palette (Pillow: load
// of a "P" picture); a save writes the loaded 256-colour picture (Pillow: save of the "P"
// picture) into a file (synced on both sides), an encode into memory. Pillow times its
// own iterations in one process; giflib's time is gif2rgb's run on the picture minus its run on
// a 16 x 16 GIF. Goal: ours no slower than either.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true: the "min" rows
// are the fastest of the interleaved runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "iesrc/codecs/giffilter.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/io/roradirio.h"

namespace {

struct TPicture {
  const char* File;
  int32_t Side;
  int32_t Frames;
};

constexpr TPicture kPictures[] = {{"plasma4096.gif", 4096, 1}, {"plasma1024.gif", 1024, 1}, {"anim1024.gif", 1024, 8}};

bool MadePictures() {
  static const bool made =
      benchpeers::Timed("convert -size 4096x4096 -seed 1 plasma:fractal +dither -colors 256 plasma4096.gif && "
                        "convert -size 1024x1024 -seed 2 plasma:fractal +dither -colors 256 plasma1024.gif && "
                        "convert -size 16x16 -seed 1 plasma:fractal +dither -colors 256 small.gif && "
                        "convert -size 1024x1024 -seed 11 plasma:fractal -seed 12 plasma:fractal -seed 13 plasma:fractal "
                        "-seed 14 plasma:fractal -seed 15 plasma:fractal -seed 16 plasma:fractal -seed 17 plasma:fractal "
                        "-seed 18 plasma:fractal +dither -colors 256 anim1024.gif") >= 0;
  return made;
}

double Fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

void Pixels(benchmark::State& state, const TPicture& p) {
  state.SetItemsProcessed(state.iterations() * int64_t{p.Side} * p.Side * p.Frames);
}

// Pillow in one process: prints one time per iteration.
std::string PillowScript(const std::string& body, const std::string& file, int64_t iterations) {
  return "/usr/bin/python3 -c 'import sys, time; from PIL import Image\n"
         "for i in range(int(sys.argv[2])):\n" +
         body + "' '" + benchpeers::File(file) + "' " + std::to_string(iterations) + " 2>/dev/null";
}

void BM_GifLoad(benchmark::State& state) {
  StaticInitialize();
  if (!MadePictures()) return state.SkipWithError("no plasma pictures: ImageMagick is needed");
  const TPicture& p = kPictures[state.range(0)];
  TRoradIrIO io(nullptr);
  for (auto _ : state) {
    io.Params().GIF_ImageIndex = p.Frames - 1;
    io.Params().NativePixelFormat = state.range(1) != 0;
    io.LoadFromFileGIF(benchpeers::File(p.File));
    if (io.Aborting()) state.SkipWithError("load failed");
  }
  Pixels(state, p);
}

void BM_GifLoadPillow(benchmark::State& state) {
  if (!MadePictures()) return state.SkipWithError("no plasma pictures: ImageMagick is needed");
  const TPicture& p = kPictures[state.range(0)];
  const std::string last = std::to_string(p.Frames - 1);
  const std::string body = "    t = time.perf_counter(); im = Image.open(sys.argv[1]); im.seek(" + last +
                           "); im.load()" + (state.range(1) != 0 ? "" : "; im = im.convert(\"RGB\")") +
                           "; print(time.perf_counter() - t)";
  benchpeers::PeerIterationTimes(state, PillowScript(body, p.File, state.max_iterations));
  Pixels(state, p);
}

// gif2rgb writes the last frame as it decodes it, without composing: single frames only.
void BM_GifLoadGiflib(benchmark::State& state) {
  if (!MadePictures()) return state.SkipWithError("no plasma pictures: ImageMagick is needed");
  const TPicture& p = kPictures[state.range(0)];
  for (auto _ : state) {
    const double big = benchpeers::Timed(std::string("gif2rgb -1 -o /dev/null ") + p.File);
    const double small = benchpeers::Timed("gif2rgb -1 -o /dev/null small.gif");
    if (big < 0 || small < 0) return state.SkipWithError("gif2rgb (giflib-tools) failed");
    state.SetIterationTime(std::max(big - small, 1e-6));
  }
  Pixels(state, p);
}

// The 256-colour picture as loaded (ie8p) saved into a file.
void BM_GifSave(benchmark::State& state) {
  StaticInitialize();
  if (!MadePictures()) return state.SkipWithError("no plasma pictures: ImageMagick is needed");
  const TPicture& p = kPictures[state.range(0)];
  TRoradIrIO io(nullptr);
  io.Params().NativePixelFormat = true;
  io.LoadFromFileGIF(benchpeers::File(p.File));
  if (io.Aborting() || io.IEBitmap()->PixelFormat() != ie8p) return state.SkipWithError("load failed");
  for (auto _ : state) {
    io.SaveToFileGIF(benchpeers::File("ours.gif"));
    if (io.Aborting()) state.SkipWithError("save failed");
  }
  Pixels(state, p);
}

void BM_GifSavePillow(benchmark::State& state) {
  if (!MadePictures()) return state.SkipWithError("no plasma pictures: ImageMagick is needed");
  const TPicture& p = kPictures[state.range(0)];
  // Ours makes the file durable before it replaces the old one: Pillow's file is synced too.
  const std::string body = "    import os; im = Image.open(sys.argv[1]); im.load(); out = sys.argv[1] + \".pillow.gif\"\n"
                           "    t = time.perf_counter(); f = open(out, \"wb\"); im.save(f, \"GIF\"); f.flush(); "
                           "os.fsync(f.fileno()); f.close(); print(time.perf_counter() - t)";
  benchpeers::PeerIterationTimes(state, PillowScript(body, p.File, state.max_iterations));
  Pixels(state, p);
}

// The encoder alone: the same picture into memory on both sides.
void BM_GifEncode(benchmark::State& state) {
  StaticInitialize();
  if (!MadePictures()) return state.SkipWithError("no plasma pictures: ImageMagick is needed");
  const TPicture& p = kPictures[state.range(0)];
  TRoradIrIO io(nullptr);
  io.Params().NativePixelFormat = true;
  io.LoadFromFileGIF(benchpeers::File(p.File));
  if (io.Aborting() || io.IEBitmap()->PixelFormat() != ie8p) return state.SkipWithError("load failed");
  for (auto _ : state) {
    TMemoryStream out;
    io.SaveToStreamGIF(&out);
    if (io.Aborting()) state.SkipWithError("save failed");
  }
  Pixels(state, p);
}

void BM_GifEncodePillow(benchmark::State& state) {
  if (!MadePictures()) return state.SkipWithError("no plasma pictures: ImageMagick is needed");
  const TPicture& p = kPictures[state.range(0)];
  const std::string body = "    import io; im = Image.open(sys.argv[1]); im.load(); out = io.BytesIO()\n"
                           "    t = time.perf_counter(); im.save(out, \"GIF\"); print(time.perf_counter() - t)";
  benchpeers::PeerIterationTimes(state, PillowScript(body, p.File, state.max_iterations));
  Pixels(state, p);
}

#define GIF_BENCH(b) BENCHMARK(b)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond)
GIF_BENCH(BM_GifLoad)->ArgNames({"picture", "native"})->Args({0, 0})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Iterations(3);
GIF_BENCH(BM_GifLoadPillow)->ArgNames({"picture", "native"})->Args({0, 0})->Args({1, 0})->Args({1, 1})->Args({2, 0})
    ->UseManualTime()->Iterations(3);
GIF_BENCH(BM_GifLoadGiflib)->ArgName("picture")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3);
GIF_BENCH(BM_GifSave)->ArgName("picture")->Arg(0)->Arg(1)->Iterations(3);
GIF_BENCH(BM_GifSavePillow)->ArgName("picture")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3);
GIF_BENCH(BM_GifEncode)->ArgName("picture")->Arg(0)->Arg(1)->Iterations(3);
GIF_BENCH(BM_GifEncodePillow)->ArgName("picture")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3);

}  // namespace
