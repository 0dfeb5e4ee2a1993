// The process-wide generator and the millisecond counter.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/rtl/Random.h"
#include "platform/rtl/TickCount.h"

namespace {

// Reseeding first makes each call start the same sequence, so two calls with one seed give equal
// vectors.
std::vector<int32_t> Draws(uint32_t seed, int32_t n, int count) {
  SetRandSeed(seed);
  std::vector<int32_t> v;
  for (int i = 0; i < count; ++i) v.push_back(Random(n));
  return v;
}

}  // namespace

TEST(Random, SameSeedRepeatsAndOtherSeedsDiffer) {
  const std::vector<int32_t> a = Draws(1234, 1000, 200);
  EXPECT_EQ(Draws(1234, 1000, 200), a);
  EXPECT_NE(Draws(1235, 1000, 200), a);
  SetRandSeed(77);
  Random(10);
  EXPECT_NE(RandSeed(), 77u) << "every draw advances the seed";
}

TEST(Random, StaysInRangeAndSpreadsEvenly) {
  SetRandSeed(42);
  std::array<int, 10> buckets{};
  for (int i = 0; i < 100000; ++i) {
    const int32_t r = Random(10);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    ++buckets[static_cast<size_t>(r)];
  }
  for (int count : buckets) {
    // 100000 draws over 10 values expect 10000 each. The margin of 500 is over five standard
    // deviations of about 95.
    EXPECT_GT(count, 9500);
    EXPECT_LT(count, 10500);
  }
  // Large bounds reach their top half too.
  bool high = false;
  // If draws cover the whole range, the chance that all 100 land in the lower half is 2^-100.
  for (int i = 0; i < 100; ++i) high |= Random(2000000000) >= 1000000000;
  EXPECT_TRUE(high);
}

TEST(Random, EmptyAndNegativeBoundsGiveZero) {
  SetRandSeed(9);
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  EXPECT_EQ(Random(1), 0);
}

TEST(TickCount, SourceCanBeReplacedAndRestored) {
  uint32_t now = 0xFFFFFFF0u;
  // The lambda captures now by reference, so the source must be reset to nullptr before now goes
  // out of scope.
  SetTickCountSource([&now] { return now; });
  const uint32_t start = GetTickCount();
  now += 0x30;  // wraps past zero
  EXPECT_EQ(GetTickCount(), 0x20u);
  // In 32-bit unsigned arithmetic, 0x20 - 0xFFFFFFF0 is 0x30, so the elapsed time survives the
  // wrap.
  EXPECT_EQ(static_cast<uint32_t>(GetTickCount() - start), 0x30u);
  SetTickCountSource(nullptr);
  const uint32_t a = GetTickCount();
  const uint32_t b = GetTickCount();
  EXPECT_LT(static_cast<uint32_t>(b - a), 1000u) << "the monotonic clock does not run backwards";
}
