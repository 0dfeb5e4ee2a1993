// Filtered drawing: RenderToTIEBitmapEx and StretchRectTo with a filter other than rfNone give
// what resampling the same picture directly with the processing unit's engines gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "IETestImages.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// The picture resampled to w x h by ResampleBitmap (ie1g comes out ie24RGB or, for the
// projections, ie1g).
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap& source, int32_t w, int32_t h, TResampleFilter filter) {
  // The output is allocated in the source's format and size w x h before ResampleBitmap fills it.
  // EXPECT is used rather than ASSERT because gtest's ASSERT cannot be used in a function that
  // returns a value.
  auto out = std::make_unique<TIEBitmap>();
  EXPECT_TRUE(out->Allocate(w, h, source.PixelFormat()));
  ResampleBitmap(&source, out.get(), filter, nullptr);
  return out;
}

// A destination of a known colour everywhere.
std::unique_ptr<TIEBitmap> Canvas(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>();
  EXPECT_TRUE(b->Allocate(w, h, ie24RGB));
  // ExpectPlaced reads this fill back as the triple {0x77, 0x66, 0x55}, so the two values must
  // change together.
  b->Fill(0x776655);
  return b;
}

// `drawn` placed at (dx, dy) of a canvas, the rest of the canvas untouched.
void ExpectPlaced(TIEBitmap& dest, TIEBitmap& drawn, int32_t dx, int32_t dy) {
  // Every destination pixel is checked. Inside the rectangle, GetPixelAsRGB lets the expected
  // picture be ie1g or ie24RGB. Outside it, the canvas colour must remain, which catches drawing
  // past the edges: with dx = 4 and a width of 31, only columns 4 to 34 may change.
  const TIEColorTriple canvas{0x77, 0x66, 0x55};
  for (int32_t y = 0; y < dest.Height(); ++y) {
    for (int32_t x = 0; x < dest.Width(); ++x) {
      const bool inside = x >= dx && x < dx + drawn.Width() && y >= dy && y < dy + drawn.Height();
      const TIEColorTriple expected = inside ? drawn.GetPixelAsRGB(x - dx, y - dy) : canvas;
      ASSERT_EQ(dest.GetPixel24(x, y), expected) << x << "," << y;
    }
  }
}

}  // namespace

// Each case draws the whole source scaled to dw x dh at (4, 3) on a 50 x 40 canvas. The result
// must equal ResampleBitmap's output for the same size and filter. The largest extents, 40 wide
// and 30 high, end at column 43 and row 32, inside the canvas.
TEST(RenderFiltered, EqualsTheResampledPicture) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int32_t sw, sh, dw, dh;
    TResampleFilter filter;
  };
  // The cases cover enlarging, reducing, scaling the two sides in opposite directions (12 x 30 to
  // 29 x 8), and 1-bit sources with BSpline and with the projection filter.
  const Case cases[] = {
      {"24 bits enlarged, Lanczos3", ie24RGB, 13, 9, 31, 22, rfLanczos3},
      {"24 bits reduced, Triangle", ie24RGB, 40, 30, 17, 11, rfTriangle},
      {"24 bits wider and lower, Mitchell", ie24RGB, 12, 30, 29, 8, rfMitchell},
      {"24 bits, fast linear", ie24RGB, 15, 15, 40, 7, rfFastLinear},
      {"24 bits, bicubic", ie24RGB, 21, 13, 33, 30, rfBicubic},
      {"1 bit enlarged, BSpline", ie1g, 11, 7, 30, 20, rfBSpline},
      {"1 bit reduced, projection", ie1g, 45, 33, 14, 9, rfProjectBW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = pelutest::MakeRandomImage(c.format, c.sw, c.sh, 31);
    auto dest = Canvas(50, 40);
    source->RenderToTIEBitmapEx(dest.get(), nullptr, nullptr, nullptr, nullptr, 4, 3, c.dw, c.dh, 0, 0, c.sw,
                                c.sh, true, false, 255, c.filter, true, 0);
    auto expected = Resampled(*source, c.dw, c.dh, c.filter);
    ExpectPlaced(*dest, *expected, 4, 3);
  }
}

