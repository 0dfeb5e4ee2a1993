// Lossless JPEG (Canon TIFF-based and KODAK compression 7 files) and the Canon CRW loader.
#include <climits>
#include <memory>
#include <cstring>
#include <strings.h>

#include "iesrc/codecs/ieraw_load.h"

namespace {

// Every refusal message starts with ": lossless JPEG" followed by the reason.
[[noreturn]] void Refuse(const char* why) { throw Exception(std::string(": lossless JPEG ") + why); }

// The marker walk up to FFDA: sizes and the two tables. Anything malformed ends the picture.
void ReadMarkers(RawContext& ctx, int32_t& jhigh, int32_t& jwide, int32_t huff[2]) {
  // Marker words must be read big-endian; the loader sets that byte order before calling.
  if (read_word(ctx) != 0xFFD8) Refuse("data without a start marker");
  bool tables[2] = {false, false};
  // build_decoder may read counts' worth of symbols past a short segment: zeros, never beyond.
  std::vector<uint8_t> data(256 + 16 * 256 + 16, 0);
  int32_t tag = 0;
  do {
    tag = read_word(ctx);
    const int32_t len = static_cast<int32_t>(read_word(ctx)) - 2;
    // Only marker words above FF00 with segment lengths from 0 to 255 are accepted.
    if (tag <= 0xFF00 || len < 0 || len >= 256) Refuse("marker malformed");
    // Clearing the buffer keeps an earlier segment's bytes from being read as symbols of a later
    // one.
    std::fill(data.begin(), data.end(), 0);
    raw_read(ctx, data.data(), len);
    if (ctx.Stream->ShortRead()) Refuse("marker past the end of the data");
    if (tag == 0xFFC3) {
      jhigh = data[1] << 8 | data[2];
      // The frame's column count is doubled, so jwide counts samples per row.
      jwide = (data[3] << 8 | data[4]) * 2;
    } else if (tag == 0xFFC4) {
      // A new table segment wipes the decoder, so only the tables of the last FFC4 segment count.
      reset_decoder_table(ctx);
      // Table 0 falls back to the first node built when the segment holds no table 0.
      huff[0] = ctx.FreeDecoder;
      tables[0] = tables[1] = false;
      const uint8_t* dp = data.data();
      // Each table starts with its class byte, which must be 0 or 1. build_decoder returns the
      // position after the table, where the next one may begin.
      while (dp < data.data() + len && *dp <= 1) {
        const int32_t b = *dp;
        huff[b] = ctx.FreeDecoder;
        tables[b] = true;
        dp = build_decoder(ctx, dp + 1, 0);
      }
    }
  } while (tag != 0xFFDA);
  // Only the second table is required.
  if (!tables[1]) Refuse("without a second table");
  if (jhigh <= 0 || jwide <= 0) Refuse("without a frame size");
}

// The lossless JPEG bits: a 64-bit window over the stuffed stream (FF 00 gives FF), zeros
// past the end counted as the core bit reader counts them.
struct TJpegBits {
  TIEBoundedReader& in;
  uint64_t window = 0;
  int32_t count = 0;
  int32_t pastEnd = 0;

  // Bits are kept from the top of the window. The loop leaves count between 57 and 64.
  void Fill() {
    while (count <= 56) {
      uint32_t c = 0;
      if (in.BytesLeft() > 0) {
        c = in.U8();
        // The byte after an FF is dropped unread.
        if (c == 0xFF && in.BytesLeft() > 0) in.U8();
      } else {
        // Past the data a zero byte is added and counted.
        ++pastEnd;
      }
      window |= uint64_t{c} << (56 - count);
      count += 8;
    }
  }
  // Asking for 0 bits returns 0 without shifting by 64.
  uint32_t Peek(int32_t n) const { return n ? static_cast<uint32_t>(window >> (64 - n)) : 0; }
  void Skip(int32_t n) {
    window <<= n;
    count -= n;
  }
  // Bits used from beyond the end of the data.
  bool Overrun() const { return pastEnd * 8 > count; }
};

// 10 bits give 1024 entries per table.
constexpr int32_t kLookupBits = 10;

// The first kLookupBits bits of a code through a table: the leaf and its length, or the node
// where the walk goes on.
struct TLookup {
  struct Entry {
    int32_t Value;  // leaf, or node to go on from
    uint8_t Length;
    bool Done;
  };
  Entry entries[1 << kLookupBits];

