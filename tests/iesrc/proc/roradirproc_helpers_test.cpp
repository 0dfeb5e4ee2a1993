// Shared helpers of the processing unit: rounding, comparisons and clamps at their ties and
// bounds, colour packing, luminance, single bits, bit-run copies, inversion and channel swaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "iesrc/core/hyiedefs.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

// Each case checks both directions at once. For example, -2.1 ceils to -2 and floors to -3, and
// -0.0 gives 0 both ways. The ±1e-300 cases show that a value barely off zero moves only in the
// matching direction: 1 up for the positive one, -1 down for the negative one.
TEST(RoradIrProcHelpers, CeilAndFloorToInt) {
  struct Case {
    long double x;
    int32_t ceil, floor;
  };
  const Case cases[] = {
      {2.0L, 2, 2},   {2.1L, 3, 2},    {-2.1L, -2, -3}, {-2.0L, -2, -2}, {2.9L, 3, 2},
      {0.5L, 1, 0},   {-0.5L, 0, -1},  {0.0L, 0, 0},    {-0.0L, 0, 0},   {1e-300L, 1, 0},
      {-1e-300L, 0, -1}, {2147483646.5L, 2147483647, 2147483646},
  };
  for (const Case& c : cases) {
    // The value is converted to double only so that a failing case prints its input.
    EXPECT_EQ(CeilToInt(c.x), c.ceil) << static_cast<double>(c.x);
    EXPECT_EQ(FloorToInt(c.x), c.floor) << static_cast<double>(c.x);
  }
  // Beyond the 32-bit range and for NaN the results stay defined.
  EXPECT_EQ(CeilToInt(1e12L), INT32_MAX);
  // Past the 32-bit range the result saturates: -1e12 floors to INT32_MIN, just as 1e12 ceils to
  // INT32_MAX.
  EXPECT_EQ(FloorToInt(-1e12L), INT32_MIN);
  // NaN has no integer value, so both functions are expected to give 0 for it.
  EXPECT_EQ(CeilToInt(std::numeric_limits<long double>::quiet_NaN()), 0);
  EXPECT_EQ(FloorToInt(std::numeric_limits<long double>::quiet_NaN()), 0);
}

