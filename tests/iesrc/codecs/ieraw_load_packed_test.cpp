// The fixed-layout RAW loaders on rows packed by test-side writers from a seeded pattern: every
// image position holds the pattern at the loader's shift (and nothing else is written), margin
// blacks, field orders, byte orders, progress, and short data.
#include <gtest/gtest.h>

#include <cstring>

#include "RawContainers.h"
#include "RawLayoutPackers.h"

namespace {

using namespace pelutest;

// The whole image against `expected` (row-major, Height x Width).
void ExpectImage(RawLoadRun& run, const std::vector<int>& expected) {
  RawContext& c = run.ctx();
  for (int r = 0; r < c.Height; ++r) {
    for (int col = 0; col < c.Width; ++col) ASSERT_EQ(run.At(r, col), expected[r * c.Width + col]) << r << "," << col;
  }
}

// Height and RawHeight are set equal; a rawWidth of 0 means no extra columns.
void Size(RawContext& c, int height, int width, int rawWidth = 0) {
  c.Height = c.RawHeight = height;
  c.Width = width;
  c.RawWidth = rawWidth ? rawWidth : width;
  c.Filters = 0x94949494;
}

TEST(RawPackedLoad, Ps600FieldsAndMarginBlack) {
  const int h = 7, w = 880;
  const std::vector<int> v = RawPattern(h * 896, 1023, 1u);
  std::string file;
  for (int r = 0; r < h; ++r) {
    // Each 896-value row is packed as 112 groups of 8.
    for (int g = 0; g < 112; ++g) file += PackPs600(&v[r * 896 + g * 8]);
  }
  file += std::string(16, '\0');
  RawLoadRun run(file);
  Size(run.ctx(), h, w);
  ASSERT_TRUE(run.Run(ps600_load_raw)) << run.error;
  // File rows go to 0, 2, 4, 6, then 1, 3, 5.
  const int order[7] = {0, 2, 4, 6, 1, 3, 5};
  std::vector<int> expected(h * w);
  int64_t total = 0;
  for (int k = 0; k < h; ++k) {
    for (int col = 0; col < 896; ++col) {
      // Image values are shifted by 4; the 16 columns past 880 feed the black.
      if (col < w) expected[order[k] * w + col] = v[k * 896 + col] << 4;
      else total += v[k * 896 + col];
    }
  }
  ExpectImage(run, expected);
  // Black is the margin mean times 16, over 7 * 16 values.
  EXPECT_EQ(run.ctx().Black, total * 16 / (h * (896 - w)));
  run.ExpectProgress();
}

TEST(RawPackedLoad, A5RowsAndMarginBlack) {
  const int h = 5, w = 40, rw = 48;
  const std::vector<int> v = RawPattern(h * rw, 1023, 2u);
  std::string file;
  // Groups of 8 run through the whole picture, regardless of row ends.
  for (int i = 0; i < h * rw; i += 8) file += PackA5(&v[i]);
  file += std::string(16, '\0');
  RawLoadRun run(file);
  Size(run.ctx(), h, w, rw);
  ASSERT_TRUE(run.Run(a5_load_raw)) << run.error;
  std::vector<int> expected(h * w);
  int64_t total = 0;
  for (int r = 0; r < h; ++r) {
    for (int col = 0; col < rw; ++col) {
      if (col < w) expected[r * w + col] = v[r * rw + col] << 4;
      else total += v[r * rw + col];
    }
  }
  ExpectImage(run, expected);
  // The divisor is 8 margin columns times 5 rows.
  EXPECT_EQ(run.ctx().Black, total * 16 / ((rw - w) * h));
}

TEST(RawPackedLoad, Interlaced12EvenThenOddRows) {
  for (int h : {6, 7}) {
    SCOPED_TRACE(h);
    const int w = 16;
    const std::vector<int> v = RawPattern(h * w, 4095, 3u);
    std::string file;
    std::vector<int> expected(h * w, 0);
    int row = 0;
    for (int k = 0; k < h; ++k) {
      for (int g = 0; g < w; g += 8) file += PackInterlaced12(&v[k * w + g]);
      // Only rows inside the picture are expected; with h = 7, rows 8, 10 and 12 fall outside.
      if (row < h) {
        for (int col = 0; col < w; ++col) expected[row * w + col] = v[k * w + col] << 2;
      }
      row += 2;
      // With an even height, the row count reaches h exactly. There a 424-byte gap is written and
      // the odd rows begin; for h = 6 the order is 0, 2, 4, then 1, 3, 5.
      if (row == h) {
        file += std::string(424, '\x5A');
        row = 1;
      }
    }
    file += std::string(16, '\0');
    RawLoadRun run(file);
    Size(run.ctx(), h, w);
    ASSERT_TRUE(run.Run(interlaced12_load_raw)) << run.error;
    ExpectImage(run, expected);
    if (h % 2) {
      // An odd height never reaches the skip: the odd rows stay empty.
      for (int col = 0; col < w; ++col) EXPECT_EQ(run.At(1, col), 0);
    }
  }
}

// Bit-reader layouts: values of `bits` bits most significant first.
TEST(RawPackedLoad, BitReaderLayouts) {
  const int h = 5, w = 12;
  struct Case {
    const char* name;
    TRawLoader loader;
    int bits, shift, rawWidth;
  };
  const Case cases[] = {{"interlaced10", interlaced10_load_raw, 10, 4, 12},
                        {"bitpacked12", bitpacked12_load_raw, 12, 2, 22}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<int> v = RawPattern(h * w, (1 << k.bits) - 1, 4u);
    RawBitWriter bits;
    std::vector<int> expected(h * w);
    for (int r = 0; r < h; ++r) {
      // interlaced10 places file row r at (2r) mod h; for h = 5 that is 0, 2, 4, 1, 3.
      const int row = k.loader == interlaced10_load_raw ? (2 * r) % h : r;
      for (int col = 0; col < w; ++col) {
        bits.Put(v[r * w + col], k.bits);
        expected[row * w + col] = v[r * w + col] << k.shift;
      }
      // interlaced10 skips 28 bytes after each row. bitpacked12 pads each 18-byte row to rawWidth:
      // 22 - 18 = 4 bytes.
      const int skip = k.loader == interlaced10_load_raw ? 28 : k.rawWidth - w * 3 / 2;
      for (int i = 0; i < skip; ++i) bits.Put(0xA5, 8);
    }
    RawLoadRun run(bits.Done() + std::string(16, '\0'));
    Size(run.ctx(), h, w, k.rawWidth);
    ASSERT_TRUE(run.Run(k.loader)) << run.error;
    ExpectImage(run, expected);
    run.ExpectProgress();
  }
}

TEST(RawPackedLoad, Halves12TwoFieldsAtTheirOffsets) {
  const int h = 6, w = 16, offset = 100;
  const std::vector<int> v = RawPattern(h * w, 4095, 5u);
  // Each field takes h * w * 3 / 4 bytes, rounded up to 2048. Here 72 rounds up to 2048, so the
  // odd rows start at offset + 2048.
  const int half = (h * w * 3 / 4 + 2047) / 2048 * 2048;
  RawBitWriter even, odd;
  for (int r = 0; r < h; ++r) {
    for (int col = 0; col < w; ++col) (r % 2 ? odd : even).Put(v[r * w + col], 12);
  }
  RawBytes b;
  b.PutText(offset, even.Done(), false);
  b.PutText(offset + half, odd.Done() + std::string(16, '\0'), false);
  RawLoadRun run(b.data);
  Size(run.ctx(), h, w);
  run.ctx().DataOffset = offset;
  ASSERT_TRUE(run.Run(halves12_load_raw)) << run.error;
  std::vector<int> expected(h * w);
  for (int i = 0; i < h * w; ++i) expected[i] = v[i] << 2;
  ExpectImage(run, expected);
}

TEST(RawPackedLoad, Packed10RowsOf3232Bytes) {
  const int h = 3, w = 2576;
  const std::vector<int> v = RawPattern(h * w, 1023, 6u);
  std::string file;
  for (int r = 0; r < h; ++r) {
    RawBitWriter bits;
    for (int col = 0; col < w; ++col) bits.Put(v[r * w + col], 10);
    // 2576 10-bit values fill 3220 bytes; 12 filler bytes round each row up to 3232.
    file += bits.Done() + std::string(12, '\x77');
  }
  RawLoadRun run(file);
  Size(run.ctx(), h, w);
  ASSERT_TRUE(run.Run(packed10_load_raw)) << run.error;
  std::vector<int> expected(h * w);
  for (int i = 0; i < h * w; ++i) expected[i] = v[i] << 4;
  ExpectImage(run, expected);
}

TEST(RawPackedLoad, RolleiGroupsWithMargins) {
  const int rh = 6, rw = 16, n = rh * rw;
  const std::vector<int> v = RawPattern(n, 1023, 7u);
  std::string file;
  // Each group takes 5 values from the first 5/8 of the picture and 3 from the rest. For n = 96,
  // the split is at 60.
  const int q0 = n * 5 / 8;
  for (int g = 0; g < n / 8; ++g) file += PackRolleiGroup(&v[5 * g], &v[q0 + 3 * g]);
  file += "\x01\x02\x03";  // a short group at the end is left alone
  RawLoadRun run(file);
  RawContext& c = run.ctx();
  c.RawHeight = rh, c.RawWidth = rw, c.Height = 4, c.Width = 12, c.TopMargin = 1, c.LeftMargin = 2;
  c.Filters = 0x16161616;
  ASSERT_TRUE(run.Run(packed10_groups_load_raw)) << run.error;
  std::vector<int> expected(4 * 12);
  for (int r = 0; r < 4; ++r) {
    // The visible window skips one top row and two left columns, and values are shifted by 4.
    for (int col = 0; col < 12; ++col) expected[r * 12 + col] = v[(r + 1) * rw + col + 2] << 4;
  }
  ExpectImage(run, expected);
  EXPECT_FALSE(run.f.aborting);
}

TEST(RawUnpackedLoad, FiveMembersByByteOrderAndShift) {
  struct Case {
    uint16_t order;
    int shift;
  };
  const Case cases[] = {{0x4D4D, 0}, {0x4D4D, -2}, {0x4D4D, 2}, {0x4D4D, 4}, {0x4949, -2}};
  const int h = 4, w = 10, rw = 12;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shift);
    const std::vector<int> v = RawPattern(h * rw, 65535, 8u);
    std::string file;
    // Words are written in the byte order the case gives to LoadOrder.
    for (int x : v) Word16(file, x, k.order == 0x4D4D);
    RawLoadRun run(file);
    Size(run.ctx(), h, w, rw);
    run.ctx().LoadOrder = k.order;
    run.ctx().LoadShift = k.shift;
    ASSERT_TRUE(run.Run(unpacked_load_raw)) << run.error;
    std::vector<int> expected(h * w);
    for (int r = 0; r < h; ++r) {
      for (int col = 0; col < w; ++col) {
        const int x = v[r * rw + col];
        // A negative LoadShift shifts right; results are kept to 16 bits, so high bits shifted
        // past bit 15 are lost.
        expected[r * w + col] = (k.shift >= 0 ? x << k.shift : x >> -k.shift) & 0xFFFF;
      }
    }
    ExpectImage(run, expected);
  }
}

