// StretchRectTo: fixed-point nearest pixels into an ie24RGB rectangle, and the destination's
// alpha channel written with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

// Fixture whose TearDown empties TempFolderOverride, so the temporary folder set by the
// file-storage test does not carry over to later tests.
class StretchRect : public ::testing::Test {
 protected:
  void TearDown() override { TempFolderOverride.clear(); }
};

// Source index of destination index i: start + ((i - destStart) * step shr 14), step being
// Trunc(source extent / destination extent * 16384).
int32_t Mapped(int32_t i, int32_t destStart, int32_t start, int32_t sourceExtent, int32_t destExtent) {
  // The step is truncated to 1/16384ths before it is used, so a mapped index can fall below exact
  // division. For example, source 20 onto destination 50 gives 20 * 16384 / 50 = 6553, and offset
  // 49 gives 49 * 6553 >> 14 = 19. The 64-bit product keeps extent * 16384 from overflowing.
  const int64_t step = static_cast<int64_t>(sourceExtent) * 16384 / destExtent;
  // Offsets before destStart are negative, but the test below discards the result for those pixels
  // through its inside check.
  return start + static_cast<int32_t>(((i - destStart) * step) >> 14);
}

TEST_F(StretchRect, ColoursAndAlphaByFormat) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    bool sourceAlpha;
    int32_t dx, dy, dw, dh, sx, sy, sw, sh;
  };
  // The cases cover 1:1, enlargement, reduction, a destination rectangle starting left of the
  // bitmap (dx -3), and grey and 48-bit formats that are compared through GetPixelAsRGB rather
  // than as bytes.
  const Case cases[] = {
      {"24 bits 1:1 without alpha", ie24RGB, false, 3, 2, 20, 15, 4, 5, 20, 15},
      {"24 bits enlarged with alpha", ie24RGB, true, -3, 4, 50, 30, 1, 2, 20, 14},
      {"1 bit reduced", ie1g, false, 0, 0, 17, 9, 0, 0, 31, 19},
      {"1 bit 1:1 with alpha", ie1g, true, 5, 5, 25, 20, 0, 0, 25, 20},
      {"grey drawn through its colour", ie8g, true, 2, 1, 30, 20, 3, 3, 28, 17},
      {"48 bits drawn through its colour", ieRGB48, false, 0, 0, 40, 30, 0, 0, 40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every source is 32 x 20, and the drawn test below uses those bounds to decide which mapped
    // indices are valid.
    auto source = pelutest::MakeRandomImage(c.format, 32, 20, 21);
    if (c.sourceAlpha) {
      std::mt19937 random(22);
      pelutest::FillRandomRows(*source->GetAlphaChannel(), random);
      // With the channel marked not full, the expected alpha below is the smaller of the source
      // alpha and the global 200.
      source->GetAlphaChannel()->SetFull(false);
    }
    auto dest = pelutest::MakeRandomImage(ie24RGB, 45, 33, 23);
    // Same seed as dest, so before is an identical twin that holds what undrawn pixels must keep.
    auto before = pelutest::MakeRandomImage(ie24RGB, 45, 33, 23);
    // The last argument, 200, caps every drawn alpha.
    source->StretchRectTo(dest.get(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, rfNone, 200);
    // The call must leave dest with an alpha channel, which the loop then reads for every pixel.
    ASSERT_TRUE(dest->HasAlphaChannel());
    for (int32_t y = 0; y < 33; ++y) {
      for (int32_t x = 0; x < 45; ++x) {
        const bool inside = x >= c.dx && x < c.dx + c.dw && y >= c.dy && y < c.dy + c.dh;
        const int32_t mx = Mapped(x, c.dx, c.sx, c.sw, c.dw), my = Mapped(y, c.dy, c.sy, c.sh, c.dh);
        const bool drawn = inside && mx >= 0 && mx < 32 && my >= 0 && my < 20;
        TIEColorTriple colour = before->GetPixel24(x, y);
        // Pixels outside the drawn area must read alpha 255 in the destination channel.
        uint8_t alpha = 255;
        if (drawn) {
          colour = source->GetPixelAsRGB(mx, my);
          alpha = c.sourceAlpha ? std::min<uint8_t>(source->GetAlpha(mx, my), 200) : 200;
        }
        ASSERT_EQ(dest->GetPixel24(x, y), colour) << x << "," << y;
        ASSERT_EQ(dest->GetAlpha(x, y), alpha) << x << "," << y;
      }
    }
    // Drawn pixels hold at most 200, so the destination channel can no longer count as full.
    EXPECT_FALSE(dest->GetAlphaChannel()->Full());
  }
}

// A zero destination width, then a zero height: neither call changes a pixel or gives the
// destination an alpha channel.
TEST_F(StretchRect, NothingForAnEmptyDestinationRectangle) {
  auto source = pelutest::MakeRandomImage(ie24RGB, 8, 8, 24);
  auto dest = pelutest::MakeRandomImage(ie24RGB, 8, 8, 25);
  auto before = pelutest::MakeRandomImage(ie24RGB, 8, 8, 25);
  source->StretchRectTo(dest.get(), 0, 0, 0, 8, 0, 0, 8, 8, rfNone, 10);
  source->StretchRectTo(dest.get(), 0, 0, 8, 0, 0, 0, 8, 8, rfNone, 10);
  EXPECT_FALSE(dest->HasAlphaChannel());
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(dest->GetPixel24(x, y), before->GetPixel24(x, y));
  }
}

TEST_F(StretchRect, FileHeldBitmapsGiveTheBytesOfMemoryOnes) {
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  auto model = pelutest::MakeRandomImage(ie24RGB, 30, 20, 26);
  std::mt19937 random(27);
  pelutest::FillRandomRows(*model->GetAlphaChannel(), random);
  model->GetAlphaChannel()->SetFull(false);
  std::vector<std::vector<uint8_t>> results;
  for (bool file : {false, true}) {
    TIEBitmap source, dest;
    // MinFileSize 0 makes both bitmaps file-held, which the Location check confirms; the other
    // pass keeps them in memory.
    if (file) source.MinFileSize = dest.MinFileSize = 0;
    ASSERT_TRUE(source.Allocate(30, 20, ie24RGB));
    ASSERT_TRUE(dest.Allocate(40, 30, ie24RGB));
    EXPECT_EQ(source.Location(), file ? ieFile : ieMemory);
    for (int32_t y = 0; y < 20; ++y) {
      // 90 bytes are one row of 30 three-byte pixels; the alpha rows take one byte per pixel, so
      // 30.
      std::memcpy(source.GetScanLine(y), model->GetScanLine(y), 90);
      std::memcpy(source.GetAlphaChannel()->GetScanLine(y), model->GetAlphaChannel()->GetScanLine(y), 30);
    }
    source.GetAlphaChannel()->SetFull(false);
    // A fixed fill gives both passes the same destination before drawing.
    dest.Fill(0x102030);
    source.StretchRectTo(&dest, 2, 3, 37, 26, 1, 1, 28, 18, rfNone, 180);
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < 30; ++y) {
      const auto* row = static_cast<const uint8_t*>(dest.GetScanLine(y));
      // 120 colour bytes plus 40 alpha bytes per 40-pixel destination row, so both colour and
      // alpha take part in the comparison.
      bytes.insert(bytes.end(), row, row + 120);
      const auto* alpha = static_cast<const uint8_t*>(dest.GetAlphaChannel()->GetScanLine(y));
      bytes.insert(bytes.end(), alpha, alpha + 40);
    }
    results.push_back(bytes);
  }
  // Where the bitmaps are held must not change a single byte.
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
