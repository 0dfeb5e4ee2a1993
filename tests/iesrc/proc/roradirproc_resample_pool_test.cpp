// The row workers: every row runs once whatever the thread count, progress only grows and ends
// at the count, a failing row reaches the caller, and callers on several threads at once (one
// of them gets the pool, the others threads of their own) and a child of fork all finish.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "iesrc/proc/roradirproc_resample_private.h"

namespace {

struct Threads {
  explicit Threads(int n) { setenv("PELU_RESAMPLE_THREADS", std::to_string(n).c_str(), 1); }
  ~Threads() { unsetenv("PELU_RESAMPLE_THREADS"); }
};

TEST(ResamplePool, EveryRowOnceAndProgressGrowsToTheCount) {
  for (int threads : {1, 3, 8, 13}) {
    Threads use(threads);
    for (int32_t count : {0, 1, 255, 256, 1000, 4001}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " rows");
      std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
      int32_t last = 0;
      bool shrank = false;
      resample::ParallelRows(
          count, [&](int32_t y) { seen[static_cast<size_t>(y)].fetch_add(1); },
          [&](int32_t finished) {
            shrank |= finished < last;
            last = finished;
          });
      for (int32_t y = 0; y < count; ++y) ASSERT_EQ(seen[static_cast<size_t>(y)].load(), 1) << y;
      EXPECT_FALSE(shrank);
      EXPECT_EQ(last, count);
    }
  }
}

TEST(ResamplePool, AFailingRowReachesTheCallerAndThePoolGoesOn) {
  Threads use(8);
  EXPECT_THROW(resample::ParallelRows(
                   2000, [](int32_t y) {
                     if (y == 1500) throw std::runtime_error("row");
                   },
                   nullptr),
               std::runtime_error);
  std::atomic<int32_t> rows{0};
  resample::ParallelRows(2000, [&](int32_t) { rows.fetch_add(1); }, nullptr);
  EXPECT_EQ(rows.load(), 2000);
}

TEST(ResamplePool, CallersOnSeveralThreadsAtOnce) {
  Threads use(4);
  std::vector<std::thread> callers;
  std::atomic<int64_t> sum{0};
  for (int c = 0; c < 6; ++c) {
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        resample::ParallelRows(512, [&](int32_t y) { sum.fetch_add(y); }, nullptr);
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(sum.load(), int64_t{6} * 20 * (511 * 512 / 2));
}

// A child of fork has none of the parent's pool threads, yet its rows all run.
TEST(ResamplePool, AForkedChildRunsItsRows) {
  Threads use(4);
  std::atomic<int32_t> rows{0};
  resample::ParallelRows(1000, [&](int32_t) { rows.fetch_add(1); }, nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int32_t> inChild{0};
    resample::ParallelRows(1000, [&](int32_t) { inChild.fetch_add(1); }, nullptr);
    _exit(inChild.load() == 1000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(rows.load(), 1000);
}

}  // namespace
