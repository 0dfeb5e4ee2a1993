// KODAK loaders of DCS files: plain bytes through the curve, and the adaptive blocks of
// compression 65000 (filter-pattern rows and YCC pairs of rows).
#include <cstring>
#include <strings.h>

#include "iesrc/codecs/ieraw_load.h"

namespace {

// The coded blocks' bit source: up to 64 bits, filled four bytes at a time.
struct TKodakBits {
  // Bits not yet used; the next bit to use is bit 0, since Diff takes bits from the low end and
  // shifts them out.
  uint64_t Buffer = 0;
  // Number of valid bits in Buffer.
  int32_t Count = 0;

  void Clear() { Buffer = 0, Count = 0; }
  // A block of `n` lengths whose count is 4 mod 8 starts with two bytes, first byte high.
  void Start(RawContext& ctx, int32_t n) {
    // Lengths from one block must not leave bits behind for the next block, so the bit source is
    // emptied first.
    Clear();
    if (n % 8 == 4) {
      const uint32_t high = read_byte(ctx);
      // The two bytes are used low bits first, so the second byte's bits come out before the first
      // byte's.
      Buffer = high << 8 | read_byte(ctx);
      Count = 16;
    }
  }
  int32_t Diff(RawContext& ctx, int32_t len) {
    // A refill puts four bytes at offsets 8, 0, 24 and 16 above Count, so each pair of bytes is
    // used as a big-endian 16-bit word from its low end. Count is below len (at most 16) before a
    // refill, so the new top bit stays under 16 + 24 + 8 = 48 and fits the 64-bit buffer.
    if (Count < len) {
      static const int32_t kPlace[4] = {8, 0, 24, 16};
      for (int32_t place : kPlace) Buffer |= uint64_t{read_byte(ctx)} << (Count + place);
      Count += 32;
    }
    // A length of 0 gives no bits, and raw_signed then returns 0.
    const uint32_t bits = static_cast<uint32_t>(Buffer & ((uint64_t{1} << len) - 1));
    Buffer >>= len;
    Count -= len;
    // With len 3, the bits 010 (top bit 0) give 2 - 7 = -5 and the bits 110 give 6.
    return raw_signed(bits, len);
  }
};

// `n` bit lengths, two per byte, low nibble first; true when one asks for raw data.
bool ReadLengths(RawContext& ctx, uint8_t* blen, int32_t n) {
  // For an odd n the last byte's high nibble is still written to blen[n], but it is only tested
  // for rawness when it lies inside the n lengths.
  bool raw = false;
  for (int32_t i = 0; i < n; i += 2) {
    const uint8_t c = read_byte(ctx);
    blen[i] = c & 15;
    blen[i + 1] = c >> 4;
    raw = raw || blen[i] > 12 || (i + 1 < n && blen[i + 1] > 12);
  }
  return raw;
}

// A prediction that is negative or too large reads the first or last entry.
uint16_t Curve(const uint16_t* curve, int64_t v) { return curve[std::clamp<int64_t>(v, 0, 4095)]; }

}  // namespace

void kodak_easy_load_raw(RawContext& ctx) {
  uint16_t curve[4096];
  read_tone_curve(ctx, curve);
  // Without a raw width nothing is read, and Black is left as it was.
  if (ctx.RawWidth <= 0) return;
  raw_check_row_size(ctx, ctx.RawWidth, 8);
  std::vector<uint8_t> pixel = raw_buffer<uint8_t>(ctx, ctx.RawWidth, "kodak_easy_load_raw()");
  const bool margin = ctx.Width < ctx.RawWidth;
  // With margin columns the sum starts at 0 and collects only margin values; without them the
  // value is never used.
  int64_t black = margin ? 0 : ctx.Black;
  raw_progress_start(ctx, ctx.Height);
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    raw_read(ctx, pixel.data(), ctx.RawWidth);
    for (int32_t col = 0; col < ctx.RawWidth; ++col) {
      const int64_t icol = int64_t{col} - ctx.LeftMargin;
      // Each byte is looked up in the curve. Stored values are multiplied by 4, and margin values
      // are summed unscaled, so raw_margin_black gets scale 4 to bring the black level into the
      // same units. For example, 2 margin columns, Height 100 and a total of 20000 give 20000 x 4
      // / 200 = 400.
      const uint16_t v = curve[pixel[col]];
      if (icol >= 0 && icol < ctx.Width) {
        raw_store(ctx, row, icol, v << 2);
      } else {
        black += v;
      }
    }
  }
  if (margin) {
    // Black is cleared first so that it comes only from the margin average.
    ctx.Black = 0;
    raw_margin_black(ctx, black, 4, ctx.RawWidth - ctx.Width);
  }
  // For these models the black level ends as 0 whatever the margins held.
  if (std::strncmp(ctx.Model, "DC2", 3) == 0) ctx.Black = 0;
}

