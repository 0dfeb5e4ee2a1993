// The KODAK loaders of DCS files: plain bytes through the curve with the margin black, and the
// adaptive blocks (raw and coded, the 16-bit start) and YCC pairs written by test-side encoders.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "RawLayoutPackers.h"

namespace {

using namespace pelutest;

// The adaptive blocks' bits: differences taken from the low end of a buffer that is filled
// with 32 bits at a time, each as two big-endian 16-bit halves, low half first.
struct KodakBlockWriter {
  // Parallel lists: lens[i] is the bit length of the i-th difference and diffs[i] holds its bits.
  std::vector<int> lens;
  std::vector<uint32_t> diffs;
  // Lengths as nibbles (low first), then the bits in the order the decoder asks for them.
  std::string Done() const {
    const int n = static_cast<int>(lens.size());
    std::string s;
    for (int i = 0; i < n; i += 2) {
      // An odd count leaves the last byte's high nibble at 0.
      const int hi = i + 1 < n ? lens[i + 1] : 0;
      s.push_back(static_cast<char>(lens[i] | hi << 4));
    }
    std::vector<int> stream;
    for (int i = 0; i < n; ++i) {
      // Each difference contributes its bits low first, and take(count) rebuilds values low bit
      // first.
      for (int b = 0; b < lens[i]; ++b) stream.push_back((diffs[i] >> b) & 1);
    }
    size_t pos = 0;
    auto take = [&stream, &pos](int count) {
      uint32_t v = 0;
      for (int b = 0; b < count; ++b, ++pos) v |= uint32_t(pos < stream.size() ? stream[pos] : 0) << b;
      return v;
    };
    int count = 0;
    // When the number of lengths is 4 more than a multiple of 8, the first refill is 16 bits. The
    // adaptive test's 44-value tail (300 - 256) takes this path.
    if (n % 8 == 4) {
      const uint32_t v = take(16);
      PutBytes(s, {static_cast<int>(v >> 8), static_cast<int>(v)});
      count = 16;
    }
    for (int i = 0; i < n; ++i) {
      // Another 32 bits are added only when fewer bits remain than the next length needs.
      if (count < lens[i]) {
        const uint32_t c = take(32);
        PutBytes(s, {static_cast<int>(c >> 8), static_cast<int>(c), static_cast<int>(c >> 24), static_cast<int>(c >> 16)});
        count += 32;
      }
      count -= lens[i];
    }
    return s;
  }
  // Appends the length and bits that the shared helpers give for the difference d.
  void Diff(int d) {
    const int n = RawDiffLength(d);
    lens.push_back(n);
    diffs.push_back(RawDiffBits(d, n));
  }
};

TEST(RawKodakLoad, EasyBytesThroughTheCurveWithMarginBlack) {
  struct Case {
    const char* model;
    int width, rawWidth;
  };
  for (const Case& k : {Case{"DCS460", 10, 14}, Case{"DC25", 10, 14}, Case{"DCS460", 14, 14}}) {
    SCOPED_TRACE(std::string(k.model) + std::to_string(k.width));
    const int h = 4;
    const std::vector<int> v = RawPattern(h * k.rawWidth, 255, 20u);
    std::string file;
    for (int x : v) file.push_back(static_cast<char>(x));
    RawLoadRun run(file);
    RawContext& c = run.ctx();
    c.Height = h, c.Width = k.width, c.RawWidth = k.rawWidth, c.Filters = 0x61616161, c.Black = 77;
    std::strcpy(c.Make, "KODAK");
    std::strcpy(c.Model, k.model);
    ASSERT_TRUE(run.Run(kodak_easy_load_raw)) << run.error;
    int64_t total = 0;
    for (int r = 0; r < h; ++r) {
      for (int col = 0; col < k.rawWidth; ++col) {
        // Image columns come out as the byte times 4; margin columns are summed for the expected
        // black.
        if (col < k.width) ASSERT_EQ(run.At(r, col), v[r * k.rawWidth + col] << 2);
        else total += v[r * k.rawWidth + col];
      }
    }
    int black = 77;
    // With a margin, Black is the margin's mean times 4: 4 margin columns by 4 rows are 16 values,
    // so total x 4 / 16. DC25 ends with 0, and with no margin the preset 77 stays.
    if (k.width < k.rawWidth) black = static_cast<int>(total * 4 / ((k.rawWidth - k.width) * h));
    if (k.model[2] == '2') black = 0;
    EXPECT_EQ(c.Black, black);
  }
}

TEST(RawKodakLoad, AdaptiveRawAndCodedBlocks) {
  const int h = 3, w = 300;
  std::vector<int> v = RawPattern(h * w, 4095, 21u);
  std::string file;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; col += 256) {
      // Rows are split into blocks of up to 256 values, so 300 columns give 256 and then 44.
      const int n = std::min(w - col, 256);
      const int* p = &v[row * w + col];
      if (row == 0 && col == 0) {
        // Raw: 12 bytes per 8 values; a top nibble of 13 or more makes the lengths refuse.
        v[row * w] = 0xE12;
        // Each 8 values take six words. The low 12 bits hold values 2 to 7, and the top nibbles
        // carry values 0 and 1 split into high, middle and low nibble: v0 = 0xE12 gives 0xE, 1 and
        // 2.
        for (int g = 0; g < n; g += 8) {
          const int v0 = p[g], v1 = p[g + 1];
          const int top[6] = {v0 >> 8, v1 >> 8, v0 >> 4 & 15, v1 >> 4 & 15, v0 & 15, v1 & 15};
          for (int i = 0; i < 6; ++i) Word16(file, top[i] << 12 | p[g + 2 + i], true);
        }
        continue;
      }
      KodakBlockWriter block;
      // Two predictors by column parity start at 0 in each block. A block starts at a multiple of
      // 256, so the parity is that of i.
      int pred[2] = {0, 0};
      for (int i = 0; i < n; ++i) {
        block.Diff(p[i] - pred[(col + i) & 1]);
        pred[(col + i) & 1] = p[i];
      }
      file += block.Done();
    }
  }
  file += std::string(16, '\0');
  RawLoadRun run(file);
  RawContext& c = run.ctx();
  c.Height = h, c.Width = w, c.RawWidth = w, c.Filters = 0x61616161;
  std::strcpy(c.Make, "KODAK");
  ASSERT_TRUE(run.Run(kodak_adaptive_load_raw)) << run.error;
  for (int r = 0; r < h; ++r) {
    // Raw and coded blocks alike come out as the values times 4.
    for (int col = 0; col < w; ++col) ASSERT_EQ(run.At(r, col), v[r * w + col] << 2) << r << "," << col;
  }
  run.ExpectProgress();
}

