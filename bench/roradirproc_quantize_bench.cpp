// Reducing a 4096 x 4096 photograph-like picture to 256 colours with the processing component
// (ConvertTo(256)), beside Pillow's quantize(256) timed inside its own interpreter on the same
// picture in the same run (when python3 with PIL is there), and the two quantizers alone. Then
// ConvertTo(256) with the 8-bit palette PNG write, beside libvips' palette PNG save of the same
// picture (when the bench links libvips), both at zlib level 6 without row filters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/pngfilt.h"
#include "iesrc/proc/roradirproc.h"

#ifdef PELU_BENCH_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int32_t kSize = 4096;

// Smooth colour gradients with texture and noise: millions of distinct colours.
const TIEBitmap& Photo() {
  // The lambda builds the picture once. The pointer is kept for the whole process.
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap(kSize, kSize, ie24RGB);
    // The fixed seed gives the same noise, and so the same picture, on every run.
    std::mt19937 random(3);
    for (int32_t y = 0; y < kSize; ++y) {
      auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < kSize; ++x, p += 3) {
        // u and v lie in [0, 1).
        const double u = double(x) / kSize, v = double(y) / kSize;
        const double r = 128 + 100 * std::sin(5 * u + 2 * v) + 20 * std::sin(40 * u * v);
        const double g = 110 + 90 * std::cos(3 * v - 4 * u * u) + 15 * std::sin(30 * v);
        const double bl = 90 + 80 * std::sin(7 * u * v + 1) + 30 * std::cos(9 * u);
        // random() % 13 gives 0..12, so the noise runs from -6 to 6 and is shared by all three
        // channels.
        const int noise = int(random() % 13) - 6;
        // Byte 0 holds blue and byte 2 red, the bitmap's blue-first order.
        p[0] = uint8_t(std::clamp(int(bl) + noise, 0, 255));
        p[1] = uint8_t(std::clamp(int(g) + noise, 0, 255));
        p[2] = uint8_t(std::clamp(int(r) + noise, 0, 255));
      }
    }
    return b;
  }();
  return *picture;
}

void BM_ConvertTo256(benchmark::State& state) {
  TIEBitmap& photo = const_cast<TIEBitmap&>(Photo());
  TIEBitmap work;
  TRoradIrProc proc(nullptr);
  proc.AttachBitmap(&work);
  for (auto _ : state) {
    state.PauseTiming();
    // The untimed copy restores the full-colour picture, because ConvertTo changes the attached
    // bitmap in place.
    work.AssignBitmap(&photo);
    state.ResumeTiming();
    proc.ConvertTo(256, 0);
    benchmark::ClobberMemory();
  }
}

void BM_Quantizer(benchmark::State& state) {
  TIEBitmap& photo = const_cast<TIEBitmap&>(Photo());
  // The argument, 0 or 1, picks QuantizerMethod. It is set to -1 again after the loop.
  QuantizerMethod = static_cast<int32_t>(state.range(0));
  TIEColorTriple palette[256];
  for (auto _ : state) {
    // Building the quantizer is the timed work. Its palette has 256 entries.
    TIEQuantizer q(&photo, palette, 256, 256);
    benchmark::DoNotOptimize(q.Palette());
  }
  QuantizerMethod = -1;
}

// Pillow's time, measured by the interpreter around quantize() alone, once per repetition.
void BM_PillowQuantize256(benchmark::State& state) {
  const char* python = "/usr/bin/python3";
  // A nonzero exit from importing PIL skips the benchmark.
  if (std::system((std::string(python) + " -c 'import PIL.Image' 2>/dev/null").c_str()) != 0) {
    state.SkipWithError("python3 with PIL not installed");
    return;
  }
  TIEBitmap& photo = const_cast<TIEBitmap&>(Photo());
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used when set and not empty, otherwise /tmp.
  const std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelu_quantize_bench.ppm";
  {
    std::ofstream out(file, std::ios::binary);
    // A binary PPM header with a maximum sample of 255.
    out << "P6\n" << kSize << " " << kSize << "\n255\n";
    std::vector<char> row(size_t{kSize} * 3);
    for (int32_t y = 0; y < kSize; ++y) {
      const auto* p = static_cast<const uint8_t*>(photo.GetScanLine(y));
      for (int32_t x = 0; x < kSize; ++x) {
        // PPM stores red first, so bytes 0 and 2 of each bitmap pixel are swapped.
        row[3 * x] = char(p[3 * x + 2]);
        row[3 * x + 1] = char(p[3 * x + 1]);
        row[3 * x + 2] = char(p[3 * x]);
      }
      out.write(row.data(), std::streamsize(row.size()));
    }
  }
  // With Iterations(3) registered, max_iterations is 3, so Python times three quantizations.
  const int64_t runs = state.max_iterations;
  const std::string command = std::string(python) +
                              " -c 'import sys, time; from PIL import Image\n"
                              "im = Image.open(sys.argv[1]); im.load()\n"
                              "for i in range(int(sys.argv[2])):\n"
                              "    t = time.perf_counter(); im.quantize(256); print(time.perf_counter() - t)' '" +
                              file + "' " + std::to_string(runs);
  std::vector<double> seconds;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    double s = 0;
    while (std::fscanf(pipe, "%lf", &s) == 1) seconds.push_back(s);
    pclose(pipe);
  }
  // The temporary file is removed whether or not Python ran.
  std::remove(file.c_str());
  // Fewer or more times than runs means Python failed or printed something else, so the benchmark
  // is skipped.
  if (static_cast<int64_t>(seconds.size()) != runs) {
    state.SkipWithError("Pillow did not report its times");
    return;
  }
  size_t i = 0;
  // With UseManualTime, these are the reported times. The loop runs exactly runs times, so i stays
  // within seconds.
  for (auto _ : state) state.SetIterationTime(seconds[i++]);
}

