/*
 * Checks the rounding and arithmetic helpers. Round sends halves to the even neighbour. RoundToInt
 * narrows to single precision before rounding and returns INT32_MIN for anything it cannot
 * represent. Trunc clamps into int64. The saturating and checked integer operations are compared
 * with exact 64-bit results at both ends of the range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/Numbers.h"

TEST(Numbers, RoundHalvesGoToTheEvenNeighbour) {
  struct Case { double x; int64_t want; };
  // 0.49999999999999994 is the largest double below 0.5, where adding 0.5 and flooring would give
  // 1. 1e15 + 0.5 is exact and rounds to the even 1e15.
  const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
                        {3.5, 4}, {0.49999999999999994, 0}, {1e15 + 0.5, 1000000000000000}};
  for (const auto& c : cases) EXPECT_EQ(Round(c.x), c.want) << c.x;
}

TEST(Numbers, RoundOfTheSinglePrecisionValue) {
  // 64.5 is exact in float; 0.49999999999999994 narrows to 0.5.
  EXPECT_EQ(Round(64.5f), 64);
  EXPECT_EQ(Round(static_cast<float>(0.49999999999999994)), 0);
  // Narrowed to float this is about 2.50000024, just above the half, so it rounds up to 3.
  EXPECT_EQ(Round(static_cast<float>(2.5000002)), 3);
}

TEST(Numbers, RoundToIntOutOfRangeIsIndefinite) {
  const int32_t indefinite = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(RoundToInt(std::nan("")), indefinite);
  EXPECT_EQ(RoundToInt(3e9), indefinite);
  EXPECT_EQ(RoundToInt(-3e9), indefinite);
  EXPECT_EQ(RoundToInt(1e10f), indefinite);
  EXPECT_EQ(RoundToInt(2147483648.0f), indefinite);
  EXPECT_EQ(RoundToInt(INFINITY), indefinite);
  EXPECT_EQ(RoundToInt(-INFINITY), indefinite);
  // The largest float below 2^31 is 2^31 - 128, which still fits.
  EXPECT_EQ(RoundToInt(2147483520.0f), 2147483520);
  // The value is in range, but the result is the same number as the marker, so the two cannot be
  // told apart.
  EXPECT_EQ(RoundToInt(-2147483648.0), indefinite);  // the value itself
  EXPECT_EQ(RoundToInt(2147483647.5), indefinite);   // narrows to 2^31
  EXPECT_EQ(RoundToInt(2.5f), 2);
  EXPECT_EQ(RoundToInt(-2.5f), -2);
}

TEST(Numbers, RoundToIntNarrowsADoubleToSingleFirst) {
  EXPECT_EQ(RoundToInt(2.5000001), 2);  // narrows to 2.5
  EXPECT_EQ(RoundToInt(2.5000002), 3);  // narrows to 2.5000002384
  EXPECT_EQ(RoundToInt(0.49999999999999994), 0);
  // Floats near 2^31 are 128 apart. 2147483583 is 2^31 - 65, below the midpoint 2^31 - 64, so it
  // narrows down to 2147483520.
  EXPECT_EQ(RoundToInt(2147483583.0), 2147483520);  // nearest single below 2^31
}

TEST(Numbers, TruncClampsAndNeverOverflows) {
  EXPECT_EQ(Trunc(2.9), 2);
  EXPECT_EQ(Trunc(-2.9), -2);
  EXPECT_EQ(Trunc(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Trunc(-1e300), std::numeric_limits<int64_t>::min());
  // A NaN has no integer value and gives 0 rather than either end of the range.
  EXPECT_EQ(Trunc(std::nan("")), 0);
}

TEST(Numbers, FracIntSignPower) {
  EXPECT_DOUBLE_EQ(Frac(-2.25), -0.25);
  EXPECT_DOUBLE_EQ(Int(-2.75), -2.0);
  // Negative zero counts as zero, whatever its sign bit.
  EXPECT_EQ(Sign(-0.0), 0);
  EXPECT_EQ(Sign(-3.0), -1);
  EXPECT_EQ(Power(2.0, 10.0), 1024.0);
  EXPECT_EQ(Power(0.0, 0.0), 1.0);
  EXPECT_EQ(Power(2.0, -2.0), 0.25);
  EXPECT_NEAR(Power(2.0, 0.5), std::sqrt(2.0), 1e-15);
  // FloorDiv rounds toward negative infinity, where the / operator would give -3.
  EXPECT_EQ(FloorDiv(-7, 2), -4);
  EXPECT_EQ(FloorDiv(7, 2), 3);
}

TEST(Numbers, OverflowFreeIntegerArithmeticAtTheRangeEnds) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  struct Case { int32_t a, b, add, sub, mul; };
  const Case cases[] = {
      {kMax, 1, kMax, kMax - 1, kMax},
      {kMin, 1, kMin + 1, kMin, kMin},
      {kMin, -1, kMin, kMin + 1, kMax},
      {kMax, kMax, kMax, 0, kMax},
      {kMin, kMax, -1, kMin, kMin},
      {-5, 7, 2, -12, -35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.add);
    EXPECT_EQ(SaturatingSub(c.a, c.b), c.sub);
    EXPECT_EQ(SaturatingMul(c.a, c.b), c.mul);
    // A result is exact when it equals the 64-bit sum or product. For example kMax + 1 is 2^31,
    // not the saturated kMax, so CheckedAdd must fail and leave r at 12345.
    const int64_t exactAdd = int64_t{c.a} + c.b, exactMul = int64_t{c.a} * c.b;
    int32_t r = 12345;
    EXPECT_EQ(CheckedAdd(c.a, c.b, &r), exactAdd == c.add);
    EXPECT_EQ(r, exactAdd == c.add ? c.add : 12345);
    r = 12345;
    EXPECT_EQ(CheckedMul(c.a, c.b, &r), exactMul == c.mul);
    EXPECT_EQ(r, exactMul == c.mul ? c.mul : 12345);
  }
  uint32_t u = 0;
  EXPECT_FALSE(CheckedSub(0u, 1u, &u));
  EXPECT_EQ(SaturatingSub(0u, 1u), 0u);
  EXPECT_EQ(SaturatingAdd(UINT64_MAX, uint64_t{1}), UINT64_MAX);
  EXPECT_EQ(SaturatingCast<int32_t>(int64_t{1} << 40), kMax);
  EXPECT_EQ(SaturatingCast<int32_t>(-(int64_t{1} << 40)), kMin);
  EXPECT_EQ(SaturatingCast<uint8_t>(-3), 0);
  EXPECT_EQ(SaturatingCast<int64_t>(UINT64_MAX), INT64_MAX);
  EXPECT_EQ(SaturatingCast<int16_t>(-300), -300);
}
