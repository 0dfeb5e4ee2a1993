// Work in a child process: the input arrives and the results come back whole and in order, more
// of them than the socket holds; every way a job can end (a fault, an abort, an exit, a hang, a
// greedy allocation) becomes a verdict with its reason while this process goes on; every job has
// a child of its own, reaped by its run; the sanitizer build finds the job's leaks; children
// started together by several threads do not hold on to each other's ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/ChildRun.h"
#include "TestSupport.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

struct TAsk {
  uint64_t Bytes;
  uint32_t Seed;
  uint32_t PauseMs;
};

// Sends the asked bytes of the pattern in pieces of odd sizes, then its own process id.
bool SendPattern(TChildRun& run, const uint8_t* input, size_t size) {
  TAsk ask{};
  if (size != sizeof ask) return false;
  std::memcpy(&ask, input, sizeof ask);
  const std::vector<uint8_t> data = Pattern(ask.Bytes, ask.Seed);
  for (size_t at = 0; at < data.size();) {
    const size_t n = std::min<size_t>(data.size() - at, 1000 + at % 7777);
    if (!run.Send(data.data() + at, n)) return false;
    at += n;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ask.PauseMs));
  const int32_t pid = ::getpid();
  return run.Send(&pid, sizeof pid);
}

// Sends back the sum of its input's bytes and the input's size.
bool SumInput(TChildRun& run, const uint8_t* input, size_t size) {
  uint64_t sum[2] = {0, size};
  for (size_t i = 0; i < size; ++i) sum[0] += input[i];
  return run.Send(sum, sizeof sum);
}

TChildLimits Limits(int32_t ms) {
  TChildLimits limits;
  limits.TimeoutMs = ms;
  return limits;
}

// Runs SendPattern and checks every byte; the child's process id, or -1.
int32_t Pattern(TChildRun& run, uint64_t bytes, uint32_t seed, uint32_t pauseMs = 0) {
  const TAsk ask{bytes, seed, pauseMs};
  if (!run.Start(SendPattern, {{&ask, sizeof ask}}, Limits(20000))) return -1;
  std::vector<uint8_t> got(bytes);
  // Pieces of other sizes than the child's.
  for (size_t at = 0; at < bytes;) {
    const size_t n = std::min<size_t>(bytes - at, 4096 + at % 50000);
    if (!run.Receive(got.data() + at, n)) return -1;
    at += n;
  }
  int32_t pid = -1;
  if (got != Pattern(bytes, seed) || !run.Receive(&pid, sizeof pid)) return -1;
  uint8_t more = 0;
  if (run.Receive(&more, 1) || run.Finish() != TChildEnd::Done) return -1;
  return pid;
}

}  // namespace

TEST(ChildRun, BytesGoAndComeWholeAndInOrder) {
  TChildRun run;
  EXPECT_GT(Pattern(run, (size_t{9} << 20) + 12345, 7), 0) << run.Reason();
  EXPECT_EQ(run.Reason(), "finished");
  // Input in two pieces, larger than the socket holds.
  const std::vector<uint8_t> a = ::Pattern(3 << 20, 1), b = ::Pattern(12345, 2);
  uint64_t want = 0;
  for (uint8_t v : a) want += v;
  for (uint8_t v : b) want += v;
  TChildRun sum;
  ASSERT_TRUE(sum.Start(SumInput, {{a.data(), a.size()}, {b.data(), b.size()}}, Limits(20000)));
  uint64_t got[2] = {};
  ASSERT_TRUE(sum.Receive(got, sizeof got)) << sum.Reason();
  EXPECT_EQ(got[0], want);
  EXPECT_EQ(got[1], a.size() + b.size());
  EXPECT_EQ(sum.Finish(), TChildEnd::Done);
}