TEST(RawKodakLoad, YccPairsOfRowsIntoWholePixels) {
  const int h = 4, w = 140;
  std::mt19937 random(22u);
  std::vector<std::array<int, 3>> expected(h * w);
  std::string file;
  for (int row = 0; row < h; row += 2) {
    // The two rows' Y predictors and the chroma predictors are reset to 0 every 128 columns, the
    // block size.
    int y1 = 0, y2 = 0, cb = 0, cr = 0;
    KodakBlockWriter block;
    for (int col = 0; col < w; col += 2) {
      if (col % 128 == 0) {
        if (col) file += block.Done();
        block = KodakBlockWriter();
        y1 = y2 = cb = cr = 0;
      }
      // Y runs from 500 to 3499 and chroma from -600 to 599, so some sums fall below 0 or past
      // 4095 and hit the clip.
      const int y[4] = {static_cast<int>(random() % 3000) + 500, static_cast<int>(random() % 3000) + 500,
                        static_cast<int>(random() % 3000) + 500, static_cast<int>(random() % 3000) + 500};
      const int ncb = static_cast<int>(random() % 1200) - 600, ncr = static_cast<int>(random() % 1200) - 600;
      // Six differences per column pair: each row's first Y from that row's previous second Y, its
      // second Y from its first, then the two chroma values.
      block.Diff(y[0] - y1);
      block.Diff(y[1] - y[0]);
      block.Diff(y[2] - y2);
      block.Diff(y[3] - y[2]);
      block.Diff(ncb - cb);
      block.Diff(ncr - cr);
      y1 = y[1], y2 = y[3], cb = ncb, cr = ncr;
      for (int i = 0; i < 4; ++i) {
        // Each of the four pixels is Y plus Cr, Y, Y plus Cb, clipped to 0..4095 and times 4: Y
        // 500 with Cr -600 gives red 0.
        const int rgb[3] = {y[i] + cr, y[i], y[i] + cb};
        auto& e = expected[(row + i / 2) * w + col + i % 2];
        for (int k = 0; k < 3; ++k) e[k] = rgb[k] > 0 ? std::min(rgb[k], 4095) << 2 : 0;
      }
    }
    // The lengths of a block are written for the columns left in it (three per column).
    const int n = std::min(((w - (w - 1) / 128 * 128) * 3 + 3) & ~3, 384);
    while (static_cast<int>(block.lens.size()) < n) block.Diff(0);
    // The last block of a row pair covers 140 - 128 = 12 columns. 12 x 3 + 3 = 39 rounds down to
    // 36 lengths, and 36 is 4 more than a multiple of 8, so this block takes the 16-bit start.
    file += block.Done();
  }
  file += std::string(16, '\0');
  RawLoadRun run(file);
  RawContext& c = run.ctx();
  // With Filters 0 the loader writes whole pixels, which are checked in Image rather than through
  // At.
  c.Height = h, c.Width = w, c.RawWidth = w, c.Filters = 0;
  ASSERT_TRUE(run.Run(kodak_ycc_load_raw)) << run.error;
  for (int i = 0; i < h * w; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(c.Image[i][k], expected[i][k]) << i << "/" << k;
  }
}

}  // namespace