// Here only part of the source is drawn, starting at (5, 3) and 40 x 30 in size.
// AreaAverageResample takes inclusive corners, so the far corner is (5 + 40 - 1, 3 + 30 - 1) =
// (44, 32). The 20 x 25 destination is smaller on both sides.
TEST(RenderFiltered, OneBitReducedByArea) {
  auto source = pelutest::MakeRandomImage(ie1g, 45, 33, 32);
  auto dest = Canvas(30, 30);
  source->RenderToTIEBitmapEx(dest.get(), nullptr, nullptr, nullptr, nullptr, 2, 1, 20, 25, 5, 3, 40, 30, true,
                              false, 255, rfTriangle, true, 0);
  TIEBitmap expected;
  ASSERT_TRUE(expected.Allocate(20, 25, ie24RGB));
  AreaAverageResample(source.get(), 5, 3, 44, 32, &expected);
  ExpectPlaced(*dest, expected, 2, 1);
}

// The expected picture is the source resampled together with its alpha, then drawn at the same
// size with rfNone. Filtered drawing must therefore equal resampling followed by a plain draw,
// byte for byte.
TEST(RenderFiltered, AlphaInUseBlendsTheResampledAlpha) {
  auto source = pelutest::MakeRandomImage(ie24RGB, 16, 12, 33);
  std::mt19937 random(34);
  pelutest::FillRandomRows(*source->GetAlphaChannel(), random);
  source->GetAlphaChannel()->SetFull(false);
  auto dest = Canvas(40, 30);
  source->RenderToTIEBitmapEx(dest.get(), nullptr, nullptr, nullptr, nullptr, 1, 2, 35, 25, 0, 0, 16, 12, true,
                              false, 255, rfHermite, true, 0);
  // The same picture resampled with its alpha channel, then drawn without a filter.
  auto resampled = Resampled(*source, 35, 25, rfHermite);
  // If the resampled copy lacked alpha, the expected picture would be drawn without it, and the
  // comparison would no longer test blending.
  ASSERT_TRUE(resampled->HasAlphaChannel());
  auto expected = Canvas(40, 30);
  resampled->RenderToTIEBitmapEx(expected.get(), nullptr, nullptr, nullptr, nullptr, 1, 2, 35, 25, 0, 0, 35, 25,
                                 true, false, 255, rfNone, true, 0);
  EXPECT_EQ(pelutest::PixelBytes(*dest), pelutest::PixelBytes(*expected));
  // Without the filter the pixels are the nearest ones, which differ.
  auto nearest = Canvas(40, 30);
  source->RenderToTIEBitmapEx(nearest.get(), nullptr, nullptr, nullptr, nullptr, 1, 2, 35, 25, 0, 0, 16, 12, true,
                              false, 255, rfNone, true, 0);
  // This check makes the test able to fail. If the filter were ignored, dest would equal the
  // nearest-pixel drawing.
  EXPECT_NE(pelutest::PixelBytes(*nearest), pelutest::PixelBytes(*dest));
}

TEST(RenderFiltered, SameSizeAndOtherFormatsDrawPixelForPixel) {
  for (TIEPixelFormat format : {ie24RGB, ie8g}) {
    auto source = pelutest::MakeRandomImage(format, 20, 10, 35);
    auto filtered = Canvas(30, 30);
    auto plain = Canvas(30, 30);
    // ie8g has no filtered drawing; ie24RGB at the same size needs none.
    const int32_t dw = format == ie8g ? 27 : 20, dh = format == ie8g ? 13 : 10;
    // For ie24RGB the destination is 20 x 10, the same as the source. For ie8g it is 27 x 13. In
    // both cases Lanczos3 and rfNone must give identical bytes.
    source->RenderToTIEBitmapEx(filtered.get(), nullptr, nullptr, nullptr, nullptr, 1, 1, dw, dh, 0, 0, 20, 10,
                                true, false, 255, rfLanczos3, true, 0);
    source->RenderToTIEBitmapEx(plain.get(), nullptr, nullptr, nullptr, nullptr, 1, 1, dw, dh, 0, 0, 20, 10, true,
                                false, 255, rfNone, true, 0);
    EXPECT_EQ(pelutest::PixelBytes(*filtered), pelutest::PixelBytes(*plain)) << int(format);
  }
}