// Each way of ending, with what the verdict says; the parent only waits and survives.
TEST(ChildRun, EveryEndBecomesAVerdict) {
  struct Case {
    const char* Name;
    TChildJob Job;
    TChildEnd End;
    std::string Reason;
  } cases[] = {
      {"abort", [](TChildRun&, const uint8_t*, size_t) -> bool { std::fputs("the library gave up\n", stderr); std::abort(); },
       TChildEnd::Signalled, "ended by signal 6 (Aborted): the library gave up"},
      {"fault", [](TChildRun&, const uint8_t*, size_t) { ::raise(SIGSEGV); return true; }, TChildEnd::Signalled, "ended by signal 11"},
      {"exit", [](TChildRun&, const uint8_t*, size_t) -> bool { ::_exit(7); }, TChildEnd::Failed, "exited with code 7"},
      {"false", [](TChildRun&, const uint8_t*, size_t) { return false; }, TChildEnd::Failed, "exited with code 1"},
      {"throw", [](TChildRun&, const uint8_t*, size_t) -> bool { throw std::runtime_error("x"); }, TChildEnd::Failed, "exited with code 2"},
      {"hang", [](TChildRun&, const uint8_t*, size_t) { for (;;) ::pause(); return true; }, TChildEnd::TimedOut, "took longer than 0.3 s"},
      {"exit 0 unfinished", [](TChildRun&, const uint8_t*, size_t) -> bool { ::_exit(0); }, TChildEnd::Failed,
       "ended without finishing its work"},
  };
  for (const Case& c : cases) {
    TChildRun run;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.Start(c.Job, {}, Limits(300))) << c.Name;
    uint8_t byte = 0;
    EXPECT_FALSE(run.Receive(&byte, 1)) << c.Name;
    EXPECT_EQ(run.Finish(), c.End) << c.Name << ": " << run.Reason();
    EXPECT_EQ(run.Reason().compare(0, c.Reason.size(), c.Reason), 0) << c.Name << ": " << run.Reason();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.Name;
  }
}

TEST(ChildRun, TheLastLineOfTheChildNamesTheCause) {
  TChildRun run;
  ASSERT_TRUE(run.Start([](TChildRun&, const uint8_t*, size_t) -> bool {
    std::printf("noise on standard output\n");
    std::fflush(stdout);
    std::fputs("first complaint\nlib.c:12: f: Assertion `x < 8' failed.\n\n", stderr);
    std::abort();
  }, {}, Limits(5000)));
  EXPECT_EQ(run.Finish(), TChildEnd::Signalled);
  EXPECT_EQ(run.Reason(), "ended by signal 6 (Aborted): lib.c:12: f: Assertion `x < 8' failed.");
  EXPECT_NE(run.Output().find("noise on standard output"), std::string::npos);
}

// A claim of a gigabyte cannot be met beyond the job's allowance (a sanitizer's allocator may
// end the child instead of failing the allocation); 42 would tell that it was met.
TEST(ChildRun, TheJobsMemoryIsCapped) {
  for (int64_t allowance : {int64_t{64} << 20, int64_t{4} << 30}) {
    TChildRun run;
    TChildLimits limits = Limits(20000);
    limits.MemoryBytes = allowance;
    ASSERT_TRUE(run.Start([](TChildRun& child, const uint8_t*, size_t) -> bool {
      child.SetMemoryLimit(int64_t{64} << 20);
      void* block = std::malloc(size_t{1} << 30);
      if (!block) return true;
      std::memset(block, 1, size_t{1} << 30);
      ::_exit(42);
    }, {}, limits));
    run.Finish();
    EXPECT_EQ(run.Reason().find("code 42"), std::string::npos) << run.Reason();
  }
  TChildRun modest;
  ASSERT_TRUE(modest.Start([](TChildRun&, const uint8_t*, size_t) {
    std::vector<uint8_t> block(16 << 20, 1);
    return block[12345] == 1;
  }, {}, Limits(20000)));
  EXPECT_EQ(modest.Finish(), TChildEnd::Done) << modest.Reason();
}

TEST(ChildRun, StopEndsAChildThatStillHasBytes) {
  TChildRun run;
  ASSERT_TRUE(run.Start([](TChildRun& child, const uint8_t*, size_t) {
    const std::vector<uint8_t> block(4096, 9);
    for (;;) {
      if (!child.Send(block.data(), block.size())) return false;
    }
  }, {}, Limits(20000)));
  std::vector<uint8_t> got(10000);
  ASSERT_TRUE(run.Receive(got.data(), got.size()));
  EXPECT_EQ(got[9999], 9);
  run.Stop();
  EXPECT_EQ(run.End(), TChildEnd::Stopped);
  EXPECT_FALSE(run.Receive(got.data(), 1));
}

