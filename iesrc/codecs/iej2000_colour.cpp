// JPEG 2000: the colour conversions of the reader beside the unit's YCbCr tables: e-YCC at full
// precision as the reference decoder does it, and CIELab through XYZ to sRGB.
#include <algorithm>
#include <cmath>

#include "iesrc/codecs/iej2000_private.h"

// Chroma of an unsigned plane is moved to centre on zero by half the first plane's range, and that
// plane's precision bounds all three outputs: at 8 bits flip is 128 and top 255, so a Cb of 200
// enters the matrix as 72.
void J2KEYCCToRGB(int32_t y, int32_t cb, int32_t cr, const TJ2KPlane* p, uint32_t out[3]) {
  const int32_t flip = 1 << (p[0].Precision - 1);
  const uint32_t top = (uint32_t{1} << p[0].Precision) - 1;
  if (!p[1].Signed) cb -= flip;
  if (!p[2].Signed) cr -= flip;
  const float fy = static_cast<float>(y), fb = static_cast<float>(cb), fr = static_cast<float>(cr);
  // Each row adds 0.5 so that the truncation below rounds to the nearest integer.
  const float v[3] = {fy - 0.0000368f * fb + 1.40199f * fr + 0.5f,
                      1.0003f * fy - 0.344125f * fb - 0.7141128f * fr + 0.5f,
                      0.999823f * fy + 1.77204f * fb - 0.000008f * fr + 0.5f};
  // Truncated, then clamped; clamped first here, so that no value outside the integers converts.
  for (int i = 0; i < 3; ++i) {
    out[i] = v[i] < 1 ? 0 : v[i] >= static_cast<float>(top) ? top : static_cast<uint32_t>(v[i]);
  }
}

namespace {

// The D50 white in XYZ with Y at 1; it serves as the Lab reference white and as the target of the
// Bradford adaptation.
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

// The inverse of the Lab companding function: a cube above 6/29, a line below it; t = 0.5 gives
// 0.125.
double Finv(double t) {
  constexpr double d = 6.0 / 29;
  return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29);
}

using M3 = double[3][3];

void Multiply(const M3 a, const M3 b, M3 out) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
}

void Invert(const M3 m, M3 out) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The cyclic indices pick each 2x2 minor with its sign already right; out[i][j] takes the
      // cofactor of m[j][i], which gives the transposed adjugate.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      out[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  }
}

// XYZ (D50) to linear sRGB: the sRGB primaries and D65 white, adapted to D50 by Bradford.
void SRGBFromD50(M3 out) {
  const double xy[4][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
  M3 primaries, inverse;
  // Each column holds one primary's XYZ at Y = 1, worked out from its chromaticity.
  for (int j = 0; j < 3; ++j) {
    primaries[0][j] = xy[j][0] / xy[j][1];
    primaries[1][j] = 1;
    primaries[2][j] = (1 - xy[j][0] - xy[j][1]) / xy[j][1];
  }
  const double white[3] = {xy[3][0] / xy[3][1], 1, (1 - xy[3][0] - xy[3][1]) / xy[3][1]};
  Invert(primaries, inverse);
  M3 rgbToXYZ;
  for (int j = 0; j < 3; ++j) {
    // Scales each primary so that R = G = B = 1 lands on the D65 white.
    const double s = inverse[j][0] * white[0] + inverse[j][1] * white[1] + inverse[j][2] * white[2];
    for (int i = 0; i < 3; ++i) rgbToXYZ[i][j] = primaries[i][j] * s;
  }
  const M3 bradford = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
  M3 bradfordInverse, scale = {}, t1, adapt, adapted;
  Invert(bradford, bradfordInverse);
  for (int i = 0; i < 3; ++i) {
    // Both white points in Bradford cone space; the ratio of the two per cone gives the diagonal
    // of the adaptation.
    const double from = bradford[i][0] * white[0] + bradford[i][1] * white[1] + bradford[i][2] * white[2];
    const double to = bradford[i][0] * kD50[0] + bradford[i][1] * kD50[1] + bradford[i][2] * kD50[2];
    scale[i][i] = to / from;
  }
  // Bradford inverse times scale times Bradford carries D65 XYZ to D50; inverting that chain
  // applied after rgbToXYZ gives D50 XYZ to linear sRGB.
  Multiply(bradfordInverse, scale, t1);
  Multiply(t1, bradford, adapt);
  Multiply(adapt, rgbToXYZ, adapted);
  Invert(adapted, out);
}

}  // namespace

TJ2KLabToRGB::TJ2KLabToRGB(const TJ2KPlane* p, const TJP2Boxes* boxes) {
  // The largest code of each component, 255 at 8 bits.
  for (int i = 0; i < 3; ++i) scale_[i] = std::ldexp(1.0, static_cast<int>(p[i].Precision)) - 1;
  // The format's defaults: L over 100 from 0, a over 170 and b over 200 around their middles.
  double range[3] = {100, 170, 200}, offset[3] = {0, std::ldexp(1.0, static_cast<int>(p[1].Precision) - 1),
                                                  std::ldexp(1.0, static_cast<int>(p[2].Precision) - 2) +
                                                      std::ldexp(1.0, static_cast<int>(p[2].Precision) - 3)};
  if (boxes && !boxes->LabDefaults) {
    for (int i = 0; i < 3; ++i) {
      // Ranges and offsets alternate in the colour box values; the seventh value is not read here.
      range[i] = boxes->Lab[2 * i];
      offset[i] = boxes->Lab[2 * i + 1];
    }
  }
  for (int i = 0; i < 3; ++i) {
    // With the defaults at 8 bits, a gets a minimum of -170 * 128 / 255 ≈ -85.3, so code 0 means
    // -85.3 and code 255 about 84.7.
    min_[i] = -(range[i] * offset[i]) / scale_[i];
    span_[i] = range[i];
  }
  SRGBFromD50(toRGB_);
}

void TJ2KLabToRGB::Convert(int32_t l, int32_t a, int32_t b, uint32_t out[3]) const {
  const double L = min_[0] + l * span_[0] / scale_[0], A = min_[1] + a * span_[1] / scale_[1],
               B = min_[2] + b * span_[2] / scale_[2];
  const double fy = (L + 16) / 116, fx = fy + A / 500, fz = fy - B / 200;
  const double xyz[3] = {kD50[0] * Finv(fx), kD50[1] * Finv(fy), kD50[2] * Finv(fz)};
  for (int i = 0; i < 3; ++i) {
    double v = toRGB_[i][0] * xyz[0] + toRGB_[i][1] * xyz[1] + toRGB_[i][2] * xyz[2];
    // Out-of-gamut colours are clamped before the sRGB curve, which keeps pow away from negative
    // input.
    v = std::clamp(v, 0.0, 1.0);
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    // The output always spans 16 bits whatever the input precision: a linear value of 1 gives
    // 65535.
    out[i] = static_cast<uint32_t>(std::clamp(std::floor(v * 65535 + 0.5), 0.0, 65535.0));
  }
}
