// HD Photo of one megapixel (1024 x 1024 RGB, lossless and at quality 0.9): the reader with
// jxrlib in a child process beside the same reader with jxrlib in this process, the header
// alone, and a child's round trip with no work (a fork, the job, the reaping). The child's price
// is the difference of the two reads. Then the dearest decoding there is, lossless noise in 16-bit
// RGBA with its alpha plane, in milliseconds per megapixel: what the child's time limit of a
// band of rows is measured against.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iewic.h"
#include "iesrc/codecs/iewic_jxr.h"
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

// Lossless 16-bit RGBA noise of `side` x `side` pixels, by the encoder directly.
std::string NoiseRGBA64(int32_t side) {
  StaticInitialize();
  std::vector<uint8_t> rows(static_cast<size_t>(side) * side * 8);
  uint32_t seed = 99;
  for (uint8_t& b : rows) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  TStringStream out;
  TJxrEncoder encoder;
  TJxrEncodeSettings settings;
  if (!encoder.Open(&out) || !encoder.Begin(TJxrFormat::RGBA64, side, side, 96, 96, settings) ||
      !encoder.WriteRows(side, rows.data(), static_cast<uint32_t>(side) * 8, true) || !encoder.Finish()) {
    return {};
  }
  return out.DataString();
}

// range(0): the side in pixels. The counter is the read's milliseconds per megapixel.
void BM_HDPNoiseRead(benchmark::State& state) {
  const int32_t side = static_cast<int32_t>(state.range(0));
  const std::string file = NoiseRGBA64(side);
  if (file.empty()) state.SkipWithError("the encoder failed");
  TIEBitmap b;
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TStringStream stream(file);
    TIEWICReader reader;
    bool aborted = false;
    reader.Open(&stream, 29);
    reader.ReadFrame(0, &b, &aborted, nullptr);
    if (aborted) state.SkipWithError(reader.LastError().c_str());
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const double megapixels = static_cast<double>(side) * side / 1e6;
  state.counters["ms_per_megapixel"] = benchmark::Counter(ms / megapixels, benchmark::Counter::kAvgIterations);
}

// A job that does nothing in a child of its own: the least a child run costs.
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
BENCHMARK(BM_HDPNoiseRead)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(3);
