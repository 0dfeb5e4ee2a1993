// TGLBitmap32 without OpenGL: sizes, filling from windowing bitmaps and back, alpha rules,
// brightness and gamma curves, normal maps and the pixel-order conversions.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "glstage/Source/GLGraphics.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Picture.h"
#include "platform/rtl/Exceptions.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

// Reads the four bytes of pixel (x, y) in memory order from ScanLine(y) at byte offset x * 4;
// nothing checks x or y, so callers keep them inside the bitmap.
Pixel PixelAt(const TGLBitmap32& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Writes the four bytes of v to pixel (x, y) in the same layout PixelAt reads; like PixelAt it
// checks no bounds.
void SetPixel(TGLBitmap32& b, int x, int y, Pixel v) {
  uint8_t* p = b.ScanLine(y) + x * 4;
  for (int i = 0; i < 4; ++i) p[i] = v[i];
}

// Builds a bitmap of the given size through the public setters, width first, so every size rule
// the tests check also applies to these fixtures.
struct Sized : TGLBitmap32 {
  Sized(int w, int h) {
    SetWidth(w);
    SetHeight(h);
  }
};

// Top row red, bottom row blue, as the windowing library sees the picture.
std::unique_ptr<TBitmap> RedOverBlue(TPixelFormat format) {
  // 4 x 2 is already a multiple of 4 wide, so the bitmap can take the direct route and is not
  // stretched; canvas row 0 is the top row.
  auto bitmap = std::make_unique<TBitmap>(4, 2, format);
  for (int x = 0; x < 4; ++x) {
    bitmap->Canvas()->SetPixels(x, 0, clRed);
    bitmap->Canvas()->SetPixels(x, 1, clBlue);
  }
  return bitmap;
}

// Widths round up to the next multiple of 4 (33 -> 36, 70001 -> 70004, 1 -> 4) and heights are
// kept as given; -1 is expected to come out as width 0.
TEST(GLBitmap32, WidthRoundsUpToFourAndHeightDoesNot) {
  struct Case {
    int width, height, expectWidth, expectHeight;
  };
  for (const Case& c : {Case{33, 5, 36, 5}, Case{32, 3, 32, 3}, Case{70001, 1, 70004, 1}, Case{1, 0, 4, 0},
                        Case{-1, 2, 0, 2}}) {
    SCOPED_TRACE(c.width);
    Sized b(c.width, c.height);
    EXPECT_EQ(b.Width(), c.expectWidth);
    EXPECT_EQ(b.Height(), c.expectHeight);
    // DataSize is width * height * 4 after rounding, e.g. 36 * 5 * 4 = 720, and a zero size must
    // mean no block and IsEmpty.
    EXPECT_EQ(b.DataSize(), c.expectWidth * c.expectHeight * 4);
    EXPECT_EQ(b.Data() != nullptr, b.DataSize() > 0);
    EXPECT_EQ(b.IsEmpty(), b.DataSize() == 0);
  }
  TGLBitmap32 b;
  // A negative size through the plain object raises, and the expectations below show it leaves
  // both sizes at 0.
  EXPECT_THROW(b.SetWidth(-4), EAssertionFailed);
  EXPECT_THROW(b.SetHeight(-1), EAssertionFailed);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
}

// A resize keeps the block's bytes in order and does not move rows: after widening 4 x 2 to 8 x 2,
// old rows 0 and 1 together fill new row 0.
TEST(GLBitmap32, ResizingKeepsTheBytesThatFitWithoutRearranging) {
  Sized b(4, 2);
  for (int i = 0; i < b.DataSize(); ++i) b.Data()[i] = static_cast<uint8_t>(i + 1);
  b.SetWidth(8);  // the 32 old bytes now fill row 0 alone
  for (int i = 0; i < 32; ++i) EXPECT_EQ(b.Data()[i], i + 1) << i;
  // Bytes added by growing must read as zero.
  for (int i = 32; i < b.DataSize(); ++i) ASSERT_EQ(b.Data()[i], 0) << i;
  // Shrinking the height keeps the first 8 * 1 * 4 = 32 bytes, which here are all the original
  // bytes.
  b.SetHeight(1);
  EXPECT_EQ(b.DataSize(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(b.Data()[i], i + 1) << i;
}

TEST(GLBitmap32, ASizePast2GiBRaisesOutOfMemoryAndChangesNothing) {
  struct Case {
    const char* name;
    bool blank;
    std::function<void(TGLBitmap32&)> grow;
  };
  // 32768 * 16384 * 4 is 2^31, one past INT32_MAX; 65536 * 65536 * 4 is 2^34, which wraps to 0 in
  // 32 bits; INT32_MAX rounded up to a multiple of 4 leaves the int range; the blank case checks
  // the size rules apply without a pixel block.
  const std::vector<Case> cases = {
      {"height to 2^31 bytes", false, [](TGLBitmap32& b) { b.SetWidth(32768); b.SetHeight(16384); }},
      {"width wrapping 32 bits", false, [](TGLBitmap32& b) { b.SetWidth(65536); b.SetHeight(65536); }},
      {"width rounded past the int range", false, [](TGLBitmap32& b) { b.SetWidth(INT32_MAX); }},
      {"blank", true, [](TGLBitmap32& b) { b.SetWidth(65536); b.SetHeight(65536); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sized b(4, 4);
    // A marker byte shows whether the block was moved or rewritten when the failed resize is
    // undone.
    b.Data()[5] = 77;
    b.SetBlank(c.blank);
    uint8_t* before = b.Data();
    EXPECT_THROW(c.grow(b), EOutOfMemory);
    // The first setter of a case may succeed on its own, e.g. width 32768 at height 4 needs only
    // 524288 bytes, so the kept size is checked either way.
    if (b.Width() == 4) {
      EXPECT_EQ(b.Height(), 4);
      EXPECT_EQ(b.DataSize(), 64);
    } else {
      // The first step was legal; the failing one left it as it was.
      EXPECT_LE(int64_t{b.Width()} * b.Height() * 4, INT32_MAX);
      EXPECT_EQ(b.DataSize(), b.Width() * b.Height() * 4);
    }
    // Only a non-blank bitmap whose width never changed must still hold the same block and the
    // marker.
    if (!c.blank && b.Width() == 4) {
      EXPECT_EQ(b.Data(), before);
      EXPECT_EQ(b.Data()[5], 77);
    }
  }
}

// A blank bitmap tracks sizes and reports DataSize 8 * 8 * 4 = 256 while holding no pixels, so the
// pixel operations do nothing and no windowing bitmap can be made from it.
TEST(GLBitmap32, BlankKeepsSizesWithoutPixels) {
  TGLBitmap32 b;
  b.SetBlank(true);
  b.SetWidth(8);
  b.SetHeight(8);
  EXPECT_EQ(b.DataSize(), 256);
  EXPECT_EQ(b.Data(), nullptr);
  b.SetAlphaToValue(3);  // nothing to touch
  b.GammaCorrect(2);
  EXPECT_EQ(b.Create32BitsBitmap(), nullptr);

  // Assigning a blank source carries over the flag and sizes and drops the target's own 4 x 4
  // block.
  Sized copy(4, 4);
  copy.Assign(&b);
  EXPECT_TRUE(copy.Blank());
  EXPECT_EQ(copy.Width(), 8);
  EXPECT_EQ(copy.DataSize(), 256);
  EXPECT_EQ(copy.Data(), nullptr);
}

// Assign(nullptr) empties the bitmap completely, and setting sizes again must allocate a new
// zero-free block of 4 * 4 * 4 = 64 bytes.
TEST(GLBitmap32, AssignNilThenSizeGivesAFreshBlock) {
  Sized b(8, 2);
  b.Assign(nullptr);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.DataSize(), 0);
  EXPECT_EQ(b.Data(), nullptr);
  b.SetWidth(4);
  b.SetHeight(4);
  ASSERT_NE(b.Data(), nullptr);
  EXPECT_EQ(b.DataSize(), 64);
}

// Pixels are copied into the target's own block, but the vertical-reverse flag is a setting of
// each bitmap and stays false on the target.
TEST(GLBitmap32, AssignFromAnotherCopiesPixelsButNotTheReverseFlag) {
  Sized source(4, 1);
  for (int i = 0; i < 16; ++i) source.Data()[i] = static_cast<uint8_t>(200 - i);
  source.SetVerticalReverseOnAssignFromBitmap(true);
  TGLBitmap32 b;
  b.Assign(&source);
  EXPECT_FALSE(b.VerticalReverseOnAssignFromBitmap());
  ASSERT_EQ(b.DataSize(), 16);
  EXPECT_NE(b.Data(), source.Data());
  EXPECT_EQ(std::vector<uint8_t>(b.Data(), b.Data() + 16), std::vector<uint8_t>(source.Data(), source.Data() + 16));
}

TEST(GLBitmap32, WindowingRowsArriveBottomUpUnlessReversed) {
  // Pixels are stored as red, green, blue, alpha, so red reads {255, 0, 0, 255}.
  const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(std::to_string(PixelFormatBits(format)) + (reverse ? " reversed" : ""));
      TGLBitmap32 b;
      b.SetBlank(true);
      b.SetVerticalReverseOnAssignFromBitmap(reverse);
      // Assigning from a windowing bitmap clears the blank flag. Without reversal, row 0 here is
      // the windowing bottom row (blue).
      b.Assign(RedOverBlue(format).get());
      EXPECT_FALSE(b.Blank());
      ASSERT_EQ(b.Width(), 4);
      ASSERT_EQ(b.Height(), 2);
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(PixelAt(b, x, 0), reverse ? red : blue);
        EXPECT_EQ(PixelAt(b, x, 1), reverse ? blue : red);
      }
    }
  }
}

// The source is stored blue, green, red, fourth byte; the copy swaps to red-first order and keeps
// the fourth byte as it is.
TEST(GLBitmap32, ThirtyTwoBitSourcesKeepTheirFourthByteAndComeBackUnchanged) {
  TBitmap source(8, 3, pf32bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = source.ScanLine(y) + x * 4;
      p[0] = static_cast<uint8_t>(x * 30);  // blue
      p[1] = static_cast<uint8_t>(y * 80);
      p[2] = static_cast<uint8_t>(x + y);  // red
      p[3] = static_cast<uint8_t>(10 * x + y);
    }
  TGLBitmap32 b;
  b.Assign(&source);
  // Source row 2 at x = 5 holds blue 150, green 160, red 7 and fourth byte 52, which arrives in
  // row 0 as {7, 160, 150, 52}.
  EXPECT_EQ(PixelAt(b, 5, 0), (Pixel{7, 160, 150, 52}));  // bottom row = windowing row 2
  // Converting back restores both the windowing row order and the byte order, so each row matches
  // the source byte for byte.
  std::unique_ptr<TBitmap> back = b.Create32BitsBitmap();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->PixelFormat(), pf32bit);
  ASSERT_EQ(back->Width(), 8);
  ASSERT_EQ(back->Height(), 3);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(0, std::memcmp(back->ScanLine(y), source.ScanLine(y), 32)) << y;
}

