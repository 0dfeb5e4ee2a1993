// EXIF orientation: every code against the mirrored or turned pixels it stands for, the alpha
// channel alongside, and ImageMagick's -auto-orient as an independent reference; EXIF blocks
// told from others.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace {

using pelutest::MakeRandomImage;

std::vector<uint8_t> PixelOf(TIEBitmap* b, int32_t x, int32_t y) {
  const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
  if (b->GetPixelFormat() == ie1g) return {static_cast<uint8_t>(GetBit(row, x) ? 1 : 0)};
  const int32_t n = IEBitsPerPixel[b->GetPixelFormat()] / 8;
  return std::vector<uint8_t>(row + x * n, row + (x + 1) * n);
}

// Where the upright picture's pixel (x, y) lies in a stored picture of w x h, by the meaning of
// each code: which stored row and column the upright top and left show.
using Source = std::function<std::pair<int32_t, int32_t>(int32_t x, int32_t y, int32_t w, int32_t h)>;
struct Orientation {
  int32_t code;
  bool swapsSides;
  Source source;
  const char* imageMagickName;
};
const Orientation Orientations[] = {
    {1, false, [](int32_t x, int32_t y, int32_t, int32_t) { return std::pair{x, y}; }, "TopLeft"},
    {2, false, [](int32_t x, int32_t y, int32_t w, int32_t) { return std::pair{w - 1 - x, y}; }, "TopRight"},
    {3, false, [](int32_t x, int32_t y, int32_t w, int32_t h) { return std::pair{w - 1 - x, h - 1 - y}; }, "BottomRight"},
    {4, false, [](int32_t x, int32_t y, int32_t, int32_t h) { return std::pair{x, h - 1 - y}; }, "BottomLeft"},
    // Stored row 0 is the upright left column, stored column 0 the upright top row.
    {5, true, [](int32_t x, int32_t y, int32_t, int32_t) { return std::pair{y, x}; }, "LeftTop"},
    // Stored row 0 is the upright right column, stored column 0 the upright top row.
    {6, true, [](int32_t x, int32_t y, int32_t, int32_t h) { return std::pair{y, h - 1 - x}; }, "RightTop"},
    // Stored row 0 is the upright right column, stored column 0 the upright bottom row.
    {7, true, [](int32_t x, int32_t y, int32_t w, int32_t h) { return std::pair{w - 1 - y, h - 1 - x}; }, "RightBottom"},
    // Stored row 0 is the upright left column, stored column 0 the upright bottom row.
    {8, true, [](int32_t x, int32_t y, int32_t w, int32_t) { return std::pair{w - 1 - y, x}; }, "LeftBottom"},
};

void ExpectOriented(TIEBitmap* stored, TIEBitmap* upright, const Orientation& o) {
  const int32_t w = stored->GetWidth(), h = stored->GetHeight();
  ASSERT_EQ(upright->GetWidth(), o.swapsSides ? h : w);
  ASSERT_EQ(upright->GetHeight(), o.swapsSides ? w : h);
  ASSERT_EQ(upright->GetPixelFormat(), stored->GetPixelFormat());
  for (int32_t y = 0; y < upright->GetHeight(); ++y) {
    for (int32_t x = 0; x < upright->GetWidth(); ++x) {
      const auto [sx, sy] = o.source(x, y, w, h);
      ASSERT_EQ(PixelOf(upright, x, y), PixelOf(stored, sx, sy)) << "at " << x << "," << y;
    }
  }
}

std::unique_ptr<TIEBitmap> Copy(TIEBitmap* b) {
  auto c = std::make_unique<TIEBitmap>();
  c->Assign(b);
  return c;
}

}  // namespace

// Each of six pixel formats is run against each of the eight codes. The 7 x 4 size is not square,
// so a code that swaps the sides shows up in the width and height checks before any pixel is
// compared.
TEST(ApplyExifOrientation, EveryCodeInEveryPixelFormat) {
  for (TIEPixelFormat f : {ie24RGB, ie1g, ie8g, ie8p, ie32RGB, ieRGB48}) {
    for (const Orientation& o : Orientations) {
      SCOPED_TRACE("format " + std::to_string(f) + " code " + std::to_string(o.code));
      auto stored = MakeRandomImage(f, 7, 4, 100 + f);
      auto upright = Copy(stored.get());
      ApplyExifOrientation(upright.get(), o.code);
      ExpectOriented(stored.get(), upright.get(), o);
    }
  }
}

