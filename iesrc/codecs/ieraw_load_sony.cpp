// The Sony DSC-F828 keystream-scrambled rows and the SIGMA (Foveon) tree-coded rows.
#include <cstring>

#include "iesrc/codecs/ieraw_load.h"

void sony_load_raw(RawContext& ctx) {
  if (ctx.RawWidth < 2 || ctx.Height <= 0) return;
  raw_check_row_size(ctx, ctx.RawWidth, 16);
  raw_seek(ctx, 200896);
  // The byte at 200896 gives k, which locates the key: the big-endian dword at 200896 + 4k - 1.
  // ByteOrder must be set before read_dword for that reason.
  const int32_t k = read_byte(ctx);
  ctx.ByteOrder = 0x4D4D;
  raw_seek(ctx, 200896 + 4 * int64_t{k} - 1);
  uint32_t key = read_dword(ctx);
  uint32_t head[10];
  raw_seek(ctx, 164600);
  raw_read(ctx, head, sizeof head);
  sony_unscramble(ctx, head, 10, key, 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(head);
  // The ten header dwords are unscrambled with that key. Bytes 22 to 25 of the result, low byte
  // first, become the key for the picture data from 862144 on.
  key = uint32_t{bytes[22]} | uint32_t{bytes[23]} << 8 | uint32_t{bytes[24]} << 16 | uint32_t{bytes[25]} << 24;
  raw_seek(ctx, 862144);
  const int32_t words = ctx.RawWidth / 2;
  std::vector<uint32_t> data = raw_buffer<uint32_t>(ctx, words, "sony_load_raw()");
  // A row is RawWidth / 2 dwords, i.e. RawWidth big-endian samples rounded down to even. At most
  // 3343 are used, and those outside LeftMargin..LeftMargin + Width go into the black sum.
  const int32_t columns = std::min(3343, words * 2);
  int64_t total = 0;
  raw_progress_start(ctx, ctx.Height);
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    raw_read(ctx, data.data(), int64_t{words} * 4);
    // One keystream from the key on, running on from row to row.
    sony_unscramble(ctx, data.data(), words, key, row == 0);
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    for (int32_t col = 0; col < columns; ++col) {
      const uint16_t v = raw_be16(p + 2 * col);
      const int32_t icol = col - ctx.LeftMargin;
      if (icol >= 0 && icol < ctx.Width) {
        raw_store(ctx, row, icol, v);
      } else {
        total += v;
      }
    }
  }
  if (ctx.Width < 3343) raw_margin_black(ctx, total, 1, 3343 - ctx.Width);
}

namespace {

// Bits from 32-bit big-endian words, high bit first.
struct TWordBits {
  uint32_t Word = 0;
  int32_t Left = 0;
  // Bits are taken from the top of Word, and Left counts those still unused, so a fresh word is
  // loaded only when Left reaches 0.
  int32_t Bit(RawContext& ctx) {
    if (Left == 0) {
      Word = ctx.Stream->U32BE();
      Left = 32;
    }
    return static_cast<int32_t>(Word >> --Left & 1);
  }
};

}  // namespace

void foveon_tree_load_raw(RawContext& ctx) {
  if (ctx.RawWidth <= 0) return;
  // Three leaves of at least a bit each per column.
  raw_check_row_size(ctx, int64_t{ctx.RawWidth} * 3, 1);
  raw_seek(ctx, 260);
  int16_t diff[1024];
  for (int16_t& d : diff) d = static_cast<int16_t>(read_word(ctx));
  std::vector<uint32_t> codes = raw_buffer<uint32_t>(ctx, 1024, "foveon_tree_load_raw()");
  for (uint32_t& c : codes) c = read_dword(ctx);
  reset_decoder_table(ctx);
  build_foveon_tree(ctx, codes.data(), 0);
  TWordBits bits;
  raw_progress_start(ctx, ctx.RawHeight);
  for (int32_t row = 0; row < ctx.RawHeight; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    // Each row starts on a fresh word, so leftover bits are dropped. A row that ended exactly on a
    // word boundary is followed by 4 skipped bytes.
    if (row > 0 && bits.Left == 0) ctx.Stream->Skip(4);
    bits.Left = 0;
    int16_t pred[3] = {0, 0, 0};
    for (int32_t col = 0; col < ctx.RawWidth; ++col) {
      for (int32_t c = 0; c < 3; ++c) {
        int32_t node = 0;
        while (ctx.DecoderTable[node].Branch[0]) {
          const int32_t next = ctx.DecoderTable[node].Branch[bits.Bit(ctx)];
          // A branch must lead to a later node inside the table, otherwise the walk stops at the
          // current node, so a cyclic table cannot loop.
          if (next <= node || next >= RawDecoderNodes) break;
          node = next;
        }
        // Predictors restart at zero each row and accumulate per channel. Only positive results
        // are written, and columns outside the picture are still decoded so the bits stay in step.
        pred[c] = static_cast<int16_t>(pred[c] + diff[ctx.DecoderTable[node].Leaf & 1023]);
      }
      TRawPixel* pixel = raw_pixel(ctx, int64_t{row} - ctx.TopMargin, int64_t{col} - ctx.LeftMargin);
      if (!pixel) continue;
      for (int32_t c = 0; c < 3; ++c) {
        if (pred[c] > 0) (*pixel)[c] = static_cast<uint16_t>(pred[c]);
      }
    }
  }
}
