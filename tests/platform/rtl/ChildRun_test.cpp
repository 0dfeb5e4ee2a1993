// Work in a child process: its bytes arrive whole and in order through a ring smaller than
// they are; every way a child can end (a fault, an abort, an exit, a hang, a greedy allocation)
// becomes a verdict with its reason while this process goes on; children started together by
// several threads do not hold on to each other's ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/ChildRun.h"

namespace {

std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

// Sends `bytes` of the pattern in pieces of odd sizes, so that they straddle the slots.
bool SendPattern(TChildRun& run, size_t bytes, uint32_t seed) {
  const std::vector<uint8_t> data = Pattern(bytes, seed);
  for (size_t at = 0; at < bytes;) {
    const size_t n = std::min<size_t>(bytes - at, 1000 + at % 7777);
    if (!run.Send(data.data() + at, n)) return false;
    at += n;
  }
  return true;
}

TChildLimits Limits(int32_t ms) {
  TChildLimits limits;
  limits.TimeoutMs = ms;
  return limits;
}

}  // namespace

TEST(ChildRun, BytesArriveWholeThroughASmallerRing) {
  const size_t bytes = (size_t{3} << 20) + 12345;
  TChildRun run(3, 64 << 10);
  ASSERT_TRUE(run.Start([&](TChildRun& child) { return SendPattern(child, bytes, 7); }, Limits(20000))) << run.Reason();
  std::vector<uint8_t> got(bytes);
  // Pieces of other sizes than the child's.
  for (size_t at = 0; at < bytes;) {
    const size_t n = std::min<size_t>(bytes - at, 4096 + at % 50000);
    ASSERT_TRUE(run.Receive(got.data() + at, n)) << at << " " << run.Reason();
    at += n;
  }
  EXPECT_TRUE(got == Pattern(bytes, 7));
  uint8_t more = 0;
  EXPECT_FALSE(run.Receive(&more, 1)) << "the stream ends with the work";
  EXPECT_EQ(run.Finish(), TChildEnd::Done) << run.Reason();
  EXPECT_EQ(run.Reason(), "finished");
}

// Each way of ending, with what the verdict says; the parent only waits and survives.
TEST(ChildRun, EveryEndBecomesAVerdict) {
  struct Case {
    const char* Name;
    std::function<bool(TChildRun&)> Work;
    TChildEnd End;
    std::string Reason;
  } cases[] = {
      {"abort", [](TChildRun&) { std::fputs("the library gave up\n", stderr); std::abort(); return true; },
       TChildEnd::Signalled, "ended by signal 6 (Aborted): the library gave up"},
      {"fault", [](TChildRun&) { ::raise(SIGSEGV); return true; }, TChildEnd::Signalled, "ended by signal 11"},
      {"exit", [](TChildRun&) -> bool { ::_exit(7); }, TChildEnd::Failed, "exited with code 7"},
      {"false", [](TChildRun&) { return false; }, TChildEnd::Failed, "exited with code 1"},
      {"throw", [](TChildRun&) -> bool { throw std::runtime_error("x"); }, TChildEnd::Failed, "exited with code 2"},
      {"hang", [](TChildRun&) { for (;;) ::pause(); return true; }, TChildEnd::TimedOut, "took longer than 0.3 s"},
      {"exit 0 unfinished", [](TChildRun&) -> bool { ::_exit(0); }, TChildEnd::Failed, "ended without finishing its work"},
  };
  for (const Case& c : cases) {
    TChildRun run;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.Start(c.Work, Limits(300))) << c.Name;
    uint8_t byte = 0;
    EXPECT_FALSE(run.Receive(&byte, 1)) << c.Name;
    EXPECT_EQ(run.Finish(), c.End) << c.Name << ": " << run.Reason();
    EXPECT_EQ(run.Reason().compare(0, c.Reason.size(), c.Reason), 0) << c.Name << ": " << run.Reason();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.Name;
  }
}

