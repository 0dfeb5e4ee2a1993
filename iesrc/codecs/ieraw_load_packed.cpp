// Loaders of bit-packed rows: 10- and 12-bit groups of fixed byte layouts and the bit reader.
#include "iesrc/codecs/ieraw_load.h"

namespace {

// One row of `count` bytes from the stream.
void ReadRow(RawContext& ctx, std::vector<uint8_t>& row) { raw_read(ctx, row.data(), static_cast<int64_t>(row.size())); }

}  // namespace

// Rows are 1120 bytes: 112 groups of 10 bytes, each giving eight 10-bit samples, 896 per row.
// Columns below Width are stored shifted left by 4, and the rest are summed for raw_margin_black.
// File rows land on even picture rows first (0, 2, 4, ...) and switch to odd rows from 1 once the
// index passes Height.
void ps600_load_raw(RawContext& ctx) {
  std::vector<uint8_t> data = raw_buffer<uint8_t>(ctx, 1120, "ps600_load_raw()");
  uint16_t pixel[896];
  raw_progress_start(ctx, ctx.Height);
  int64_t total = 0;
  int32_t irow = 0;
  for (int32_t r = 0; r < ctx.Height; ++r) {
    raw_progress_row(ctx, r);
    raw_check_data(ctx);
    ReadRow(ctx, data);
    for (int32_t g = 0; g < 112; ++g) {
      const uint8_t* b = data.data() + g * 10;
      uint16_t* p = pixel + g * 8;
      // Bytes 0 and 2 to 8 hold the high 8 bits. Byte 1 carries the low 2 bits of the first four
      // samples, from its top pair down, and byte 9 those of the last four, from its bottom pair
      // up. For b[0] = 0x80 and b[1] = 0x40, p[0] = 0x200 | 1 = 0x201.
      p[0] = static_cast<uint16_t>(b[0] << 2 | b[1] >> 6);
      p[1] = static_cast<uint16_t>(b[2] << 2 | (b[1] >> 4 & 3));
      p[2] = static_cast<uint16_t>(b[3] << 2 | (b[1] >> 2 & 3));
      p[3] = static_cast<uint16_t>(b[4] << 2 | (b[1] & 3));
      p[4] = static_cast<uint16_t>(b[5] << 2 | (b[9] & 3));
      p[5] = static_cast<uint16_t>(b[6] << 2 | (b[9] >> 2 & 3));
      p[6] = static_cast<uint16_t>(b[7] << 2 | (b[9] >> 4 & 3));
      p[7] = static_cast<uint16_t>(b[8] << 2 | b[9] >> 6);
    }
    for (int32_t col = 0; col < 896; ++col) {
      if (col < ctx.Width) {
        raw_store(ctx, irow, col, pixel[col] << 4);
      } else {
        total += pixel[col];
      }
    }
    irow += 2;
    if (irow > ctx.Height) irow = 1;
  }
  if (ctx.Width < 896) raw_margin_black(ctx, total, 16, 896 - ctx.Width);
}

void a5_load_raw(RawContext& ctx) {
  if (ctx.RawWidth <= 0) return;
  // The buffers hold whole groups, but each read takes only RawWidth * 10 / 8 bytes. RawWidth 2000
  // gives 250 groups and 2500 bytes per row.
  const int64_t groups = (int64_t{ctx.RawWidth} + 7) / 8;
  raw_check_row_size(ctx, ctx.RawWidth, 10);
  std::vector<uint8_t> data = raw_buffer<uint8_t>(ctx, groups * 10, "a5_load_raw()");
  std::vector<uint16_t> pixel = raw_buffer<uint16_t>(ctx, groups * 8, "a5_load_raw()");
  const int64_t rowBytes = int64_t{ctx.RawWidth} * 10 / 8;
  raw_progress_start(ctx, ctx.Height);
  int64_t total = 0;
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    raw_read(ctx, data.data(), rowBytes);
    for (int64_t g = 0; g < groups; ++g) {
      const uint8_t* b = data.data() + g * 10;
      uint16_t* p = pixel.data() + g * 8;
      // The two bytes of each pair come in swapped order. The first sample takes b[1] and the top
      // two bits of b[0], and the next takes the rest of b[0] and the top of b[3]. The 0x3FF mask
      // drops the bits an earlier sample already took.
      const uint32_t v[8] = {uint32_t(b[1]) << 2 | b[0] >> 6, uint32_t(b[0]) << 4 | b[3] >> 4,
                             uint32_t(b[3]) << 6 | b[2] >> 2, uint32_t(b[2]) << 8 | b[5],
                             uint32_t(b[4]) << 2 | b[7] >> 6, uint32_t(b[7]) << 4 | b[6] >> 4,
                             uint32_t(b[6]) << 6 | b[9] >> 2, uint32_t(b[9]) << 8 | b[8]};
      for (int32_t k = 0; k < 8; ++k) p[k] = static_cast<uint16_t>(v[k] & 0x3FF);
    }
    for (int32_t col = 0; col < ctx.RawWidth; ++col) {
      if (col < ctx.Width) {
        raw_store(ctx, row, col, pixel[col] << 4);
      } else {
        total += pixel[col];
      }
    }
  }
  if (ctx.RawWidth > ctx.Width) raw_margin_black(ctx, total, 16, ctx.RawWidth - ctx.Width);
}