TEST(RawUnpackedLoad, NucoreFoldedRows) {
  for (const char* model : {"A100", "B100"}) {
    SCOPED_TRACE(model);
    const int h = 6, w = 2598;
    const std::vector<int> v = RawPattern(h * w, 16383, 9u);
    std::string file;
    for (int x : v) Word16(file, x, false);
    RawLoadRun run(file);
    Size(run.ctx(), h, w);
    std::strcpy(run.ctx().Model, model);
    ASSERT_TRUE(run.Run(nucore_load_raw)) << run.error;
    std::vector<int> expected(h * w);
    for (int r = 0; r < h; ++r) {
      // For B100, with h = 6, file rows go to 5, 2, 4, 1, 3, 0: even file rows fill the lower half
      // bottom-up and odd file rows the upper half bottom-up.
      const int row = model[0] == 'B' ? h - 1 - r / 2 - (r % 2 ? h / 2 : 0) : r;
      for (int col = 0; col < w; ++col) expected[row * w + col] = (v[r * w + col] << 2) & 0xFFFF;
    }
    ExpectImage(run, expected);
  }
}

TEST(RawUnpackedLoad, PhaseOneMaskedPairs) {
  const int h = 3, w = 8, rw = 12, top = 1, left = 2, ka = 0x1234, kb = 0xBEEF;
  const std::vector<int> v = RawPattern((h + top) * rw, 65535, 10u);
  RawBytes b(0, true);
  // Before the data: 8 bytes, the length 4, then 4 + 296 bytes and the two mask words.
  b.Put32(8, 4);
  // The two mask words sit at 312 and 314.
  b.Put16(12 + 4 + 296, ka);
  b.Put16(12 + 4 + 296 + 2, kb);
  const int data = 400;
  for (int i = 0; i < (h + top) * rw; i += 2) {
    int f0, f1;
    MaskPair(v[i], v[i + 1], ka, kb, f0, f1);
    // Masked pairs start 12 bytes past DataOffset.
    b.Put16(data + 12 + 2 * i, f0);
    b.Put16(data + 14 + 2 * i, f1);
  }
  b.Grow(b.data.size() + 16);
  RawLoadRun run(b.data);
  RawContext& c = run.ctx();
  Size(c, h, w, rw);
  c.ByteOrder = 0x4D4D, c.DataOffset = data, c.TopMargin = top, c.LeftMargin = left;
  ASSERT_TRUE(run.Run(xor_masked_load_raw)) << run.error;
  std::vector<int> expected(h * w);
  for (int r = 0; r < h; ++r) {
    // The loader must return the unmasked values, with the margins removed and no shift.
    for (int col = 0; col < w; ++col) expected[r * w + col] = v[(r + top) * rw + col + left];
  }
  ExpectImage(run, expected);
}

