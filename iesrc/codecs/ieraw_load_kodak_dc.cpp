// KODAK DC40/DC50 predictive bands and the DC120 JPEG (byte pairs exchanged).
#include <cstring>

#include "iesrc/codecs/ieraw_load.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

// Must hold half a row plus one column on each side; the loader checks half + 2 against it.
constexpr int32_t kBufferWidth = 386;
using TBand = int16_t[3][kBufferWidth];

// A sensor value through the placement, for the neighbour step.
int32_t Stored(RawContext& ctx, int32_t row, int32_t col) {
  // Reads back a value stored by raw_store. It does no bounds check, so callers pass positions
  // inside the image.
  return ctx.Image[static_cast<int64_t>(row >> ctx.Shrink) * ctx.IWidth + (col >> ctx.Shrink)][FC(ctx, row, col)];
}

// The value at (y, x) predicted from the row above (rounding toward zero).
int32_t predict_value(const TBand& buf, int32_t c, int32_t y, int32_t x) {
  // Colour 0 weighs upper right, twice the value above and right as 1:2:1, and the others average
  // the value above with the one to the right. Integer division rounds toward zero: 10, 20 and 31
  // give 81 / 4 = 20.
  if (c == 0) return (buf[y - 1][x + 1] + 2 * buf[y - 1][x] + buf[y][x + 1]) / 4;
  return (buf[y - 1][x] + buf[y][x + 1]) / 2;
}

// One pass over a colour: the 2 x 2 groups from the middle of the buffer down to column 0.
void PredictivePass(RawContext& ctx, TBand& buf, int32_t c, int32_t mul) {
  const int32_t half = ctx.Width / 2;
  // The column at half serves as the right neighbour of the first group, and is seeded with the
  // factor times 128.
  buf[1][half] = buf[2][half] = static_cast<int16_t>(mul << 7);
  int32_t t = 1;
  int32_t col = half;
  // The walk runs from the right end to column 0, two columns per group, and inside a group from
  // right to left.
  while (col > 0) {
    // Each token is read with the previous one as its context. A nonzero token starts a group of
    // four explicit values.
    t = read_predictive_token(ctx, t);
    if (t) {
      col -= 2;
      for (int32_t y = 1; y <= 2; ++y) {
        for (int32_t x = col + 1; x >= col; --x) {
          const int32_t token = read_predictive_token(ctx, t + 10);
          // For token 8 the values are the token times the factor; for any other token they are
          // the token times 16 added to the prediction.
          const int32_t v = t == 8 ? token * mul : token * 16 + predict_value(buf, c, y, x);
          buf[y][x] = static_cast<int16_t>(v);
        }
      }
      continue;
    }
    int32_t n;
    do {
      // A zero token starts runs of predicted groups. The run count is read only while more than
      // one group remains; a count of 9 means eight groups followed by another count.
      n = col > 2 ? read_predictive_token(ctx, 9) + 1 : 1;
      for (int32_t k = 0; k < std::min(8, n) && col > 0; ++k) {
        col -= 2;
        // Every second group of a run adds one read step, times 16, to all four of its
        // predictions.
        const int32_t step = (k & 1) ? read_predictive_token(ctx, 10) << 4 : 0;
        for (int32_t y = 1; y <= 2; ++y) {
          for (int32_t x = col + 1; x >= col; --x) buf[y][x] = static_cast<int16_t>(predict_value(buf, c, y, x) + step);
        }
      }
    } while (n == 9);
  }
}

}  // namespace