  // Each 10-bit prefix walks the tree from root. A node whose Branch[0] is 0 is a leaf, reached
  // after b bits. A walk still inside the tree after 10 bits keeps its node for Decode. All
  // prefixes that share a short code get the same entry: a 2-bit code 01 fills all 256 prefixes
  // 01xxxxxxxx, each with length 2.
  void Build(const RawContext& ctx, int32_t root) {
    const TRawDecoderNode* table = ctx.DecoderTable;
    // Clamping keeps the root a valid node index, even for a table that was never built (-1).
    root = std::clamp(root, 0, RawDecoderNodes - 1);
    for (int32_t prefix = 0; prefix < (1 << kLookupBits); ++prefix) {
      int32_t node = root;
      Entry e{0, kLookupBits, false};
      for (int32_t b = 0; b <= kLookupBits; ++b) {
        if (!table[node].Branch[0]) {
          e = {table[node].Leaf, static_cast<uint8_t>(b), true};
          break;
        }
        if (b == kLookupBits) {
          e = {node, kLookupBits, false};
          break;
        }
        const int32_t next = table[node].Branch[(prefix >> (kLookupBits - 1 - b)) & 1];
        // Children must have larger indexes than their parents. Any other link is treated as a
        // leaf, so a walk always ends inside the table.
        if (next <= node || next >= RawDecoderNodes) {
          e = {table[node].Leaf, static_cast<uint8_t>(b + 1), true};
          break;
        }
        node = next;
      }
      entries[prefix] = e;
    }
  }

  int32_t Decode(const RawContext& ctx, TJpegBits& bits) const {
    // Only the entry's length is skipped, so bits after a short code are left for the difference.
    const Entry& e = entries[bits.Peek(kLookupBits)];
    bits.Skip(e.Length);
    if (e.Done) return e.Value;
    int32_t node = e.Value;
    const TRawDecoderNode* table = ctx.DecoderTable;
    // Codes longer than the table: a bit at a time (the window holds enough for 16-bit codes).
    while (table[node].Branch[0]) {
      const int32_t next = table[node].Branch[bits.Peek(1)];
      bits.Skip(1);
      if (next <= node || next >= RawDecoderNodes) break;
      node = next;
    }
    return table[node].Leaf;
  }
};

}  // namespace