void kodak_adaptive_load_raw(RawContext& ctx) {
  uint16_t curve[4096];
  read_tone_curve(ctx, curve);
  // A value takes at least one nibble of lengths.
  raw_check_row_size(ctx, ctx.Width, 4);
  // One length per column of the current block of 256 columns.
  uint8_t blen[256];
  // The six big-endian words of the current group of 8 raw columns.
  uint16_t w[6] = {};
  TKodakBits bits;
  int32_t pred[2] = {0, 0};
  bool raw = false;
  raw_progress_start(ctx, ctx.Height);
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    for (int32_t col = 0; col < ctx.Width; ++col) {
      if (col % 256 == 0) {
        // A raw block is read again from its start, so the bytes just read as lengths become part
        // of the raw data.
        const int64_t start = raw_tell(ctx);
        const int32_t n = std::min(ctx.Width - col, 256);
        raw = ReadLengths(ctx, blen, n);
        // Both predictors start again from 0 in each block.
        pred[0] = pred[1] = 0;
        if (raw) {
          raw_seek(ctx, start);
          bits.Clear();
        } else {
          bits.Start(ctx, n);
        }
      }
      int32_t value;
      if (raw) {
        // A raw group of 8 columns is 12 bytes, six 16-bit words holding 8 x 12 = 96 bits. Columns
        // 2 to 7 are the low 12 bits of w[0] to w[5]. Column 0 is made from the top nibbles of
        // w[0], w[2] and w[4], and column 1 from those of w[1], w[3] and w[5]. For example,
        // nibbles 0xA, 0x3 and 0x5 give 0xA35.
        if (col % 8 == 0) {
          uint8_t b[12];
          raw_read(ctx, b, 12);
          for (int32_t i = 0; i < 6; ++i) w[i] = raw_be16(b + 2 * i);
          value = (w[0] >> 12) << 8 | (w[2] >> 12) << 4 | w[4] >> 12;
        } else if (col % 8 == 1) {
          value = (w[1] >> 12) << 8 | (w[3] >> 12) << 4 | w[5] >> 12;
        } else {
          value = w[col % 8 - 2] & 0xFFF;
        }
      } else {
        // Even and odd columns each keep their own running sum of differences.
        pred[col & 1] += bits.Diff(ctx, blen[col % 256]);
        value = pred[col & 1];
      }
      raw_store(ctx, row, col, Curve(curve, value) << 2);
    }
  }
}

void kodak_ycc_load_raw(RawContext& ctx) {
  uint16_t curve[4096];
  read_tone_curve(ctx, curve);
  // The loader writes three values per pixel, so there is no filter pattern.
  ctx.Filters = 0;
  raw_check_row_size(ctx, int64_t{ctx.Width} * 3, 4);
  // A block covers 128 columns, or 64 groups of 2 x 2 pixels at 6 lengths each, which is 384
  // lengths.
  uint8_t blen[384];
  TKodakBits bits;
  int32_t y1 = 0, y2 = 0, cb = 0, cr = 0;
  int32_t bp = 0;
  raw_progress_start(ctx, ctx.Height);
  for (int32_t row = 0; row < ctx.Height; row += 2) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    for (int32_t col = 0; col < ctx.Width; col += 2) {
      if (col % 128 == 0) {
        // Three lengths per remaining column, rounded up to a multiple of 4. For example, 46
        // columns give 138 rounded up to 140; since 140 % 8 == 4, Start then reads two bytes
        // first.
        const int32_t n = std::min(((ctx.Width - col) * 3 + 3) & ~3, 384);
        // The raw flag is ignored here: YCC blocks are always decoded.
        ReadLengths(ctx, blen, n);
        y1 = y2 = cb = cr = 0;
        bp = 0;
        bits.Start(ctx, n);
      }
      int32_t d[6];
      // bp stops at the end of blen, and lengths from there on are 0, which gives zero
      // differences. Capping lengths at 16 keeps Diff's refill inside its 64 bits.
      for (int32_t& v : d) v = bits.Diff(ctx, std::min<int32_t>(bp < 384 ? blen[bp++] : 0, 16));
      // y1 runs along the top row of the pair and y2 along the bottom row, each taking two
      // differences per group. cb and cr take one difference each for the whole group.
      const int32_t y00 = y1 + d[0], y01 = y00 + d[1];
      y1 = y01;
      const int32_t y10 = y2 + d[2], y11 = y10 + d[3];
      y2 = y11;
      cb += d[4];
      cr += d[5];
      const int32_t y[4] = {y00, y01, y10, y11};
      for (int32_t i = 0; i < 4; ++i) {
        TRawPixel* pixel = raw_pixel(ctx, row + i / 2, col + i % 2);
        if (!pixel) continue;
        // Red is Y + Cr, green is Y and blue is Y + Cb.
        const int32_t rgb[3] = {y[i] + cr, y[i], y[i] + cb};
        for (int32_t c = 0; c < 3; ++c) {
          // Only positive components are written; the other components keep whatever the image
          // already held.
          if (rgb[c] > 0) (*pixel)[c] = static_cast<uint16_t>(Curve(curve, rgb[c]) << 2);
        }
      }
    }
  }
}