TEST(RoradIrProcHelpers, MinMaxTakeTheSecondOnTiesAndUnorderedValues) {
  // +0 and -0 are equal but distinguishable: the second argument must come back.
  EXPECT_TRUE(std::signbit(FloatMin(0.0, -0.0)));
  EXPECT_FALSE(std::signbit(FloatMin(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(FloatMax(0.0, -0.0)));
  EXPECT_FALSE(std::signbit(FloatMax(-0.0, 0.0)));
  EXPECT_EQ(FloatMin(1.0, 1.0), 1.0);
  EXPECT_EQ(FloatMin(1.0, 2.0), 1.0);
  EXPECT_EQ(FloatMin(3.0, 2.0), 2.0);
  EXPECT_EQ(FloatMax(1.0, 2.0), 2.0);
  EXPECT_EQ(FloatMax(3.0, 2.0), 3.0);
  // The expected values fit one rule: the first argument comes back only when a strict comparison
  // holds, and otherwise the second does. So a NaN in first place yields the other number, and a
  // NaN in second place yields NaN.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(FloatMin(nan, 1.0), 1.0);
  EXPECT_TRUE(std::isnan(FloatMin(1.0, nan)));
  EXPECT_EQ(FloatMax(nan, 1.0), 1.0);
  EXPECT_TRUE(std::isnan(FloatMax(1.0, nan)));

  // Both argument orders are tried, and the INT32_MIN/INT32_MAX pair covers the full int32 range.
  EXPECT_EQ(IntMax(3, 7), 7);
  EXPECT_EQ(IntMax(7, 3), 7);
  EXPECT_EQ(IntMax(-5, -5), -5);
  EXPECT_EQ(IntMin(3, 7), 3);
  EXPECT_EQ(IntMin(7, 3), 3);
  EXPECT_EQ(IntMin(INT32_MIN, INT32_MAX), INT32_MIN);
}

// The low bound is tested before the high one, so with low 10 and high 0 any value below 10
// becomes 10: 5 and -7 both give 10.
TEST(RoradIrProcHelpers, Clamps) {
  struct Case {
    int32_t v, low, high, result;
  };
  const Case cases[] = {
      {5, 10, 0, 10},  // low > high: the low test comes first
      {-7, 10, 0, 10}, {10, 0, 10, 10}, {0, 0, 10, 0},    {-3, 0, 10, 0},
      {11, 0, 10, 10}, {5, 0, 10, 5},   {INT32_MIN, -1, 1, -1}, {INT32_MAX, -1, 1, 1},
  };
  // The streamed arguments only identify the failing case.
  for (const Case& c : cases) EXPECT_EQ(IntClamp(c.v, c.low, c.high), c.result) << c.v << " " << c.low << " " << c.high;

  // ByteClamp saturates any int32 into 0..255, from INT32_MIN up to INT32_MAX.
  EXPECT_EQ(ByteClamp(-1), 0);
  EXPECT_EQ(ByteClamp(INT32_MIN), 0);
  EXPECT_EQ(ByteClamp(0), 0);
  EXPECT_EQ(ByteClamp(128), 128);
  EXPECT_EQ(ByteClamp(255), 255);
  EXPECT_EQ(ByteClamp(256), 255);
  EXPECT_EQ(ByteClamp(INT32_MAX), 255);
}

TEST(RoradIrProcHelpers, SwapsAndCornerOrder) {
  int32_t a = 1, b = -2;
  // SwapInts and SwapBytes exchange their arguments through references.
  SwapInts(a, b);
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 1);
  uint8_t p = 3, q = 250;
  SwapBytes(p, q);
  EXPECT_EQ(p, 250);
  EXPECT_EQ(q, 3);

  struct Case {
    int32_t in[4], out[4];
  };
  // OrderCorners sorts x and y independently so that x1 <= x2 and y1 <= y2. For example, {5, 2, 1,
  // 6} swaps only the x pair and gives {1, 2, 5, 6}. Equal corners stay as they are.
  const Case cases[] = {
      {{5, 6, 1, 2}, {1, 2, 5, 6}},
      {{5, 2, 1, 6}, {1, 2, 5, 6}},
      {{1, 6, 5, 2}, {1, 2, 5, 6}},
      {{1, 2, 5, 6}, {1, 2, 5, 6}},
      {{3, 3, 3, 3}, {3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    int32_t x1 = c.in[0], y1 = c.in[1], x2 = c.in[2], y2 = c.in[3];
    OrderCorners(x1, y1, x2, y2);
    // The four values are compared as vectors so that a failure shows the whole rectangle.
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>(c.out, c.out + 4)));
  }
}

TEST(RoradIrProcHelpers, ColourRecords) {
  const TCMYK cmyk = MakeCMYK(1, 2, 3, 4);
  uint8_t bytes[4];
  // Copying the record's bytes shows that MakeCMYK stores its arguments in argument order.
  std::memcpy(bytes, &cmyk, 4);
  EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 4)), (std::vector<uint8_t>{1, 2, 3, 4}));

  const TIEColorTriple t = MakeColorTriple(1, 2, 3);
  uint8_t stored[3];
  // MakeColorTriple takes red, green and blue, but the record stores blue first.
  std::memcpy(stored, &t, 3);
  EXPECT_EQ((std::vector<uint8_t>(stored, stored + 3)), (std::vector<uint8_t>{3, 2, 1}));  // blue, green, red
  // TripleToColor puts red in the low byte: red 1, green 2, blue 3 gives 0x030201.
  EXPECT_EQ(TripleToColor(t), 0x030201);
  EXPECT_EQ(TripleToColor(MakeColorTriple(255, 0, 128)), 0x8000FF);

  EXPECT_EQ(ColorToTriple(0x030201), t);
  EXPECT_EQ(ColorToTriple(clBlue), MakeColorTriple(0, 0, 255));
  // System colours are resolved first.
  const TColor face = ColorToRGB(clBtnFace);
  // The expected triple is built from ColorToRGB of the same system colour, whatever value the
  // platform gives it.
  EXPECT_EQ(ColorToTriple(clBtnFace), MakeColorTriple(GetRValue(face), GetGValue(face), GetBValue(face)));
  // ColorToARGB puts alpha in the top byte and red in bits 16..23. So 0x030201 (red 1, green 2,
  // blue 3) with alpha 0x80 becomes 0x80010203.
  EXPECT_EQ(ColorToARGB(0x030201, 0x80), 0x80010203u);
  EXPECT_EQ(ColorToARGB(clWhite, 0), 0x00FFFFFFu);
  EXPECT_EQ(ColorToARGB(clBtnFace, 255),
            0xFF000000u | (uint32_t{GetRValue(face)} << 16) | (uint32_t{GetGValue(face)} << 8) | GetBValue(face));

  // SameTriple differs as soon as any single channel differs, as the changes to blue and to red
  // show.
  EXPECT_TRUE(SameTriple(t, MakeColorTriple(1, 2, 3)));
  EXPECT_FALSE(SameTriple(t, MakeColorTriple(1, 2, 4)));
  EXPECT_FALSE(SameTriple(t, MakeColorTriple(0, 2, 3)));
}

