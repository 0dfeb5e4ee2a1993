// Loaders of whole 16-bit words: plain rows in either byte order, Nucore, the Phase One masked
// rows, the reversed Ixpress rows and the byte-rotated DC120 rows.
#include "iesrc/codecs/ieraw_load.h"

void unpacked_load_raw(RawContext& ctx) {
  if (ctx.RawWidth <= 0) return;
  raw_check_row_size(ctx, ctx.RawWidth, 16);
  std::vector<uint8_t> data = raw_buffer<uint8_t>(ctx, int64_t{ctx.RawWidth} * 2, "unpacked_load_raw()");
  const bool big = ctx.LoadOrder == 0x4D4D;
  const int32_t right = 8 - ctx.LoadShift;
  const int32_t columns = std::min(ctx.Width, ctx.RawWidth);
  raw_progress_start(ctx, ctx.Height);
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    raw_read(ctx, data.data(), static_cast<int64_t>(data.size()));
    for (int32_t col = 0; col < columns; ++col) {
      const uint8_t* w = data.data() + 2 * col;
      const uint32_t word = big ? raw_be16(w) : raw_le16(w);
      // Shifting left by 8 and then right by 8 - LoadShift amounts to a left shift by LoadShift,
      // kept to 16 bits: LoadShift 2 turns 0x0FFF into 0x3FFC. A LoadShift above 8 takes the
      // left-shift branch.
      const uint32_t shifted = right >= 0 ? (word << 8) >> right : (word << 8) << -right;
      raw_store(ctx, row, col, shifted & 0xFFFF);
    }
  }
}

void nucore_load_raw(RawContext& ctx) {
  if (ctx.Width <= 0) return;
  raw_check_row_size(ctx, ctx.Width, 16);
  std::vector<uint8_t> data = raw_buffer<uint8_t>(ctx, int64_t{ctx.Width} * 2, "nucore_load_raw()");
  const bool folded = ctx.Model[0] == 'B' && ctx.Width == 2598;
  raw_progress_start(ctx, ctx.Height);
  for (int32_t r = 0; r < ctx.Height; ++r) {
    raw_progress_row(ctx, r);
    raw_check_data(ctx);
    raw_read(ctx, data.data(), static_cast<int64_t>(data.size()));
    int64_t row = r;
    // For 'B' models of width 2598, rows come bottom-up, with even file rows filling the lower
    // half and odd ones the upper. Height 4 gives rows 3, 1, 2, 0.
    if (folded) row = ctx.Height - 1 - r / 2 - ((r & 1) ? ctx.Height / 2 : 0);
    for (int32_t col = 0; col < ctx.Width; ++col) raw_store(ctx, row, col, raw_le16(data.data() + 2 * col) << 2);
  }
}

void xor_masked_load_raw(RawContext& ctx) {
  if (ctx.RawWidth <= 0) return;
  raw_check_row_size(ctx, ctx.RawWidth, 16);
  ctx.Stream->Skip(8);
  const int64_t l = read_dword(ctx);
  ctx.Stream->Skip(l + 296);
  const uint32_t ka = read_word(ctx);
  const uint32_t kb = read_word(ctx);
  // The two key words follow a block whose length is stored 8 bytes in. The pixel rows start 12
  // bytes past DataOffset plus TopMargin rows of 2-byte words.
  raw_seek(ctx, ctx.DataOffset + int64_t{ctx.TopMargin} * ctx.RawWidth * 2 + 12);
  std::vector<uint8_t> data = raw_buffer<uint8_t>(ctx, int64_t{ctx.RawWidth} * 2 + 2, "xor_masked_load_raw()");
  std::vector<uint16_t> word = raw_buffer<uint16_t>(ctx, ctx.RawWidth + 1, "xor_masked_load_raw()");
  raw_progress_start(ctx, ctx.Height);
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    raw_read(ctx, data.data(), int64_t{ctx.RawWidth} * 2);
    for (int32_t c = 0; c < ctx.RawWidth; ++c) word[c] = raw_be16(data.data() + 2 * c);
    for (int32_t c = 0; c + 1 < ctx.RawWidth; c += 2) {
      const uint32_t a = word[c] ^ ka;
      const uint32_t b = word[c + 1] ^ kb;
      // After the XOR with the keys, each pair trades its odd bits: a = 0xAAAA and b = 0 give 0
      // and 0xAAAA. With an odd RawWidth, the last word stays as read.
      word[c] = static_cast<uint16_t>((b & 0xAAAA) | (a & 0x5555));
      word[c + 1] = static_cast<uint16_t>((a & 0xAAAA) | (b & 0x5555));
    }
    for (int64_t c = 0; c < ctx.Width && c + ctx.LeftMargin < ctx.RawWidth; ++c) {
      if (c + ctx.LeftMargin >= 0) raw_store(ctx, row, c, word[c + ctx.LeftMargin]);
    }
  }
}

void reversed_rows_load_raw(RawContext& ctx) {
  std::vector<uint8_t> data = raw_buffer<uint8_t>(ctx, 8180, "reversed_rows_load_raw()");
  raw_seek(ctx, 49384);
  raw_progress_start(ctx, ctx.Height);
  const int32_t columns = std::min(ctx.Width, 4090);
  // File rows fill the picture from the bottom up, and each row is mirrored: column i takes word
  // Width - 1 - i.
  for (int32_t row = ctx.Height - 1, n = 0; row >= 0; --row, ++n) {
    raw_progress_row(ctx, n);
    raw_check_data(ctx);
    raw_read(ctx, data.data(), 8180);
    for (int32_t i = 0; i < columns; ++i) raw_store(ctx, row, i, raw_le16(data.data() + 2 * (ctx.Width - 1 - i)));
  }
}

void dc120_rotated_load_raw(RawContext& ctx) {
  static const int32_t kMul[4] = {162, 192, 187, 92};
  static const int32_t kAdd[4] = {0, 636, 424, 212};
  uint8_t pixel[848];
  raw_progress_start(ctx, ctx.Height);
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    raw_read(ctx, pixel, 848);
    // Each 848-byte row is rotated by a shift built from four repeating factors. Row 1 gives 192 +
    // 636 = 828, so column 0 takes byte 828 and column 20 wraps to byte 0.
    const int64_t shift = int64_t{row} * kMul[row & 3] + kAdd[row & 3];
    for (int32_t col = 0; col < ctx.Width; ++col) raw_store(ctx, row, col, pixel[(col + shift) % 848] << 6);
  }
}