void interlaced12_load_raw(RawContext& ctx) {
  if (ctx.Width <= 0) return;
  const int64_t groups = (int64_t{ctx.Width} + 7) / 8;
  raw_check_row_size(ctx, ctx.Width, 12);
  std::vector<uint8_t> data = raw_buffer<uint8_t>(ctx, groups * 12, "interlaced12_load_raw()");
  const int64_t rowBytes = int64_t{ctx.Width} * 3 / 2;
  raw_progress_start(ctx, ctx.Height);
  int32_t row = 0;
  for (int32_t irow = 0; irow < ctx.Height; ++irow) {
    raw_progress_row(ctx, irow);
    raw_check_data(ctx);
    // Only Width * 3 / 2 bytes are read, so zeroing first makes the unread tail of the last group
    // decode as zeros rather than as bytes of the previous row.
    std::fill(data.begin(), data.end(), 0);
    raw_read(ctx, data.data(), rowBytes);
    for (int64_t g = 0; g < groups; ++g) {
      const uint8_t* b = data.data() + g * 12;
      const uint32_t v[8] = {uint32_t(b[2]) >> 4 | uint32_t(b[3]) << 4, uint32_t(b[2]) << 8 | b[1],
                             uint32_t(b[7]) >> 4 | uint32_t(b[0]) << 4, uint32_t(b[7]) << 8 | b[6],
                             uint32_t(b[4]) >> 4 | uint32_t(b[5]) << 4, uint32_t(b[4]) << 8 | b[11],
                             uint32_t(b[9]) >> 4 | uint32_t(b[10]) << 4, uint32_t(b[9]) << 8 | b[8]};
      for (int32_t k = 0; k < 8; ++k) {
        const int64_t col = g * 8 + k;
        if (col < ctx.Width) raw_store(ctx, row, col, (v[k] & 0xFFF) << 2);
      }
    }
    row += 2;
    // Even picture rows come first. When the row index reaches Height exactly, 8792 bytes (Width
    // 1616) or 424 bytes are skipped and odd rows follow from 1.
    if (row == ctx.Height) {
      ctx.Stream->Skip(ctx.Width == 1616 ? 8792 : 424);
      row = 1;
    }
  }
}

void interlaced10_load_raw(RawContext& ctx) {
  if (ctx.Height <= 0) return;
  raw_check_row_size(ctx, ctx.Width, 10);
  read_bits(ctx, -1);
  raw_progress_start(ctx, ctx.Height);
  for (int32_t r = 0; r < ctx.Height; ++r) {
    raw_progress_row(ctx, r);
    raw_check_data(ctx);
    // Height 5 gives rows 0, 2, 4, 1, 3, and 28 bytes are passed over after each row.
    const int64_t row = (2 * int64_t{r}) % ctx.Height;
    for (int32_t col = 0; col < ctx.Width; ++col) raw_store(ctx, row, col, read_bits(ctx, 10) << 4);
    for (int32_t i = 0; i < 28; ++i) read_bits(ctx, 8);
  }
}

void bitpacked12_load_raw(RawContext& ctx) {
  raw_check_row_size(ctx, ctx.Width, 12);
  read_bits(ctx, -1);
  // RawWidth counts bytes per row here, and the bytes past the 12-bit samples are skipped.
  // RawWidth 3000 with Width 1984 leaves 3000 - 2976 = 24.
  const int64_t skip = ctx.RawWidth - int64_t{ctx.Width} * 3 / 2;
  raw_check_row_size(ctx, skip, 8);
  raw_progress_start(ctx, ctx.Height);
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    for (int32_t col = 0; col < ctx.Width; ++col) raw_store(ctx, row, col, read_bits(ctx, 12) << 2);
    for (int64_t i = 0; i < skip; ++i) read_bits(ctx, 8);
  }
}