TEST(RoradIrProcHelpers, LuminanceUsesTheWeightsOfTheMoment) {
  // The weights are process-wide variables, so these asserts guard the worked numbers below
  // against a weight changed elsewhere.
  ASSERT_EQ(GrayWeightRed, 21);
  ASSERT_EQ(GrayWeightGreen, 71);
  ASSERT_EQ(GrayWeightBlue, 8);
  EXPECT_EQ(TripleLuminance(MakeColorTriple(255, 255, 255)), 255);
  EXPECT_EQ(TripleLuminance(MakeColorTriple(255, 0, 0)), 53);   // 5355 div 100
  EXPECT_EQ(TripleLuminance(MakeColorTriple(0, 255, 0)), 181);  // 18105 div 100
  EXPECT_EQ(TripleLuminance(MakeColorTriple(0, 0, 255)), 20);   // 2040 div 100
  EXPECT_EQ(TripleLuminance(MakeColorTriple(0, 0, 0)), 0);
  EXPECT_EQ(TripleLuminance(MakeColorTriple(10, 20, 30)), 18);  // 1870 div 100

  // With red weighted 100 and the rest 0, luminance is just red: 77*100 div 100 = 77. This shows
  // that the current values of the globals are read on each call.
  GrayWeightRed = 100;
  GrayWeightGreen = 0;
  GrayWeightBlue = 0;
  EXPECT_EQ(TripleLuminance(MakeColorTriple(77, 200, 9)), 77);
  // The defaults are restored so that later tests see 21/71/8.
  GrayWeightRed = 21;
  GrayWeightGreen = 71;
  GrayWeightBlue = 8;
}

TEST(RoradIrProcHelpers, SingleBits) {
  const uint8_t row[2] = {0x80, 0x01};
  // Bit 0 is the most significant bit of byte 0, and GetBit returns the masked bit itself.
  EXPECT_EQ(GetBit(row, 0), 0x80);  // the mask, not 1
  EXPECT_EQ(GetBit(row, 1), 0);
  EXPECT_EQ(GetBit(row, 8), 0);
  EXPECT_EQ(GetBit(row, 15), 0x01);

  uint8_t bits[2] = {0x00, 0xFF};
  // Bit 3 of byte 0 has mask 0x80 >> 3 = 0x10. Setting it a second time changes nothing.
  SetBit(bits, 3, true);
  EXPECT_EQ(bits[0], 0x10);
  SetBit(bits, 3, true);
  EXPECT_EQ(bits[0], 0x10);
  // Bit 9 is mask 0x40 in byte 1, so clearing it turns 0xFF into 0xBF and leaves byte 0 alone.
  SetBit(bits, 9, false);
  EXPECT_EQ(bits[1], 0xBF);
  SetBit(bits, 3, false);
  EXPECT_EQ(bits[0], 0x00);
  EXPECT_EQ(bits[1], 0xBF);
}

