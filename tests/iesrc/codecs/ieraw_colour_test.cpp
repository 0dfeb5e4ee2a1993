// The RAW colour stages on contexts the test fills: white balance and scaling, the neighbour
// average of filter patterns, the conversion to three colours with its histogram, the matrix of
// four-colour sensors against exact fractions, the output stage, the Foveon stages on extreme
// values and the straightening of a rotated picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "RawTools.h"

namespace {

using pelutest::RawFixture;

// Sets Width and IWidth to w and replaces Image with w x h zero-filled pixels; the product is
// taken in size_t rather than int.
void Size(RawContext& ctx, int32_t w, int32_t h) {
  ctx.Width = ctx.IWidth = w;
  ctx.Height = h;
  ctx.Image.reset(new TRawPixel[static_cast<size_t>(w) * h]());
}
// Row-major pixel reference; the row is widened to int64_t before it is multiplied by Width.
TRawPixel& At(RawContext& ctx, int32_t row, int32_t col) { return ctx.Image[int64_t{row} * ctx.Width + col]; }

TEST(RawColour, AutomaticBalanceLeavesOutNearMaximumAndKeepsEmptyColours) {
  RawFixture f;
  RawContext& ctx = *f.ctx;
  Size(ctx, 4, 4);
  for (int i = 0; i < 16; ++i) ctx.Image[i] = {1100, 2100, 600, 0};
  At(ctx, 0, 0) = {16390, 16390, 16390, 0};  // within 100 of Maximum: left out of the averages
  ctx.Colors = 3;
  ctx.Black = 100;
  ctx.Maximum = 16484;
  ctx.UseAutoWB = 1;
  apply_white_balance(ctx);
  // Maximum drops by Black: 16484 - 100 = 16384.
  EXPECT_EQ(ctx.Maximum, 16384);
  // The fifteen ordinary pixels sit 1000, 2000 and 500 above Black, and each multiplier scales its
  // colour to green's 2000, which gives 2, 1 and 4.
  EXPECT_FLOAT_EQ(ctx.PreMul[0], 2.0f);
  EXPECT_FLOAT_EQ(ctx.PreMul[1], 1.0f);
  EXPECT_FLOAT_EQ(ctx.PreMul[2], 4.0f);
  // 1000 x 2, 2000 x 1 and 500 x 4 all land on 2000.
  EXPECT_EQ(At(ctx, 1, 1), (TRawPixel{2000, 2000, 2000, 0}));
  // The near-maximum pixel is 16290 above Black; red x 2 and blue x 4 are held at the new Maximum
  // 16384, and green x 1 stays at 16290.
  EXPECT_EQ(At(ctx, 0, 0), (TRawPixel{16384, 16290, 16384, 0}));

  // Every value at or below Black: no colour has a usable sum, the multipliers stay.
  RawFixture g;
  Size(*g.ctx, 2, 2);
  for (int i = 0; i < 4; ++i) g.ctx->Image[i] = {50, 60, 0, 0};
  g.ctx->Black = 100;
  g.ctx->Maximum = 16384;
  g.ctx->UseCameraWB = 1;
  g.ctx->CameraRed = -1;
  g.ctx->PreMul[0] = 1.5f;
  apply_white_balance(*g.ctx);
  EXPECT_FLOAT_EQ(g.ctx->PreMul[0], 1.5f);
  EXPECT_FLOAT_EQ(g.ctx->PreMul[2], 1.0f);
  // 50 and 60, less Black 100, come out as 0, not as negative or wrapped values.
  EXPECT_EQ(g.ctx->Image[0], (TRawPixel{0, 0, 0, 0}));
}

TEST(RawColour, CameraBalanceFromTheWhiteSampleOrTheRecordedValues) {
  RawFixture f;
  RawContext& ctx = *f.ctx;
  Size(ctx, 2, 2);
  ctx.Filters = 0x94949494;
  for (int row = 0; row < 8; ++row) {
    // Each White cell is 400 above Black 64 where FC gives colour 1 and 200 elsewhere, so the
    // sample's ratio of colour 1 to red and to blue is 2.
    for (int col = 0; col < 8; ++col) ctx.White[row][col] = static_cast<uint16_t>(64 + (FC(ctx, row, col) == 1 ? 400 : 200));
  }
  ctx.Black = 64;
  ctx.Maximum = 4064;
  ctx.UseCameraWB = 1;
  ctx.CameraRed = 3;
  ctx.RedScale = 1.5f;
  apply_white_balance(ctx);
  EXPECT_FLOAT_EQ(ctx.PreMul[0], 3.0f);  // 2 from the sample, then RedScale
  EXPECT_FLOAT_EQ(ctx.PreMul[1], 1.0f);
  EXPECT_FLOAT_EQ(ctx.PreMul[2], 2.0f);

  RawFixture g;
  Size(*g.ctx, 2, 2);
  g.ctx->Filters = 0x94949494;
  g.ctx->Maximum = 4000;
  g.ctx->UseCameraWB = 1;
  g.ctx->CameraRed = 1.25f;
  g.ctx->CameraBlue = 1.75f;
  g.ctx->UseCoeff = 1;
  g.ctx->RedScale = 9;
  // With UseCoeff set, the recorded CameraRed and CameraBlue become the multipliers as they are:
  // RedScale 9 leaves PreMul[0] at 1.25.
  apply_white_balance(*g.ctx);
  EXPECT_FLOAT_EQ(g.ctx->PreMul[0], 1.25f);
  EXPECT_FLOAT_EQ(g.ctx->PreMul[2], 1.75f);
}

TEST(RawColour, NeighbourAverageKeepsFlatFieldsAndRamps) {
  for (uint32_t filters : {0x94949494u, 0x49494949u, 0x61616161u, 0x16161616u}) {
    RawFixture f;
    RawContext& ctx = *f.ctx;
    ctx.Filters = filters;
    Size(ctx, 12, 10);
    for (int row = 0; row < 10; ++row) {
      for (int col = 0; col < 12; ++col) {
        const int c = FC(ctx, row, col);
        // Each pixel holds only its filter colour, 1000 x (c + 1) plus 10 per column: flat down a
        // column and a linear ramp along a row.
        At(ctx, row, col)[c] = static_cast<uint16_t>(1000 * (c + 1) + 10 * col);
      }
    }
    vng_interpolate(ctx);
    // Rows 0 and 9 and columns 0 and 11 are left out; every interior pixel must get all three
    // colours back exactly from the ramp.
    for (int row = 1; row < 9; ++row) {
      for (int col = 1; col < 11; ++col) {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(At(ctx, row, col)[c], 1000 * (c + 1) + 10 * col) << filters << " " << row << "," << col;
      }
    }
    // The border is left alone.
    EXPECT_EQ(At(ctx, 0, 0)[FC(ctx, 0, 0) == 0 ? 1 : 0], 0);
  }
}

TEST(RawColour, ConversionCasesAndHistogram) {
  struct Case {
    const char* what;
    int colors, useCoeff, cmy;
    TRawPixel in, out;
  };
  // The fourth output is half the length of the three colours, truncated: 300, 400, 1200 gives
  // sqrt(1690000) / 2 = 650. The CMY case traces as c + m - y = 150, m + y - c = 450 and c + y - m
  // = 50. In the limited case m + y - c is negative and becomes 0. In the matrix case the third
  // row gives 10 x 600 = 6000, which is held at Maximum 5000.
  const Case cases[] = {
      {"three colours stay", 3, 0, 0, {300, 400, 1200, 9}, {300, 400, 1200, 650}},
      {"four colours: greens averaged", 4, 0, 0, {300, 400, 1200, 600}, {300, 500, 1200, 667}},
      {"one colour", 1, 0, 0, {1000, 7, 7, 7}, {1000, 1000, 1000, 866}},
      {"cmy sums and differences", 3, 0, 1, {100, 300, 250, 0}, {150, 450, 50, 238}},
      {"cmy limited to 0", 3, 0, 1, {1000, 10, 10, 0}, {1000, 0, 1000, 707}},
      {"matrix", 3, 1, 0, {100, 200, 300, 0}, {100, 400, 5000, 2508}},
      {"black pixel", 3, 0, 0, {0, 0, 0, 5}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    RawFixture f;
    RawContext& ctx = *f.ctx;
    Size(ctx, 1, 1);
    ctx.Image[0] = c.in;
    ctx.Colors = c.colors;
    ctx.UseCoeff = c.useCoeff;
    ctx.IsCMY = c.cmy;
    ctx.Maximum = 5000;
    const float coeff[3][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {10, 10, 10, 0}};
    std::memcpy(ctx.Coeff, coeff, sizeof coeff);
    // A stale count in bin 100 must be gone afterwards, so the histogram is cleared before
    // counting.
    ctx.Histogram[100] = 7;
    to_rgb_and_histogram(ctx);
    EXPECT_EQ(ctx.Image[0], c.out) << c.what;
    // The bin is the fourth value shifted right by 3, for example 650 >> 3 = 81, and it holds
    // exactly the one pixel.
    EXPECT_EQ(ctx.Histogram[c.out[3] >> 3], 1) << c.what;
    if (c.out[3] >> 3 != 100) {
      EXPECT_EQ(ctx.Histogram[100], 0) << c.what;
    }
  }
}

TEST(RawColour, FourColourMatrixMatchesExactFractions) {
  // The responses in hundredths, inverted by adjugates in integers: exact rationals.
  const long long t[4][3] = {{11, 86, 8}, {50, 29, 51}, {11, 92, 75}, {81, 98, 8}};
  long double coeff[3][4] = {};
  // Each of the four ways to drop one colour leaves three rows of t. The inverse of that 3 x 3
  // matrix, scaled by 100 because t is in hundredths, is added into the columns of the three kept
  // colours.
  for (int k = 0; k < 4; ++k) {
    int b[3], n = 0;
    for (int c = 0; c < 4; ++c) {
      if (c != k) b[n++] = c;
    }
    long long s[3][3];
    for (int a = 0; a < 3; ++a) {
      for (int j = 0; j < 3; ++j) s[a][j] = t[b[a]][j];
    }
    // Cofactor expansion along the first row, all in integers, so det is exact.
    const long long det = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                          s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                          s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    for (int a = 0; a < 3; ++a) {
      for (int i = 0; i < 3; ++i) {
        // inverse[a][i] = cofactor[i][a] / det, in units of 1/100.
        const int r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (a + 1) % 3, c1 = (a + 2) % 3;
        const long long cof = s[r0][c0] * s[r1][c1] - s[r0][c1] * s[r1][c0];
        coeff[i][b[a]] += 100.0L * cof / det;
      }
    }
  }
  RawFixture f;
  derive_cmyg_coeff(*f.ctx);
  EXPECT_EQ(f.ctx->UseCoeff, 1);
  for (int i = 0; i < 3; ++i) {
    // Reference rows are normalised by their sum before comparing, so the check is on proportions;
    // total then confirms that each row of Coeff sums to 1.
    const long double sum = coeff[i][0] + coeff[i][1] + coeff[i][2] + coeff[i][3];
    float total = 0;
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(f.ctx->Coeff[i][c], static_cast<double>(coeff[i][c] / sum), 2e-6) << i << "," << c;
      total += f.ctx->Coeff[i][c];
    }
    EXPECT_NEAR(total, 1.0, 1e-6);
  }
}

// The output of a 3 x 2 image: a nearly black picture takes white 1.0; YMag repeats rows.
TEST(RawColour, OutputStageWhiteLevelMagnificationAndDepth) {
  RawFixture f;
  RawContext& ctx = *f.ctx;
  Size(ctx, 3, 2);
  ctx.Image[0] = {1, 0, 0, 1};
  ctx.Image[4] = {0, 2, 0, 2};
  ctx.Histogram[0] = 6;
  ctx.Gamma = 0.5f;
  ctx.Bright = 0.1f;
  ctx.YMag = 2;
  TIEBitmap bitmap;
  write_ppm(ctx, &bitmap);
  ASSERT_EQ(bitmap.Width(), 3);
  ASSERT_EQ(bitmap.Height(), 4);
  ASSERT_EQ(bitmap.PixelFormat(), ie24RGB);
  // white = 1: lut[i] = (2 i)^(gamma - 1) x Bright x 442.
  const auto lut = [](int i) { return std::pow(2.0 * i, -0.5) * 0.1f * 442; };
  const uint8_t* row0 = static_cast<const uint8_t*>(bitmap.GetScanLine(0));
  const uint8_t* row3 = static_cast<const uint8_t*>(bitmap.GetScanLine(3));
  // Scan lines are in blue, green, red order; pixel 0's red value 1 comes out as 1 x lut(1).
  EXPECT_EQ(row0[2], static_cast<int>(1 * lut(1)));  // red is the third byte
  EXPECT_EQ(row0[1], 0);
  EXPECT_EQ(row3[3 + 1], static_cast<int>(2 * lut(2)));
  EXPECT_EQ(std::memcmp(bitmap.GetScanLine(0), bitmap.GetScanLine(1), 9), 0);
  EXPECT_EQ(std::memcmp(bitmap.GetScanLine(2), bitmap.GetScanLine(3), 9), 0);
  // write_ppm releases Image once the bitmap is written.
  EXPECT_FALSE(ctx.Image);

  RawFixture g;
  Size(*g.ctx, 4, 3);
  for (int i = 0; i < 12; ++i) g.ctx->Image[i] = {4000, 3000, 60000, 4096};
  g.ctx->Histogram[512] = 12;  // white = 512 x 16
  g.ctx->Trim = 1;
  g.ctx->XMag = 2;
  TIEBitmap wide;
  write_ppm16(*g.ctx, &wide);
  ASSERT_EQ(wide.PixelFormat(), ieRGB48);
  ASSERT_EQ(wide.Width(), 4);
  ASSERT_EQ(wide.Height(), 1);
  // Each value is scaled by (2 x v3 / white)^(gamma - 1) x 442 / white, with gamma 0.6, then taken
  // from 8 to 16 bits. Here v3 = 4096 and white = 8192 make the power 1, so factor is about 13.87
  // and green 3000 becomes about 41600.
  const double factor = std::pow(2.0 * 4096 / 8192, 0.6f - 1.0) * (442.0 / 8192) / 255 * 65535;
  const uint16_t* w = static_cast<const uint16_t*>(wide.GetScanLine(0));
  EXPECT_EQ(w[0], 65535);  // blue first, clipped
  EXPECT_EQ(w[1], static_cast<int>(3000 * factor));
  EXPECT_EQ(w[2], static_cast<int>(4000 * factor));
  EXPECT_EQ(std::memcmp(w, w + 3, 6), 0);
}

TEST(RawColour, FoveonStagesStayInRangeOnExtremeValues) {
  // A fixed seed keeps the random pattern the same on every run.
  std::mt19937 random(43);
  for (int pattern = 0; pattern < 3; ++pattern) {
    RawFixture f;
    RawContext& ctx = *f.ctx;
    Size(ctx, 23, 17);
    for (int i = 0; i < 23 * 17; ++i) {
      for (int c = 0; c < 3; ++c) {
        // Pattern 0 alternates 0 and 65535 along channels and pixels, pattern 1 is all 65535 and
        // pattern 2 is random; every output must stay at or below 24064.
        const uint16_t v = pattern == 0 ? ((i + c) % 2 ? 65535 : 0)
                           : pattern == 1 ? 65535
                                          : static_cast<uint16_t>(random());
        ctx.Image[i][c] = v;
      }
    }
    foveon_interpolate(ctx);
    for (int i = 0; i < 23 * 17; ++i) {
      for (int c = 0; c < 3; ++c) ASSERT_LE(ctx.Image[i][c], 24000 + 64) << pattern << " " << i;
    }
  }
  // Pictures too small for the windows pass through.
  RawFixture g;
  Size(*g.ctx, 3, 2);
  for (int i = 0; i < 6; ++i) g.ctx->Image[i] = {65535, 0, 65535, 0};
  foveon_interpolate(*g.ctx);
}

// A diamond on a rotated sensor comes back as an upright square.
TEST(RawColour, StraighteningTurnsADiamondUpright) {
  for (bool wide : {false, true}) {
    const int w = 40, h = 40, j0 = 20, k0 = 20, r = 6;
    TIEBitmap bitmap;
    bitmap.Allocate(w, h, wide ? ieRGB48 : ie24RGB);
    for (int j = 0; j < h; ++j) {
      for (int k = 0; k < w; ++k) {
        // The diamond: every pixel within Manhattan distance 6 of (20, 20) is 200.
        const bool white = std::abs(j - j0) + std::abs(k - k0) <= r;
        // Row 0 is 50 from column 3 to column 33 and 0 elsewhere. The asserted size follows from
        // those columns: width 2 x 33 = 66, height 2 x 40 - 2 x 3 - 4 = 70.
        const bool edge = j == 0 && k >= 3 && k <= 33;
        const int v = white ? 200 : edge ? 50 : 0;
        for (int c = 0; c < 3; ++c) {
          // 16-bit values are the 8-bit ones times 257, so dividing by 257 in value() gets 200
          // back exactly.
          if (wide) static_cast<uint16_t*>(bitmap.GetScanLine(j))[k * 3 + c] = static_cast<uint16_t>(v * 257);
          else static_cast<uint8_t*>(bitmap.GetScanLine(j))[k * 3 + c] = static_cast<uint8_t>(v);
        }
      }
    }
    if (wide) straighten_rotated_48(&bitmap);
    else straighten_rotated_24(&bitmap);
    ASSERT_EQ(bitmap.Width(), 2 * 33);
    ASSERT_EQ(bitmap.Height(), 2 * w - 2 * 3 - 4);
    const auto value = [&](int y, int x) {
      return wide ? static_cast<uint16_t*>(bitmap.GetScanLine(y))[x * 3] / 257
                  : static_cast<uint8_t*>(bitmap.GetScanLine(y))[x * 3];
    };
    // Bounding box of the pixels that are still 200 after straightening.
    int top = 1 << 20, bottom = -1, left = 1 << 20, right = -1;
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) {
        if (value(y, x) != 200) continue;
        top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
      }
    }
    ASSERT_GE(bottom, top);
    // Square: as high as wide, every pixel inside its border white.
    EXPECT_NEAR(bottom - top, right - left, 2) << wide;
    EXPECT_GE(bottom - top, 2 * r - 2);
    for (int y = top + 1; y < bottom; ++y) {
      for (int x = left + 1; x < right; ++x) ASSERT_EQ(value(y, x), 200) << y << "," << x;
    }
  }
}

TEST(RawColour, StraighteningLeavesPicturesWithoutHeightAlone) {
  // With the first lit column of row 0 at 38, the height would be 2 x 40 - 2 x 38 - 4 = 0; at 39
  // it would be -2; -1 leaves row 0 dark. Each time the bitmap keeps its 40 x 5 size.
  for (int firstAt : {-1, 38, 39}) {
    TIEBitmap bitmap;
    bitmap.Allocate(40, 5, ie24RGB);
    for (int y = 0; y < 5; ++y) std::memset(bitmap.GetScanLine(y), y == 0 ? 0 : 9, 120);
    if (firstAt >= 0) static_cast<uint8_t*>(bitmap.GetScanLine(0))[firstAt * 3] = 1;
    straighten_rotated_24(&bitmap);
    EXPECT_EQ(bitmap.Width(), 40) << firstAt;
    EXPECT_EQ(bitmap.Height(), 5) << firstAt;
  }
}

}  // namespace
