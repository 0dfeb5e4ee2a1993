// Byte-at-a-time reading, as the codecs do it: through the buffered read stream and straight
// from the source stream, over a file and over memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"

namespace {

// One MiB; every pass reads exactly this many bytes.
constexpr int64_t kBytes = 1 << 20;

// Byte i holds i * 7 cut to eight bits; for example, i = 37 gives 259, which is stored as 3.
std::vector<uint8_t> Data() {
  std::vector<uint8_t> data(kBytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  return data;
}

// The file is written once per process under TMPDIR, or under /tmp when TMPDIR is unset or empty.
// Later calls return the same path.
std::string TempFile() {
  static const std::string name = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string file = std::string(folder && *folder ? folder : "/tmp") + "/iesrc_streams_bench.bin";
    TIEWideFileStream out(file, 0xFFFF);
    const std::vector<uint8_t> data = Data();
    out.WriteBuffer(data.data(), kBytes);
    return file;
  }();
  return name;
}

// Reads one byte per call until Read returns anything other than 1. The bytes are summed so the
// loop has a result to keep. Each pass adds kBytes to the running byte count.
void ReadBytes(TStream& stream, benchmark::State& state) {
  uint8_t b;
  int64_t sum = 0;
  while (stream.Read(&b, 1) == 1) sum += b;
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.bytes_processed() + kBytes);
}

void BM_BufferedFileBytes(benchmark::State& state) {
  TIEWideFileStream file(TempFile(), 0x20);
  for (auto _ : state) {
    file.SetPosition(0);
    // range(0) is the buffer size: 1024, 8192 or 65536 bytes. A new buffer is made for each pass
    // after the rewind above.
    TIEBufferedReadStream buffered(&file, false, static_cast<int32_t>(state.range(0)));
    ReadBytes(buffered, state);
  }
}
BENCHMARK(BM_BufferedFileBytes)->Arg(1024)->Arg(8192)->Arg(65536);

void BM_PlainFileBytes(benchmark::State& state) {
  TIEWideFileStream file(TempFile(), 0x20);
  for (auto _ : state) {
    file.SetPosition(0);
    ReadBytes(file, state);
  }
}
// Fixed at two iterations.
BENCHMARK(BM_PlainFileBytes)->Iterations(2);

void BM_BufferedMemoryBytes(benchmark::State& state) {
  const std::vector<uint8_t> data = Data();
  TIEMemStream memory(data.data(), kBytes);
  for (auto _ : state) {
    memory.SetPosition(0);
    // Memory source with a single buffer size of 8192, to compare with the file cases.
    TIEBufferedReadStream buffered(&memory, false, 8192);
    ReadBytes(buffered, state);
  }
}
BENCHMARK(BM_BufferedMemoryBytes);

void BM_PlainMemoryBytes(benchmark::State& state) {
  const std::vector<uint8_t> data = Data();
  TIEMemStream memory(data.data(), kBytes);
  for (auto _ : state) {
    memory.SetPosition(0);
    ReadBytes(memory, state);
  }
}
BENCHMARK(BM_PlainMemoryBytes);

}  // namespace
