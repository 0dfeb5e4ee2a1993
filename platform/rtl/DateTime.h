#pragma once
// Dates and times as the run time keeps them: a TDateTime counts days since 30 December 1899,
// its fraction the time of day. Today's date and time come from a clock that tests can set.
#include <cstdint>
#include <functional>

using TDateTime = double;

// Days from 30 December 1899 to the given day of the proleptic Gregorian calendar.
// EConvertError "Invalid argument to date encode" for a day that does not exist (years 1..9999).
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);
// The fraction of a day; EConvertError "Invalid argument to time encode" outside
// 0..23, 0..59, 0..59, 0..999.
TDateTime EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond);
// Whether the date exists (years 1..9999).
bool IsValidDate(int32_t year, int32_t month, int32_t day);
// The day of the whole part (dates before 1899 count back from it); values outside years
// 1..9999 give 0, 0, 0.
void DecodeDate(TDateTime value, int32_t& year, int32_t& month, int32_t& day);
// The time of day of the fraction (its absolute value for dates before 1899), to the nearest
// millisecond.
void DecodeTime(TDateTime value, int32_t& hour, int32_t& minute, int32_t& second,
                int32_t& millisecond);

// The clock Now reads: the local date and time by default. An empty clock restores the default.
using TDateTimeClock = std::function<TDateTime()>;
void SetDateTimeClock(TDateTimeClock clock);
// The clock's date and time, and its date alone.
TDateTime Now();
TDateTime Date();