// StretchRectTo places the picture at (5, 4) and is passed 180 as its last argument. The expected
// colour comes from ResampleBitmap. The expected alpha is the lower of the resampled alpha and 180
// when the source has alpha, and 180 everywhere when it does not.
TEST(StretchFiltered, ColourAndAlphaOfTheResampledPicture) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    bool alpha;
    int32_t sw, sh, dw, dh;
    TResampleFilter filter;
  };
  const Case cases[] = {
      {"24 bits with alpha, bicubic", ie24RGB, true, 14, 11, 30, 20, rfBicubic},
      {"24 bits reduced, Lanczos3", ie24RGB, false, 33, 25, 19, 13, rfLanczos3},
      {"grey enlarged, Bell", ie8g, true, 10, 10, 23, 17, rfBell},
      {"1 bit enlarged, Mitchell", ie1g, false, 9, 9, 26, 18, rfMitchell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = pelutest::MakeRandomImage(c.format, c.sw, c.sh, 36);
    if (c.alpha) {
      std::mt19937 random(37);
      pelutest::FillRandomRows(*source->GetAlphaChannel(), random);
      source->GetAlphaChannel()->SetFull(false);
    }
    auto dest = Canvas(40, 30);
    source->StretchRectTo(dest.get(), 5, 4, c.dw, c.dh, 0, 0, c.sw, c.sh, c.filter, 180);
    auto expected = Resampled(*source, c.dw, c.dh, c.filter);
    for (int32_t y = 0; y < c.dh; ++y) {
      for (int32_t x = 0; x < c.dw; ++x) {
        ASSERT_EQ(dest->GetPixel24(x + 5, y + 4), expected->GetPixelAsRGB(x, y)) << x << "," << y;
        // For example, a resampled alpha of 200 gives 180 and one of 90 stays 90.
        const uint8_t alpha = c.alpha ? std::min<uint8_t>(expected->GetAlpha(x, y), 180) : 180;
        ASSERT_EQ(dest->GetAlpha(x + 5, y + 4), alpha) << x << "," << y;
      }
    }
    // Column 4 lies just left of the drawn area, which starts at column 5, so it must keep the
    // canvas colour.
    EXPECT_EQ(dest->GetPixel24(4, 4), (TIEColorTriple{0x77, 0x66, 0x55}));
  }

  // A 1-bit picture made narrower without alpha is reduced by area.
  auto bits = pelutest::MakeRandomImage(ie1g, 40, 30, 38);
  auto dest = Canvas(40, 30);
  // The 1-bit picture becomes narrower (40 to 15) but taller (30 to 35). It is still expected to
  // match area averaging over the inclusive corners (0, 0) to (39, 29).
  bits->StretchRectTo(dest.get(), 0, 0, 15, 35, 0, 0, 40, 30, rfTriangle, 255);
  TIEBitmap expected;
  ASSERT_TRUE(expected.Allocate(15, 35, ie24RGB));
  AreaAverageResample(bits.get(), 0, 0, 39, 29, &expected);
  // Only 30 rows are compared because the canvas is 30 high; the destination's rows 30 to 34 fall
  // outside it.
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 15; ++x) ASSERT_EQ(dest->GetPixel24(x, y), expected.GetPixel24(x, y)) << x << "," << y;
  }
}