void kodak_predictive_load_raw(RawContext& ctx) {
  const int32_t half = ctx.Width / 2;
  // The buffers hold half a row and a column on each side; the groups walk in pairs.
  if (ctx.Width <= 0 || half + 2 > kBufferWidth || half % 2 != 0) {
    // The walk in pairs reaches column 0 exactly only when half is even.
    throw Exception(": KODAK predictive rows of " + std::to_string(ctx.Width) + " pixels");
  }
  reset_decoder_table(ctx);
  read_bits(ctx, -1);
  TBand buf[3];
  for (TBand& b : buf) {
    // Every buffer starts at 2048 in all three rows.
    for (auto& line : b) std::fill(std::begin(line), std::end(line), int16_t{2048});
  }
  // The factor of the previous band for each colour, used to rescale the buffers to the new
  // factor.
  int32_t last[3] = {16, 16, 16};
  raw_progress_start(ctx, ctx.Height);
  // Each band covers four rows.
  for (int32_t row = 0; row < ctx.Height; row += 4) {
    raw_progress_row(ctx, row);
    raw_check_data(ctx);
    int32_t mul[3];
    // Three 6-bit factors per band, one per colour.
    for (int32_t& m : mul) m = static_cast<int32_t>(read_bits(ctx, 6));
    for (int32_t c = 0; c < 3; ++c) {
      // A factor of 0 read earlier would divide by zero: it scales like the smallest one.
      const int64_t val = ((16777216 / std::max(1, last[c]) + 2047) >> 12) * mul[c];
      const int32_t s = val > 65564 ? 10 : 12;
      for (auto& line : buf[c]) {
        // Adding 2^(s-1) - 1 before the shift rounds the rescaled value.
        for (int16_t& v : line) v = static_cast<int16_t>((v * (val << (12 - s)) + (int64_t{1} << (s - 1)) - 1) >> s);
      }
      last[c] = mul[c];
      // Colour 0 fills two pairs of rows per band, and colours 1 and 2 fill one pair each.
      const int32_t passes = c == 0 ? 2 : 1;
      for (int32_t pass = 0; pass < passes; ++pass) {
        PredictivePass(ctx, buf[c], c, mul[c]);
        for (int32_t y = 0; y < 2; ++y) {
          for (int32_t x = 0; x <= half; ++x) {
            // Row 1 of the buffer gives the pair's first row and row 2 its second. A factor of 0
            // gives 0, and negative results are raised to 0.
            const int32_t v = mul[c] ? (buf[c][y + 1][x] << 4) / mul[c] : 0;
            const int32_t value = std::max(0, v);
            if (c == 0) {
              // Colour 0 lands on a checkerboard: the first row of each pair takes even columns
              // and the second row odd columns. Colour 1 goes to even rows at odd columns, and
              // colour 2 to odd rows at even columns. raw_store drops any position past the right
              // edge.
              raw_store(ctx, row + 2 * pass + y, 2 * x + y, value);
            } else {
              raw_store(ctx, row + 2 * y + c - 1, 2 * x + 2 - c, value);
            }
          }
        }
        if (c == 0) {
          // Row 2 becomes the row above for the next pass. For colour 0 it moves one column to the
          // right, to follow the checkerboard.
          std::memcpy(&buf[c][0][1], &buf[c][2][0], (kBufferWidth - 1) * sizeof(int16_t));
        } else {
          std::memcpy(buf[c][0], buf[c][2], sizeof buf[c][0]);
        }
      }
    }
    // The colour 1 and 2 positions hold differences. Each becomes the average of its left and
    // right neighbours, plus twice the stored value, minus 4096, kept within 0 to 65535.
    for (int32_t r = row; r < row + 4 && r < ctx.Height; ++r) {
      for (int32_t col = (r & 1) ? 0 : 1; col < ctx.Width; col += 2) {
        // At the edges the one neighbour that exists is used twice. Column 0 uses column 1, and
        // the last column uses its left neighbour.
        const int32_t left = col > 0 ? col - 1 : col + 1;
        const int32_t right = col + 1 < ctx.Width ? col + 1 : left;
        if (left >= ctx.Width) continue;
        const int32_t v = (Stored(ctx, r, left) + Stored(ctx, r, right)) / 2 + 2 * Stored(ctx, r, col) - 4096;
        raw_store(ctx, r, col, std::clamp(v, 0, 65535));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// DC120 JPEG

namespace {

// The fill callback receives only the decompressor, so it reaches the context through this
// pointer. The pointer is set before the header is read and cleared by TDecompressor.
thread_local RawContext* gFillContext = nullptr;

// The DC120 stores its JPEG with the bytes of each pair exchanged.
boolean FillSwapped(j_decompress_ptr cinfo) {
  RawContext& ctx = *gFillContext;
  // A fill delivers at most one JpegBuffer of bytes, and never more than the stream still holds.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(sizeof ctx.JpegBuffer, ctx.Stream->BytesLeft()));
  if (n <= 0) {
    // Past the end: an end marker, so the library stops with a warning.
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    JPEGSetSourceBytes(cinfo, kEnd, 2);
    return TRUE;
  }
  // The bytes go through a scratch array into JpegBuffer, which stays in the context after the
  // fill returns, where the library reads them.
  uint8_t swapped[sizeof ctx.JpegBuffer];
  raw_read(ctx, swapped, n);
  swap_byte_pairs(swapped, ctx.JpegBuffer, n);
  JPEGSetSourceBytes(cinfo, ctx.JpegBuffer, static_cast<size_t>(n));
  return TRUE;
}

// Releases the decompressor however the decode ends.
struct TDecompressor {
  // Once Info exists, its error manager and memory are freed however the function ends.
  j_decompress_ptr Info = nullptr;
  // Set only after JPEGCreateDecompress returns, so the destroy step runs only on a created
  // decompressor.
  bool Created = false;
  ~TDecompressor() {
    if (!Info) return;
    if (Created) JPEGDestroyDecompress(Info);
    JPEGFreeErrorManager(Info);
    JPEGFreeDecompressMemory(Info);
    gFillContext = nullptr;
  }
};

}  // namespace

void dc120_jpeg_load_raw(RawContext& ctx) {
  TDecompressor d;
  d.Info = JPEGNewDecompress();
  JPEGNewErrorManager(d.Info);
  JPEGCreateDecompress(d.Info);
  d.Created = true;
  gFillContext = &ctx;
  // No stream is given, so every byte arrives through FillSwapped.
  JPEGSetStreamSource(d.Info, nullptr);
  JPEGSetFillFunction(d.Info, FillSwapped);
  JPEGReadHeader(d.Info, true);
  JPEGStartDecompress(d.Info);
  const int32_t height = JPEGOutputHeight(d.Info);
  // Each JPEG row yields two sensor rows, so the JPEG must be exactly half the image height, full
  // width and three components.
  if (JPEGOutputWidth(d.Info) != ctx.Width || height * 2 != ctx.Height || JPEGOutputComponents(d.Info) != 3) {
    throw Exception(": incorrect JPEG dimensions");
  }
  JSAMPARRAY rows = JPEGAllocSampleRows(d.Info, JPOOL_IMAGE, ctx.Width * 3, 1);
  raw_progress_start(ctx, height);
  while (JPEGOutputScanline(d.Info) < height) {
    const int32_t row = JPEGOutputScanline(d.Info);
    raw_progress_row(ctx, row);
    // A row that cannot be read ends the decode early, leaving the rest of the image as it was.
    if (JPEGReadRows(d.Info, rows, 1) != 1) break;
    const JSAMPLE* p = rows[0];
    // Each pair of JPEG pixels fills a 2 x 2 group. Each pixel's own green goes on the diagonal,
    // times 64. Red and blue are the sums of the two pixels' values times 32, which is their
    // average times 64: reds of 100 and 102 give 202 << 5 = 6464 = 101 x 64. An odd last column is
    // skipped.
    for (int32_t c = 0; c + 1 < ctx.Width; c += 2) {
      const int32_t r0 = p[3 * c], g0 = p[3 * c + 1], b0 = p[3 * c + 2];
      const int32_t r1 = p[3 * c + 3], g1 = p[3 * c + 4], b1 = p[3 * c + 5];
      raw_store(ctx, 2 * row, c, g0 << 6);
      raw_store(ctx, 2 * row + 1, c + 1, g1 << 6);
      raw_store(ctx, 2 * row, c + 1, (r0 + r1) << 5);
      raw_store(ctx, 2 * row + 1, c, (b0 + b1) << 5);
    }
  }
  JPEGFinishDecompress(d.Info);
}
