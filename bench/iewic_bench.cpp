// HD Photo of one megapixel (1024 x 1024 RGB, lossless and at quality 0.9): the reader with
// jxrlib in a child process beside the same reader with jxrlib in this process, the header
// alone, and a child's round trip with no work. The child's price is the difference of the two
// reads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iewic.h"
#include "platform/rtl/ChildRun.h"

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

// One read in this process and one in a child, turn about, each timed on its own: on a busy
// machine the two see the same load. The counters are the mean milliseconds of each; the
// difference is the child's price.
void BM_HDPReadTurnAbout(benchmark::State& state) {
  const std::string& file = File(state.range(0) == 1);
  TIEBitmap b;
  double spent[2] = {0, 0};
  for (auto _ : state) {
    for (int child = 0; child < 2; ++child) {
      const auto start = std::chrono::steady_clock::now();
      TStringStream stream(file);
      TIEWICReader reader;
      reader.DecodeInChild = child == 1;
      bool aborted = false;
      reader.Open(&stream, 29);
      reader.ReadFrame(0, &b, &aborted, nullptr);
      if (aborted) state.SkipWithError(reader.LastError().c_str());
      spent[child] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
  }
  state.counters["in_process_ms"] = benchmark::Counter(spent[0], benchmark::Counter::kAvgIterations);
  state.counters["child_ms"] = benchmark::Counter(spent[1], benchmark::Counter::kAvgIterations);
  state.counters["price_ms"] = benchmark::Counter(spent[1] - spent[0], benchmark::Counter::kAvgIterations);
  state.SetLabel(state.range(0) ? "lossless" : "q0.9");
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

// A job that does nothing, in a child that waits for it: the least a child run costs.
void BM_ChildRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    TChildRun run;
    run.Start([](TChildRun&, const uint8_t*, size_t) { return true; }, {}, TChildLimits{});
    if (run.Finish() != TChildEnd::Done) state.SkipWithError(run.Reason().c_str());
  }
}

}  // namespace

BENCHMARK(BM_HDPRead)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HDPReadTurnAbout)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK(BM_HDPParams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildRoundTrip)->Unit(benchmark::kMillisecond);
