// The NIKON, Sony and SIGMA loaders on streams written by test-side encoders: the Huffman rows
// with their curve, the plain rows with fields and skipped bytes, the packed-rows test, the
// keystream rows with their margin black, and the Foveon tree rows; hostile curves and sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "RawContainers.h"
#include "RawLayoutPackers.h"

namespace {

using namespace pelutest;

// The length table as the camera defines it: 14 codes for 13 lengths (the last code unused).
const uint8_t kNikonTable[16 + 13] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0,
                                      5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12};

TEST(RawNikonLoad, CompressedRowsThroughTheCurve) {
  // The curve has 1500 entries and every sample is below that, so each one indexes the curve.
  const int h = 6, rw = 20, w = 16, left = 2, n = 1500;
  const std::vector<int> v = RawPattern(h * rw, n - 1, 30u);
  const auto codes = RawCanonicalCodes(kNikonTable, 13);
  RawBytes b(0, true);
  // The curve block holds four start predictors, a count and 2n bytes of entries; the coded rows
  // follow it.
  const int curveAt = 16, dataAt = 16 + 10 + 2 * n;
  const int vpred0[4] = {100, 200, 300, 400};
  for (int i = 0; i < 4; ++i) b.Put16(curveAt + 2 * i, vpred0[i]);
  b.Put16(curveAt + 8, n);
  // Entry i maps to 3i + 7, so the output can be checked in closed form.
  for (int i = 0; i < n; ++i) b.Put16(curveAt + 10 + 2 * i, 3 * i + 7);
  RawBitWriter bits;
  int vpred[4] = {100, 200, 300, 400}, hpred[2] = {0, 0};
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < rw; ++col) {
      const int x = v[row * rw + col];
      // The first two columns predict from one of four vertical predictors, chosen by row parity
      // and column parity; later columns predict from the last value of the same column parity.
      int& pred = col < 2 ? vpred[2 * (row & 1) + (col & 1)] : hpred[col & 1];
      const int d = x - pred;
      pred = x;
      // The horizontal predictor is updated in the first two columns as well, so column 2 predicts
      // from column 0.
      hpred[col & 1] = x;
      const int len = RawDiffLength(d);
      bits.Put(codes.at(len).Value, codes.at(len).Length);
      // Each value is coded as a length code followed by that many difference bits.
      bits.Put(RawDiffBits(d, len), len);
    }
  }
  b.PutText(dataAt, bits.Done() + std::string(16, '\0'), false);
  RawLoadRun run(b.data);
  RawContext& c = run.ctx();
  c.ByteOrder = 0x4D4D, c.Height = h, c.Width = w, c.RawWidth = rw, c.LeftMargin = left;
  c.CurveOffset = curveAt, c.DataOffset = dataAt, c.Filters = 0x94949494;
  ASSERT_TRUE(run.Run(nikon_compressed_load_raw)) << run.error;
  for (int r = 0; r < h; ++r) {
    // Output is the curve value times 4, skipping the left margin. For example, a sample of 10
    // gives (37) << 2 = 148.
    for (int col = 0; col < w; ++col) ASSERT_EQ(run.At(r, col), (3 * v[r * rw + col + left] + 7) << 2) << r << "," << col;
  }
  run.ExpectProgress();
}

TEST(RawNikonLoad, HostileCurvesAbort) {
  struct Case {
    int n;
    size_t size;
  };
  // Both a curve of 0 values and one of 60000 values, read from a 400-byte file, must be rejected.
  for (const Case& k : {Case{0, 400}, Case{60000, 400}}) {
    SCOPED_TRACE(k.n);
    RawBytes b(k.size, true);
    b.Put16(16 + 8, k.n);
    RawLoadRun run(b.data);
    RawContext& c = run.ctx();
    c.ByteOrder = 0x4D4D, c.Height = 4, c.Width = 8, c.RawWidth = 8, c.CurveOffset = 16, c.DataOffset = 100;
    c.Filters = 0x94949494;
    EXPECT_FALSE(run.Run(nikon_compressed_load_raw));
    // rfind at position 0 checks the message prefix.
    EXPECT_EQ(run.error.rfind(": NIKON curve of " + std::to_string(k.n) + " values", 0), 0u) << run.error;
  }
}

