#pragma once
// Natural cubic spline through up to four coordinate sequences (second derivative zero at both
// ends); the parameter runs from 0 at the first point to n − 1 at the last.
#include <vector>

#include "platform/rtl/Objects.h"

/// Coefficients (a, b, c, d) of a·t³ + b·t² + c·t + d in the global parameter t.
struct TCubicSplineCoefficients {
  float A, B, C, D;
};
/// One entry per segment: segment j covers t in [j, j + 1].
using TCubicSplineMatrix = std::vector<TCubicSplineCoefficients>;

class TCubicSpline : public TObject {
 public:
  /// Each of x, y, z, w may be null (its coordinate evaluates to 0); the given ones hold n values.
  TCubicSpline(const float* x, const float* y, const float* z, const float* w, int n);

  /// Evaluates X, Y and Z at t; outside [0, n − 1] the first or last segment extrapolates.
  void PointAt(float t, float& x, float& y, float& z) const;
  /// Evaluates one coordinate's coefficients at t (0 for an empty array).
  float Evaluate(const TCubicSplineMatrix& m, float t) const;

  const TCubicSplineMatrix& MatX() const { return matX_; }
  const TCubicSplineMatrix& MatY() const { return matY_; }
  const TCubicSplineMatrix& MatZ() const { return matZ_; }
  const TCubicSplineMatrix& MatW() const { return matW_; }
  int Count() const { return n_; }

 private:
  TCubicSplineMatrix matX_, matY_, matZ_, matW_;
  int n_;
};

/// The coefficients of one coordinate: none for no values or n <= 0; a constant for n = 1.
TCubicSplineMatrix BuildSplineCoefficients(const float* values, int n);
/// The first derivatives D[0..n−1] of the natural spline through values (n >= 2).
std::vector<float> SplineDerivatives(const float* values, int n);
