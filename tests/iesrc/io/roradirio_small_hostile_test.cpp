// Hostile inputs of the small formats, in this test's own process: a DIB header whose pixel
// bytes do not fit 64 bits, and a GIF whose large screen holds two 1 x 1 frames. Through
// LoadFromFile, LoadFromStream and the DIB's own entry each gives a clear error or a picture;
// the GIF's screen is held once, not copied.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "SmallFormatReferences.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Streams.h"

namespace {

using pelutest::PeakRss;
using pelutest::ResetPeakRss;

struct TOutcome {
  bool Aborting = false;
  std::string Error;
  int32_t Width = 0, Height = 0;
  TIEPixelFormat Format = ieNull;
};

TOutcome Load(const std::string& file, bool fromStream, TIEBitmap& target) {
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&target);
  if (fromStream) {
    TFileStream stream(file, fmOpenRead);
    io.LoadFromStream(&stream);
  } else {
    io.LoadFromFile(file);
  }
  return {io.Aborting(), io.LastError(), target.Width(), target.Height(), target.PixelFormat()};
}

TEST(SmallFormatHostileFiles, DibWhosePixelBytesPassSixtyFourBitsIsRefused) {
  PELU_REQUIRE_FIXTURES();
  const std::string file = pelutest::FixtureFile("hostile/dib-pixel-bytes-overflow.bin");
  const std::string bytes = pelutest::BytesOfFile(file);
  ASSERT_EQ(bytes.size(), 40u);
  for (bool fromStream : {false, true}) {
    SCOPED_TRACE(fromStream ? "LoadFromStream" : "LoadFromFile");
    TIEBitmap target(3, 2, ie8g);
    const TOutcome o = Load(file, fromStream, target);
    EXPECT_TRUE(o.Aborting);
    EXPECT_EQ(o.Width, 3);
  }
  TIEBitmap target(3, 2, ie8g);
  EXPECT_EQ(CopyDIBToBitmap(bytes.data(), static_cast<int64_t>(bytes.size()), &target), 0);
  EXPECT_EQ(target.Width(), 3);
  EXPECT_EQ(target.PixelFormat(), ie8g);
  TIEDibbitmap dib;
  EXPECT_EQ(DrawDIBToDibbitmap(bytes.data(), static_cast<int64_t>(bytes.size()), &dib), 0);
  EXPECT_EQ(dib.GetWidth(), 0);
}

TEST(SmallFormatHostileFiles, GifScreenAroundTwoTinyFramesIsHeldOnce) {
  PELU_REQUIRE_FIXTURES();
  const std::string file = pelutest::FixtureFile("hostile/claims/gif-screen-11585x11585-two-1x1-frames-50B.gif");
  constexpr int64_t kSide = 11585;
  // The composition: 3 bytes a pixel and an alpha byte. A copy of it would take as much again.
  constexpr int64_t kComposition = kSide * kSide * 4;
  for (bool fromStream : {false, true}) {
    SCOPED_TRACE(fromStream ? "LoadFromStream" : "LoadFromFile");
    const bool measured = ResetPeakRss();
    const int64_t before = PeakRss();
    {
      TIEBitmap target;
      const TOutcome o = Load(file, fromStream, target);
      ASSERT_FALSE(o.Aborting) << o.Error;
      EXPECT_EQ(o.Width, kSide);
      EXPECT_EQ(o.Height, kSide);
      // Two colours, black and white: the frames' own format.
      EXPECT_EQ(o.Format, ie1g);
      ASSERT_TRUE(target.HasAlphaChannel());
      EXPECT_EQ(target.GetAlpha(0, 0), 255) << "the frames";
      EXPECT_EQ(target.GetAlpha(1, 0), 0) << "the screen around them";
      EXPECT_EQ(target.GetAlpha(kSide - 1, kSide - 1), 0);
    }
    if (measured && before > 0) EXPECT_LT(PeakRss() - before, kComposition * 3 / 2);
  }
}

}  // namespace
