// Date and time arithmetic on the day count, and the settable clock.
#include "platform/rtl/DateTime.h"

#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/rtl/Exceptions.h"

namespace {

// Days from 1 March of year 0 (days_from_civil, shifted so that 30 December 1899 is day 0).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so January and February belong to the year before and the leap day
  // falls at its end: 15 February 2000 uses year 1999.
  y -= m <= 2;
  // Floor division, so years before 0 fall into the era below.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day within the March-based year: 1 March gives 0, 1 January gives (153*10+2)/5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1 January 1970
}

// Day numbers of 1 January 1970 and of the first and last dates DecodeDate accepts, all counted
// from 30 December 1899.
const int64_t kDelta1970 = DaysFromCivil(1970, 1, 1) - DaysFromCivil(1899, 12, 30);
const int64_t kFirstDay = DaysFromCivil(1, 1, 1) - DaysFromCivil(1899, 12, 30);
const int64_t kLastDay = DaysFromCivil(9999, 12, 31) - DaysFromCivil(1899, 12, 30);

void CivilFromDays(int64_t z, int32_t& year, int32_t& month, int32_t& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Year within the 400-year era; the three divisions remove the leap days before dividing by 365.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // Adds back the year moved for January and February.
  year = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
  month = static_cast<int32_t>(m);
  day = static_cast<int32_t>(d);
}

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

TDateTime SystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second of 60 becomes 59, which EncodeTime accepts.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                    static_cast<int32_t>(now.tv_nsec / 1000000));
}

std::mutex g_clockLock;
// Empty until SetDateTimeClock sets one; Now then falls back on the system clock.
TDateTimeClock g_clock;

}  // namespace

bool IsValidDate(int32_t year, int32_t month, int32_t day) {
  static const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const int32_t last = kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= last;
}

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
  if (!IsValidDate(year, month, day)) throw EConvertError("Invalid argument to date encode");
  // Day 0 is 30 December 1899, so 1 January 1900 encodes as 2.
  return static_cast<TDateTime>(DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30));
}

TDateTime EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    throw EConvertError("Invalid argument to time encode");
  }
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  // Fraction of a day: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  return static_cast<TDateTime>(ms) / 86400000.0;
}

void DecodeDate(TDateTime value, int32_t& year, int32_t& month, int32_t& day) {
  year = month = day = 0;
  if (!std::isfinite(value)) return;
  // Truncates toward zero, so -1.25 has day -1.
  const double whole = std::trunc(value);
  if (whole < static_cast<double>(kFirstDay) || whole > static_cast<double>(kLastDay)) return;
  CivilFromDays(static_cast<int64_t>(whole) - kDelta1970, year, month, day);
}

void DecodeTime(TDateTime value, int32_t& hour, int32_t& minute, int32_t& second,
                int32_t& millisecond) {
  hour = minute = second = millisecond = 0;
  if (!std::isfinite(value)) return;
  // The time of a negative value is its fraction without the sign: -1.25 decodes as 06:00.
  int64_t ms = std::llround(std::fabs(value - std::trunc(value)) * 86400000.0);
  // Rounding a fraction just below 1 may give a whole day; it is held at 23:59:59.999.
  if (ms >= 86400000) ms = 86399999;
  millisecond = static_cast<int32_t>(ms % 1000);
  second = static_cast<int32_t>(ms / 1000 % 60);
  minute = static_cast<int32_t>(ms / 60000 % 60);
  hour = static_cast<int32_t>(ms / 3600000);
}

void SetDateTimeClock(TDateTimeClock clock) {
  std::lock_guard<std::mutex> guard(g_clockLock);
  g_clock = std::move(clock);
}

TDateTime Now() {
  TDateTimeClock clock;
  {
    std::lock_guard<std::mutex> guard(g_clockLock);
    clock = g_clock;
  }
  // The clock is copied under the lock and called outside it, so a clock that calls
  // SetDateTimeClock does not deadlock.
  return clock ? clock() : SystemNow();
}

TDateTime Date() { return std::trunc(Now()); }
