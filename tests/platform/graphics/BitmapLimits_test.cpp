// TBitmap and TCanvas at the ends of the int range: sizes at the edge of 32-bit row lengths.
#include <gtest/gtest.h>

#include <climits>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"

namespace {

struct Snapshot {
  int width, height;
  TPixelFormat format;
  int rowLength;
  uint64_t stamp;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const TBitmap& b) {
  return {b.Width(), b.Height(), b.PixelFormat(), b.RowLength(), b.StorageStamp()};
}

// A row of 2^31 bytes or more is refused, since the bitmap's users (RowLength, the BMP writer,
// Qt images) take a row length as an int, while the longest row that still fits is taken.
// Zero-height pictures keep these cases free of gigabyte allocations.
TEST(BitmapLimits, LongestRowThatFitsIsTakenAndOneMoreIsRefused) {
  struct Case {
    TPixelFormat format;
    int widest;        // the widest picture whose padded row still fits an int
    int rowLength;     // its row length
    int64_t refused;   // the next width, whose row would need 2^31 bytes (0: none, every width fits)
  };
  const Case cases[] = {
      {pf1bit, INT_MAX, 268435456, 0},
      {pf4bit, INT_MAX, 1073741824, 0},
      {pf8bit, 2147483644, 2147483644, 2147483645},
      {pf15bit, 1073741822, 2147483644, 1073741823},
      {pf16bit, 1073741822, 2147483644, 1073741823},
      {pf24bit, 715827881, 2147483644, 715827882},
      {pf32bit, 536870911, 2147483644, 536870912},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(PixelFormatBits(k.format));
    TBitmap b;
    b.SetPixelFormat(k.format);
    b.SetSize(k.widest, 0);
    EXPECT_EQ(b.Width(), k.widest);
    EXPECT_EQ(b.RowLength(), k.rowLength);
    if (k.refused == 0) continue;
    const Snapshot before = Take(b);
    EXPECT_THROW(b.SetSize(static_cast<int>(k.refused), 0), EOutOfMemory);
    EXPECT_EQ(Take(b), before);
  }
}

TEST(BitmapLimits, RowOfTwoGigabytesIsRefusedAndThePictureKept) {
  TBitmap b(3, 2, pf32bit);
  b.Canvas()->SetPixels(2, 1, clRed);
  const Snapshot before = Take(b);
  // Without rows first: a bitmap that let this through would go on to allocate the 2 GB below.
  ASSERT_THROW(b.SetSize(536870912, 0), EOutOfMemory);
  EXPECT_THROW(b.SetSize(536870912, 1), EOutOfMemory);
  EXPECT_THROW(b.SetWidth(536870912), EOutOfMemory);
  EXPECT_EQ(Take(b), before);
  EXPECT_EQ(b.PixelColor(2, 1), clRed);
  EXPECT_THROW(TBitmap(536870912, 1, pf32bit), EOutOfMemory);

  // A copy takes the exact row block of a picture that was accepted.
  TBitmap copy;
  copy.Assign(b);
  EXPECT_EQ(copy.RowLength(), 12);
  EXPECT_EQ(copy.PixelColor(2, 1), clRed);
}

TEST(BitmapLimits, FormatChangeThatWouldOverflowTheRowKeepsTheFormat) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(600000000, 0);
  const Snapshot before = Take(b);
  EXPECT_THROW(b.SetPixelFormat(pf32bit), EOutOfMemory);
  EXPECT_EQ(Take(b), before);
  // A wider format whose rows still fit is fine.
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(b.RowLength(), 1800000000);
}

}  // namespace