// Samples are read in frame order, with predictions, then mapped to raw positions, then to the
// image after margins.
void ljpeg_load_raw(RawContext& ctx) {
  uint16_t curve[4096];
  read_tone_curve(ctx, curve);
  ctx.ByteOrder = 0x4D4D;
  // The first two columns of each row continue the vertical predictions, which start at 2048 and
  // run through all rows; the horizontal predictions restart from them in every row.
  int64_t vpred[2] = {2048, 2048}, hpred[2] = {0, 0};
  // INT_MAX means that no image-column value has been seen.
  int32_t min = INT_MAX;
  int32_t huff[2] = {-1, -1};
  int32_t jhigh = 0, jwide = 0;
  ReadMarkers(ctx, jhigh, jwide, huff);
  if (ctx.RawWidth <= 0) Refuse("with no raw width");
  // Every sample takes at least one bit.
  const int64_t samples = int64_t{jhigh} * jwide;
  if (samples > (ctx.Stream->BytesLeft() + 16) * 8) Refuse("frame larger than its data");

  raw_progress_start(ctx, jhigh);
  ctx.ZeroAfterFF = 1;
  // Two tables of 1024 entries, for the even and odd columns.
  auto lookup = std::make_unique<TLookup[]>(2);
  lookup[0].Build(ctx, huff[0]);
  lookup[1].Build(ctx, huff[1]);
  TJpegBits bits{*ctx.Stream};
  bits.Fill();
  int64_t total = 0;
  // At this raw width the samples come as slices, placed as below.
  const bool slices = ctx.RawWidth == 5108;
  for (int32_t jrow = 0; jrow < jhigh; ++jrow) {
    raw_progress_row(ctx, jrow);
    // Overrun is checked once per row.
    if (bits.Overrun()) raw_check_data_failed();
    for (int32_t jcol = 0; jcol < jwide; ++jcol) {
      // A refill leaves at least 57 bits, enough for a code of up to 16 bits and a difference of
      // up to 24 bits.
      bits.Fill();
      const int32_t len = std::clamp(lookup[jcol & 1].Decode(ctx, bits), 0, 24);
      const int32_t diff = raw_signed(bits.Peek(len), len);
      bits.Skip(len);
      // Starting from 2048, a difference of 5 in column 0 makes vpred[0] and hpred[0] 2053; a
      // difference of -3 in column 2 then makes hpred[0] 2050.
      if (jcol < 2) {
        vpred[jcol] += diff;
        hpred[jcol] = vpred[jcol];
      } else {
        hpred[jcol & 1] += diff;
      }
      const int64_t v = std::max<int64_t>(0, hpred[jcol & 1]);
      const int64_t i = int64_t{jrow} * jwide + jcol;
      int64_t row, col;
      if (slices) {
        // The first two slices are 1680 columns wide and jhigh rows high; the rest of the samples
        // form a 1748-column slice from column 3360. For example, with jhigh 10 the sample i =
        // 16805 has s = 1, row (16805 / 1680) % 10 = 0 and column 5 + 1680 = 1685.
        const int64_t s = i / (int64_t{jhigh} * 1680);
        if (s > 1) {
          row = (i - 3360 * int64_t{jhigh}) / 1748;
          col = (i - 3360 * int64_t{jhigh}) % 1748 + 3360;
        } else {
          row = (i / 1680) % jhigh;
          col = i % 1680 + 1680 * s;
        }
      } else {
        // Otherwise the samples fill raw rows of RawWidth in order.
        row = i / ctx.RawWidth;
        col = i % ctx.RawWidth;
      }
      const int32_t value = curve[std::min<int64_t>(v, 4095)];
      const int64_t r = row - ctx.TopMargin;
      // Rows below the image are dropped. Rows above it are still counted in min and in the margin
      // total.
      if (r >= ctx.Height) continue;
      const int64_t c = col - ctx.LeftMargin;
      // Columns left of the image are not stored but still count toward min; columns right of it
      // go to the margin total.
      if (c < ctx.Width) {
        if (r >= 0 && c >= 0) raw_store(ctx, r, c, value * 4);
        min = std::min(min, value);
      } else {
        total += value;
      }
    }
  }
  // The reader's check after the loader sees what this reader used.
  ctx.BitCount = bits.count;
  ctx.BitsPastEnd = bits.pastEnd;
  // The margin values are unscaled, so they are scaled by 4 to match the stored values.
  if (ctx.Width < ctx.RawWidth) raw_margin_black(ctx, total, 4, ctx.RawWidth - ctx.Width);
  // For KODAK files the black level is the smallest image-column value, times 4.
  if (strcasecmp(ctx.Make, "KODAK") == 0 && min != INT_MAX) ctx.Black = min * 4;
}

