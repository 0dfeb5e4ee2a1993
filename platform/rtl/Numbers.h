#pragma once
// Number helpers with the run time's conventions: halves round to the even neighbour,
// conversions to integers never have undefined behaviour.
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

// Nearest integer, halves to even (0.5 -> 0, 1.5 -> 2, -1.5 -> -2). Out-of-range values and NaN
// give INT64_MIN, like the processor's integer-indefinite value.
int64_t Round(double x);
int64_t Round(long double x);
// Rounds the single-precision value: the argument is narrowed to float by the caller's type.
int64_t Round(float x);

// Toward zero; values beyond the 64-bit range clamp to its ends, NaN gives 0.
int64_t Trunc(double x);
int64_t Trunc(long double x);

// Nearest 32-bit integer of a single, halves to even; NaN and values outside [-2^31, 2^31) give
// -2147483648. Only a single is taken: a double narrows to single first, and that narrowing is
// part of the result (2.5000001 gives 2, 2.5000002 gives 3).
int32_t RoundToInt(float x);
// 32-bit truncation with the same out-of-range rule.
int32_t TruncToInt(double x);

double Frac(double x);  // x - Int(x)
double Int(double x);   // integer part, toward zero
int Sign(double x);     // -1, 0 or 1
int Sign(int64_t x);
// base^exponent; an integral exponent multiplies exactly, 0^0 = 1.
double Power(double base, double exponent);
double IntPower(double base, int exponent);

// a * b / c with a 64-bit product, rounded to the nearest integer, halves away from zero (the
// system's MulDiv); -1 when c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Largest multiple of `m` not above `x` for positive m (floor division for negative x).
inline int64_t FloorDiv(int64_t x, int64_t m) {
  int64_t q = x / m;
  return (x % m != 0 && ((x < 0) != (m < 0))) ? q - 1 : q;
}
template <typename T>
constexpr T EnsureRange(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Integer arithmetic that cannot overflow, for sizes, offsets and coordinates that may come from
// files or callers at the ends of their range. The Checked forms give false and leave *result
// alone when the exact value does not fit T; the Saturating forms clamp to T's range.
template <std::integral T>
[[nodiscard]] constexpr bool CheckedAdd(T a, T b, T* result) {
  T v;
  if (__builtin_add_overflow(a, b, &v)) return false;
  *result = v;
  return true;
}
template <std::integral T>
[[nodiscard]] constexpr bool CheckedSub(T a, T b, T* result) {
  T v;
  if (__builtin_sub_overflow(a, b, &v)) return false;
  *result = v;
  return true;
}
template <std::integral T>
[[nodiscard]] constexpr bool CheckedMul(T a, T b, T* result) {
  T v;
  if (__builtin_mul_overflow(a, b, &v)) return false;
  *result = v;
  return true;
}
template <std::integral To, std::integral From>
constexpr To SaturatingCast(From v) {
  if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}
template <std::integral T>
constexpr T SaturatingAdd(T a, T b) {
  T v;
  if (!__builtin_add_overflow(a, b, &v)) return v;
  return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}
template <std::integral T>
constexpr T SaturatingSub(T a, T b) {
  T v;
  if (!__builtin_sub_overflow(a, b, &v)) return v;
  return b > 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}
template <std::integral T>
constexpr T SaturatingMul(T a, T b) {
  T v;
  if (!__builtin_mul_overflow(a, b, &v)) return v;
  return (a < 0) != (b < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}
