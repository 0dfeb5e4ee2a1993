// Scalar helpers of the geometry: angles, powers, trigonometry.
#include <cmath>
#include <cstdlib>

#include "glstage/Source/Base/VectorGeometry.h"

namespace {
using ext = long double;
inline float S(ext x) { return static_cast<float>(x); }
}  // namespace

float RoundToWhole(float x) { return std::nearbyint(x); }
long double Int(long double x) { return std::trunc(x); }
long double MaxFloat(long double a, long double b) { return b < a ? a : b; }
int32_t MaxInteger(int32_t a, int32_t b) { return b < a ? a : b; }
float ClampValue(float x, float min, float max) {
  if (x < min) return min;
  if (x > max) return max;
  return x;
}

long double IntPower(long double base, int32_t n) {
  // |n| in 64 bits: -2^31 is a valid (if useless) exponent.
  int64_t e = std::llabs(static_cast<int64_t>(n));
  ext result = 1, b = base;
  while (e > 0) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return n < 0 ? 1 / result : result;
}

float Power(float base, float exponent) {
  if (exponent == 0) return 1;
  if (base == 0 && exponent > 0) return 0;
  if (RoundToWhole(exponent) == exponent) return S(IntPower(base, RoundToInt(exponent)));
  return S(std::exp(exponent * std::log(ext(base))));
}

float DegToRad(float degrees) { return S(ext(degrees) * cPIdiv180); }
double DegToRad(double degrees) { return static_cast<double>(degrees * cPIdiv180Ext); }
long double DegToRad(long double degrees) { return degrees * cPIdiv180Ext; }
float RadToDeg(float radians) { return S(ext(radians) * c180divPI); }
double RadToDeg(double radians) { return static_cast<double>(radians * c180divPIExt); }
long double RadToDeg(long double radians) { return radians * c180divPIExt; }

float NormalizeDegAngle(float angle) {
  const float r = S(angle - Int(ext(angle) * cInv360) * 360);
  if (r > 180) return S(ext(r) - 360);
  if (r < -180) return S(ext(r) + 360);
  return r;
}

void SinCos(long double angle, long double& sine, long double& cosine) {
  sine = std::sin(angle);
  cosine = std::cos(angle);
}
void SinCos(float angle, float& sine, float& cosine) {
  sine = S(std::sin(ext(angle)));
  cosine = S(std::cos(ext(angle)));
}
void SinCos(float angle, float radius, float& sine, float& cosine) {
  sine = S(std::sin(ext(angle)) * radius);
  cosine = S(std::cos(ext(angle)) * radius);
}

long double ArcCos(long double x) { return std::atan2(std::sqrt(1 - x * x), x); }
double ArcCos(double x) { return static_cast<double>(ArcCos(ext(x))); }
float ArcCos(float x) { return S(ArcCos(ext(x))); }
long double ArcSin(long double x) { return std::atan2(x, std::sqrt(1 - x * x)); }
double ArcSin(double x) { return static_cast<double>(ArcSin(ext(x))); }
float ArcSin(float x) { return S(ArcSin(ext(x))); }
long double ArcTan2(long double y, long double x) { return std::atan2(y, x); }
double ArcTan2(double y, double x) { return static_cast<double>(std::atan2(ext(y), ext(x))); }
float ArcTan2(float y, float x) { return S(std::atan2(ext(y), ext(x))); }
long double Tan(long double x) { return std::tan(x); }
float RSqrt(float x) { return S(1 / std::sqrt(ext(x))); }
