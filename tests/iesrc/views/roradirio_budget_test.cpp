// Small hostile files that cost seconds of CPU and hundreds of megabytes when they were read: each
// goes through LoadFromFile in a child process held to 1 GB more address space than it started
// with and a bounded CPU time, and must end there with its picture or its refusal. (The layers
// file needs a view to flatten it, hence this suite.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "iesrc/io/roradirio.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELU_BUDGET_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELU_BUDGET_SANITIZED 1
#endif
#endif

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;
// A guard against a runaway load, not a timing: most of what a large page costs is the kernel
// clearing the pages it writes, which a busy machine slows many times over (speed is measured by
// bench/tiffilt_subbyte_bench).
constexpr rlim_t kCpuSeconds = 15;

struct TOutcome {
  bool Finished = false;  // the child ended by itself, not by a limit
  bool Aborting = true;
  int32_t Width = 0, Height = 0;
  std::string Error;
  double CpuSeconds = 0;
  int64_t PeakBytes = 0;
};

// The address space the process has mapped now, from /proc.
int64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  }
  return -1;
}

TOutcome LoadInChild(const std::string& file) {
  TOutcome o;
  int fds[2];
  if (::pipe(fds) != 0) return o;
  const int64_t mapped = MappedBytes();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (mapped > 0) {
      const rlimit space{static_cast<rlim_t>(mapped + kGiB), static_cast<rlim_t>(mapped + kGiB)};
      ::setrlimit(RLIMIT_AS, &space);
    }
    const rlimit cpu{kCpuSeconds, kCpuSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    TIEBitmap target;
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(&target);
    io.LoadFromFile(file);
    const std::string report = std::to_string(io.Aborting() ? 1 : 0) + " " + std::to_string(target.Width()) + " " +
                               std::to_string(target.Height()) + " " + io.LastError();
    [[maybe_unused]] const ssize_t written = ::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(fds[0], chunk, sizeof chunk)) > 0) report.append(chunk, static_cast<size_t>(got));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return o;
  o.Finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.empty();
  o.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  o.PeakBytes = int64_t{usage.ru_maxrss} * 1024;
  if (!o.Finished) return o;
  int aborting = 1, width = 0, height = 0, consumed = 0;
  if (std::sscanf(report.c_str(), "%d %d %d %n", &aborting, &width, &height, &consumed) >= 3) {
    o.Aborting = aborting != 0;
    o.Width = width;
    o.Height = height;
    o.Error = report.substr(static_cast<size_t>(consumed));
  }
  return o;
}

TEST(HostileBudget, EachFileLoadsOrIsRefusedWithinItsCpuAndMemory) {
  PELU_REQUIRE_FIXTURES();
#if defined(PELU_BUDGET_SANITIZED) || !defined(NDEBUG)
  GTEST_SKIP() << "CPU and address-space limits hold for an optimised build without sanitizers";
#else
  struct Case {
    const char* file;
    int32_t side;  // the picture's width and height; 0 when it is refused
  };
  const Case cases[] = {
      {"tiff-11585x11585-rgb-1bit-deflate-49076B.tif", 11585},
      {"tiff-11585x11585-rgb-2bit-oldlzw-42002B.tif", 11585},
      {"tiff-11585x11585-rgba-1bit-oldlzw-28908B.tif", 11585},
      // 158 layers of 1000 x 1000 Targa blocks: more pixels than the limit, more than the file's
      // bytes can hold at Targa's best run length (the message is the view's: see
      // RoradIrViewLayersFile.LayersSharingTheirBytesAreRefused).
      {"layers-158-tga-layers-687MB-49613B.lyr", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TOutcome o = LoadInChild(pelutest::FixtureFile(std::string("hostile/budget/") + c.file));
    ASSERT_TRUE(o.Finished) << "ended by a limit after " << o.CpuSeconds << " s of CPU, " << o.PeakBytes
                            << " bytes at most";
    EXPECT_LE(o.PeakBytes, kGiB);
    if (c.side == 0) {
      EXPECT_TRUE(o.Aborting);
      EXPECT_EQ(o.Width, 0);
    } else {
      EXPECT_FALSE(o.Aborting) << o.Error;
      EXPECT_EQ(o.Width, c.side);
      EXPECT_EQ(o.Height, c.side);
    }
  }
#endif
}

}  // namespace
