#pragma once
// What the RAW loaders share (ieraw_load_*.cpp): the placement of a sensor value, checked
// buffers, the sign rule, the margin black and the tone curve.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "iesrc/codecs/ieraw.h"
#include "platform/rtl/Exceptions.h"

// A value at an image position through the shrinking placement; outside the image nothing.
inline void raw_store(RawContext& ctx, int64_t row, int64_t col, int64_t value) {
  if (row < 0 || col < 0 || row >= ctx.Height || col >= ctx.Width) return;
  ctx.Image[(row >> ctx.Shrink) * ctx.IWidth + (col >> ctx.Shrink)][FC(ctx, static_cast<int32_t>(row), static_cast<int32_t>(col))] =
      static_cast<uint16_t>(value);
}

// The pixel of an image position (three-value loaders), or null outside the image.
inline TRawPixel* raw_pixel(RawContext& ctx, int64_t row, int64_t col) {
  if (row < 0 || col < 0 || row >= ctx.Height || col >= ctx.Width) return nullptr;
  return &ctx.Image[(row >> ctx.Shrink) * ctx.IWidth + (col >> ctx.Shrink)];
}

// A difference of `len` bits whose top bit is 0 is negative.
inline int32_t raw_signed(uint32_t diff, int32_t len) {
  if (len <= 0) return 0;
  if ((diff & (1u << (len - 1))) == 0) return static_cast<int32_t>(diff) - static_cast<int32_t>((1u << len) - 1);
  return static_cast<int32_t>(diff);
}

// read_bits(len) with the sign rule; lengths beyond the reader's 24 bits are cut.
inline int32_t raw_read_diff(RawContext& ctx, int32_t len) {
  len = std::clamp(len, 0, 24);
  return raw_signed(read_bits(ctx, len), len);
}

// A zeroed buffer of `count` values for `routine`. Buffers are sized from header fields, so one
// that the file cannot fill many times over counts as a failed allocation.
template <class T>
std::vector<T> raw_buffer(RawContext& ctx, int64_t count, const char* routine) {
  const int64_t limit = std::max<int64_t>(raw_file_size(ctx), 1 << 20) * 4;
  if (count < 0 || count > limit) raw_out_of_memory(routine);
  std::vector<T> buffer;
  try {
    buffer.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    raw_out_of_memory(routine);
  }
  return buffer;
}

// Ends a loader whose data ran out.
[[noreturn]] void raw_check_data_failed();
// Refuses a loader whose rows of `values` values of at least `bits` bits each could not come
// from the file at all; keeps hostile widths from spinning over zeros.
void raw_check_row_size(RawContext& ctx, int64_t values, int32_t bits);

// Black := total x scale / (columns x Height) when there are margin columns.
void raw_margin_black(RawContext& ctx, int64_t total, int64_t scale, int64_t columns);

// The 4096-entry tone curve (identity unless a KODAK file gives one).
void read_tone_curve(RawContext& ctx, uint16_t* curve);
// Bytes of the stream into `buffer` (short reads give zeros); big- and little-endian words.
inline uint16_t raw_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint16_t raw_le16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
