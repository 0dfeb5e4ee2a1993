// Day counts against the standard library's calendar, the refused dates and times, decoding and
// the settable clock.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

// Walks every day from year 1 to 9999, compares EncodeDate with the day difference from 1899-12-30
// that std::chrono computes, then decodes each count back with a time of day added.
TEST(DateTime, EveryDayAgreesWithTheStandardCalendar) {
  using namespace std::chrono;
  const sys_days epoch = year{1899} / December / 30;
  for (sys_days day = year{1} / January / 1; day <= sys_days{year{9999} / December / 31};
       day += days{1}) {
    const year_month_day ymd{day};
    const int32_t y = static_cast<int>(ymd.year()), m = static_cast<unsigned>(ymd.month()),
                  d = static_cast<unsigned>(ymd.day());
    const double expected = static_cast<double>((day - epoch).count());
    ASSERT_EQ(EncodeDate(y, m, d), expected) << y << "-" << m << "-" << d;
    int32_t y2, m2, d2;
    // The time of day adds to the whole part's magnitude: before 1899 the count is negative.
    DecodeDate(expected >= 0 ? expected + 0.75 : expected - 0.75, y2, m2, d2);
    // Packed as yyyymmdd so a mismatch prints as one number.
    ASSERT_EQ(y2 * 10000 + m2 * 100 + d2, y * 10000 + m * 100 + d) << expected;
  }
}

TEST(DateTime, KnownDaysAndRefusedDates) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  // 2000 is divisible by 400 and so a leap year: 29 February exists and lies 36585 days after the
  // epoch.
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
  struct Bad {
    int32_t y, m, d;
  };
  // Refused: 29 February in 2023 and in 1900 (a century not divisible by 400), 31 April, months 0
  // and 13, day 0, and the years 0 and 10000 outside 1..9999.
  for (const Bad& b : {Bad{2023, 2, 29}, Bad{1900, 2, 29}, Bad{2024, 4, 31}, Bad{2024, 13, 1},
                       Bad{2024, 0, 1}, Bad{2024, 1, 0}, Bad{0, 1, 1}, Bad{10000, 1, 1}}) {
    try {
      EncodeDate(b.y, b.m, b.d);
      ADD_FAILURE() << b.y << "-" << b.m << "-" << b.d << " was taken";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
  int32_t y, m, d;
  DecodeDate(1e12, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  // Before 1899 the whole part counts back and the fraction is still the time of day.
  DecodeDate(-1.25, y, m, d);
  // -1.25 has whole part -1, the day before the epoch, and fraction 0.25, which is six in the
  // morning as the DecodeTime check below shows.
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
}

TEST(DateTime, TimeOfDay) {
  // The time is the fraction of a day: noon is 0.5.
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  int32_t h, mi, s, ms;
  DecodeTime(EncodeDate(2024, 5, 6) + EncodeTime(23, 59, 58, 999), h, mi, s, ms);
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 235958999);
  DecodeTime(-1.25, h, mi, s, ms);
  EXPECT_EQ(h, 6);
}

TEST(DateTime, NowAndDateFollowTheClock) {
  const TDateTime moment = EncodeDate(2024, 2, 29) + EncodeTime(18, 30, 0, 0);
  // The set clock stands in for the system time in Now and Date; Date keeps only the whole day;
  // nullptr returns to the system clock.
  SetDateTimeClock([moment] { return moment; });
  EXPECT_EQ(Now(), moment);
  EXPECT_EQ(Date(), EncodeDate(2024, 2, 29));
  SetDateTimeClock(nullptr);
  const TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_LT(now, EncodeDate(2200, 1, 1));
}