void canon_compressed_load_raw(RawContext& ctx) {
  if (ctx.RawWidth <= 0 || ctx.RawHeight <= 0) throw Exception(": Canon RAW data without a raw size");
  // Each value takes at least one bit of a block code.
  raw_check_row_size(ctx, int64_t{ctx.RawWidth} * 8, 1);
  // Holds eight raw rows, which is RawWidth / 8 blocks of 64 values.
  std::vector<uint16_t> pixel = raw_buffer<uint16_t>(ctx, int64_t{ctx.RawWidth} * 8, "canon_compressed_load_raw()");
  const int32_t lowbits = canon_has_lowbits(ctx) ? 1 : 0;
  // The two extra low bits take the place of two bits of shift, so both layouts end at the same
  // scale.
  const int32_t shift = 4 - 2 * lowbits;
  // The coded data starts at 540. When low bits are present, it starts after their area of one
  // byte per four values.
  raw_seek(ctx, 540 + int64_t{lowbits} * ctx.RawHeight * ctx.RawWidth / 4);
  ctx.ZeroAfterFF = 1;
  read_bits(ctx, -1);
  raw_progress_start(ctx, ctx.RawHeight);
  int64_t counter = 0, total = 0;
  int32_t base[2] = {0, 0}, carry = 0;
  const int32_t blocks = ctx.RawWidth / 8;
  for (int32_t row = 0; row < ctx.RawHeight; row += 8) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    for (int32_t block = 0; block < blocks; ++block) {
      int32_t diffbuf[64] = {};
      for (int32_t i = 0; i < 64; ++i) {
        // The first value of a block uses decoder 0 and the rest use the second decoder. Leaf 0
        // after the first value ends the block, and 0xFF is skipped. Otherwise the high nibble
        // skips positions and the low nibble is the difference length: 0x23 skips 2 positions and
        // reads a 3-bit difference.
        const int32_t leaf = read_decoded(ctx, i == 0 ? 0 : ctx.SecondDecoder);
        if (leaf == 0 && i != 0) break;
        if (leaf == 0xFF) continue;
        i += leaf >> 4;
        const int32_t len = leaf & 15;
        if (len == 0) continue;
        const int32_t diff = raw_read_diff(ctx, len);
        // Differences for positions past 63 are still read, so the bits stay aligned, but they are
        // dropped.
        if (i < 64) diffbuf[i] = diff;
      }
      // The first value of each block is a difference from the first value of the block before,
      // carried across rows.
      diffbuf[0] += carry;
      carry = diffbuf[0];
      uint16_t* out = pixel.data() + block * 64;
      for (int32_t j = 0; j < 64; ++j) {
        // counter runs over all values, so both bases return to 512 at the start of every raw row.
        // Even and odd positions keep separate bases.
        if (counter++ % ctx.RawWidth == 0) base[0] = base[1] = 512;
        base[j & 1] += diffbuf[j];
        out[j] = static_cast<uint16_t>(base[j & 1]);
      }
    }
    if (lowbits) {
      const int64_t save = raw_tell(ctx);
      // Each byte gives two low bits to each of four consecutive values, lowest pair first:
      // 0b11100100 gives 0, 1, 2 and 3. The stream position is put back afterwards for the coded
      // data.
      raw_seek(ctx, 26 + int64_t{row} * ctx.RawWidth / 4);
      for (size_t p = 0; p + 3 < pixel.size(); p += 4) {
        const uint32_t c = read_byte(ctx);
        for (int32_t k = 0; k < 4; ++k) {
          uint32_t v = static_cast<uint32_t>(pixel[p + k]) << 2 | ((c >> (2 * k)) & 3);
          if (ctx.RawWidth == 2672 && v < 512) v += 2;
          pixel[p + k] = static_cast<uint16_t>(v);
        }
      }
      raw_seek(ctx, save);
    }
    for (int32_t r = 0; r < 8; ++r) {
      const int64_t irow = int64_t{row} + r - ctx.TopMargin;
      if (irow < 0 || irow >= ctx.Height) continue;
      const uint16_t* line = pixel.data() + int64_t{r} * ctx.RawWidth;
      for (int32_t col = 0; col < ctx.RawWidth; ++col) {
        // The unsigned cast turns columns left of the margin into large values, so they go to the
        // margin total like columns on the right.
        const uint32_t icol = static_cast<uint32_t>(col - ctx.LeftMargin);
        if (icol < static_cast<uint32_t>(ctx.Width)) {
          raw_store(ctx, irow, icol, int64_t{line[col]} << shift);
        } else {
          total += line[col];
        }
      }
    }
  }
  // The margin total is shifted like the stored values, so the scale is 1.
  if (ctx.RawWidth > ctx.Width) raw_margin_black(ctx, total << shift, 1, ctx.RawWidth - ctx.Width);
}