namespace {

// Bit i of a row, most significant bit first.
bool RefBit(const std::vector<uint8_t>& row, int64_t i) { return (row[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1; }

}  // namespace

TEST(RoradIrProcHelpers, CopyBitRunMatchesABitByBitCopy) {
  // The fixed seed makes all 3000 random cases the same on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> source(24), target(24);
    for (auto& b : source) b = static_cast<uint8_t>(random());
    for (auto& b : target) b = static_cast<uint8_t>(random());
    // Offsets up to 39 and counts up to 100 make runs start, cross and end at arbitrary bit
    // positions within and across bytes.
    const int32_t sourceOffset = static_cast<int32_t>(random() % 40);
    const int32_t targetOffset = static_cast<int32_t>(random() % 40);
    const int32_t count = 1 + static_cast<int32_t>(random() % 100);
    // Sometimes fewer source bytes may be read than the run covers: the rest arrives as 0.
    const int32_t sourceBytes = (round % 4 == 0) ? static_cast<int32_t>(random() % 24) : 24;
    // Cases whose run would write past the 24-byte target are skipped, not clipped.
    if (targetOffset + count > 24 * 8) continue;
    std::vector<uint8_t> expected = target;
    // This is the reference model. It copies bit by bit, and a bit past the 24-byte source or past
    // sourceBytes counts as 0.
    for (int32_t i = 0; i < count; ++i) {
      const int64_t s = sourceOffset + i, t = targetOffset + i;
      const bool readable = s < 24 * 8 && s / 8 < sourceBytes;
      const bool bit = readable && RefBit(source, s);
      uint8_t& b = expected[static_cast<size_t>(t / 8)];
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (t % 8));
      b = bit ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
    }
    // The argument order is target, source, target bit offset, readable source bytes, bit count,
    // source bit offset.
    CopyBitRun(target.data(), source.data(), targetOffset, sourceBytes, count, sourceOffset);
    ASSERT_EQ(target, expected) << "source bit " << sourceOffset << " target bit " << targetOffset << " count "
                                << count << " readable " << sourceBytes;
  }
}

TEST(RoradIrProcHelpers, CopyBitRunEdgeCases) {
  // Three bits at destination offset 6: pixels 6 and 7 of the first byte and pixel 0 of the next.
  std::vector<uint8_t> target = {0x00, 0x00, 0x00};
  const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The ones land at bits 6 and 7 of byte 0 (0x03) and bit 0 of byte 1 (0x80). The rest of the
  // target stays 0.
  CopyBitRun(target.data(), ones, 6, 4, 3, 0);
  EXPECT_EQ(target, (std::vector<uint8_t>{0x03, 0x80, 0x00}));
  target = {0xFF, 0xFF, 0xFF};
  const uint8_t zeros[4] = {0, 0, 0, 0};
  // Writing zeros into a target of ones is the complement: 0xFC and 0x7F.
  CopyBitRun(target.data(), zeros, 6, 4, 3, 0);
  EXPECT_EQ(target, (std::vector<uint8_t>{0xFC, 0x7F, 0xFF}));

  // Whole bytes at offset 0: a plain copy.
  const uint8_t source[3] = {0x12, 0x34, 0x56};
  target = {0xAA, 0xAA, 0xAA};
  // 16 bits from offset 0 copy exactly two bytes, and the third target byte keeps 0xAA.
  CopyBitRun(target.data(), source, 0, 3, 16, 0);
  EXPECT_EQ(target, (std::vector<uint8_t>{0x12, 0x34, 0xAA}));

  // Nothing for a count below 1 or a negative offset.
  for (const auto& [dst, cnt, src] : {std::tuple{0, 0, 0}, std::tuple{0, -5, 0}, std::tuple{-1, 8, 0},
                                      std::tuple{0, 8, -1}}) {
    // Each tuple is read as target offset, count and source offset. Each must leave all three
    // target bytes unchanged.
    target = {0xAA, 0xAA, 0xAA};
    CopyBitRun(target.data(), source, dst, 3, cnt, src);
    EXPECT_EQ(target, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA}));
  }

  // A run inside one byte keeps both neighbours.
  target = {0x81};
  const uint8_t seven[1] = {0x7E};
  // Bits 1..6 of 0x7E are all ones, and copying them over 0x81 keeps bits 0 and 7, giving 0xFF.
  CopyBitRun(target.data(), seven, 1, 1, 6, 1);
  EXPECT_EQ(target[0], 0xFF);
}