TEST(RawUnpackedLoad, IxpressRowsBottomUpAndMirrored) {
  const int h = 3, w = 20;
  const std::vector<int> v = RawPattern(h * 4090, 65535, 11u);
  // The rows start after a 49384-byte header, as little-endian words, 4090 per row.
  std::string file(49384, '\0');
  for (int x : v) Word16(file, x, false);
  RawLoadRun run(file);
  Size(run.ctx(), h, w);
  ASSERT_TRUE(run.Run(reversed_rows_load_raw)) << run.error;
  std::vector<int> expected(h * w);
  for (int k = 0; k < h; ++k) {
    // File row k goes to image row h - 1 - k, mirrored within the first w words.
    for (int i = 0; i < w; ++i) expected[(h - 1 - k) * w + i] = v[k * 4090 + w - 1 - i];
  }
  ExpectImage(run, expected);
}

TEST(RawUnpackedLoad, Dc120RotatedBytes) {
  const int h = 6, w = 848;
  const std::vector<int> v = RawPattern(h * 848, 255, 12u);
  std::string file;
  for (int x : v) file.push_back(static_cast<char>(x));
  RawLoadRun run(file);
  Size(run.ctx(), h, w);
  ASSERT_TRUE(run.Run(dc120_rotated_load_raw)) << run.error;
  const int mul[4] = {162, 192, 187, 92}, add[4] = {0, 636, 424, 212};
  std::vector<int> expected(h * w);
  for (int r = 0; r < h; ++r) {
    // Each row is a rotation of its 848 bytes, chosen by row mod 4. For example, row 1 at column 0
    // reads byte (192 + 636) mod 848 = 828. Values are shifted by 6.
    for (int col = 0; col < w; ++col) expected[r * w + col] = v[r * 848 + (col + r * mul[r % 4] + add[r % 4]) % 848] << 6;
  }
  ExpectImage(run, expected);
}