TEST(RawNikonLoad, PlainRowsFieldsAndSkippedBytes) {
  struct Case {
    const char* model;
    int compression;
  };
  for (const Case& k : {Case{"D1", 1}, Case{"D100", 34713}, Case{"E5700", 1}, Case{"E995", 1}}) {
    SCOPED_TRACE(k.model);
    const int h = 6, rw = 22, w = 20, left = 1;
    const std::vector<int> v = RawPattern(h * rw, 4095, 31u);
    // Models starting with E store the rows as two fields.
    const bool fields = k.model[0] == 'E';
    // Of these models, only E995 (number below 5000) also restarts the second field in a separate
    // stream.
    const bool restart = fields && std::atoi(k.model + 1) < 5000;
    std::vector<int> order;  // sensor rows in file order
    // For h = 6, file order is sensor rows 0, 2, 4, 1, 3, 5.
    for (int r = 0; r < h; ++r) order.push_back(fields ? r / (h / 2) + (2 * r) % h : r);
    RawBitWriter first, second;
    for (int r = 0; r < h; ++r) {
      // With a restart, odd sensor rows go to the second stream.
      RawBitWriter& bits = restart && order[r] % 2 ? second : first;
      for (int col = 0; col < rw; ++col) {
        bits.Put(v[order[r] * rw + col], 12);
        // Under compression 34713, a filler byte follows every tenth value; the loader must skip
        // it.
        if (k.compression == 34713 && col % 10 == 9) bits.Put(0x5A, 8);
      }
    }
    std::string file = first.Done();
    if (restart) {
      const std::string tail = second.Done() + std::string(16, '\0');
      file.resize(std::max(file.size(), tail.size()) + 8, '\0');
      // The first field is padded to S = max(size) + 8 and the second is padded out to S, so the
      // second field begins exactly at the file's midpoint.
      file += tail + std::string(file.size() - tail.size(), '\0');
    } else {
      file += std::string(16, '\0');
    }
    RawLoadRun run(file);
    RawContext& c = run.ctx();
    c.Height = h, c.Width = w, c.RawWidth = rw, c.LeftMargin = left, c.Compression = k.compression;
    c.Filters = 0x94949494;
    std::strcpy(c.Model, k.model);
    ASSERT_TRUE(run.Run(nikon_plain_load_raw)) << run.error;
    for (int r = 0; r < h; ++r) {
      // Plain rows come out shifted by 2, skipping the left margin.
      for (int col = 0; col < w; ++col) ASSERT_EQ(run.At(r, col), v[r * rw + col + left] << 2) << r << "," << col;
    }
  }
}

TEST(RawNikonLoad, PackedRowsTest) {
  struct Case {
    const char* model;
    int compression;
    int marked;  // a byte at 15 + 16 k set, or -1
    bool packed;
  };
  // Under D1, the answer follows compression alone. Under D100 with 34713, it is true only when a
  // byte at 15 + 16k past DataOffset is set; this covers k = 0 and k = 15.
  const Case cases[] = {{"D1", 1, -1, false},   {"D1", 34713, -1, true}, {"D100", 34713, -1, false},
                        {"D100", 34713, 0, true}, {"D100", 34713, 15, true}};
  for (const Case& k : cases) {
    RawBytes b(600);
    // A nonzero byte at offset 14 must not count.
    b.Put8(100 + 14, 9);  // not on a tested byte
    if (k.marked >= 0) b.Put8(100 + 15 + 16 * k.marked, 1);
    RawLoadRun run(b.data);
    RawContext& c = run.ctx();
    c.Compression = k.compression, c.DataOffset = 100;
    std::strcpy(c.Model, k.model);
    raw_seek(c, 7);
    EXPECT_EQ(nikon_has_packed_rows(c), k.packed) << k.model << k.marked;
    // The test must restore the read position it started from.
    EXPECT_EQ(raw_tell(c), 7);
  }
}