TEST(RoradIrProcHelpers, InvertBytesAndBitmapRows) {
  uint8_t buffer[3] = {0x00, 0xF0, 0x5A};
  // Only the first two bytes flip, and 0x5A past the length is untouched.
  InvertBytes(buffer, 2);
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0x0F);
  EXPECT_EQ(buffer[2], 0x5A);

  // Packed rows of 3 bytes: one 16-bit word a row, the third byte stays.
  TIEBitmap packed;
  // With 8-bit alignment, three 8-bit pixels make a row of exactly 3 bytes, with no padding.
  packed.SetBitAlignment(8);
  ASSERT_TRUE(packed.Allocate(3, 2, ie8g));
  ASSERT_EQ(packed.GetRowLen(), 3);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) packed.SetPixel8(x, y, static_cast<uint8_t>(10 * y + x));
  }
  InvertBitmapBits(&packed);
  for (int32_t y = 0; y < 2; ++y) {
    // The pixels held 10*y + x, so the first two of each row come back complemented.
    EXPECT_EQ(packed.GetPixel8(0, y), static_cast<uint8_t>(~(10 * y)));
    EXPECT_EQ(packed.GetPixel8(1, y), static_cast<uint8_t>(~(10 * y + 1)));
    EXPECT_EQ(packed.GetPixel8(2, y), 10 * y + 2);
  }

  // A 1-bit image with rows padded to 32 bits is inverted whole, also when held in a file.
  TIEBitmap bits;
  // A minimum file size of 0 makes the bitmap live in a file, which the next assert confirms.
  bits.MinFileSize = 0;
  ASSERT_TRUE(bits.Allocate(20, 3, ie1g));
  ASSERT_EQ(bits.Location(), ieFile);
  // 20 one-bit pixels need 3 bytes, and the row is padded to 4. All 4 bytes are set (0x0F, 0x1E,
  // 0x2D for rows 0..2), so the check below also covers the padding.
  for (int32_t y = 0; y < 3; ++y) std::memset(bits.GetScanLine(y), 0x0F * (y + 1), 4);
  bits.UnmapRows();
  InvertBitmapBits(&bits);
  for (int32_t y = 0; y < 3; ++y) {
    const auto* row = static_cast<const uint8_t*>(bits.GetScanLine(y));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(row[i], static_cast<uint8_t>(~(0x0F * (y + 1)))) << y << " " << i;
  }
}

TEST(RoradIrProcHelpers, RedBlueSwaps) {
  const uint8_t source[7] = {1, 2, 3, 4, 5, 6, 99};
  uint8_t target[7] = {0, 0, 0, 0, 0, 0, 0};
  // Two 3-byte pixels are copied with bytes 0 and 2 swapped. The source's seventh byte, 99, is
  // never copied, so the target keeps 0 there.
  CopySwapRB(target, source, 2);
  EXPECT_EQ((std::vector<uint8_t>(target, target + 7)), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 0}));

  uint8_t inPlace[7] = {1, 2, 3, 4, 5, 6, 7};
  SwapRB(inPlace, 2);
  EXPECT_EQ((std::vector<uint8_t>(inPlace, inPlace + 7)), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7}));
  // A pixel count of 0 leaves the buffer as it was.
  SwapRB(inPlace, 0);
  EXPECT_EQ(inPlace[0], 3);

  uint16_t words[7] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777};
  // SwapRB48 does the same swap on 16-bit words, three to a pixel, and the seventh word stays.
  SwapRB48(words, 2);
  EXPECT_EQ((std::vector<uint16_t>(words, words + 7)),
            (std::vector<uint16_t>{0x3333, 0x2222, 0x1111, 0x6666, 0x5555, 0x4444, 0x7777}));

  TIEColorTriple palette[3] = {MakeColorTriple(1, 2, 3), MakeColorTriple(4, 5, 6), MakeColorTriple(7, 8, 9)};
  // Only the first two entries are swapped, and the third keeps 7, 8, 9.
  SwapRBPalette(palette, 2);
  EXPECT_EQ(palette[0], MakeColorTriple(3, 2, 1));
  EXPECT_EQ(palette[1], MakeColorTriple(6, 5, 4));
  EXPECT_EQ(palette[2], MakeColorTriple(7, 8, 9));
}