TEST(GLBitmap32, OtherGraphicsGoThroughATwentyFourBitBitmap) {
  // 3 x 2, 8-bit: its width is no multiple of 4, so it is stretched to 4 by the nearest column
  // (centre sampling: 0, 1, 1, 2).
  TBitmap source(3, 2, pf8bit);
  // The palette indices are 0 red, 1 blue, 2 lime and 3 white; each pixel is one index byte.
  source.SetColorTable(std::vector<TColor>{clRed, clBlue, clLime, clWhite});
  const uint8_t top[3] = {0, 1, 2}, bottom[3] = {3, 2, 1};
  std::memcpy(source.ScanLine(0), top, 3);
  std::memcpy(source.ScanLine(1), bottom, 3);
  TGLBitmap32 b;
  b.Assign(&source);
  ASSERT_EQ(b.Width(), 4);
  ASSERT_EQ(b.Height(), 2);
  const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255}, lime{0, 255, 0, 255}, white{255, 255, 255, 255};
  // Top row indices 0, 1, 2 sampled at columns 0, 1, 1, 2 give red, blue, blue, lime and land in
  // row 1; the bottom row 3, 2, 1 gives white, lime, lime, blue in row 0. Alpha comes out as 255.
  const Pixel row1[4] = {red, blue, blue, lime}, row0[4] = {white, lime, lime, blue};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(PixelAt(b, x, 1), row1[x]) << x;
    EXPECT_EQ(PixelAt(b, x, 0), row0[x]) << x;
  }
  // A 24-bit bitmap of such a width takes the same road; a 1-pixel-high one converts its row.
  TBitmap narrow(5, 1, pf24bit);
  narrow.Canvas()->Brush()->SetColor(RGB(1, 2, 3));
  narrow.Canvas()->FillRect(Rect(0, 0, 5, 1));
  // Width 5 rounds up to 8; the row is a single colour, so any column sampling gives {1, 2, 3,
  // 255}.
  b.Assign(&narrow);
  ASSERT_EQ(b.Width(), 8);
  ASSERT_EQ(b.Height(), 1);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(b, x, 0), (Pixel{1, 2, 3, 255})) << x;
}