// The codes 0, -1, 9, 10 and 255 lie outside 1 to 8, and 65536 + 6 is included because its low 16
// bits are 6. Together with code 1, every one of them must leave both the pixels and the alpha
// value at (1, 2) as they were.
TEST(ApplyExifOrientation, OtherCodesChangeNothing) {
  const Orientation& identity = Orientations[0];
  for (int32_t code : {0, 1, 9, -1, 10, 255, 65536 + 6}) {
    SCOPED_TRACE(code);
    auto stored = MakeRandomImage(ie24RGB, 5, 3, 7);
    stored->GetAlphaChannel()->SetPixel8(1, 2, 17);
    auto same = Copy(stored.get());
    ApplyExifOrientation(same.get(), code);
    ExpectOriented(stored.get(), same.get(), identity);
    EXPECT_EQ(same->GetAlpha(1, 2), 17);
  }
  // An empty bitmap and a null pointer are given code 6, which would turn a real picture. The
  // empty bitmap must stay empty, and the null call only has to return.
  TIEBitmap empty;
  ApplyExifOrientation(&empty, 6);
  EXPECT_TRUE(empty.IsEmpty());
  ApplyExifOrientation(nullptr, 6);
}

// Filling the alpha channel with 16 * y + x gives each of the 18 pixels its own value (0 to 37). A
// wrongly placed alpha pixel therefore cannot match by chance, and the same geometry check then
// runs on the two alpha channels.
TEST(ApplyExifOrientation, TheAlphaChannelFollowsThePicture) {
  for (const Orientation& o : Orientations) {
    SCOPED_TRACE(o.code);
    auto stored = MakeRandomImage(ie24RGB, 6, 3, 9);
    TIEBitmap* alpha = stored->GetAlphaChannel();
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 6; ++x) alpha->SetPixel8(x, y, static_cast<uint8_t>(16 * y + x));
    }
    auto upright = Copy(stored.get());
    ApplyExifOrientation(upright.get(), o.code);
    ASSERT_TRUE(upright->HasAlphaChannel());
    ExpectOriented(stored->GetAlphaChannel(), upright->GetAlphaChannel(), o);
  }
}

// The test is skipped when convert is absent. For each code, convert is told to tag the stored
// picture with that code's name and then auto-orient it. The result it writes must match
// ApplyExifOrientation in size and in every pixel.
TEST(ApplyExifOrientation, AgreesWithImageMagicksAutoOrient) {
  PELU_REQUIRE_TOOL("convert");
  const int32_t w = 7, h = 4;
  auto stored = MakeRandomImage(ie24RGB, w, h, 21);
  pelutest::TempDir dir;
  {
    // The inner scope closes the stream, so the file is complete on disk before convert reads it.
    // It is written as binary PPM: a P6 header, then r, g, b bytes row by row.
    std::ofstream out(dir.file("stored.ppm"), std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const TIEColorTriple c = stored->GetPixel24(x, y);
        out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
      }
    }
  }
  for (const Orientation& o : Orientations) {
    SCOPED_TRACE(o.code);
    std::string output;
    ASSERT_EQ(pelutest::RunCommand("convert '" + dir.file("stored.ppm") + "' -orient " + o.imageMagickName +
                                       " -auto-orient '" + dir.file("upright.ppm") + "'",
                                   &output),
              0)
        << output;
    std::ifstream in(dir.file("upright.ppm"), std::ios::binary);
    std::string magic;
    int32_t rw = 0, rh = 0, maxval = 0;
    in >> magic >> rw >> rh >> maxval;
    // This consumes the single whitespace byte after maxval. Without it, every pixel read would be
    // shifted by one byte.
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(maxval, 255);

    auto upright = Copy(stored.get());
    ApplyExifOrientation(upright.get(), o.code);
    // The sizes must agree before the loop reads rw * rh triples, which come in the same row order
    // the file was written in.
    ASSERT_EQ(upright->GetWidth(), rw);
    ASSERT_EQ(upright->GetHeight(), rh);
    for (int32_t y = 0; y < rh; ++y) {
      for (int32_t x = 0; x < rw; ++x) {
        char rgb[3];
        in.read(rgb, 3);
        ASSERT_EQ(upright->GetPixel24(x, y), MakeColorTriple(static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                                                             static_cast<uint8_t>(rgb[2])))
            << x << "," << y;
      }
    }
  }
}

// Each case passes the size separately from the bytes, so the size can stop short of the data. In
// the case with size 4, "Exif\0" holds the zero byte, but it lies outside the block and the answer
// is false. The lowercase "exif" and "ExifX" cases fail on the letters or the missing zero.
TEST(IsExifBlock, NeedsExifAndItsZeroWithinTheBlock) {
  const struct {
    std::string bytes;
    int64_t size;
    bool exif;
  } cases[] = {
      {std::string("Exif\0\0MM", 8), 8, true}, {std::string("Exif\0", 5), 5, true},
      {"ExifX", 5, false},                     {std::string("Exif\0", 5), 4, false},
      {std::string("exif\0", 5), 5, false},    {"", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsExifBlock(c.bytes.data(), c.size), c.exif) << c.bytes;
  // A null pointer with a nonzero size must be rejected, not read.
  EXPECT_FALSE(IsExifBlock(nullptr, 6));
}
