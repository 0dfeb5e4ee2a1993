// TIFF reading and writing beside Pillow (libtiff underneath), both sides on the same files in the
// same run. The picture is a 6000 x 4000 plasma (ImageMagick -seed 1 plasma:fractal), which
// compresses as a photograph does; Pillow writes it as the pages a user meets: JPEG in strips of
// 8 rows, Deflate in strips of 3 rows (its defaults at this width) and LZW with the horizontal
// predictor. Loads: ours LoadFromFileTIFF into a reused picture, Pillow open + load, each timed
// in its own process. Saves of the same pixels with the same compression, level and predictor:
// into memory on both sides (the coder's work) and into a file (ours as every save goes: a
// temporary file, fsync, rename). Goal: ours no slower than Pillow on each line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/codecs/tiflzw.h"
#include "iesrc/io/roradirio.h"

namespace {

constexpr int kW = 6000, kH = 4000;
constexpr const char* kPython = "/usr/bin/python3";

// The pages, made once; false when a tool is missing.
bool MakePages() {
  static const bool made = [] {
    const std::string pillow =
        std::string(kPython) +
        " -c 'from PIL import Image, TiffImagePlugin\n"
        "im = Image.open(\"plasma.png\").convert(\"RGB\")\n"
        "im.save(\"plain.tif\")\n"
        "im.save(\"jpeg.tif\", compression=\"jpeg\")\n"
        "im.save(\"deflate.tif\", compression=\"tiff_adobe_deflate\")\n"
        "info = TiffImagePlugin.ImageFileDirectory_v2(); info[317] = 2\n"
        "im.save(\"lzw.tif\", compression=\"tiff_lzw\", tiffinfo=info)'";
    return benchpeers::Timed("convert -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                             " -seed 1 plasma:fractal -depth 8 plasma.png && " + pillow) >= 0;
  }();
  if (!made) return false;
  return std::filesystem::exists(benchpeers::File("lzw.tif"));
}

bool Ready(benchmark::State& state) {
  if (MakePages()) return true;
  state.SkipWithError("no pages: ImageMagick and python3 with PIL are needed");
  return false;
}

void Attach(TRoradIrIO& io, TIEBitmap& target) {
  io.AttachedIEBitmap(&target);
  io.Params().TIFF_LZWDecompress = TIFFLZWDecompress;
  io.Params().TIFF_LZWCompress = TIFFLZWCompress;
}

void Load(benchmark::State& state, const char* page) {
  if (!Ready(state)) return;
  TIEBitmap target;
  TRoradIrIO io(nullptr);
  Attach(io, target);
  // The picture already holds the page, as when a user opens one file after another.
  io.LoadFromFileTIFF(benchpeers::File(page));
  for (auto _ : state) {
    io.LoadFromFileTIFF(benchpeers::File(page));
    if (io.Aborting() || target.Width() != kW) {
      state.SkipWithError("the load failed");
      return;
    }
    benchmark::DoNotOptimize(target.GetScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 3);
}
void BM_LoadJPEG(benchmark::State& state) { Load(state, "jpeg.tif"); }
void BM_LoadDeflate(benchmark::State& state) { Load(state, "deflate.tif"); }
void BM_LoadLZW(benchmark::State& state) { Load(state, "lzw.tif"); }

// Pillow's own time for one open + load, or one save of the loaded picture, per iteration.
void Pillow(benchmark::State& state, const std::string& body) {
  if (!Ready(state)) return;
  const std::string command = "cd '" + benchpeers::Scratch() + "' && " + kPython +
                              " -c 'import io, sys, time; from PIL import Image, TiffImagePlugin\n"
                              "src = Image.open(\"plain.tif\"); src.load()\n"
                              "info = TiffImagePlugin.ImageFileDirectory_v2(); info[317] = 2\n"
                              "for i in range(int(sys.argv[1])):\n"
                              "    t = time.perf_counter(); " + body + "; print(time.perf_counter() - t)' " +
                              std::to_string(state.max_iterations) + " 2>/dev/null";
  benchpeers::PeerIterationTimes(state, command);
}
void BM_PillowLoadJPEG(benchmark::State& state) { Pillow(state, "im = Image.open(\"jpeg.tif\"); im.load()"); }
void BM_PillowLoadDeflate(benchmark::State& state) {
  Pillow(state, "im = Image.open(\"deflate.tif\"); im.load()");
}
void BM_PillowLoadLZW(benchmark::State& state) { Pillow(state, "im = Image.open(\"lzw.tif\"); im.load()"); }

// Our save of the plain page's pixels with `compression` (9 Deflate at the default level, 5 LZW
// with the predictor), into memory or into a file.
void Save(benchmark::State& state, uint8_t compression, bool file) {
  if (!Ready(state)) return;
  TIEBitmap source;
  TRoradIrIO io(nullptr);
  Attach(io, source);
  io.LoadFromFileTIFF(benchpeers::File("plain.tif"));
  io.Params().TIFF_Compression = compression;
  int64_t size = 0;
  for (auto _ : state) {
    if (file) {
      io.SaveToFileTIFF(benchpeers::File("ours_saved.tif"));
      if (io.Aborting()) state.SkipWithError("the save failed");
    } else {
      TMemoryStream memory;
      bool aborting = false;
      TIEProgressRec progress;
      progress.AbortFlag = &aborting;
      TIOParamsVals params(nullptr);
      params.TIFF_Compression = compression;
      params.TIFF_LZWCompress = TIFFLZWCompress;
      WriteTIFFStream(&memory, false, &source, progress, params);
      if (aborting) state.SkipWithError("the save failed");
      size = memory.Size();
    }
  }
  if (size > 0) state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 3);
}
void BM_SaveDeflateMemory(benchmark::State& state) { Save(state, 9, false); }
void BM_SaveDeflateFile(benchmark::State& state) { Save(state, 9, true); }
void BM_SaveLZWMemory(benchmark::State& state) { Save(state, 5, false); }
void BM_SaveLZWFile(benchmark::State& state) { Save(state, 5, true); }

void BM_PillowSaveDeflateMemory(benchmark::State& state) {
  Pillow(state, "src.save(io.BytesIO(), \"TIFF\", compression=\"tiff_adobe_deflate\")");
}
void BM_PillowSaveDeflateFile(benchmark::State& state) {
  Pillow(state, "src.save(\"pillow_saved.tif\", compression=\"tiff_adobe_deflate\")");
}
void BM_PillowSaveLZWMemory(benchmark::State& state) {
  Pillow(state, "src.save(io.BytesIO(), \"TIFF\", compression=\"tiff_lzw\", tiffinfo=info)");
}
void BM_PillowSaveLZWFile(benchmark::State& state) {
  Pillow(state, "src.save(\"pillow_saved.tif\", compression=\"tiff_lzw\", tiffinfo=info)");
}

double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Each line five times, the fastest kept. Run with --benchmark_enable_random_interleaving=true so
// that ours and Pillow take turns on a busy machine.
void Line(benchmark::internal::Benchmark* b, bool peer) {
  if (peer) b->UseManualTime();
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ComputeStatistics("min", Fastest);
}
void Ours(benchmark::internal::Benchmark* b) { Line(b, false); }
void Peer(benchmark::internal::Benchmark* b) { Line(b, true); }
BENCHMARK(BM_LoadJPEG)->Apply(Ours);
BENCHMARK(BM_PillowLoadJPEG)->Apply(Peer);
BENCHMARK(BM_LoadDeflate)->Apply(Ours);
BENCHMARK(BM_PillowLoadDeflate)->Apply(Peer);
BENCHMARK(BM_LoadLZW)->Apply(Ours);
BENCHMARK(BM_PillowLoadLZW)->Apply(Peer);
BENCHMARK(BM_SaveDeflateMemory)->Apply(Ours);
BENCHMARK(BM_PillowSaveDeflateMemory)->Apply(Peer);
BENCHMARK(BM_SaveDeflateFile)->Apply(Ours);
BENCHMARK(BM_PillowSaveDeflateFile)->Apply(Peer);
BENCHMARK(BM_SaveLZWMemory)->Apply(Ours);
BENCHMARK(BM_PillowSaveLZWMemory)->Apply(Peer);
BENCHMARK(BM_SaveLZWFile)->Apply(Ours);
BENCHMARK(BM_PillowSaveLZWFile)->Apply(Peer);

}  // namespace
