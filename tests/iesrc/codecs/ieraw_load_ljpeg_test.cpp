// The lossless JPEG and Canon CRW loaders on streams written by test-side encoders from a
// seeded sensor pattern: placement, margins and their black, the KODAK curve and black, the
// three-slice layout, half size, the Canon low bits, progress, and malformed streams.
#include <gtest/gtest.h>

#include <cstring>

#include "RawContainers.h"
#include "RawLjpegWriter.h"
#include "RawPackers.h"

namespace {

using namespace pelutest;

// Sensor samples of jhigh rows x jwide columns as the loader's two interleaved components.
std::string LjpegOf(const std::vector<int>& samples, int jhigh, int jwide, bool twoSegments = false) {
  // Builds a two-component stream whose frame width is half the sensor width, so each stream line
  // carries one sensor row split across the two components.
  RawLjpegWriter w;
  w.width = jwide / 2;
  w.height = jhigh;
  w.tables = {RawLjpegTableA(), RawLjpegTableB()};
  // By default both tables share one table segment; passing twoSegments writes each table in its
  // own segment.
  w.twoTablesInOneSegment = !twoSegments;
  std::vector<std::vector<int>> planes(2, std::vector<int>(static_cast<size_t>(w.width) * jhigh));
  // With an even jwide, even columns go to plane 0 and odd columns to plane 1. For example, with
  // jwide 24, sample 25 (row 1, column 1) lands in plane 1 at index 12, which is row 1, column 0
  // of that 12-wide plane.
  for (int i = 0; i < jhigh * jwide; ++i) planes[i % 2][i / 2] = samples[i];
  return w.Encode(planes);
}

// Raw frame size, visible image size and the top and left margins of one placement case.
struct LjpegCase {
  int rawWidth, rawHeight, width, height, top, left;
};

TEST(RawLjpegLoad, PlacesEvenAndOddColumnsByTheirTablesWithMarginBlack) {
  // The first case has margins on three sides, the second has none (so Black must stay 0), and the
  // third has a right margin of 4 and a top margin of 2.
  const LjpegCase cases[] = {{24, 10, 20, 8, 1, 2}, {16, 6, 16, 6, 0, 0}, {30, 9, 26, 7, 2, 0}};
  for (const LjpegCase& k : cases) {
    SCOPED_TRACE(k.rawWidth);
    const int jwide = k.rawWidth, jhigh = k.rawHeight;
    const std::vector<int> v = RawPattern(jwide * jhigh, 4095, 45u + k.rawWidth);
    // Sixteen zero bytes come before the stream, and DataOffset and the seek both point past them,
    // so decoding starts exactly at the stream.
    RawLoadRun run(std::string(16, '\0') + LjpegOf(v, jhigh, jwide));
    RawContext& c = run.ctx();
    c.RawWidth = k.rawWidth, c.RawHeight = k.rawHeight, c.Width = k.width, c.Height = k.height;
    c.TopMargin = k.top, c.LeftMargin = k.left, c.Filters = 0x94949494, c.DataOffset = 16;
    std::strcpy(c.Make, "Canon");
    raw_seek(c, 16);
    ASSERT_TRUE(run.Run(ljpeg_load_raw)) << run.error;
    int64_t total = 0;
    for (int row = 0; row < k.rawHeight; ++row) {
      for (int col = 0; col < k.rawWidth; ++col) {
        const int r = row - k.top, cc = col - k.left;
        const int value = v[row * k.rawWidth + col];
        if (r >= 0 && r < k.height && cc >= 0 && cc < k.width) {
          // Each visible position must hold its stream sample times 4, shifted by the margins.
          ASSERT_EQ(run.At(r, cc), value * 4) << row << "," << col;
        } else if (r < k.height && cc >= k.width) {
          total += value;
        }
      }
    }
    // The divisor is (rawWidth - width) * height. In the first case that is 4 * 8 = 32, and with
    // no right margin the expected black is 0.
    EXPECT_EQ(c.Black, k.rawWidth > k.width ? total * 4 / ((k.rawWidth - k.width) * k.height) : 0);
    EXPECT_FALSE(run.f.aborting);
    run.ExpectProgress();
    // One progress entry per raw row.
    EXPECT_EQ(run.percents.size(), static_cast<size_t>(jhigh));
  }
}

TEST(RawLjpegLoad, KodakCurveFromTag2317) {
  const int jwide = 12, jhigh = 6;
  std::vector<int> v(jwide * jhigh);
  // Values 1 + (7i mod 6) run from 1 to 6, so some of them lie past the four curve entries.
  for (int i = 0; i < jwide * jhigh; ++i) v[i] = 1 + i * 7 % 6;
  RawBytes b(0, true);
  b.TiffHeader(0, 8);
  // The IFD at 12 names the curve: tag 2317, four words at 100.
  b.Ifd(12, {{2317, 3, 4, 100}});
  // Curve entries 10, 110, 210 and 310 sit at byte 100, where the IFD entry points.
  for (int i = 0; i < 4; ++i) b.Put16(100 + 2 * i, 10 + 100 * i);
  // The stream starts at byte 200, matching DataOffset.
  b.PutText(200, LjpegOf(v, jhigh, jwide), false);
  RawLoadRun run(b.data);
  RawContext& c = run.ctx();
  c.ByteOrder = 0x4D4D;
  c.RawWidth = jwide, c.RawHeight = jhigh, c.Width = 10, c.Height = 5, c.TopMargin = 1;
  c.Filters = 0x61616161, c.DataOffset = 200, c.CurveOffset = 1;
  std::strcpy(c.Make, "Kodak");
  ASSERT_TRUE(run.Run(ljpeg_load_raw)) << run.error;
  // Values 4 and up take the last curve entry, 310.
  const auto curve = [](int x) { return x < 4 ? 10 + 100 * x : 310; };
  // Maximum is the last curve entry times 4, which is 1240.
  EXPECT_EQ(c.Maximum, 310 * 4);
  int least = 1 << 30;
  for (int row = 0; row < jhigh; ++row) {
    for (int col = 0; col < jwide; ++col) {
      const int value = curve(v[row * jwide + col]);
      // The minimum covers every raw row, the top margin row included, but only the first 10
      // columns.
      if (row - 1 < 5 && col < 10) least = std::min(least, value);
      if (row >= 1 && col < 10) {
        ASSERT_EQ(run.At(row - 1, col), value * 4);
      }
    }
  }
  // The smallest raw value is 1 (at i = 0), which the curve maps to 110, so Black must be 440.
  EXPECT_EQ(c.Black, least * 4);
}

TEST(RawLjpegLoad, KodakBlackIsFourTimesTheSmallestValue) {
  const int jwide = 12, jhigh = 6;
  std::vector<int> v = RawPattern(jwide * jhigh, 4095, 8u);
  // Every value is raised to at least 40, so the single 17 is the only minimum.
  for (int& x : v) x = std::max(x, 40);
  v[0] = 17;  // top margin row, inside the columns
  RawLoadRun run(LjpegOf(v, jhigh, jwide));
  RawContext& c = run.ctx();
  c.RawWidth = jwide, c.RawHeight = jhigh, c.Width = 10, c.Height = 5, c.TopMargin = 1;
  c.Filters = 0x61616161;
  std::strcpy(c.Make, "KODAK");
  ASSERT_TRUE(run.Run(ljpeg_load_raw)) << run.error;
  // With no curve, the black is the smallest raw value in the image columns times 4: 17 * 4 = 68.
  EXPECT_EQ(c.Black, 17 * 4);
}

TEST(RawLjpegLoad, Width5108IsThreeSlices) {
  const int jhigh = 2, jwide = 5108;
  const std::vector<int> v = RawPattern(jhigh * jwide, 4095, 9u);
  RawLoadRun run(LjpegOf(v, jhigh, jwide));
  RawContext& c = run.ctx();
  c.RawWidth = 5108, c.RawHeight = 2, c.Width = 5108, c.Height = 2, c.Filters = 0x94949494;
  ASSERT_TRUE(run.Run(ljpeg_load_raw)) << run.error;
  // Slices of 1680, 1680 and 1748 columns, each top to bottom.
  for (int i = 0; i < jhigh * jwide; ++i) {
    int row, col;
    if (i < 2 * 1680) {
      // In the first two slices, i / 1680 alternates between rows 0 and 1 within each 3360-value
      // slice.
      row = (i / 1680) % 2, col = i % 1680;
    } else if (i < 4 * 1680) {
      row = (i / 1680) % 2, col = i % 1680 + 1680;
    } else {
      // The last slice starts at value 6720 (two slices of 2 * 1680) and spans columns 3360 to
      // 5107.
      row = (i - 6720) / 1748, col = (i - 6720) % 1748 + 3360;
    }
    ASSERT_EQ(run.At(row, col), v[i] * 4) << i;
  }
}

TEST(RawLjpegLoad, MalformedStreamsAbort) {
  const std::vector<int> v = RawPattern(8 * 4, 4095, 10u);
  const std::string good = LjpegOf(v, 4, 8);
  auto cut = [&](size_t n) { return good.substr(0, n); };
  std::string noStart = good;
  // Clearing byte 1 breaks the start marker that opens the stream.
  noStart[1] = '\0';
  std::string shortLength = good;
  // Bytes 4 and 5 hold the length of the table segment that follows the start marker; here they
  // are set to 1.
  shortLength[5] = 1;  // the FFC4 length 0x0001
  shortLength[4] = 0;
  std::string longLength = good;
  // A high length byte of 1 makes the length at least 256.
  longLength[4] = 1;  // FFC4 length 256 and more
  std::string lowTag = good;
  // Zeroing byte 2 turns the segment tag's FF into 00, so the tag falls to FF00 or below.
  lowTag[2] = 0;
  std::string zeroSize = good;
  const size_t sof = good.find("\xFF\xC3");
  // In a lossless frame header, the marker, length and precision come first, so bytes sof + 5 and
  // sof + 6 are the line count, zeroed here.
  zeroSize[sof + 5] = zeroSize[sof + 6] = 0;
  // One table only.
  RawLjpegWriter one;
  // A stream with a single table, so the loader finds no second table.
  one.width = 4, one.height = 4, one.components = 2, one.tables = {RawLjpegTableA()};
  std::vector<std::vector<int>> planes(2, std::vector<int>(16, 100));
  const std::string oneTable = one.Encode(planes);
  // Every count full: more codes than the node table holds.
  std::string full = "\xFF\xD8\xFF\xC4";
  full += '\0';
  full += static_cast<char>(2 + 1 + 16);
  full += '\0';
  full += std::string(11, '\0');
  full += std::string(5, '\xFF');
  full += "\xFF\xDA";
  struct Case {
    const char* name;
    std::string data;
    int rawWidth;
    const char* text;
  };
  // Each malformed stream must fail with exactly this message.
  const Case cases[] = {
      {"no start marker", noStart, 8, ": lossless JPEG data without a start marker"},
      {"length below 2", shortLength, 8, ": lossless JPEG marker malformed"},
      {"length 256", longLength, 8, ": lossless JPEG marker malformed"},
      {"tag FF00 or below", lowTag, 8, ": lossless JPEG marker malformed"},
      {"frame size 0", zeroSize, 8, ": lossless JPEG without a frame size"},
      {"no table 1", oneTable, 8, ": lossless JPEG without a second table"},
      {"over-full counts", full, 8, ": decoder table overflow"},
      {"raw width 0", good, 0, ": lossless JPEG with no raw width"},
      {"cut in the markers", cut(30), 8, ": lossless JPEG marker past the end of the data"},
      {"cut in the data", cut(good.find("\xFF\xDA") + 16), 8, ": RAW data ends before the picture does"},
      {"empty", std::string(), 8, ": lossless JPEG data without a start marker"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RawLoadRun run(k.data);
    RawContext& c = run.ctx();
    // A raw height of 4 and a width of 8 match the good stream, so only the damage decides the
    // outcome.
    c.RawWidth = k.rawWidth, c.RawHeight = 4, c.Width = 8, c.Height = 4, c.Filters = 0x94949494;
    EXPECT_FALSE(run.Run(ljpeg_load_raw));
    EXPECT_EQ(run.error, k.text);
  }
}

// ---------------------------------------------------------------------------------------------
// Canon CRW

// The Canon block code of a band-ordered sensor (values of `bits` - 2 high bits when low bits
// are present, else 10 bits), from the layout: blocks of 64 values, the first coded with the
// first table, the rest with the second as (zeros, length) leaves; 0 ends a block.
std::string CanonBlocks(const std::vector<int>& high, int rawWidth, int set) {
  // The first table codes 13 lengths; the size of the second table is the sum of its 16 counts.
  const auto first = RawCanonicalCodes(RawCanonFirstTable(set), 13);
  const uint8_t* second = RawCanonSecondTable(set);
  int count = 0;
  for (int i = 0; i < 16; ++i) count += second[i];
  const auto rest = RawCanonicalCodes(second, count);
  RawBitWriter bits;
  // Stuffing is on, so the coded bytes can contain FF 00 pairs; the low-bits test below depends on
  // this.
  bits.stuff = true;
  // There is one base per column parity, starting at 512 and reset to 512 at the start of each raw
  // row by the running counter.
  int base[2] = {512, 512}, carry = 0;
  int64_t counter = 0;
  // Only whole 64-value blocks are coded; a shorter tail is dropped.
  for (size_t start = 0; start + 64 <= high.size(); start += 64) {
    int diff[64];
    for (int j = 0; j < 64; ++j) {
      if (counter++ % rawWidth == 0) base[0] = base[1] = 512;
      diff[j] = high[start + j] - base[j & 1];
      base[j & 1] = high[start + j];
    }
    // A block's first difference is coded as its change from the previous block's first
    // difference.
    const int d0 = diff[0] - carry;
    carry = diff[0];
    int n = RawDiffLength(d0);
    bits.Put(first.at(n).Value, first.at(n).Length);
    bits.Put(RawDiffBits(d0, n), n);
    int last = 63;
    while (last > 0 && diff[last] == 0) --last;
    int zeros = 0;
    for (int i = 1; i <= last; ++i) {
      // Runs of up to 15 zeros fold into the high nibble of the next leaf. A sixteenth zero is
      // coded as a leaf of its own, with 15 zeros and its own length.
      if (diff[i] == 0 && zeros < 15) {
        ++zeros;
        continue;
      }
      n = RawDiffLength(diff[i]);
      const int leaf = zeros << 4 | n;
      // A leaf missing from the second table would make the stream undecodable, so the test fails
      // here first.
      EXPECT_TRUE(rest.count(leaf)) << "leaf " << leaf;
      bits.Put(rest.at(leaf).Value, rest.at(leaf).Length);
      bits.Put(RawDiffBits(diff[i], n), n);
      zeros = 0;
    }
    // The end leaf is written only when value 63 is not itself a coded nonzero difference.
    if (last < 63) bits.Put(rest.at(0).Value, rest.at(0).Length);
  }
  return bits.Done();
}

struct CanonImage {
  std::string file;
  std::vector<int> values;  // full values, band order = row order
};

// rawHeight rows (a multiple of 8) of rawWidth values; with lowbits, two extra low bits.
CanonImage MakeCanon(int rawWidth, int rawHeight, int set, bool lowbits, uint32_t seed, int top = 1023) {
  CanonImage im;
  const int n = rawWidth * rawHeight;
  std::vector<int> high = RawPattern(n, top, seed);
  // Small steps keep every (zeros, length) leaf within the tables.
  for (int i = 2; i < n; ++i) {
    // A walk from the value two back (same column parity) in steps of -4 to +4, clamped to [0,
    // top]; this keeps differences short.
    high[i] = std::clamp(high[i - 2] + static_cast<int>((seed * 31 + i) % 9) - 4, 0, top);
    // Every 17th value repeats, giving zero differences and runs for the run-length leaves.
    if (i % 17 == 0) high[i] = high[i - 2];
  }
  RawBytes b;
  b.Put8(0, 0);
  std::vector<int> low(n, 0);
  if (lowbits) {
    std::mt19937 random(seed);
    // Each random low part is 0 to 3.
    for (int& l : low) l = static_cast<int>(random() & 3);
    // One FF followed by a non-zero byte past 540 marks the low bits.
    for (int k = 0; k < 4; ++k) low[(600 - 26) * 4 + k] = 3, low[(601 - 26) * 4 + k] = 1;
    for (int i = 0; i < n; i += 4) {
      int c = 0;
      for (int k = 0; k < 4; ++k) c |= low[i + k] << (2 * k);
      // Four 2-bit values go into each byte from offset 26, the first in the lowest bits.
      b.Put8(26 + i / 4, static_cast<uint8_t>(c));
    }
  }
  // Coded data starts at 540, moved past the n / 4 low-bit bytes when they are present. For 64 x
  // 48 values, that is 540 + 768.
  const size_t start = 540 + (lowbits ? static_cast<size_t>(n) / 4 : 0);
  b.PutText(start, CanonBlocks(high, rawWidth, set) + std::string(16, '\0'), false);
  im.file = b.data;
  im.values.resize(n);
  // With low bits, a full value is high << 2 | low (12 bits); otherwise it is the 10-bit high
  // value.
  for (int i = 0; i < n; ++i) im.values[i] = lowbits ? (high[i] << 2 | low[i]) : high[i];
  return im;
}

TEST(RawCanonLoad, ThreeTableSetsWithAndWithoutLowBits) {
  for (int set = 0; set < 3; ++set) {
    for (bool lowbits : {false, true}) {
      SCOPED_TRACE(set * 2 + lowbits);
      const int rw = 64, rh = 48;
      CanonImage im = MakeCanon(rw, rh, set, lowbits, 100u + set);
      if (!lowbits) {
        // The test for low bits needs an FF 00 pair in the coded data.
        ASSERT_NE(im.file.find(std::string("\xFF\0", 2), 540), std::string::npos);
      }
      RawLoadRun run(im.file);
      RawContext& c = run.ctx();
      c.RawWidth = rw, c.RawHeight = rh, c.Width = 56, c.Height = 44, c.TopMargin = 2, c.LeftMargin = 4;
      c.Filters = 0x61616161;
      init_canon_decoders(c, set);
      ASSERT_TRUE(run.Run(canon_compressed_load_raw)) << run.error;
      // Output is scaled to 16-bit range: a shift of 2 for 12-bit values and 4 for 10-bit values.
      const int shift = lowbits ? 2 : 4;
      int64_t total = 0;
      for (int row = 0; row < rh; ++row) {
        for (int col = 0; col < rw; ++col) {
          const int r = row - 2, cc = col - 4;
          if (r < 0 || r >= 44) continue;
          const int v = im.values[row * rw + col];
          if (cc >= 0 && cc < 56) {
            ASSERT_EQ(run.At(r, cc), (v << shift) & 0xFFFF) << row << "," << col;
          } else {
            // Black sums both side margins of the image rows, excluding the top and bottom margin
            // rows.
            total += v;
          }
        }
      }
      // The divisor 8 * 44 is the 4 + 4 margin columns times the 44 image rows.
      EXPECT_EQ(c.Black, (total << shift) / (8 * 44));
      run.ExpectProgress();
      EXPECT_FALSE(run.f.aborting);
    }
  }
}

TEST(RawCanonLoad, Width2672RaisesLowValuesByTwo) {
  // With top 200, full values stay below 1024, so many fall below 512 and get raised.
  CanonImage im = MakeCanon(2672, 8, 1, true, 7u, 200);
  RawLoadRun run(im.file);
  RawContext& c = run.ctx();
  c.RawWidth = 2672, c.RawHeight = 8, c.Width = 2672, c.Height = 8, c.Filters = 0x61616161;
  init_canon_decoders(c, 1);
  ASSERT_TRUE(run.Run(canon_compressed_load_raw)) << run.error;
  int raised = 0;
  for (int i = 0; i < 2672 * 8; ++i) {
    const int v = im.values[i];
    // At width 2672, each value below 512 is raised by 2 before the shift by 2.
    const int expected = v < 512 ? v + 2 : v;
    raised += v < 512;
    ASSERT_EQ(run.At(i / 2672, i % 2672), expected << 2) << i;
  }
  EXPECT_GT(raised, 1000);
}

TEST(RawCanonLoad, HalfSizeKeepsTheLastValueOfACell) {
  CanonImage im = MakeCanon(64, 16, 0, false, 11u);
  RawLoadRun run(im.file);
  RawContext& c = run.ctx();
  c.RawWidth = 64, c.RawHeight = 16, c.Width = 64, c.Height = 16, c.Filters = 0x61616161;
  init_canon_decoders(c, 0);
  // The extra argument 1 runs the loader in half size.
  ASSERT_TRUE(run.Run(canon_compressed_load_raw, 1)) << run.error;
  // Rows are written top to bottom, so of a cell's two greens the lower one stays.
  for (int row = 0; row < 16; row += 2) {
    for (int col = 0; col < 64; col += 2) {
      for (int k = 3; k >= 0; --k) {
        const int r = row + k / 2, cc = col + k % 2;
        bool later = false;
        // A position is checked only if no later position in the same 2 x 2 cell, in row-major
        // order, has the same color; the last one written wins.
        for (int m = k + 1; m < 4; ++m) later = later || FC(c, row + m / 2, col + m % 2) == FC(c, r, cc);
        if (!later) {
          ASSERT_EQ(run.At(r, cc), im.values[r * 64 + cc] << 4);
        }
      }
    }
  }
}

TEST(RawCanonLoad, BadSizesAndShortDataAbort) {
  CanonImage im = MakeCanon(64, 16, 0, false, 12u);
  struct Case {
    int rawWidth, rawHeight;
    size_t keep;
    const char* text;
  };
  // A raw width of 0 fails; a width of 60 must decode without error; keeping 560 bytes cuts off
  // the coded data.
  const Case cases[] = {
      {0, 16, std::string::npos, ": Canon RAW data without a raw size"},
      {60, 16, std::string::npos, ""},  // not a multiple of 8: decodes something, stays inside
      {64, 16, 560, ": RAW data ends before the picture does"},
      {1 << 28, 16, std::string::npos, ": RAW rows of 2147483648 values from a file of "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rawWidth);
    RawLoadRun run(im.file.substr(0, k.keep));
    RawContext& c = run.ctx();
    c.RawWidth = k.rawWidth, c.RawHeight = k.rawHeight, c.Width = 56, c.Height = 16, c.Filters = 0x61616161;
    init_canon_decoders(c, 0);
    const bool ok = run.Run(canon_compressed_load_raw);
    // Only the message prefix is compared, since the file size follows it.
    EXPECT_EQ(run.error.substr(0, std::strlen(k.text)), k.text);
    // A run must succeed exactly when no message is expected.
    EXPECT_EQ(ok, *k.text == 0);
  }
}

}  // namespace
