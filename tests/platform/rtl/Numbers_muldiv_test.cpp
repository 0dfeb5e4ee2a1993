// MulDiv: the rounded multiply-divide used for sizes and percentages.
#include <gtest/gtest.h>

#include <climits>

#include "platform/rtl/Numbers.h"

TEST(NumbersMulDiv, RoundsHalvesAwayFromZero) {
  struct Case { int32_t a, b, c, want; };
  const Case cases[] = {
      {5, 1, 2, 3},       {-5, 1, 2, -3},    {5, -1, 2, -3},  {5, 1, -2, -3},  {-5, -1, -2, -3}, {-5, 1, -2, 3},
      {7, 3, 2, 11},      {1, 1, 3, 0},      {2, 1, 3, 1},    {-2, 1, 3, -1},  {640, 1, 90, 7},
      {480, 50, 100, 240}, {3, 50, 100, 2}, {1, 50, 100, 1},  {0, 5, 7, 0},    {100, 100, 100, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
}

TEST(NumbersMulDiv, LargeProductsAndFailures) {
  // The product needs 64 bits; the quotient fits again.
  EXPECT_EQ(MulDiv(INT_MAX, INT_MAX, INT_MAX), INT_MAX);
  EXPECT_EQ(MulDiv(INT_MIN, INT_MIN, INT_MIN), INT_MIN);
  EXPECT_EQ(MulDiv(INT_MIN, 1, -1), -1);  // 2^31 does not fit
  EXPECT_EQ(MulDiv(INT_MAX, 2, 1), -1);
  EXPECT_EQ(MulDiv(5, 5, 0), -1);
  EXPECT_EQ(MulDiv(0, 0, 0), -1);
}
