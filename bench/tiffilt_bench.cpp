// LoadFromFileTIFF of a 4096 x 4096 RGB plasma picture (ImageMagick -seed 1 plasma:fractal, LZW
// with the horizontal predictor) beside libtiff in the same run: tiffcp -c none of it minus
// tiffcp -c none of its uncompressed twin. Goal: ours at most 1.0x libtiff's time.
// SaveToFileTIFF of the same picture with LZW and the predictor beside tiffcp -c lzw:2 of the
// uncompressed twin minus tiffcp -c none of it. Goal: ours at most 1.0x libtiff's time.
#include <benchmark/benchmark.h>

#include <string>

#include "PeerTools.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/codecs/tiflzw.h"

namespace {

bool MakePlasma() {
  static const bool made = benchpeers::Timed("convert -size 4096x4096 -seed 1 plasma:fractal -depth 8 -compress LZW "
                                             "-define tiff:predictor=2 plasma.tif && "
                                             "tiffcp -c none plasma.tif plain.tif") >= 0;
  return made;
}

void BM_LoadFromFileTIFF(benchmark::State& state) {
  if (!MakePlasma()) {
    state.SkipWithError("no plasma picture: ImageMagick and libtiff-tools are needed");
    return;
  }
  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&target);
  io.Params().TIFF_LZWDecompress = TIFFLZWDecompress;
  for (auto _ : state) {
    io.LoadFromFileTIFF(benchpeers::File("plasma.tif"));
    if (io.Aborting()) {
      state.SkipWithError("the load failed");
      return;
    }
    benchmark::DoNotOptimize(target.GetScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{4096} * 4096 * 3);
}
BENCHMARK(BM_LoadFromFileTIFF)->Unit(benchmark::kMillisecond);

void BM_LibtiffLoad(benchmark::State& state) {
  if (!MakePlasma()) {
    state.SkipWithError("no plasma picture: ImageMagick and libtiff-tools are needed");
    return;
  }
  for (auto _ : state) {
    const double lzw = benchpeers::Timed("tiffcp -c none plasma.tif out_lzw.tif");
    const double plain = benchpeers::Timed("tiffcp -c none plain.tif out_plain.tif");
    if (lzw < 0 || plain < 0) {
      state.SkipWithError("tiffcp failed");
      return;
    }
    state.SetIterationTime(std::max(lzw - plain, 1e-6));
  }
}
BENCHMARK(BM_LibtiffLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveToFileTIFF(benchmark::State& state) {
  if (!MakePlasma()) {
    state.SkipWithError("no plasma picture: ImageMagick and libtiff-tools are needed");
    return;
  }
  TIEBitmap source;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&source);
  io.Params().TIFF_LZWDecompress = TIFFLZWDecompress;
  io.LoadFromFileTIFF(benchpeers::File("plain.tif"));
  io.Params().TIFF_Compression = 5;
  io.Params().TIFF_LZWCompress = TIFFLZWCompress;
  for (auto _ : state) {
    io.SaveToFileTIFF(benchpeers::File("ours_lzw.tif"));
    if (io.Aborting()) {
      state.SkipWithError("the save failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{4096} * 4096 * 3);
}
BENCHMARK(BM_SaveToFileTIFF)->Unit(benchmark::kMillisecond);

void BM_LibtiffSave(benchmark::State& state) {
  if (!MakePlasma()) {
    state.SkipWithError("no plasma picture: ImageMagick and libtiff-tools are needed");
    return;
  }
  for (auto _ : state) {
    const double lzw = benchpeers::Timed("tiffcp -c lzw:2 plain.tif save_lzw.tif");
    const double plain = benchpeers::Timed("tiffcp -c none plain.tif save_plain.tif");
    if (lzw < 0 || plain < 0) {
      state.SkipWithError("tiffcp failed");
      return;
    }
    state.SetIterationTime(std::max(lzw - plain, 1e-6));
  }
}
BENCHMARK(BM_LibtiffSave)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
