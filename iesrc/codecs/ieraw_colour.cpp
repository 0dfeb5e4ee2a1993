// White balance and scaling, the neighbour-average interpolation of filter patterns, the
// conversion to three colours with the luminance histogram, and the matrix of four-colour
// sensors.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "iesrc/codecs/ieraw.h"

namespace {
// NaN and values at or below low give low. Other values are truncated toward zero, so 12.9 gives
// 12.
int32_t TruncClamp(double v, int32_t low, int32_t high) {
  if (!(v > low)) return low;
  if (v >= high) return high;
  return static_cast<int32_t>(v);
}
int64_t PixelCount(const RawContext& ctx) {
  return ctx.Height > 0 && ctx.Width > 0 ? int64_t{ctx.Height} * ctx.Width : 0;
}
}  // namespace

void apply_white_balance(RawContext& ctx) {
  // Maximum is reduced by Black first, so the clipping test and the final clamp both use the
  // black-subtracted range.
  ctx.Maximum -= ctx.Black;
  const int64_t size = PixelCount(ctx);
  const int32_t colors = std::clamp(ctx.Colors, 1, 4);
  TRawPixel* image = ctx.Image.get();

  // Zero samples are skipped. So are samples within 100 of the reduced maximum, since they count
  // as clipped.
  if (ctx.UseAutoWB || (ctx.UseCameraWB && ctx.CameraRed == -1)) {
    double sum[4] = {}, count[4] = {};
    for (int64_t i = 0; i < size; ++i) {
      for (int32_t c = 0; c < colors; ++c) {
        const int32_t v = image[i][c];
        if (!v) continue;
        const int32_t d = v - ctx.Black;
        if (d > ctx.Maximum - 100) continue;
        sum[c] += std::max(d, 0);
        ++count[c];
      }
    }
    double dmax = 0;
    for (int32_t c = 0; c < colors; ++c) {
      if (count[c] > 0) sum[c] /= count[c];
      // Each multiplier is the largest average over its own average: averages 200, 400 and 100
      // give 2, 1 and 4.
      dmax = std::max(dmax, sum[c]);
    }
    // A colour without usable samples keeps its multiplier.
    for (int32_t c = 0; c < colors; ++c) {
      if (sum[c] > 0) ctx.PreMul[c] = static_cast<float>(dmax / sum[c]);
    }
  }

  // The White table is averaged per filter colour through FC. Multipliers are set only when every
  // colour present has a positive average. Otherwise the recorded red and blue ratios are used,
  // provided both are nonzero.
  if (ctx.UseCameraWB && ctx.CameraRed != -1) {
    double sum[4] = {}, count[4] = {};
    for (int32_t row = 0; row < 8; ++row) {
      for (int32_t col = 0; col < 8; ++col) {
        const int32_t c = FC(ctx, row, col);
        ++count[c];
        const int32_t d = ctx.White[row][col] - ctx.Black;
        if (d > 0) sum[c] += d;
      }
    }
    double dmin = DBL_MAX, dmax = 0;
    for (int32_t c = 0; c < 4; ++c) {
      if (count[c] == 0) continue;
      sum[c] /= count[c];
      dmin = std::min(dmin, sum[c]);
      dmax = std::max(dmax, sum[c]);
    }
    // dmin is still DBL_MAX only if no colour was counted.
    if (dmin > 0 && dmin != DBL_MAX) {
      for (int32_t c = 0; c < 4; ++c) {
        if (count[c] > 0) ctx.PreMul[c] = static_cast<float>(dmax / sum[c]);
      }
    } else if (ctx.CameraRed != 0 && ctx.CameraBlue != 0) {
      ctx.PreMul[0] = ctx.CameraRed;
      ctx.PreMul[2] = ctx.CameraBlue;
      ctx.PreMul[1] = ctx.PreMul[3] = 1;
    }
  }

  // The red and blue scales apply only when no colour matrix is in use.
  if (!ctx.UseCoeff) {
    ctx.PreMul[0] *= ctx.RedScale;
    ctx.PreMul[2] *= ctx.BlueScale;
  }

  const int32_t maximum = std::max(0, ctx.Maximum);
  // Zero pixels stay zero. Other pixels become (v − Black) × PreMul, clamped to [0, min(Maximum,
  // 65535)]. For example, v 1100, Black 100, PreMul 2 and Maximum 4000 give 2000.
  for (int64_t i = 0; i < size; ++i) {
    for (int32_t c = 0; c < colors; ++c) {
      const int32_t v = image[i][c];
      if (!v) continue;
      image[i][c] = static_cast<uint16_t>(
          TruncClamp(static_cast<double>(v - ctx.Black) * ctx.PreMul[c], 0, std::min(maximum, 65535)));
    }
  }
}