// ---------------------------------------------------------------------------------------------
// Rotated sensors: a window of the stored picture against the diagonal lines.

struct RotatedCase {
  const char* name;
  TRawLoader loader;
  // member goes to LoadMember; skip is the header size; each line has `words` words, of which
  // indices 0 to `used` are placed.
  int member, skip, words, used, lines, shift;
  bool big;
  int height, width;
  std::function<void(int k, int i, int& row, int& col)> place;
};

TEST(RawRotatedLoad, DiagonalLinesLandInPlace) {
  const RotatedCase cases[] = {
      {"s2pro", s2pro_load_raw, 0, 141376, 2944, 2879, 2144, 2, true, 300, 2400,
       [](int k, int i, int& r, int& c) { r = (i + 1) / 2 + k, c = i / 2 - k + 2143; }},
      {"S5000", rotated45_load_raw, 0, 11824, 1472, 1423, 2152, 2, false, 200, 1700,
       [](int k, int i, int& r, int& c) { r = 1423 + k / 2 - i, c = i + (k + 1) / 2; }},
      {"S7000", rotated45_load_raw, 1, 0, 2048, 2047, 3080, 2, false, 200, 2300,
       [](int k, int i, int& r, int& c) { r = 2047 + k / 2 - i, c = i + (k + 1) / 2; }},
      {"pairs", rotated45_pairs_load_raw, 0, 0, 2944, 1439, 2168, 0, false, 200, 1700,
       [](int k, int i, int& r, int& c) { r = k / 2 - i + 1439, c = i + (k + 1) / 2; }},
  };
  for (const RotatedCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::string file(static_cast<size_t>(k.skip) + static_cast<size_t>(k.words) * 2 * k.lines, '\0');
    std::vector<int> expected(k.height * k.width, 0);
    for (int line = 0; line < k.lines; ++line) {
      for (int i = 0; i < k.words; ++i) {
        // A 14-bit value computed from line and index, so each position can be told apart.
        const int value = static_cast<int>((line * 2654435761u + i * 40503u) >> 20 & 0x3FFF);
        const size_t at = k.skip + (static_cast<size_t>(line) * k.words + i) * 2;
        file[at + (k.big ? 0 : 1)] = static_cast<char>(value >> 8);
        file[at + (k.big ? 1 : 0)] = static_cast<char>(value);
        // Words past `used` in a line are padding and map to no pixel.
        if (i > k.used) continue;
        int r, c;
        k.place(line, i, r, c);
        // Only positions inside the window are expected; everything else must stay 0.
        if (r >= 0 && c >= 0 && r < k.height && c < k.width) expected[r * k.width + c] = (value << k.shift) & 0xFFFF;
      }
    }
    file += std::string(16, '\0');
    RawLoadRun run(file);
    RawContext& c = run.ctx();
    c.Height = k.height, c.Width = k.width, c.Filters = 0x61616161, c.LoadMember = k.member;
    ASSERT_TRUE(run.Run(k.loader)) << run.error;
    // Each rotated loader must flag the picture for rotation afterward.
    EXPECT_EQ(c.RotateAfter, 1);
    ExpectImage(run, expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Short and hostile data

TEST(RawPackedLoad, ShortDataAndHostileWidthsAbort) {
  struct Case {
    const char* name;
    TRawLoader loader;
    int height, width, rawWidth;
  };
  const Case cases[] = {
      {"ps600", ps600_load_raw, 8, 880, 880},
      {"a5", a5_load_raw, 8, 40, 48},
      {"a5 wide", a5_load_raw, 8, 40, 1 << 30},
      {"interlaced12", interlaced12_load_raw, 8, 16, 16},
      {"interlaced10", interlaced10_load_raw, 8, 16, 16},
      {"bitpacked12", bitpacked12_load_raw, 8, 16, 2000000000},
      {"halves12", halves12_load_raw, 8, 16, 16},
      {"packed10", packed10_load_raw, 8, 2576, 2576},
      {"unpacked", unpacked_load_raw, 8, 16, 16},
      {"unpacked wide", unpacked_load_raw, 8, 16, 2000000000},
      {"nucore", nucore_load_raw, 8, 16, 16},
      {"xor", xor_masked_load_raw, 8, 16, 16},
      {"reversed", reversed_rows_load_raw, 8, 16, 16},
      {"dc120", dc120_rotated_load_raw, 8, 848, 848},
      {"s2pro", s2pro_load_raw, 8, 16, 16},
      {"rotated45", rotated45_load_raw, 8, 16, 16},
      {"pairs", rotated45_pairs_load_raw, 8, 16, 16},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // 100 bytes of 0x3C are too short for any case.
    RawLoadRun run(std::string(100, '\x3C'));
    Size(run.ctx(), k.height, k.width, k.rawWidth);
    EXPECT_FALSE(run.Run(k.loader));
    EXPECT_FALSE(run.error.empty());
    // Each failure must either run out of data or reject the row size.
    EXPECT_TRUE(run.error == ": RAW data ends before the picture does" || run.error.rfind(": RAW rows of", 0) == 0)
        << run.error;
  }
}

}  // namespace
