// TBitmap and TCanvas at the ends of the int range: sizes at the edge of 32-bit row lengths,
// and figures, pictures and text whose coordinates reach far beyond the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PictureText.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"

namespace {

using pelutest::Blank;
using pelutest::Picture;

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

// ---------------------------------------------------------------------------------------------
// Coordinates up to the ends of the int range: what falls on the picture is drawn as the whole
// figure would draw it there, and nothing overflows (the sanitizer build checks).

TEST(CanvasLimits, RectSizesAtTheEndsOfTheIntRangeSaturate) {
  EXPECT_EQ(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX).Width(), INT_MAX);
  EXPECT_EQ(Rect(INT_MAX, INT_MAX, INT_MIN, INT_MIN).Height(), INT_MIN);
  EXPECT_EQ(Bounds(INT_MAX - 5, INT_MIN, 10, -10), Rect(INT_MAX - 5, INT_MIN, INT_MAX, INT_MIN));
}

// Figures reaching the ends of the int range on a 16 x 16 picture, black pen, red brush.
TEST(CanvasLimits, FiguresAtTheEndsOfTheIntRange) {
  constexpr int kSide = 16;
  auto rows = [](std::initializer_list<std::pair<int, const char*>> bands) {
    std::string s;
    for (const auto& [count, row] : bands)
      for (int k = 0; k < count; ++k) s += std::string(row) + '\n';
    return s;
  };
  TBitmap pattern(kSide, kSide, pf24bit);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) pattern.Canvas()->SetPixels(x, y, (x + y) % 3 == 0 ? clRed : (x * y) % 5 == 1 ? clBlue : clLime);
  const std::string patternPicture = Picture(pattern);
  std::string lastColumn;  // every pixel of a row is the pattern's last pixel of that row
  for (int y = 0; y < kSide; ++y) {
    lastColumn += std::string(kSide, patternPicture[static_cast<size_t>(y * (kSide + 1) + kSide - 1)]) + '\n';
  }
  TBitmap redBlue(2, 1, pf24bit);
  redBlue.Canvas()->SetPixels(0, 0, clRed);
  redBlue.Canvas()->SetPixels(1, 0, clBlue);
  std::string triangle = Blank(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x <= y; ++x) triangle[static_cast<size_t>(y * (kSide + 1) + x)] = x == y ? '#' : 'r';

  struct Case {
    const char* name;
    std::function<void(TCanvas*)> draw;
    std::string picture;
  };
  const Case cases[] = {
      {"FrameRect across the whole width", [](TCanvas* c) { c->FrameRect(Rect(INT_MIN + 1, 2, INT_MAX, 5)); },
       rows({{2, "................"}, {1, "rrrrrrrrrrrrrrrr"}, {1, "................"}, {1, "rrrrrrrrrrrrrrrr"},
             {11, "................"}})},
      {"FrameRect of the whole range", [](TCanvas* c) { c->FrameRect(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX)); },
       Blank(kSide, kSide)},
      {"Rectangle of the whole range", [](TCanvas* c) { c->Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
       Blank(kSide, kSide, 'r')},
      {"Rectangle with one corner on the picture", [](TCanvas* c) { c->Rectangle(INT_MIN, 3, 5, INT_MAX); },
       rows({{3, "................"}, {1, "#####..........."}, {12, "rrrr#..........."}})},
      {"Rectangle, wide pen", [](TCanvas* c) { c->Pen()->SetWidth(5); c->Rectangle(INT_MAX, INT_MAX, INT_MIN, INT_MIN); },
       Blank(kSide, kSide, 'r')},
      {"Rectangle, widest pen", [](TCanvas* c) { c->Pen()->SetWidth(INT_MAX); c->Rectangle(-4, -4, 20, 20); },
       Blank(kSide, kSide, '#')},
      {"Ellipse of the whole range", [](TCanvas* c) { c->Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
       Blank(kSide, kSide, 'r')},
      {"Ellipse as flat as the picture", [](TCanvas* c) { c->Ellipse(INT_MIN, 0, INT_MAX, kSide); },
       rows({{1, "################"}, {14, "rrrrrrrrrrrrrrrr"}, {1, "################"}})},
      {"Ellipse, wide pen", [](TCanvas* c) { c->Pen()->SetWidth(3); c->Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
       Blank(kSide, kSide, 'r')},
      {"Ellipse, clear pen", [](TCanvas* c) { c->Pen()->SetStyle(psClear); c->Ellipse(INT_MAX, INT_MAX, INT_MIN, INT_MIN); },
       Blank(kSide, kSide, 'r')},
      {"Polygon of the whole range",
       [](TCanvas* c) { c->Polygon({{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}}); },
       Blank(kSide, kSide, 'r')},
      {"Polygon with an edge across the picture",
       [](TCanvas* c) { c->Polygon({{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}}); }, triangle},
      {"Polygon, widest pen",
       [](TCanvas* c) { c->Pen()->SetWidth(INT_MAX); c->Polygon({{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}}); },
       Blank(kSide, kSide, '#')},
      {"Line, widest pen", [](TCanvas* c) { c->Pen()->SetWidth(INT_MAX); c->MoveTo(0, 0); c->LineTo(15, 15); },
       Blank(kSide, kSide, '#')},
      // Along x + y = -1 (an even width runs through pixel corners): only the centre of (0, 0) is
      // within 2 of it.
      {"Line, wide pen across the range",
       [](TCanvas* c) { c->Pen()->SetWidth(4); c->MoveTo(INT_MIN, INT_MAX); c->LineTo(INT_MAX, INT_MIN); },
       "#" + Blank(kSide, kSide).substr(1)},
      {"Draw at the far right", [&](TCanvas* c) { c->Draw(INT_MAX - 5, 0, &pattern); c->Draw(INT_MAX, INT_MAX, &pattern); },
       Blank(kSide, kSide)},
      {"Draw at the far left", [&](TCanvas* c) { c->Draw(INT_MIN, INT_MIN, &pattern); }, Blank(kSide, kSide)},
      {"StretchDraw over the whole range",
       [&](TCanvas* c) { c->StretchDraw(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), &redBlue); }, Blank(kSide, kSide, 'b')},
      {"StretchDraw mirrored over the whole range",
       [&](TCanvas* c) { c->StretchDraw(Rect(INT_MAX, INT_MAX, INT_MIN, INT_MIN), &redBlue); }, Blank(kSide, kSide, 'r')},
      {"CopyRect of the whole range",
       [&](TCanvas* c) {
         const TRect all = Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
         c->CopyRect(all, pattern.Canvas(), all);
       },
       patternPicture},
      {"CopyRect onto a destination from INT_MIN",
       [&](TCanvas* c) { c->CopyRect(Rect(INT_MIN, 0, kSide, kSide), pattern.Canvas(), Rect(0, 0, kSide, kSide)); },
       lastColumn},
      {"CopyRect from a source of the whole range",
       [&](TCanvas* c) { c->CopyRect(Rect(0, 0, kSide, kSide), pattern.Canvas(), Rect(INT_MIN, 0, INT_MAX, 1)); },
       Blank(kSide, kSide)},
      {"CopyRect within the canvas, mirrored",
       [](TCanvas* c) { c->CopyRect(Rect(INT_MAX, 0, INT_MIN, kSide), c, Rect(INT_MIN, 0, INT_MAX, kSide)); },
       Blank(kSide, kSide)},
      {"Pixels at the ends", [](TCanvas* c) { c->SetPixels(INT_MIN, INT_MAX, clRed); c->SetPixels(INT_MAX, INT_MIN, clRed); },
       Blank(kSide, kSide)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TBitmap b(kSide, kSide, pf24bit);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clRed);
    k.draw(c);
    EXPECT_EQ(Picture(b), k.picture);
  }
}