// The cell table assumes the filter pattern repeats every 8 rows and 2 columns. Offsets use the
// current Width, so the table is built per image.
void vng_interpolate(RawContext& ctx) {
  if (ctx.Height < 3 || ctx.Width < 3) return;
  struct TNeighbour {
    int32_t Color, Shift, Offset;
  };
  struct TCell {
    TNeighbour Near[8];
    int32_t Listed[4][2];  // (colour, weight total)
    int32_t ListedCount;
  };
  TCell cells[8][2] = {};
  const int32_t colors = std::clamp(ctx.Colors, 1, 4);
  for (int32_t row = 0; row < 8; ++row) {
    for (int32_t col = 0; col < 2; ++col) {
      TCell& cell = cells[row][col];
      int32_t weight[4] = {};
      int32_t n = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          if (!dy && !dx) continue;
          const int32_t c = FC(ctx, row + dy, col + dx);
          // Orthogonal neighbours get shift 1, which is weight 2, and diagonal neighbours get
          // shift 0, which is weight 1.
          const int32_t e = (dy == 0) + (dx == 0);
          cell.Near[n++] = {c, e, dy * ctx.Width + dx};
          weight[c] += 1 << e;
        }
      }
      const int32_t own = FC(ctx, row, col);
      for (int32_t c = 0; c < colors; ++c) {
        // Only colours that the pixel lacks and its neighbours have are filled, and the weight
        // total is the divisor. For example, two orthogonal neighbours a and b give (2a + 2b) / 4.
        if (c == own || weight[c] == 0) continue;
        cell.Listed[cell.ListedCount][0] = c;
        cell.Listed[cell.ListedCount++][1] = weight[c];
      }
    }
  }
  TRawPixel* image = ctx.Image.get();
  // Border pixels are skipped because they lack a full neighbourhood.
  for (int32_t row = 1; row < ctx.Height - 1; ++row) {
    for (int32_t col = 1; col < ctx.Width - 1; ++col) {
      TRawPixel* pix = image + int64_t{row} * ctx.Width + col;
      const TCell& cell = cells[row & 7][col & 1];
      int32_t sum[4] = {};
      // Each neighbour gives its own filter colour, a channel this pass never writes. Results
      // therefore do not depend on scan order.
      for (const TNeighbour& nb : cell.Near) sum[nb.Color] += pix[nb.Offset][nb.Color] << nb.Shift;
      for (int32_t k = 0; k < cell.ListedCount; ++k) {
        const int32_t c = cell.Listed[k][0];
        pix[0][c] = static_cast<uint16_t>(sum[c] / cell.Listed[k][1]);
      }
    }
  }
}

