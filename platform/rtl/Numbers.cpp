/*
 * Float-to-integer conversions that round ties to even or truncate, checking the range before each
 * cast so none is undefined, plus power, sign and scaled-multiply helpers.
 */
#include "platform/rtl/Numbers.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

// Round to nearest, ties to even, independent of the current rounding mode.
template <typename F>
F RoundHalfEven(F x) {
  F r = std::floor(x);
  F diff = x - r;
  if (diff > F(0.5)) return r + 1;
  if (diff < F(0.5)) return r;
  // A tie keeps an even floor and steps up from an odd one: 2.5 gives 2, 3.5 gives 4, and -1.5,
  // whose floor is -2, gives -2.
  return std::fmod(r, F(2)) == 0 ? r : r + 1;
}

template <typename F>
int64_t ToInt64Rounded(F x) {
  if (std::isnan(x)) return std::numeric_limits<int64_t>::min();
  F r = RoundHalfEven(x);
  // Checked after rounding, against -2^63 and 2^63, which every floating type holds exactly.
  if (r < F(-9223372036854775808.0L) || r >= F(9223372036854775808.0L)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

template <typename F>
int64_t ToInt64Trunc(F x) {
  if (std::isnan(x)) return 0;
  if (x <= F(-9223372036854775808.0L)) return std::numeric_limits<int64_t>::min();
  if (x >= F(9223372036854775808.0L)) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(x);
}

}  // namespace

int64_t Round(double x) { return ToInt64Rounded(x); }
int64_t Round(long double x) { return ToInt64Rounded(x); }
// Widening to double is exact, so the float's own value is rounded.
int64_t Round(float x) { return ToInt64Rounded(static_cast<double>(x)); }

int64_t Trunc(double x) { return ToInt64Trunc(x); }
int64_t Trunc(long double x) { return ToInt64Trunc(x); }

int32_t RoundToInt(float single) {
  const double x = single;
  // Range first: the conversion itself would be undefined outside it.
  if (!(x >= -2147483648.0 && x < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  // The largest single below 2^31 is a whole number, so rounding stays in range.
  return static_cast<int32_t>(RoundHalfEven(x));
}

int32_t TruncToInt(double x) {
  // The open lower bound lets -2147483648.5 truncate to -2147483648; NaN fails both tests.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t n = static_cast<int64_t>(a) * b;
  // |n| reaches 2^62, so the doubled numerator needs more than 64 bits.
  const __int128 an = n < 0 ? -static_cast<__int128>(n) : n, ac = c < 0 ? -int64_t{c} : int64_t{c};
  // (2|n| + |c|) / (2|c|) is floor(|n|/|c| + 1/2), and the sign is restored after: a=-5, b=1, c=2
  // gives q = 12/4 = 3, result -3.
  const __int128 q = (2 * an + ac) / (2 * ac);
  const __int128 r = (n < 0) != (c < 0) ? -q : q;
  return r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max() ? -1
                                                                                              : static_cast<int32_t>(r);
}

double Int(double x) { return std::trunc(x); }
double Frac(double x) { return x - std::trunc(x); }
int Sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
int Sign(int64_t x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

double IntPower(double base, int exponent) {
  long long e = exponent;
  bool negative = e < 0;
  if (negative) e = -e;
  double result = 1.0, b = base;
  // Exponent 5, binary 101, multiplies base by base^4 in three passes.
  while (e > 0) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return negative ? 1.0 / result : result;
}

double Power(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base == 0.0 && exponent > 0.0) return 0.0;
  // Integral exponents go to IntPower so that Power(-2, 3) is -8; the logarithm gives NaN for any
  // negative base.
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
    return IntPower(base, static_cast<int>(exponent));
  return std::exp(exponent * std::log(base));
}