void halves12_load_raw(RawContext& ctx) {
  if (ctx.Height <= 0) return;
  raw_check_row_size(ctx, ctx.Width, 12);
  // Each half holds Height * Width * 3 / 4 bytes of 12-bit samples, rounded up to a multiple of
  // 2048. For 4 x 100 that is 300, so the second half starts at DataOffset + 2048.
  const int64_t half = ((int64_t{ctx.Height} * ctx.Width * 3 / 4) + 2047) / 2048 * 2048;
  const int32_t halfHeight = std::max(1, ctx.Height / 2);
  raw_progress_start(ctx, ctx.Height);
  for (int32_t r = 0; r < ctx.Height; ++r) {
    raw_progress_row(ctx, r);
    // The first half holds the even rows and the second the odd ones. For Height 4, r = 0..3 gives
    // rows 0, 2, 1, 3, and rows 0 and 1 each start a half, hence the seek there.
    const int64_t row = (2 * int64_t{r}) % ctx.Height + r / halfHeight;
    if (row < 2) {
      raw_seek(ctx, ctx.DataOffset + row * half);
      read_bits(ctx, -1);
    }
    raw_check_data(ctx);
    for (int32_t col = 0; col < ctx.Width; ++col) raw_store(ctx, row, col, read_bits(ctx, 12) << 2);
  }
}

void packed10_load_raw(RawContext& ctx) {
  std::vector<uint8_t> data = raw_buffer<uint8_t>(ctx, 3232, "packed10_load_raw()");
  raw_progress_start(ctx, ctx.Height);
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    ReadRow(ctx, data);
    // 644 groups of 5 bytes give 2576 big-endian 10-bit samples, high bit first, and the last 12
    // of the 3232 bytes read are not decoded.
    for (int32_t g = 0; g < 644; ++g) {
      const uint8_t* b = data.data() + g * 5;
      const uint32_t v[4] = {uint32_t(b[0]) << 2 | b[1] >> 6, uint32_t(b[1]) << 4 | b[2] >> 4,
                             uint32_t(b[2]) << 6 | b[3] >> 2, uint32_t(b[3]) << 8 | b[4]};
      for (int32_t k = 0; k < 4; ++k) raw_store(ctx, row, g * 4 + k, (v[k] & 0x3FF) << 4);
    }
  }
}

void packed10_groups_load_raw(RawContext& ctx) {
  if (ctx.RawWidth <= 0) return;
  int64_t p = 0;
  // From each 10-byte group, the low 10 bits of its five big-endian words fill positions from 0.
  // The top six bits of each word's first byte, joined into 30 bits, make three more samples
  // placed from q = 5/8 of the picture on. For an 8 x 8 raw picture, eight groups fill 0..39 and
  // 40..63.
  int64_t q = int64_t{ctx.RawWidth} * ctx.RawHeight * 5 / 8;
  const auto place = [&ctx](int64_t n, uint32_t value) {
    raw_store(ctx, n / ctx.RawWidth - ctx.TopMargin, n % ctx.RawWidth - ctx.LeftMargin, (value & 0x3FF) << 4);
  };
  const int64_t groups = ctx.Stream->BytesLeft() / 10;
  raw_progress_start(ctx, ctx.RawHeight);
  int32_t reported = -1;
  // The data runs to the end of the file: whole groups only, so the end is no short read.
  for (int64_t g = 0; g < groups; ++g) {
    const int32_t row = static_cast<int32_t>(std::min<int64_t>(p / ctx.RawWidth, ctx.RawHeight));
    if (row != reported && row < ctx.RawHeight) raw_progress_row(ctx, reported = row);
    uint8_t b[10];
    raw_read(ctx, b, 10);
    uint32_t a = 0;
    for (int32_t i = 0; i < 10; i += 2) {
      place(p++, uint32_t(b[i]) << 8 | b[i + 1]);
      a = a << 6 | b[i] >> 2;
    }
    place(q++, a >> 20);
    place(q++, a >> 10);
    place(q++, a);
  }
}