void to_rgb_and_histogram(RawContext& ctx) {
  std::memset(ctx.Histogram, 0, sizeof ctx.Histogram);
  const int32_t maximum = std::clamp(ctx.Maximum, 0, 65535);
  const int32_t colors = std::clamp(ctx.Colors, 1, 4);
  TRawPixel* image = ctx.Image.get();
  // Trim pixels at each edge are neither converted nor counted.
  for (int32_t row = ctx.Trim; row < ctx.Height - ctx.Trim; ++row) {
    TRawPixel* pix = image + int64_t{row} * ctx.Width + ctx.Trim;
    for (int32_t col = ctx.Trim; col < ctx.Width - ctx.Trim; ++col, ++pix) {
      TRawPixel& p = *pix;
      // Four-colour data without a matrix averages channels 1 and 3 into channel 1.
      if (ctx.Colors == 4 && !ctx.UseCoeff) p[1] = static_cast<uint16_t>((p[1] + p[3]) >> 1);
      double out[3];
      bool computed = true;
      if (ctx.Colors == 1) {
        out[0] = out[1] = out[2] = p[0];
      } else if (ctx.UseCoeff) {
        for (int32_t i = 0; i < 3; ++i) {
          double v = 0;
          for (int32_t c = 0; c < colors; ++c) v += static_cast<double>(ctx.Coeff[i][c]) * p[c];
          out[i] = v;
        }
      } else if (ctx.IsCMY) {
        const double c = p[0], m = p[1], y = p[2];
        // Equal inputs pass through unchanged: c = m = y = 100 gives 100 for each output.
        out[0] = c + m - y;
        out[1] = m + y - c;
        out[2] = y + c - m;
      } else {
        // Three-colour data without a matrix keeps its values and only gets a luminance.
        computed = false;
      }
      if (computed) {
        for (int32_t i = 0; i < 3; ++i) p[i] = static_cast<uint16_t>(TruncClamp(out[i], 0, maximum));
      }
      const double e0 = p[0], e1 = p[1], e2 = p[2];
      // The luminance is the Euclidean norm halved, stored in channel 3 and binned by 8: (3000,
      // 4000, 0) gives 2500, which lands in bin 312.
      const int32_t lum = static_cast<int32_t>(std::min(std::sqrt(e0 * e0 + e1 * e1 + e2 * e2) / 2, 65535.0));
      p[3] = static_cast<uint16_t>(lum);
      ++ctx.Histogram[lum >> 3];
    }
  }
}

void derive_cmyg_coeff(RawContext& ctx) {
  static const double kResponse[4][3] = {
      {0.11, 0.86, 0.08}, {0.50, 0.29, 0.51}, {0.11, 0.92, 0.75}, {0.81, 0.98, 0.08}};
  double coeff[3][4] = {};
  // For each left-out colour k, the 3×3 responses of the other three are inverted by Gauss-Jordan
  // elimination on [M | I], dividing each row by its diagonal in turn.
  for (int32_t k = 0; k < 4; ++k) {
    int32_t b[3], n = 0;
    for (int32_t c = 0; c < 4; ++c) {
      if (c != k) b[n++] = c;
    }
    double m[3][6];
    for (int32_t a = 0; a < 3; ++a) {
      for (int32_t j = 0; j < 3; ++j) {
        m[a][j] = kResponse[b[a]][j];
        m[a][j + 3] = a == j;
      }
    }
    for (int32_t i = 0; i < 3; ++i) {
      const double diagonal = m[i][i];
      for (int32_t j = 0; j < 6; ++j) m[i][j] /= diagonal;
      for (int32_t r = 0; r < 3; ++r) {
        if (r == i) continue;
        const double factor = m[r][i];
        for (int32_t j = 0; j < 6; ++j) m[r][j] -= factor * m[i][j];
      }
    }
    for (int32_t a = 0; a < 3; ++a) {
      // Inverse entry (a, i) is credited to output i and colour b[a]. Each colour thus collects
      // from the three subsets that contain it.
      for (int32_t i = 0; i < 3; ++i) coeff[i][b[a]] += m[a][i + 3];
    }
  }
  for (int32_t i = 0; i < 3; ++i) {
    const double sum = coeff[i][0] + coeff[i][1] + coeff[i][2] + coeff[i][3];
    // Each output row is normalised to sum 1, so a row summing to 2 is halved.
    for (int32_t c = 0; c < 4; ++c) ctx.Coeff[i][c] = static_cast<float>(coeff[i][c] / sum);
  }
  // apply_white_balance and to_rgb_and_histogram both test this flag.
  ctx.UseCoeff = 1;
}
