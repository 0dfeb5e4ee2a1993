#pragma once
// The codec benchmarks' peers that run as programs: a scratch folder for the pictures they make,
// a command timed by the wall clock, and a peer that times its own iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace benchpeers {

// A folder for this process's pictures, removed at exit.
inline const std::string& Scratch() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelu-bench-XXXXXX").string();
    const std::string made = mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
    static struct TRemover {
      std::string path;
      ~TRemover() {
        std::error_code ignored;
        if (path != "/tmp") std::filesystem::remove_all(path, ignored);
      }
    } remover{made};
    return made;
  }();
  return folder;
}

inline std::string File(const std::string& name) { return Scratch() + "/" + name; }

// Runs the command in the scratch folder; seconds of wall time, or -1 when it failed.
inline double Timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(("cd '" + Scratch() + "' && " + command + " >/dev/null 2>&1").c_str());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return status == 0 ? took.count() : -1.0;
}

inline std::vector<uint8_t> Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a command that prints one time in seconds per iteration (a Python peer timing itself)
// and hands those times to the benchmark; skips when it prints fewer.
inline void PeerIterationTimes(benchmark::State& state, const std::string& command) {
  std::vector<double> seconds;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    double s = 0;
    while (std::fscanf(pipe, "%lf", &s) == 1) seconds.push_back(s);
    pclose(pipe);
  }
  if (static_cast<int64_t>(seconds.size()) != state.max_iterations) {
    state.SkipWithError("python3 with PIL not installed");
    return;
  }
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(seconds[i++]);
}

}  // namespace benchpeers
