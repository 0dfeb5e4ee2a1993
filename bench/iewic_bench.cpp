// HD Photo of one megapixel (1024 x 1024 RGB, lossless and at quality 0.9): the reader with
// jxrlib in its child process beside the same reader with jxrlib in this process, and the
// header alone. The child's price is the difference of the two reads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iewic.h"

namespace {

constexpr int32_t kSide = 1024;

const std::string& File(bool lossless) {
  static std::string files[2];
  std::string& file = files[lossless];
  if (file.empty()) {
    StaticInitialize();
    TIEBitmap b(kSide, kSide, ie24RGB);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kSide; ++y) {
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < kSide; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = static_cast<int>(seed >> 29) - 4;
        for (int c = 0; c < 3; ++c) {
          const double v = 128 + 90 * std::sin(x * 0.011 * (c + 1) + y * 0.007) * std::cos(y * 0.005 - c);
          row[3 * x + c] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v + grain))));
        }
      }
    }
    TStringStream out;
    TIOParamsVals params(nullptr);
    params.HDP_Lossless = lossless;
    TIEProgressRec progress;
    WriteHDPStream(&out, &b, params, progress);
    file = out.DataString();
  }
  return file;
}

// range(0): 1 lossless, 0 quality 0.9; range(1): 1 jxrlib in the child, 0 here.
void BM_HDPRead(benchmark::State& state) {
  const std::string& file = File(state.range(0) == 1);
  TIEBitmap b;
  for (auto _ : state) {
    TStringStream stream(file);
    TIEWICReader reader;
    reader.DecodeInChild = state.range(1) == 1;
    bool aborted = false;
    reader.Open(&stream, 29);
    reader.ReadFrame(0, &b, &aborted, nullptr);
    if (aborted) state.SkipWithError(reader.LastError().c_str());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(state.range(0) ? "lossless" : "q0.9") + (state.range(1) ? ", child" : ", in process"));
}

// The parameters alone: the container walk and jxrlib's header in a child.
void BM_HDPParams(benchmark::State& state) {
  const std::string& file = File(true);
  for (auto _ : state) {
    TStringStream stream(file);
    TIOParamsVals params(nullptr);
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    ReadHDPParams(&stream, params, progress);
    if (aborted) state.SkipWithError("header failed");
  }
}

}  // namespace

BENCHMARK(BM_HDPRead)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HDPParams)->Unit(benchmark::kMillisecond);