TEST(GLBitmap32, UnsupportedSourcesAndWrongFastRoutesChangeNothing) {
  Sized b(4, 1);
  b.Data()[0] = 9;
  TPicture picture;
  // A picture without a bitmap cannot be converted. The direct routes assert that their source is
  // of the right depth and, for 24 bits, a multiple of 4 wide. None of these failures touches size
  // or pixels.
  EXPECT_THROW(b.Assign(&picture), EConvertError);
  TBitmap wide(6, 1, pf24bit), thirtyTwo(4, 1, pf32bit);
  EXPECT_THROW(b.AssignFrom24BitsBitmap(&wide), EAssertionFailed);
  EXPECT_THROW(b.AssignFrom24BitsBitmap(&thirtyTwo), EAssertionFailed);
  EXPECT_THROW(b.AssignFrom32BitsBitmap(RedOverBlue(pf24bit).get()), EAssertionFailed);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 1);
  EXPECT_EQ(b.Data()[0], 9);
}

TEST(GLBitmap32, AlphaRules) {
  const Pixel pixels[3] = {{10, 10, 10, 1}, {100, 100, 101, 2}, {255, 0, 0, 3}};
  struct Case {
    const char* name;
    std::function<void(TGLBitmap32&)> apply;
    std::array<uint8_t, 3> alpha;
  };
  // The expected values agree with the truncated mean of red, green and blue, e.g. (100 + 100 +
  // 101) / 3 = 100 and 255 / 3 = 85.
  const std::vector<Case> cases = {
      {"intensity", [](TGLBitmap32& b) { b.SetAlphaFromIntensity(); }, {10, 100, 85}},
      // trunc(sqrt(i / 255) * 255): 10 -> 50, 100 -> 159, 85 -> 147
      {"square root", [](TGLBitmap32& b) { b.SqrtIntensityToAlpha(); }, {50, 159, 147}},
      {"transparent red", [](TGLBitmap32& b) { b.SetAlphaTransparentForColor(clRed); }, {255, 255, 0}},
      {"value", [](TGLBitmap32& b) { b.SetAlphaToValue(7); }, {7, 7, 7}},
      {"invert", [](TGLBitmap32& b) { b.InvertAlpha(); }, {254, 253, 252}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sized b(4, 1);
    for (int x = 0; x < 3; ++x) SetPixel(b, x, 0, pixels[x]);
    c.apply(b);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(PixelAt(b, x, 0)[3], c.alpha[x]) << x;
      // Each rule writes alpha only; the colour bytes must stay as they were.
      EXPECT_EQ(PixelAt(b, x, 0)[0], pixels[x][0]);
    }
  }
  // A system colour is resolved to its RGB value first.
  const TColor face = ColorToRGB(clBtnFace);
  // Pixel 0 is left as zero bytes, which do not match the button face colour, so it gets alpha
  // 255.
  Sized b(4, 1);
  SetPixel(b, 1, 0, {GetRValue(face), GetGValue(face), GetBValue(face), 9});
  b.SetAlphaTransparentForColor(clBtnFace);
  EXPECT_EQ(PixelAt(b, 0, 0)[3], 255);
  EXPECT_EQ(PixelAt(b, 1, 0)[3], 0);
}

