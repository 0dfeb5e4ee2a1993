#include <gtest/gtest.h>

#include <cmath>

#include "glstage/Source/Base/Spline.h"

namespace {
float At(const TCubicSpline& s, float t) {
  float x, y, z;
  s.PointAt(t, x, y, z);
  return x;
}
}  // namespace

TEST(Spline, DerivativesAndMidValue) {
  const float v[3] = {0, 1, 0};
  const std::vector<float> d = SplineDerivatives(v, 3);
  ASSERT_EQ(d.size(), 3u);
  // The Cholesky factors start from the single constants 1.4142135 and 0.7071068, so the solution
  // is exact only to single rounding.
  EXPECT_NEAR(d[0], 1.5f, 2e-7f);
  EXPECT_NEAR(d[1], 0, 2e-7f);
  EXPECT_NEAR(d[2], -1.5f, 2e-7f);
  const TCubicSpline s(v, nullptr, nullptr, nullptr, 3);
  EXPECT_EQ(At(s, 0.5f), 0.6875f);
  EXPECT_NEAR(At(s, 1.5f), 0.6875f, 1e-6f);
  EXPECT_NEAR(At(s, 1), 1, 1e-6f);
  EXPECT_NEAR(At(s, 2), 0, 1e-6f);
}

TEST(Spline, TwoPointsAreAStraightLine) {
  const float v[2] = {0, 10};
  const TCubicSpline s(v, v, nullptr, nullptr, 2);
  struct Case { float t, want; };
  for (const Case& c : {Case{0, 0}, Case{0.5f, 5}, Case{1, 10}, Case{2, 20}, Case{-1, -10}})
    EXPECT_NEAR(At(s, c.t), c.want, 2e-5f) << c.t;
  float x, y, z;
  s.PointAt(0.5f, x, y, z);
  EXPECT_NEAR(y, 5, 2e-5f);
  EXPECT_EQ(z, 0);  // no Z given
  EXPECT_TRUE(s.MatW().empty());
  EXPECT_EQ(s.MatX().size(), 1u);
}

TEST(Spline, PassesThroughEveryControlPoint) {
  const float x[5] = {0, 2, -1, 4, 3}, y[5] = {1, 1, 1, 1, 1}, z[5] = {0, 1, 2, 3, 4};
  const TCubicSpline s(x, y, z, nullptr, 5);
  for (int i = 0; i < 5; ++i) {
    float px, py, pz;
    s.PointAt(float(i), px, py, pz);
    EXPECT_NEAR(px, x[i], 2e-5f) << i;
    EXPECT_NEAR(py, 1, 2e-5f) << i;
    EXPECT_NEAR(pz, z[i], 2e-5f) << i;  // evenly spaced collinear points: a straight line
  }
  EXPECT_NEAR(At(s, 0), 0, 1e-5f);
  float px, py, pz;
  s.PointAt(2.5f, px, py, pz);
  EXPECT_NEAR(pz, 2.5f, 2e-5f);
  // Natural ends: the second derivative 6a·t + 2b vanishes at t = 0 and t = n − 1.
  const auto& first = s.MatX().front();
  const auto& last = s.MatX().back();
  EXPECT_NEAR(2 * first.B, 0, 1e-5f);
  EXPECT_NEAR(6 * last.A * 4 + 2 * last.B, 0, 1e-4f);
}

TEST(Spline, DegenerateCounts) {
  const float one[1] = {7};
  const TCubicSpline single(one, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(At(single, 0), 7);
  EXPECT_EQ(At(single, 3), 7);
  EXPECT_EQ(At(single, -2), 7);
  // A non-number parameter has no segment index: it evaluates the first segment, never past it.
  const float two[2] = {0, 10};
  EXPECT_TRUE(std::isnan(At(TCubicSpline(two, nullptr, nullptr, nullptr, 2), std::nanf(""))));
  const TCubicSpline none(one, nullptr, nullptr, nullptr, 0);
  EXPECT_TRUE(none.MatX().empty());
  EXPECT_EQ(At(none, 0.5f), 0);
}