// ---------------------------------------------------------------------------------------------
// Sony

TEST(RawSonyLoad, KeystreamRowsAndMarginBlack) {
  // Rows of 3360 values start at 862144, as 16-bit words.
  const int h = 3, rw = 3360, w = 3288, left = 5;
  std::vector<uint8_t> file(862144 + h * rw * 2 + 16, 0);
  const int k = 3;
  const uint32_t key1 = 0x12345678, key2 = 0x9ABCDEF1;
  file[200896] = k;
  // Byte 200896 holds k, and the first key is stored high byte first at 200896 + 4k - 1.
  for (int i = 0; i < 4; ++i) file[200896 + 4 * k - 1 + i] = static_cast<uint8_t>(key1 >> (24 - 8 * i));
  // The head holds the second key at bytes 22..25, little-endian, scrambled with the first.
  RawFixture scrambler;
  uint32_t head[10] = {};
  auto* hb = reinterpret_cast<uint8_t*>(head);
  for (int i = 0; i < 4; ++i) hb[22 + i] = static_cast<uint8_t>(key2 >> (8 * i));
  // The loader must recover the second key by unscrambling this head with the first key, so the
  // test scrambles with the same call it expects to be undone.
  sony_unscramble(*scrambler.ctx, head, 10, key1, 1);
  std::memcpy(&file[164600], head, 40);
  const std::vector<int> v = RawPattern(h * rw, 16383, 32u);
  std::vector<uint32_t> row(rw / 2);
  int64_t total = 0;
  for (int r = 0; r < h; ++r) {
    auto* rb = reinterpret_cast<uint8_t*>(row.data());
    for (int col = 0; col < rw; ++col) {
      rb[2 * col] = static_cast<uint8_t>(v[r * rw + col] >> 8);
      // Each value is stored high byte first.
      rb[2 * col + 1] = static_cast<uint8_t>(v[r * rw + col]);
      // Black covers columns below 3343 outside the image: 5 on the left and 50 on the right, so
      // 55 in all (3343 - 3288).
      if (col < 3343 && (col < left || col >= left + w)) total += v[r * rw + col];
    }
    // The keystream restarts only on row 0, so all rows continue one stream under the second key.
    sony_unscramble(*scrambler.ctx, row.data(), rw / 2, key2, r == 0);
    std::memcpy(&file[862144 + r * rw * 2], row.data(), rw * 2);
  }
  RawLoadRun run(std::string(file.begin(), file.end()));
  RawContext& c = run.ctx();
  c.Height = h, c.Width = w, c.RawWidth = rw, c.LeftMargin = left, c.Filters = 0xB4B4B4B4;
  ASSERT_TRUE(run.Run(sony_load_raw)) << run.error;
  for (int r = 0; r < h; ++r) {
    for (int col = 0; col < w; ++col) ASSERT_EQ(run.At(r, col), v[r * rw + col + left]) << r << "," << col;
  }
  // The expected black is total / (3 * 55).
  EXPECT_EQ(c.Black, total / (h * (3343 - w)));
  // The loader leaves the byte order big-endian.
  EXPECT_EQ(c.ByteOrder, 0x4D4D);
}

// ---------------------------------------------------------------------------------------------
// SIGMA