TEST(GLBitmap32, BrightnessAndGammaCurves) {
  struct Case {
    const char* name;
    std::function<void(TGLBitmap32&)> apply;
    std::vector<std::pair<uint8_t, uint8_t>> map;
  };
  const std::vector<Case> cases = {
      {"gamma 2.2", [](TGLBitmap32& b) { b.GammaCorrect(2.2f); }, {{1, 21}, {64, 136}, {128, 186}, {200, 228}}},
      {"gamma 1", [](TGLBitmap32& b) { b.GammaCorrect(1); }, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
      // Below 0.1 the exponent is 10: 128 -> 0.259, 200 -> 22.46, 250 -> 209.19.
      {"gamma 0.05", [](TGLBitmap32& b) { b.GammaCorrect(0.05f); }, {{128, 0}, {200, 22}, {250, 209}, {255, 255}}},
      // Halves go to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
      {"brighten 0.5", [](TGLBitmap32& b) { b.Brighten(0.5f); }, {{1, 0}, {3, 2}, {5, 2}, {255, 128}}},
      {"brighten 2", [](TGLBitmap32& b) { b.Brighten(2); }, {{128, 255}, {100, 200}, {0, 0}, {200, 255}}},
      {"brighten 1e30", [](TGLBitmap32& b) { b.Brighten(1e30f); }, {{0, 0}, {1, 255}, {128, 255}, {255, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sized b(4, 1);
    for (size_t i = 0; i < c.map.size(); ++i) {
      const uint8_t v = c.map[i].first;
      SetPixel(b, static_cast<int>(i), 0, {v, v, v, v});
    }
    c.apply(b);
    for (size_t i = 0; i < c.map.size(); ++i) {
      const uint8_t v = c.map[i].second;
      // Both curves change red, green and blue only, so the fourth byte keeps its input value.
      EXPECT_EQ(PixelAt(b, static_cast<int>(i), 0), (Pixel{v, v, v, c.map[i].first})) << int{c.map[i].first};
    }
  }
  Sized b(4, 1);
  // A negative factor and a gamma of zero or below are refused with an assertion.
  EXPECT_THROW(b.Brighten(-0.5f), EAssertionFailed);
  EXPECT_THROW(b.GammaCorrect(0), EAssertionFailed);
  EXPECT_THROW(b.GammaCorrect(-1), EAssertionFailed);
  // Nothing to do, nothing asserted.
  BrightenRGBArray(nullptr, 0, -1);
  GammaCorrectRGBArray(nullptr, 0, 0);
}

// Each output pixel is the normal (dx, dy, 1) normalized and mapped to 128 + 127 * n, with dx the
// green of the left neighbour minus the green of the right. Inside the ramp dx = 0 - 2 = -2. At an
// edge without wrapping the pixel stands in for its missing neighbour, giving -1. With wrapping x
// = 0 reads x = 3, giving 3 - 1 = 2.
TEST(GLBitmap32, NormalMapsReadGreenAsHeight) {
  // Values worked out by hand: dx = -2 gives k = 127 / sqrt(5) = 56.80, red round(14.41) = 14,
  // blue round(184.80) = 185; dx = -1 gives k = 89.80, red round(38.20) = 38, blue 218; dx = 2
  // gives red round(241.59) = 242.
  struct Case {
    const char* name;
    bool alongX, wrap;
    std::array<Pixel, 4> expected;  // at positions 0..3 along the ramp
  };
  const Pixel xEdge{38, 128, 218, 255}, xInner{14, 128, 185, 255}, xWrapped{242, 128, 185, 255};
  const Pixel yEdge{128, 38, 218, 255}, yInner{128, 14, 185, 255}, yWrapped{128, 242, 185, 255};
  const std::vector<Case> cases = {
      {"x edge repeats", true, false, {xEdge, xInner, xInner, xEdge}},
      {"x wraps", true, true, {xWrapped, xInner, xInner, xWrapped}},
      {"y edge repeats", false, false, {yEdge, yInner, yInner, yEdge}},
      {"y wraps", false, true, {yWrapped, yInner, yInner, yWrapped}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sized b(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const int g = c.alongX ? x : y;
        // Red and blue run against the ramp, so reading them instead of green shows.
        const auto byte = [](int v) { return static_cast<uint8_t>(v); };
        // Green holds the ramp 0..3; red falls 90, 60, 30, 0 and blue rises 0..21, so reading
        // either channel would give other slopes.
        SetPixel(b, x, y, {byte(90 - 30 * g), byte(g), byte(7 * g), 0});
      }
    const uint8_t* before = b.Data();
    b.GrayScaleToNormalMap(1, c.wrap, c.wrap);
    // The map is built in a new block, not in place, so the data pointer changes.
    EXPECT_NE(b.Data(), before);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const int x = c.alongX ? i : j, y = c.alongX ? j : i;
        EXPECT_EQ(PixelAt(b, x, y), c.expected[i]) << x << "," << y;
      }
  }
  Sized uniform(8, 2);
  for (int i = 0; i < 16; ++i) SetPixel(uniform, i % 8, i / 8, {3, 99, 250, 0});
  // With equal greens every slope is zero whatever the scale, giving {128, 128, 255, 255} whatever
  // the red, blue and alpha bytes were.
  uniform.GrayScaleToNormalMap(5, false, true);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PixelAt(uniform, i % 8, i / 8), (Pixel{128, 128, 255, 255}));
}

// Heap blocks of exactly the bytes the pixels need: under AddressSanitizer a read past the last
// source pixel or a write past the last target pixel stops the test.
TEST(GLBitmap32, PixelOrderConversionsStayInsideTheirBuffers) {
  // Counts of 1, 2, 3 and 7 cover single pixels and counts that do not divide into groups of 4
  // pixels.
  for (int count : {1, 2, 3, 7}) {
    SCOPED_TRACE(count);
    std::unique_ptr<uint8_t[]> bgr(new uint8_t[count * 3]);
    std::unique_ptr<uint8_t[]> bgra(new uint8_t[count * 4]);
    std::unique_ptr<uint8_t[]> out(new uint8_t[count * 4]);
    for (int i = 0; i < count * 3; ++i) bgr[i] = static_cast<uint8_t>(i + 1);
    for (int i = 0; i < count * 4; ++i) bgra[i] = static_cast<uint8_t>(i + 1);
    BGR24ToRGBA32(bgr.get(), out.get(), count);
    const int last = count - 1;
    // The 24-bit conversion swaps blue and red and sets alpha to 255.
    EXPECT_EQ((Pixel{out[last * 4], out[last * 4 + 1], out[last * 4 + 2], out[last * 4 + 3]}),
              (Pixel{bgr[last * 3 + 2], bgr[last * 3 + 1], bgr[last * 3], 255}));
    BGRA32ToRGBA32(bgra.get(), out.get(), count);
    // The 32-bit conversion swaps blue and red and keeps the source's fourth byte.
    EXPECT_EQ((Pixel{out[last * 4], out[last * 4 + 1], out[last * 4 + 2], out[last * 4 + 3]}),
              (Pixel{bgra[last * 4 + 2], bgra[last * 4 + 1], bgra[last * 4], bgra[last * 4 + 3]}));
  }
  uint8_t untouched[4] = {1, 2, 3, 4};
  // A count of zero or below writes nothing and reads nothing, even from a null source.
  BGR24ToRGBA32(nullptr, untouched, 0);
  BGR24ToRGBA32(nullptr, untouched, -3);
  EXPECT_EQ(untouched[0], 1);
}

TEST(GLBitmap32, FloatInternalFormats) {
  // Only these four-channel float formats count as float; the three-channel float formats and the
  // plain integer formats below are reported as not float.
  for (GLint f : {GL_RGBA_FLOAT32_ATI, GL_RGBA_FLOAT16_ATI, GL_FLOAT_RGBA16_NV, GL_FLOAT_RGBA32_NV})
    EXPECT_TRUE(IsFloatInternalFormat(f)) << f;
  for (GLint f : {GL_RGBA, GL_RGBA8, GL_RGB16F_ARB, GL_FLOAT_RGB16_NV}) EXPECT_FALSE(IsFloatInternalFormat(f)) << f;
}

}  // namespace