TEST(ChildRun, TheLastLineOfTheChildNamesTheCause) {
  TChildRun run;
  ASSERT_TRUE(run.Start([](TChildRun&) {
    std::printf("noise on standard output\n");
    std::fflush(stdout);
    std::fputs("first complaint\nlib.c:12: f: Assertion `x < 8' failed.\n\n", stderr);
    std::abort();
    return true;
  }, Limits(5000)));
  EXPECT_EQ(run.Finish(), TChildEnd::Signalled);
  EXPECT_EQ(run.Reason(), "ended by signal 6 (Aborted): lib.c:12: f: Assertion `x < 8' failed.");
  EXPECT_NE(run.Output().find("noise on standard output"), std::string::npos);
}

// A claim of a gigabyte cannot be met beyond the child's allowance (a sanitizer's allocator may
// end the child instead of failing the allocation); 42 would tell that it was met.
TEST(ChildRun, TheChildsMemoryIsCapped) {
  for (bool later : {false, true}) {
    TChildRun run;
    TChildLimits limits = Limits(20000);
    limits.MemoryBytes = later ? int64_t{4} << 30 : int64_t{64} << 20;
    ASSERT_TRUE(run.Start([later](TChildRun& child) {
      if (later) child.SetMemoryLimit(int64_t{64} << 20);
      void* block = std::malloc(size_t{1} << 30);
      if (!block) return true;
      std::memset(block, 1, size_t{1} << 30);
      ::_exit(42);
    }, limits));
    run.Finish();
    EXPECT_EQ(run.Reason().find("code 42"), std::string::npos) << run.Reason();
  }
  TChildRun modest;
  ASSERT_TRUE(modest.Start([](TChildRun&) {
    std::vector<uint8_t> block(16 << 20, 1);
    return block[12345] == 1;
  }, Limits(20000)));
  EXPECT_EQ(modest.Finish(), TChildEnd::Done) << modest.Reason();
}

TEST(ChildRun, StopEndsAChildThatStillHasBytes) {
  TChildRun run(2, 4096);
  ASSERT_TRUE(run.Start([](TChildRun& child) {
    const std::vector<uint8_t> block(4096, 9);
    for (;;) {
      if (!child.Send(block.data(), block.size())) return false;
    }
  }, Limits(20000)));
  std::vector<uint8_t> got(10000);
  ASSERT_TRUE(run.Receive(got.data(), got.size()));
  EXPECT_EQ(got[9999], 9);
  run.Stop();
  EXPECT_EQ(run.End(), TChildEnd::Stopped);
  EXPECT_FALSE(run.Receive(got.data(), 1));
}

TEST(ChildRun, MoreTimeForTheRestOfTheWork) {
  TChildRun run;
  ASSERT_TRUE(run.Start([](TChildRun& child) {
    const uint8_t first = 1;
    if (!child.Send(&first, 1) || !child.Flush()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return true;
  }, Limits(300)));
  uint8_t byte = 0;
  ASSERT_TRUE(run.Receive(&byte, 1));
  run.ExtendTime(5000);
  EXPECT_EQ(run.Finish(), TChildEnd::Done) << run.Reason();
}

// Children forked by several threads at once: each ends on time, though another's fork took a
// copy of the descriptors that were open then.
TEST(ChildRun, ChildrenOfSeveralThreadsEndOnTheirOwn) {
  std::vector<std::thread> threads;
  std::vector<int> done(4, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &done] {
      for (int i = 0; i < 6; ++i) {
        TChildRun run(2, 16 << 10);
        const size_t bytes = 100000 + 977 * i;
        if (!run.Start([&](TChildRun& child) {
              if (!SendPattern(child, bytes, t * 100 + i)) return false;
              // A slow end: the siblings fork meanwhile.
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
              return true;
            }, Limits(20000))) {
          return;
        }
        std::vector<uint8_t> got(bytes);
        if (!run.Receive(got.data(), bytes) || got != Pattern(bytes, t * 100 + i)) return;
        if (run.Finish() == TChildEnd::Done) ++done[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(done, std::vector<int>(4, 6));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