TEST(ChildRun, MoreTimeForTheRestOfTheWork) {
  TChildRun run;
  ASSERT_TRUE(run.Start([](TChildRun& child, const uint8_t*, size_t) {
    const uint8_t first = 1;
    if (!child.Send(&first, 1)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return true;
  }, {}, Limits(300)));
  uint8_t byte = 0;
  ASSERT_TRUE(run.Receive(&byte, 1));
  run.ExtendTime(5000);
  EXPECT_EQ(run.Finish(), TChildEnd::Done) << run.Reason();
}

// Every job has a child of its own, and its run reaps it however the job ended: as soon as the
// verdict is known no child is left, not even an ended one (a zombie).
TEST(ChildRun, EveryJobHasAChildOfItsOwnAndNoneIsLeft) {
  const std::vector<std::string> before = pelutest::ChildProcesses();
  int32_t first = 0;
  {
    TChildRun run;
    first = Pattern(run, 1000, 1);
    ASSERT_GT(first, 0) << run.Reason();
    EXPECT_EQ(pelutest::ChildProcesses(), before) << "after a job that went well";
  }
  TChildRun again;
  const int32_t second = Pattern(again, 2000, 2);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  struct Case {
    const char* Name;
    TChildJob Job;
    TChildEnd End;
  } cases[] = {
      {"false", [](TChildRun&, const uint8_t*, size_t) { return false; }, TChildEnd::Failed},
      {"abort", [](TChildRun&, const uint8_t*, size_t) -> bool { std::abort(); }, TChildEnd::Signalled},
      {"hang", [](TChildRun&, const uint8_t*, size_t) { for (;;) ::pause(); return true; }, TChildEnd::TimedOut},
      {"stopped", [](TChildRun&, const uint8_t*, size_t) { for (;;) ::pause(); return true; }, TChildEnd::Stopped},
  };
  for (const Case& c : cases) {
    TChildRun run;
    ASSERT_TRUE(run.Start(c.Job, {}, Limits(300))) << c.Name;
    if (c.End == TChildEnd::Stopped) run.Stop();
    EXPECT_EQ(run.Finish(), c.End) << c.Name << ": " << run.Reason();
    EXPECT_EQ(pelutest::ChildProcesses(), before) << c.Name;
  }
  {
    // Dropped while its job still runs.
    TChildRun run;
    ASSERT_TRUE(run.Start([](TChildRun&, const uint8_t*, size_t) { for (;;) ::pause(); return true; }, {}, Limits(20000)));
  }
  EXPECT_EQ(pelutest::ChildProcesses(), before) << "after a run dropped during its job";
}

// Leaks of the job are a failure where the address sanitizer is built in, with the sanitizer's
// summary as the reason; what the job leaves reachable, and what another thread of this process
// held on its stack when the child was forked, are not leaks.
TEST(ChildRun, TheJobsLeaksAreAFailureUnderTheSanitizer) {
  std::atomic<bool> holding{false}, done{false};
  std::thread holder([&] {
    // Reached only from this thread's stack, which the child does not run.
    std::vector<uint8_t> held(12345, 7);
    holding = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(held[12344], 7);
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  struct Case {
    const char* Name;
    TChildJob Job;
    bool Leaks;
    TChildEnd End;  // without the sanitizer
  } cases[] = {
      {"nothing left", [](TChildRun&, const uint8_t*, size_t) { return std::vector<uint8_t>(1000, 1)[999] == 1; }, false,
       TChildEnd::Done},
      {"kept", [](TChildRun&, const uint8_t*, size_t) {
         static void* kept = std::malloc(4321);
         return kept != nullptr;
       }, false, TChildEnd::Done},
      {"leaked", [](TChildRun&, const uint8_t*, size_t) {
         void* volatile lost = std::malloc(4321);
         std::memset(lost, 1, 4321);
         lost = nullptr;
         return true;
       }, true, TChildEnd::Done},
      {"leaked and failed", [](TChildRun&, const uint8_t*, size_t) {
         void* volatile lost = std::malloc(777);
         std::memset(lost, 1, 777);
         lost = nullptr;
         return false;
       }, true, TChildEnd::Failed},
  };
  for (const Case& c : cases) {
    TChildRun run;
    ASSERT_TRUE(run.Start(c.Job, {}, Limits(60000))) << c.Name;
    const TChildEnd end = run.Finish();
    if (c.Leaks && kLeakChecked) {
      EXPECT_EQ(end, TChildEnd::Failed) << c.Name;
      EXPECT_NE(run.Reason().find("exited with code 4"), std::string::npos) << c.Name << ": " << run.Reason();
      EXPECT_NE(run.Reason().find("leaked"), std::string::npos) << c.Name << ": " << run.Reason();
    } else {
      EXPECT_EQ(end, c.End) << c.Name << ": " << run.Reason() << "\n" << run.Output();
    }
  }
  done = true;
  holder.join();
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
        TChildRun run;
        // A slow end: the siblings fork meanwhile.
        if (Pattern(run, 100000 + 977 * i, t * 100 + i, 20) > 0) ++done[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(done, std::vector<int>(4, 6));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