// The 256-colour picture written as an 8-bit palette PNG into memory.
size_t WritePalettePNG(TIEBitmap& bitmap, int32_t level = 6) {
  TIOParamsVals params(nullptr);
  // One 8-bit sample per pixel asks for the palette form. Filter 0 writes no row filters.
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 8;
  params.PNG_Compression = level;
  params.PNG_Filter = 0;
  TMemoryStream stream;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WritePNGStream(stream, bitmap, params, progress, nullptr);
  // The function returns 0 on abort, which callers treat as failure.
  return aborting ? 0 : static_cast<size_t>(stream.Size());
}

void BM_ConvertTo256AndPalettePNG(benchmark::State& state) {
  TIEBitmap& photo = const_cast<TIEBitmap&>(Photo());
  TIEBitmap work;
  TRoradIrProc proc(nullptr);
  proc.AttachBitmap(&work);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    work.AssignBitmap(&photo);
    state.ResumeTiming();
    proc.ConvertTo(256, 0);
    // The write is timed together with the conversion.
    bytes = WritePalettePNG(work);
    if (bytes == 0) state.SkipWithError("the PNG write failed");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The write alone, of a picture ConvertTo(256) made beforehand, at zlib level 6 and (for the
// share of deflate) 0.
void BM_PalettePNGWrite(benchmark::State& state) {
  TIEBitmap work;
  work.AssignBitmap(&const_cast<TIEBitmap&>(Photo()));
  TRoradIrProc proc(nullptr);
  proc.AttachBitmap(&work);
  // The conversion is done once, outside the loop, so only the write is timed.
  proc.ConvertTo(256, 0);
  size_t bytes = 0;
  // Level 6 matches the other writes, and level 0 shows how much of the time deflate's compression
  // takes.
  for (auto _ : state) bytes = WritePalettePNG(work, static_cast<int32_t>(state.range(0)));
  state.counters["bytes"] = static_cast<double>(bytes);
}

#ifdef PELU_BENCH_HAVE_VIPS
// libvips' palette save (its own quantizer, defaults but level and filter) into memory.
void BM_VipsPalettePNGSave(benchmark::State& state) {
  static const bool started = VIPS_INIT("pelu_bench") == 0;
  if (!started) {
    state.SkipWithError("libvips did not start");
    return;
  }
  vips_cache_set_max(0);
  const TIEBitmap& photo = Photo();
  // libvips gets red-first bytes in one buffer, so each pixel's bytes 0 and 2 are swapped while
  // copying.
  std::vector<uint8_t> rgb(size_t{kSize} * kSize * 3);
  for (int32_t y = 0; y < kSize; ++y) {
    const auto* p = static_cast<const uint8_t*>(const_cast<TIEBitmap&>(photo).GetScanLine(y));
    uint8_t* q = rgb.data() + size_t{kSize} * 3 * y;
    for (int32_t x = 0; x < kSize; ++x) {
      q[3 * x] = p[3 * x + 2];
      q[3 * x + 1] = p[3 * x + 1];
      q[3 * x + 2] = p[3 * x];
    }
  }
  size_t bytes = 0;
  for (auto _ : state) {
    // Wrapping the buffer anew each iteration lets libvips' quantizer run every time.
    VipsImage* in = vips_image_new_from_memory(rgb.data(), rgb.size(), kSize, kSize, 3, VIPS_FORMAT_UCHAR);
    void* buffer = nullptr;
    size_t length = 0;
    // Palette output at compression 6 with no filter matches WritePalettePNG's settings.
    const int rc = in ? vips_pngsave_buffer(in, &buffer, &length, "palette", TRUE, "compression", 6, "filter",
                                            VIPS_FOREIGN_PNG_FILTER_NONE, nullptr)
                      : -1;
    if (in) g_object_unref(in);
    // The loop stops at the first failure.
    if (rc != 0) {
      state.SkipWithError("libvips failed");
      break;
    }
    bytes = length;
    // The buffer was allocated by libvips and is released with g_free.
    g_free(buffer);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
#endif

}  // namespace

BENCHMARK(BM_ConvertTo256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Quantizer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Times come from Pillow's own measurements, fed in with SetIterationTime.
BENCHMARK(BM_PillowQuantize256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ConvertTo256AndPalettePNG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PalettePNGWrite)->Arg(6)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
#ifdef PELU_BENCH_HAVE_VIPS
BENCHMARK(BM_VipsPalettePNGSave)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif
