// TBitmap and TCanvas at the ends of the int range: sizes at the edge of 32-bit row lengths,
// and text whose cell reaches far beyond the picture.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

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

// The picture as text, one line per row: '.' white, '#' black, 'r' red, 'g' green, 'b' blue, '?' other.
std::string Picture(const TBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.PixelColor(x, y);
      s += c == clWhite ? '.' : c == clBlack ? '#' : c == clRed ? 'r' : c == clLime ? 'g' : c == clBlue ? 'b' : '?';
    }
    s += '\n';
  }
  return s;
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

// ---------------------------------------------------------------------------------------------
// Coordinates up to the ends of the int range: what falls on the picture is drawn as the whole
// figure would draw it there, and nothing overflows (the sanitizer build checks).

// The visible part of a text whose cell is much larger than the picture: each 16 x 16 window
// equals the same place of the text drawn whole on a picture that holds all of it.
TEST(CanvasLimits, TextLargerThanThePictureShowsItsVisiblePart) {
  for (const bool italic : {false, true}) {
    SCOPED_TRACE(italic);
    auto setUp = [&](TCanvas* c) {
      c->Font()->SetHeight(-300);
      c->Font()->SetColor(clRed);
      c->Font()->SetStyle(italic ? TFontStyles{fsItalic} : TFontStyles{});
      c->Brush()->SetColor(clBlue);
    };
    TBitmap probe(1, 1, pf24bit);
    setUp(probe.Canvas());
    const int w = probe.Canvas()->TextWidth("Wg"), h = probe.Canvas()->TextHeight("Wg");
    // Room for the italic overhang on either side of the cell.
    const int x0 = h + 20, y0 = 20;
    TBitmap whole(w + 2 * h + 40, h + 40, pf24bit);
    setUp(whole.Canvas());
    whole.Canvas()->TextOut(x0, y0, "Wg");
    const std::string wholePicture = Picture(whole);
    std::mt19937 rng(5);
    std::vector<TPoint> corners = {{x0 - 8, y0 - 8}, {x0 + w - 8, y0 + h - 8}, {x0 - h, y0 + h / 2},
                                   {x0 + w / 3, y0 + h / 2}, {x0 + w + h - 10, y0 + h / 3}};
    // Windows round inked pixels, and anywhere.
    std::vector<TPoint> ink;
    for (int y = 8; y < whole.Height() - 8; ++y)
      for (int x = 8; x < whole.Width() - 8; ++x)
        if (whole.PixelColor(x, y) == clRed) ink.push_back({x - 8, y - 8});
    ASSERT_FALSE(ink.empty());
    for (int k = 0; k < 12; ++k) {
      corners.push_back(ink[rng() % ink.size()]);
      corners.push_back({static_cast<int>(rng() % static_cast<unsigned>(whole.Width() - 16)),
                         static_cast<int>(rng() % static_cast<unsigned>(whole.Height() - 16))});
    }
    int inked = 0;
    for (const TPoint& corner : corners) {
      TBitmap window(16, 16, pf24bit);
      setUp(window.Canvas());
      window.Canvas()->TextOut(x0 - corner.X, y0 - corner.Y, "Wg");
      EXPECT_EQ(window.Canvas()->PenPos(), Point(x0 - corner.X + w, y0 - corner.Y));
      std::string want;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) want += wholePicture[static_cast<size_t>((corner.Y + y) * (whole.Width() + 1) + corner.X + x)];
        want += '\n';
      }
      EXPECT_EQ(Picture(window), want) << corner.X << "," << corner.Y;
      inked += want.find('r') != std::string::npos;
    }
    EXPECT_GE(inked, 12);
  }
}

}  // namespace
