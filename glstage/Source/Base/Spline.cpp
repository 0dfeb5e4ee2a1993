/*
 * Fits a natural cubic spline through each given coordinate array and evaluates it at a global
 * parameter t. SplineDerivatives solves for the slope at every point. BuildSplineCoefficients
 * turns those slopes into one cubic per segment, written in powers of t. The constructor builds
 * these once per coordinate, and Evaluate picks a segment from t and applies Horner's rule.
 */
#include "glstage/Source/Base/Spline.h"

#include <cmath>

#include "platform/rtl/Numbers.h"

namespace {
using ext = long double;
inline float S(ext x) { return static_cast<float>(x); }
}  // namespace

std::vector<float> SplineDerivatives(const float* v, int n) {
  // Right-hand side of the natural-end tridiagonal system (diagonal 2, 4, ..., 4, 2; off-diagonals 1).
  std::vector<float> r(n), l(n), s(n), y(n), d(n);
  r[0] = S(3 * (ext(v[1]) - v[0]));
  r[n - 1] = S(3 * (ext(v[n - 1]) - v[n - 2]));
  for (int i = 1; i < n - 1; ++i) r[i] = S(3 * (ext(v[i + 1]) - v[i - 1]));
  // Cholesky factors: l on the diagonal, s = 1/l below it.
  l[0] = 1.4142135f;
  s[0] = 0.7071068f;
  for (int i = 1; i < n - 1; ++i) {
    // The factor's subdiagonal is s, so each pivot is √(4 − s[i−1]²); the factor must be built
    // forward, from the previous pivot.
    l[i] = S(std::sqrt(4 - ext(s[i - 1]) * s[i - 1]));
    s[i] = S(1 / ext(l[i]));
  }
  l[n - 1] = S(std::sqrt(2 - ext(s[n - 2]) * s[n - 2]));
  y[0] = S(r[0] / ext(l[0]));
  for (int k = 1; k < n; ++k) y[k] = S((r[k] - ext(y[k - 1]) * s[k - 1]) / l[k]);
  d[n - 1] = S(y[n - 1] / ext(l[n - 1]));
  for (int i = n - 2; i >= 0; --i) d[i] = S((y[i] - ext(d[i + 1]) * s[i]) / l[i]);
  return d;
}

TCubicSplineMatrix BuildSplineCoefficients(const float* v, int n) {
  TCubicSplineMatrix m;
  if (!v || n <= 0) return m;
  if (n == 1) {
    // One point has no neighbour to take a slope from: a constant.
    m.push_back({0, 0, 0, v[0]});
    return m;
  }
  // For v = {0, 1} the slopes come out as {1, 1}, so e = f = 0 and m[0] = {0, 0, 1, 0}, which is
  // the line t.
  const std::vector<float> d = SplineDerivatives(v, n);
  m.resize(n - 1);
  for (int j = 0; j < n - 1; ++j) {
    const ext dv = ext(v[j + 1]) - v[j];
    const float e = S(3 * dv - 2 * ext(d[j]) - d[j + 1]);
    const float f = S(-2 * dv + d[j] + d[j + 1]);
    // The local cubic v[j] + d[j]·u + e·u² + f·u³, with u = t − j, is expanded in powers of t, so
    // Evaluate uses t without shifting it.
    const ext jj = j;
    m[j] = {f, S(e - 3 * jj * f), S((3 * jj * f - 2 * ext(e)) * jj + d[j]),
            S(((e - jj * f) * jj - d[j]) * jj + v[j])};
  }
  return m;
}

TCubicSpline::TCubicSpline(const float* x, const float* y, const float* z, const float* w, int n)
    : matX_(BuildSplineCoefficients(x, n)),
      matY_(BuildSplineCoefficients(y, n)),
      matZ_(BuildSplineCoefficients(z, n)),
      matW_(BuildSplineCoefficients(w, n)),
      n_(n) {}

float TCubicSpline::Evaluate(const TCubicSplineMatrix& m, float t) const {
  if (m.empty()) return 0;
  int i;
  if (t <= 0)
    i = 0;
  else if (t > n_ - 1)
    i = n_ - 1;
  else
    i = TruncToInt(t);
  // t at or beyond the last point uses the last segment: with n_ = 4, t = 3 and t = 5 both select
  // segment 2.
  if (i == n_ - 1) i = n_ - 2;
  // A one-point spline has a single constant segment.
  if (i < 0) i = 0;
  const TCubicSplineCoefficients& c = m[i];
  return S(((c.A * ext(t) + c.B) * t + c.C) * t + c.D);
}

void TCubicSpline::PointAt(float t, float& x, float& y, float& z) const {
  x = Evaluate(matX_, t);
  y = Evaluate(matY_, t);
  z = Evaluate(matZ_, t);
}