TEST(CanvasLimits, FontSizesBeyondTheIntRange) {
  TFont f;
  // Points whose height does not fit an int give the system's MulDiv failure value, -1.
  f.SetSize(INT_MAX);
  EXPECT_EQ(f.Height(), 1);
  f.SetSize(-1610612736);  // exactly INT_MIN pixels, whose negation does not fit
  EXPECT_EQ(f.Height(), INT_MAX);
  f.SetHeight(INT_MIN);
  EXPECT_EQ(f.Size(), 1610612736);
}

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

TEST(CanvasLimits, TextAtTheEndsOfTheIntRange) {
  // Glyphs of 3000 pixels: a 16 x 16 picture inside the text's cell shows what a larger picture
  // shows at the same place of the text.
  auto huge = [](TBitmap& b, int x, int y) {
    TCanvas* c = b.Canvas();
    c->Font()->SetHeight(-3000);
    c->Font()->SetColor(clRed);
    c->Brush()->SetColor(clBlue);
    c->TextOut(x, y, "Wg");
  };
  TBitmap large(1200, 1200, pf24bit);
  huge(large, -1000, -600);
  const std::string largePicture = Picture(large);
  int windows = 0;
  for (int wy = 0; wy + 16 <= 1200 && windows < 8; wy += 100) {
    for (int wx = 0; wx + 16 <= 1200 && windows < 8; wx += 100) {
      std::string want;
      for (int y = 0; y < 16; ++y) want += largePicture.substr(static_cast<size_t>((wy + y) * 1201 + wx), 16) + '\n';
      const auto red = std::count(want.begin(), want.end(), 'r');
      if (red < 16 || red > 240) continue;  // windows on the edge of a stroke only
      ++windows;
      TBitmap b(16, 16, pf24bit);
      huge(b, -1000 - wx, -600 - wy);
      EXPECT_EQ(Picture(b), want) << wx << "," << wy;
    }
  }
  EXPECT_GT(windows, 0);
  EXPECT_EQ(largePicture.find_first_not_of("rb\n"), std::string::npos);

  TBitmap b(16, 16, pf24bit);
  TCanvas* c = b.Canvas();
  const int w = c->TextWidth("Wg");
  c->TextOut(INT_MAX - 2, 5, "Wg");
  EXPECT_EQ(c->PenPos(), Point(INT_MAX, 5));
  c->TextOut(INT_MIN, INT_MIN, "Wg");
  EXPECT_EQ(c->PenPos(), Point(INT_MIN + w, INT_MIN));
  EXPECT_EQ(Picture(b), Blank(16, 16));
  // Heights at the ends of the int range give some font; what matters is that nothing overflows.
  for (const int height : {INT_MIN, INT_MAX, 100000}) {
    c->Font()->SetHeight(height);
    c->TextOut(0, 0, "W");
    EXPECT_GE(c->TextHeight("W"), 0);
  }
}

}  // namespace