TEST(RawFoveonLoad, TreeCodedRowsOnFreshWords) {
  const int rh = 5, rw = 13, h = 3, w = 10, top = 1, left = 2;
  // Four leaves: 0, 10, 110, 111 (a code word holds its length above bit 27).
  const uint32_t code[4] = {1u << 27 | 0, 2u << 27 | 2, 3u << 27 | 6, 3u << 27 | 7};
  const uint32_t bitsOf[4] = {0, 2, 6, 7};
  const int lenOf[4] = {1, 2, 3, 3};
  const int diff[4] = {0, 5, -3, 100};
  RawBytes b;
  // This value is overwritten by the loop below.
  b.Put16(260, static_cast<uint16_t>(diff[0]));
  for (int i = 0; i < 4; ++i) {
    b.Put16(260 + 2 * i, static_cast<uint16_t>(diff[i]));
    // Differences are 16-bit words at 260; code words are 32-bit words 2048 bytes later.
    b.Put32(260 + 2048 + 4 * i, code[i]);
  }
  // The row data begins right after the 4096-byte code area.
  b.Grow(260 + 2048 + 4096);
  std::mt19937 random(33u);
  std::vector<std::array<int, 3>> expected(h * w, {0, 0, 0});
  std::string data;
  for (int row = 0; row < rh; ++row) {
    RawBitWriter bits;
    int count = 0;
    int pred[3] = {0, 0, 0};
    for (int col = 0; col < rw; ++col) {
      for (int c = 0; c < 3; ++c) {
        // Row 2 is sized to end on a word boundary.
        const int leaf = row == 2 ? (col * 3 + c < 14 ? 0 : 1) : static_cast<int>(random() % 4);
        bits.Put(bitsOf[leaf], lenOf[leaf]);
        count += lenOf[leaf];
        // Predictors keep one value per channel across a row, wrap as 16-bit signed values, and
        // start at 0 on each row.
        pred[c] = static_cast<int16_t>(pred[c] + diff[leaf]);
      }
      const int r = row - top, cc = col - left;
      if (r >= 0 && r < h && cc >= 0 && cc < w) {
        // Negative results are stored as 0.
        for (int c = 0; c < 3; ++c) expected[r * w + cc][c] = pred[c] > 0 ? pred[c] : 0;
      }
    }
    while (bits.used || bits.data.size() % 4) bits.Put(0, 1);
    data += bits.Done();
    // When a row ends exactly on a word boundary, one extra word follows, and the loader must skip
    // it.
    if (count % 32 == 0) data += "\xEE\xEE\xEE\xEE";  // the word skipped after a full last word
  }
  b.PutText(260 + 2048 + 4096, data + std::string(16, '\0'), false);
  RawLoadRun run(b.data);
  RawContext& c = run.ctx();
  c.RawHeight = rh, c.RawWidth = rw, c.Height = h, c.Width = w, c.TopMargin = top, c.LeftMargin = left;
  c.Filters = 0;
  ASSERT_TRUE(run.Run(foveon_tree_load_raw)) << run.error;
  for (int i = 0; i < h * w; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(c.Image[i][k], expected[i][k]) << i << "/" << k;
  }
}

TEST(RawNikonLoad, ShortAndHostileDataAbort) {
  struct Case {
    const char* name;
    TRawLoader loader;
    int rawWidth;
  };
  const Case cases[] = {{"nikon compressed", nikon_compressed_load_raw, 2000000000},
                        {"nikon plain", nikon_plain_load_raw, 64},
                        {"nikon plain wide", nikon_plain_load_raw, 2000000000},
                        {"sony", sony_load_raw, 3360},
                        {"foveon", foveon_tree_load_raw, 64},
                        {"foveon wide", foveon_tree_load_raw, 2000000000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // 300 bytes of 0x41 can neither hold 50 rows nor a sane width; each loader must fail with some
    // message.
    RawLoadRun run(std::string(300, '\x41'));
    RawContext& c = run.ctx();
    c.Height = c.RawHeight = 50, c.Width = 16, c.RawWidth = k.rawWidth, c.Filters = 0x94949494;
    EXPECT_FALSE(run.Run(k.loader));
    EXPECT_FALSE(run.error.empty());
  }
}

}  // namespace
