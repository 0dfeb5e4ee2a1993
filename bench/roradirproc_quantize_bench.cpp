// Reducing a 4096 x 4096 photograph-like picture to 256 colours with the processing component
// (ConvertTo(256)), beside Pillow's quantize(256) timed inside its own interpreter on the same
// picture in the same run (when python3 with PIL is there), and the two quantizers alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "iesrc/hyieutils.h"
#include "iesrc/roradirproc.h"

namespace {

constexpr int32_t kSize = 4096;

// Smooth colour gradients with texture and noise: millions of distinct colours.
const TIEBitmap& Photo() {
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap(kSize, kSize, ie24RGB);
    std::mt19937 random(3);
    for (int32_t y = 0; y < kSize; ++y) {
      auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < kSize; ++x, p += 3) {
        const double u = double(x) / kSize, v = double(y) / kSize;
        const double r = 128 + 100 * std::sin(5 * u + 2 * v) + 20 * std::sin(40 * u * v);
        const double g = 110 + 90 * std::cos(3 * v - 4 * u * u) + 15 * std::sin(30 * v);
        const double bl = 90 + 80 * std::sin(7 * u * v + 1) + 30 * std::cos(9 * u);
        const int noise = int(random() % 13) - 6;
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
    work.AssignBitmap(&photo);
    state.ResumeTiming();
    proc.ConvertTo(256, 0);
    benchmark::ClobberMemory();
  }
}

void BM_Quantizer(benchmark::State& state) {
  TIEBitmap& photo = const_cast<TIEBitmap&>(Photo());
  QuantizerMethod = static_cast<int32_t>(state.range(0));
  TIEColorTriple palette[256];
  for (auto _ : state) {
    TIEQuantizer q(&photo, palette, 256, 256);
    benchmark::DoNotOptimize(q.Palette());
  }
  QuantizerMethod = -1;
}

// Pillow's time, measured by the interpreter around quantize() alone, once per repetition.
void BM_PillowQuantize256(benchmark::State& state) {
  const char* python = "/usr/bin/python3";
  if (std::system((std::string(python) + " -c 'import PIL.Image' 2>/dev/null").c_str()) != 0) {
    state.SkipWithError("python3 with PIL not installed");
    return;
  }
  TIEBitmap& photo = const_cast<TIEBitmap&>(Photo());
  const char* tmp = std::getenv("TMPDIR");
  const std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelu_quantize_bench.ppm";
  {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << kSize << " " << kSize << "\n255\n";
    std::vector<char> row(size_t{kSize} * 3);
    for (int32_t y = 0; y < kSize; ++y) {
      const auto* p = static_cast<const uint8_t*>(photo.GetScanLine(y));
      for (int32_t x = 0; x < kSize; ++x) {
        row[3 * x] = char(p[3 * x + 2]);
        row[3 * x + 1] = char(p[3 * x + 1]);
        row[3 * x + 2] = char(p[3 * x]);
      }
      out.write(row.data(), std::streamsize(row.size()));
    }
  }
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
  std::remove(file.c_str());
  if (static_cast<int64_t>(seconds.size()) != runs) {
    state.SkipWithError("Pillow did not report its times");
    return;
  }
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(seconds[i++]);
}

}  // namespace

BENCHMARK(BM_ConvertTo256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Quantizer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowQuantize256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
