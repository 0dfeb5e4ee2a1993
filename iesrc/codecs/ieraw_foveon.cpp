// The colour stages of three-value sensors: a non-linear correction, sharpening, limiting to the
// neighbours, colour smoothing, the output matrix and a low-frequency colour correction. All
// arithmetic runs in 64 bits: squares and products of 16-bit values overflow 32.
#include <algorithm>
#include <vector>

#include "iesrc/codecs/ieraw.h"

namespace {

// d divided by 2^s with the fraction dropped (towards zero).
inline int64_t Asr(int64_t d, int32_t s) { return d < 0 ? -((-d) >> s) : d >> s; }

struct TCurve {
  std::vector<int32_t> Values;
  // Indexes past the table return the last value plus one, with the sign of the index; negative
  // indexes mirror the table, so for CurveB Look(-3) is -2 and Look(25) is 8.
  int64_t Look(int64_t i) const {
    const int64_t n = static_cast<int64_t>(Values.size());
    if (i >= n) return Values[n - 1] + 1;
    if (i <= -n) return -Values[n - 1] - 1;
    return i >= 0 ? Values[i] : -Values[-i];
  }
};

// A curve from its leading values and (value, repeat) runs.
TCurve MakeCurve(std::initializer_list<int32_t> head, std::initializer_list<std::pair<int32_t, int32_t>> runs) {
  // The head values followed by each run repeated: head {0, 1} with run {2, 3} gives 0, 1, 2, 2,
  // 2.
  TCurve curve{std::vector<int32_t>(head)};
  for (const auto& [value, repeat] : runs) curve.Values.insert(curve.Values.end(), repeat, value);
  return curve;
}

// Function-local statics are built once, on the first call, and shared by every later call.
const TCurve& CurveA() {
  static const TCurve curve = MakeCurve({0,  1,  2,  2,  3,  4,  5,  6,  6,  7,  8,  9,  9,  10, 11, 11, 12,
                                         13, 13, 14, 14, 15, 16, 16, 17, 17, 18, 18, 18, 19, 19, 20, 20, 20,
                                         21, 21, 21, 22, 22, 22, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24},
                                        {{25, 8}, {26, 14}});
  return curve;
}
const TCurve& CurveB() {
  static const TCurve curve = MakeCurve({0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7}, {});
  return curve;
}
const TCurve& CurveC(int32_t c) {
  static const TCurve curves[3] = {
      MakeCurve({0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 8, 9, 9, 10, 10, 10, 10, 11, 11, 11},
                {{12, 6}, {13, 8}, {14, 32}}),
      MakeCurve({0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 9, 9, 9, 10, 10, 10}, {{11, 5}, {12, 9}}),
      MakeCurve({0, 1, 1, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 9, 9, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16,
                 16, 17, 17},
                {{18, 3}, {19, 3}, {20, 3}, {21, 4}, {22, 5}, {23, 5}, {24, 8}, {25, 12}, {26, 37}}),
  };
  // Callers pass c from 0 to 2 only, one curve per colour.
  return curves[c];
}

inline int32_t Clamp(int64_t v, int32_t low, int32_t high) { return static_cast<int32_t>(std::clamp<int64_t>(v, low, high)); }

template <class T>
void Allocate(std::vector<T>& block, size_t count) {
  try {
    // The block is filled with zeros; a failed allocation goes to raw_out_of_memory.
    block.assign(count, T{});
  } catch (const std::bad_alloc&) {
    raw_out_of_memory("foveon_interpolate()");
  }
}

void Correct(RawContext& ctx) {
  static const int64_t kM[3][9] = {{4141, 37726, 11265, -30437, 16066, -41102, 326, -413, 362},
                                   {1770, -1316, 3480, -2139, 213, -4998, -2381, 3496, -2008},
                                   {-3838, -24025, -12968, 20144, -12195, 30272, -631, -2025, 822}};
  static const double kMul[3] = {1.0321, 1.0, 1.1124};
  for (int32_t row = 0; row < ctx.Height; ++row) {
    TRawPixel* pix = ctx.Image.get() + int64_t{row} * ctx.Width;
    // Starting prev at the row's first pixel makes the first column's difference zero.
    int64_t prev[3] = {pix[0][0], pix[0][1], pix[0][2]};
    for (int32_t col = 0; col < ctx.Width; ++col, ++pix) {
      int64_t p[3];
      for (int32_t c = 0; c < 3; ++c) {
        const int64_t l = (*pix)[c];
        const int64_t d = l - prev[c];
        prev[c] = l;
        // Adds about 0.8 (13107/16384) of the step from the left neighbour plus its square term: l
        // = 1000 after 900 gives d = 100, 10000/16384 = 0, and 1310700 >> 14 = 79, so p = 1079.
        p[c] = l + Asr((d + d * d / 16384) * 13107, 14);
      }
      int64_t t[9];
      // Squares, cross products and cubes, each scaled back by 2^14, are the nine terms the rows
      // of kM weigh.
      for (int32_t c = 0; c < 3; ++c) t[c] = (p[c] * p[c]) >> 14;
      t[3] = (p[0] * p[1]) >> 14;
      t[4] = (p[2] * p[0]) >> 14;
      t[5] = (p[1] * p[2]) >> 14;
      for (int32_t c = 0; c < 3; ++c) t[6 + c] = (p[c] * t[c]) >> 14;
      for (int32_t c = 0; c < 3; ++c) {
        int64_t sum = 0;
        for (int32_t k = 0; k < 9; ++k) sum += kM[c][k] * t[k];
        // The corrected value is scaled per channel, then limited to 0..32000 before storing.
        const double v = static_cast<double>(p[c] + Asr(sum, 14)) * kMul[c];
        (*pix)[c] = static_cast<uint16_t>(v <= 0 ? 0 : v >= 32000 ? 32000 : static_cast<int32_t>(v));
      }
    }
  }
}

void Sharpen(RawContext& ctx) {
  const int32_t w = ctx.Width, h = ctx.Height;
  // Needs five rows and five columns for the 5 by 5 kernel; smaller images stay unchanged.
  if (w < 5 || h < 5) return;
  TRawPixel* image = ctx.Image.get();
  std::vector<int64_t> window;
  Allocate(window, static_cast<size_t>(5) * w);
  // The horizontal smoothing of a row, taken before the row itself is sharpened.
  auto smoothRow = [&](int32_t row) {
    // Slot row % 5 of the ring; smoothing row + 2 overwrites the slot of row - 3, which the
    // current row no longer uses.
    int64_t* out = window.data() + static_cast<size_t>(row % 5) * w;
    const TRawPixel* pix = image + int64_t{row} * w;
    // Weights 1 4 6 4 1 over 16 with rounding: 10, 20, 30, 20, 10 give (160 + 180 + 20 + 8) >> 4 =
    // 23.
    for (int32_t col = 2; col < w - 2; ++col) {
      out[col] = ((int64_t{pix[col - 1][0]} + pix[col + 1][0]) * 4 + int64_t{pix[col][0]} * 6 + pix[col - 2][0] +
                  pix[col + 2][0] + 8) >> 4;
    }
  };
  // Rows 0 to 3 are preloaded so the first pass, at row 2, adds row 4 and has all five rows it
  // reads.
  for (int32_t row = 0; row < 4; ++row) smoothRow(row);
  for (int32_t row = 2; row < h - 2; ++row) {
    smoothRow(row + 2);
    const int64_t* r[5];
    for (int32_t k = 0; k < 5; ++k) r[k] = window.data() + static_cast<size_t>((row - 2 + k) % 5) * w;
    TRawPixel* pix = image + int64_t{row} * w;
    int64_t previous = 0;
    for (int32_t col = 2; col < w - 2; ++col) {
      // The same 1 4 6 4 1 weights down the five smoothed rows give a two-dimensional blur of
      // channel 0.
      const int64_t s = Asr((r[1][col] + r[3][col]) * 4 + r[2][col] * 6 + r[0][col] + r[4][col] + 8, 4);
      if (col == 2) previous = s;
      // Mixes this blur 7 to 1 with the previous column's; at column 2 both are equal, so q equals
      // s.
      const int64_t q = Asr(7 * s + previous, 3);
      previous = s;
      const int64_t own = pix[col][0];
      // Pushes the value a quarter of its distance from the blur further away: 1000 against 900
      // gives 1025, then limited to 0..10000.
      pix[col][0] = static_cast<uint16_t>(Clamp(own + Asr(own - q, 2), 0, 10000));
    }
  }
}

void LimitToNeighbours(RawContext& ctx) {
  const int32_t w = ctx.Width, h = ctx.Height;
  TRawPixel* image = ctx.Image.get();
  // Border rows and columns stay unchanged; images under three rows or columns are left as they
  // are.
  for (int32_t row = 1; row < h - 1; ++row) {
    TRawPixel* pix = image + int64_t{row} * w;
    // Keeps the left neighbour's value from before its own clamping, while the row above has
    // already been clamped when it is read.
    TRawPixel left = pix[0];
    for (int32_t col = 1; col < w - 1; ++col) {
      const TRawPixel original = pix[col];
      for (int32_t c = 0; c < 3; ++c) {
        int32_t low = left[c], high = left[c];
        const int32_t others[7] = {pix[col - w - 1][c], pix[col - w][c], pix[col - w + 1][c], pix[col + 1][c],
                                   pix[col + w - 1][c], pix[col + w][c], pix[col + w + 1][c]};
        for (int32_t v : others) {
          low = std::min(low, v);
          high = std::max(high, v);
        }
        // Each channel is held between the least and greatest of its eight neighbours.
        pix[col][c] = static_cast<uint16_t>(std::clamp<int32_t>(pix[col][c], low, high));
      }
      left = original;
    }
  }
}

void SmoothColours(RawContext& ctx) {
  const int32_t w = ctx.Width, h = ctx.Height;
  TRawPixel* image = ctx.Image.get();
  const TCurve& a = CurveA();
  const TCurve& b = CurveB();
  for (int32_t row = 2; row < h - 2; ++row) {
    for (int32_t col = 2; col < w - 2; ++col) {
      int64_t box[3] = {};
      for (int32_t dy = -2; dy <= 2; ++dy) {
        const TRawPixel* line = image + int64_t{row + dy} * w + col;
        for (int32_t dx = -2; dx <= 2; ++dx) {
          for (int32_t c = 0; c < 3; ++c) box[c] += line[dx][c];
        }
      }
      TRawPixel& p = image[int64_t{row} * w + col];
      // Brightness of the 5 by 5 box and of the pixel, each with an offset that keeps the divisor
      // above zero.
      const int64_t total = 1500 + box[0] + box[1] + box[2];
      const int64_t pt = 60 + int64_t{p[0]} + p[1] + p[2];
      // The pixel's share of the box brightness in 1/65536 steps, which scales the box colour down
      // to the pixel's brightness.
      const int64_t r = pt * 65536 / total;
      int64_t v[3];
      for (int32_t c = 0; c < 3; ++c) {
        // The gap between the scaled box colour and the pixel goes through curve A, is added back
        // and lowered by 13, or 14 for channel 1.
        int64_t x = a.Look(Asr(r * box[c], 16) - p[c]) + p[c] - (c == 1 ? 1 : 0) - 13;
        v[c] = x - b.Look(x);
      }
      // A weighted mean of the three values, channel 1 counting twice.
      const int64_t dsum = Asr(v[0] + 2 * v[1] + v[2], 2);
      for (int32_t c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(Clamp(v[c] - b.Look(v[c] - dsum), 0, 65535));
    }
  }
}

void OutputMatrix(RawContext& ctx) {
  // Fixed point in 1/8192 with rounding; each row sums to about 5922, so a grey of 1000 maps to
  // 5926096 >> 13 = 723.
  static const int64_t kN[3][3] = {{7576, -2933, 1279}, {-11594, 29911, -12394}, {4000, -18850, 20772}};
  const int64_t size = int64_t{ctx.Height} * ctx.Width;
  for (int64_t i = 0; i < size; ++i) {
    TRawPixel& p = ctx.Image[i];
    const int64_t in[3] = {p[0], p[1], p[2]};
    for (int32_t c = 0; c < 3; ++c) {
      const int64_t sum = kN[c][0] * in[0] + kN[c][1] * in[1] + kN[c][2] * in[2] + 4096;
      p[c] = static_cast<uint16_t>(Clamp(Asr(sum, 13), 0, 24000));
    }
  }
}

void CorrectLowFrequency(RawContext& ctx) {
  const int32_t w = ctx.Width, h = ctx.Height;
  // Blocks of 4 by 4 pixels; an image under four pixels in either side is skipped.
  const int32_t bw = w / 4, bh = h / 4;
  if (bw < 1 || bh < 1) return;
  std::vector<int64_t> quarter;
  Allocate(quarter, static_cast<size_t>(bh) * bw * 3);
  auto q = [&](int32_t br, int32_t bc) { return quarter.data() + (static_cast<size_t>(br) * bw + bc) * 3; };
  TRawPixel* image = ctx.Image.get();
  // Block rows run bottom up, so each row can mix in the block below, already finished.
  for (int32_t br = bh - 1; br >= 0; --br) {
    for (int32_t bc = 0; bc < bw; ++bc) {
      int64_t sum[3] = {};
      for (int32_t y = 0; y < 4; ++y) {
        const TRawPixel* line = image + int64_t{br * 4 + y} * w + bc * 4;
        for (int32_t x = 0; x < 4; ++x) {
          for (int32_t c = 0; c < 3; ++c) sum[c] += line[x][c];
        }
      }
      for (int32_t c = 0; c < 3; ++c) {
        // The bottom row takes the plain mean; others weigh 1840/4096 of the block below and
        // 141/4096 of the 16-pixel sum, and 1840 + 16 × 141 = 4096 keeps it a weighted mean.
        q(br, bc)[c] = br == bh - 1 ? sum[c] >> 4 : Asr(1840 * q(br + 1, bc)[c] + 141 * sum[c], 12);
      }
    }
  }
  // Recursive smoothing along each block row both ways, then down the block rows.
  std::vector<int64_t> down;
  Allocate(down, static_cast<size_t>(bw) * 3);
  for (int32_t br = 0; br < bh; ++br) {
    for (int32_t c = 0; c < 3; ++c) {
      int64_t y = q(br, bw - 1)[c];
      // 1485 + 6707 = 8192, so each step keeps about 82% of the running value; the right-to-left
      // pass then the left-to-right pass smooth both ways.
      for (int32_t bc = bw - 1; bc >= 0; --bc) q(br, bc)[c] = y = Asr(1485 * q(br, bc)[c] + 6707 * y, 13);
      y = q(br, 0)[c];
      for (int32_t bc = 0; bc < bw; ++bc) q(br, bc)[c] = y = Asr(1485 * q(br, bc)[c] + 6707 * y, 13);
      for (int32_t bc = 0; bc < bw; ++bc) {
        int64_t& d = down[static_cast<size_t>(bc) * 3 + c];
        // A running filter down the block rows per block column, started from block row 0; its
        // values serve the pixels of the current block row.
        d = br == 0 ? q(br, bc)[c] : Asr(6707 * d + 1485 * q(br, bc)[c], 13);
      }
    }
    // Each block row covers four pixel rows; the last also takes the leftover rows, so with h = 10
    // block row 1 covers rows 4 to 9.
    for (int32_t y = br * 4; y < (br == bh - 1 ? h : br * 4 + 4); ++y) {
      TRawPixel* pix = image + int64_t{y} * w;
      for (int32_t x = 0; x < w; ++x) {
        // Columns past the last whole block use that block: with w = 10, columns 8 and 9 use block
        // 1.
        const int64_t* s = down.data() + static_cast<size_t>(std::min(x / 4, bw - 1)) * 3;
        TRawPixel& p = pix[x];
        // The pixel's brightness over the smoothed brightness in 1/65536 steps, both with an
        // offset of 60.
        const int64_t ratio = ((60 + int64_t{p[0]} + p[1] + p[2]) << 16) / (60 + s[0] + s[1] + s[2]);
        int64_t d[3];
        for (int32_t c = 0; c < 3; ++c) d[c] = CurveC(c).Look(Asr(ratio * s[c], 16) - p[c]);
        // Subtracting an eighth of the sum from each of three channels keeps five eighths of the
        // total change in brightness.
        const int64_t dm = Asr(d[0] + d[1] + d[2], 3);
        for (int32_t c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(Clamp(p[c] + d[c] - dm, 0, 65535));
      }
    }
  }
}

}  // namespace

// Each stage reads the image the one before left, so the order of the calls sets the result.
void foveon_interpolate(RawContext& ctx) {
  // An empty image or no pixel buffer leaves the context unchanged.
  if (ctx.Height <= 0 || ctx.Width <= 0 || !ctx.Image) return;
  Correct(ctx);
  Sharpen(ctx);
  LimitToNeighbours(ctx);
  SmoothColours(ctx);
  OutputMatrix(ctx);
  CorrectLowFrequency(ctx);
}
