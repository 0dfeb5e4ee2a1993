// The model checks that look into the file to tell close cameras apart, and the fixed colour
// matrices of single cameras.
#include <algorithm>
#include <iterator>

#include "iesrc/codecs/ieraw.h"

// ---------------------------------------------------------------------------------------------
// Model checks that read the file

bool e990_histogram_test(RawContext& ctx) {
  // Counts the byte values over 2000 bytes read at a fixed offset; true when 0, 85, 170 or 255
  // appears more than 400 times.
  uint8_t data[2000] = {};
  int32_t count[256] = {};
  raw_seek(ctx, 2383920);
  raw_read(ctx, data, sizeof data);
  for (uint8_t v : data) ++count[v];
  return count[0] > 400 || count[85] > 400 || count[170] > 400 || count[255] > 400;
}

// True only if each of 1024 twelve-byte groups from the origin has bits 0 and 1 set in bytes 1, 6,
// 8 and 11 and in the high nibbles of bytes 2, 4, 7 and 9. The first group that fails gives false.
bool e2100_pattern_test(RawContext& ctx) {
  raw_seek(ctx, 0);
  for (int32_t i = 0; i < 1024; ++i) {
    uint8_t b[12] = {};
    raw_read(ctx, b, sizeof b);
    if (((b[2] >> 4) & (b[4] >> 4) & (b[7] >> 4) & (b[9] >> 4) & b[1] & b[6] & b[8] & b[11] & 3) != 3) return false;
  }
  return true;
}

// True when any of the last 424 bytes is non-zero; a shorter file seeks to the origin and reads
// only as many bytes as it has.
bool z2_tail_test(RawContext& ctx) {
  uint8_t tail[424] = {};
  const int64_t fsize = raw_file_size(ctx);
  raw_seek(ctx, fsize - static_cast<int64_t>(sizeof tail));
  raw_read(ctx, tail, std::min<int64_t>(sizeof tail, fsize));
  return std::any_of(std::begin(tail), std::end(tail), [](uint8_t v) { return v != 0; });
}

// ---------------------------------------------------------------------------------------------
// Colour matrices

namespace {
// Copies all twelve entries and turns UseCoeff on.
void SetCoeff(RawContext& ctx, const float (&m)[3][4]) {
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 4; ++c) ctx.Coeff[r][c] = m[r][c];
  }
  ctx.UseCoeff = 1;
}
}  // namespace

void set_e950_coeff(RawContext& ctx) {
  static const float m[3][4] = {{-1.93628f, 1.80044f, -1.44849f, 2.58432f},
                                {1.40536f, -0.52495f, -0.28909f, 0.40868f},
                                {-1.20496f, 1.08230f, 2.94137f, -1.81870f}};
  SetCoeff(ctx, m);
}

void set_f828_coeff(RawContext& ctx) {
  static const float m[3][4] = {{1.3219f, 0, 0.1498f, -0.4717f}, {-0.2888f, 1.1292f, -0.4865f, 0.6461f}, {0.0613f, -0.1993f, 1.1380f, 0}};
  SetCoeff(ctx, m);
}

// Scales the first three columns of each row by that row's PreMul, so PreMul must already hold
// this camera's multipliers.
void set_foveon_coeff(RawContext& ctx) {
  static const float m[3][4] = {{2.034395f, -0.727533f, -0.306746f, 0},
                                {-0.228719f, 1.231793f, -0.002829f, 0},
                                {-0.008615f, -0.153336f, 1.161781f, 0}};
  SetCoeff(ctx, m);
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 3; ++c) ctx.Coeff[r][c] *= ctx.PreMul[r];
  }
}

// A linear blend: an x of 1 gives a and an x of 0 gives b. At 0.5, Coeff[0][0] is 0.5*2.25 + 0.5*1
// = 1.625.
void blend_cmy_coeff(RawContext& ctx, float x) {
  static const float a[3][4] = {{2.25f, 0.75f, -1.75f, -0.25f}, {-0.25f, 0.75f, 0.75f, -0.25f}, {-0.25f, -1.75f, 0.75f, 2.25f}};
  static const float b[3][4] = {{1, 0, 0, 0}, {0, 0.5f, 0.5f, 0}, {0, 0, 0, 1}};
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 4; ++c) ctx.Coeff[r][c] = x * a[r][c] + (1 - x) * b[r][c];
  }
  ctx.UseCoeff = 1;
}
