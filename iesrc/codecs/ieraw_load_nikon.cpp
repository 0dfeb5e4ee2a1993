// NIKON loaders: the Huffman-coded rows with their curve, the plain 12-bit rows, and the test
// that tells them apart.
#include <cstdlib>
#include <cstring>

#include "iesrc/codecs/ieraw_load.h"

namespace {

// Counts and symbols of the difference lengths. The counts give 14 codes; the 13 symbols leave
// the last 10-bit code without one, so it is padded with length 0 (a zero difference).
const uint8_t kNikonTree[16 + 14] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0,
                                     5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0};

}  // namespace

// Data of this compression counts as packed rows, except for the D100. For the D100 the first 256
// bytes at the data offset are tested: any nonzero byte at 15, 31, ..., 255 means packed. The
// stream position is restored afterwards.
bool nikon_has_packed_rows(RawContext& ctx) {
  if (ctx.Compression != 34713) return false;
  if (std::strcmp(ctx.Model, "D100") != 0) return true;
  const int64_t position = raw_tell(ctx);
  uint8_t test[256] = {};
  raw_seek(ctx, ctx.DataOffset);
  raw_read(ctx, test, sizeof test);
  raw_seek(ctx, position);
  for (int32_t i = 15; i < 256; i += 16) {
    if (test[i]) return true;
  }
  return false;
}

void nikon_compressed_load_raw(RawContext& ctx) {
  if (ctx.RawWidth <= 0) return;
  // The shortest code is two bits.
  raw_check_row_size(ctx, ctx.RawWidth, 2);
  reset_decoder_table(ctx);
  build_decoder(ctx, kNikonTree, 0);
  raw_seek(ctx, ctx.CurveOffset);
  int32_t vpred[4];
  // Four signed 16-bit starting values, one for each pairing of row parity and column parity.
  for (int32_t& v : vpred) v = static_cast<int16_t>(read_word(ctx));
  const int32_t n = read_word(ctx);
  // A curve with no entries, or with more entries than the bytes left can hold, is refused.
  if (n == 0 || int64_t{n} * 2 > ctx.Stream->BytesLeft()) {
    throw Exception(": NIKON curve of " + std::to_string(n) + " values from " +
                    std::to_string(ctx.Stream->BytesLeft()) + " bytes");
  }
  std::vector<uint16_t> curve = raw_buffer<uint16_t>(ctx, n, "nikon_compressed_load_raw()");
  for (uint16_t& c : curve) c = read_word(ctx);
  raw_seek(ctx, ctx.DataOffset);
  read_bits(ctx, -1);
  raw_progress_start(ctx, ctx.Height);
  int32_t hpred[2] = {0, 0};
  for (int32_t row = 0; row < ctx.Height; ++row) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    for (int32_t col = 0; col < ctx.RawWidth; ++col) {
      const int32_t len = read_decoded(ctx, 0);
      const int32_t diff = raw_read_diff(ctx, len);
      if (col < 2) {
        // The first two columns of each row carry the prediction for the row's parity; all later
        // columns of the row run from them.
        int32_t& v = vpred[2 * (row & 1) + (col & 1)];
        // Sums wrap to 16 bits, like the stored predictions.
        v = static_cast<int16_t>(v + diff);
        hpred[col] = v;
      } else {
        hpred[col & 1] = static_cast<int16_t>(hpred[col & 1] + diff);
      }
      // Predictions outside the curve read its first or last entry.
      const int32_t i = std::clamp(hpred[col & 1], 0, n - 1);
      raw_store(ctx, row, int64_t{col} - ctx.LeftMargin, curve[i] << 2);
    }
  }
}

void nikon_plain_load_raw(RawContext& ctx) {
  raw_check_row_size(ctx, ctx.RawWidth, 12);
  read_bits(ctx, -1);
  const bool fields = ctx.Model[0] == 'E';
  const bool restart = fields && std::atoi(ctx.Model + 1) < 5000;
  const int32_t half = std::max(1, ctx.Height / 2);
  raw_progress_start(ctx, ctx.Height);
  for (int32_t r = 0; r < ctx.Height; ++r) {
    raw_progress_row(ctx, r);
    int64_t row = r;
    if (fields) {
      // Models starting with 'E' store the rows as two fields. With Height 10 and half 5, r = 0 to
      // 4 give rows 0, 2, 4, 6 and 8, and r = 5 gives 1 + 0 = 1.
      row = r / half + (2 * int64_t{r}) % ctx.Height;
      // On the models numbered below 5000, the second field is read from the middle of the file.
      if (row == 1 && restart) {
        raw_seek(ctx, raw_file_size(ctx) / 2);
        read_bits(ctx, -1);
      }
    }
    raw_check_data(ctx);
    for (int32_t col = 0; col < ctx.RawWidth; ++col) {
      raw_store(ctx, row, int64_t{col} - ctx.LeftMargin, read_bits(ctx, 12) << 2);
      // This compression skips 8 bits after every 10 values.
      if (ctx.Compression == 34713 && col % 10 == 9) read_bits(ctx, 8);
    }
  }
}
