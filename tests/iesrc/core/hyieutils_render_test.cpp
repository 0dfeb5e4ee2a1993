// Rendering into ie24RGB bitmaps: placement, the nearest-pixel maps of every pixel format, the
// display settings, transparency and alpha, caches, and storage that must not change the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

using pelutest::PixelBytes;
using pelutest::Storage;
using pelutest::StoredCopy;

// TearDown resets IEForcedFailures and TempFolderOverride, so each test starts with no forced
// failures and the default temporary folder.
class Render : public ::testing::Test {
 protected:
  void TearDown() override {
    IEForcedFailures = TIEForcedFailures{};
    TempFolderOverride.clear();
  }
};

// Equal seeds give equal canvases, which the tests use to keep an untouched twin of a destination.
std::unique_ptr<TIEBitmap> Canvas(int32_t w, int32_t h, uint32_t seed) {
  return pelutest::MakeRandomImage(ie24RGB, w, h, seed);
}

TIEColorTriple Grey(uint8_t v) { return TIEColorTriple{v, v, v}; }

// The destination rectangle starts at -10, so destination column x shows source column x + 10.
// Columns 90..99 lie past the rectangle's right edge (-10 + 100), so they keep their old pixels.
TEST_F(Render, NegativeXShiftsTheSource) {
  auto source = Canvas(100, 100, 1);
  auto dest = Canvas(100, 100, 2);
  auto before = StoredCopy(*dest, Storage::Block);
  source->RenderToTIEBitmap(dest.get(), -10, 0, 100, 100, 0, 0, 100, 100, 255, rfNone, 0);
  for (int32_t y = 0; y < 100; ++y) {
    for (int32_t x = 0; x < 100; ++x) {
      const TIEColorTriple want = x < 90 ? source->GetPixel24(x + 10, y) : before->GetPixel24(x, y);
      ASSERT_EQ(dest->GetPixel24(x, y), want) << x << "," << y;
    }
  }
}

TEST_F(Render, OneToOneCopiesTheBytesWithinTheClipRectangle) {
  auto source = Canvas(64, 48, 3);
  auto dest = Canvas(64, 48, 4);
  source->RenderToTIEBitmap(dest.get(), 0, 0, 64, 48, 0, 0, 64, 48, 255, rfNone, 0);
  EXPECT_EQ(PixelBytes(*dest), PixelBytes(*source));

  auto clipped = Canvas(64, 48, 4);
  auto untouched = Canvas(64, 48, 4);
  // Rect(10, 20, 30, 40) is left, top, right, bottom, with right and bottom exclusive, as the
  // inside test below reads it.
  const TRect clip = Rect(10, 20, 30, 40);
  source->RenderToTIEBitmapEx(clipped.get(), nullptr, nullptr, nullptr, &clip, 0, 0, 64, 48, 0, 0, 64, 48, true,
                              false, 255, rfNone, true, 0);
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 20 && y < 40;
      ASSERT_EQ(clipped->GetPixel24(x, y), inside ? source->GetPixel24(x, y) : untouched->GetPixel24(x, y))
          << x << "," << y;
    }
  }
}

// Every pixel format drawn scaled: each destination pixel shows the colour of the source pixel
// that the maps name, (X - dx) * sw / dw + sx within the source.
TEST_F(Render, EveryFormatShowsTheMappedSourcePixel) {
  for (TIEPixelFormat format : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB}) {
    SCOPED_TRACE(static_cast<int>(format));
    auto source = pelutest::MakeRandomImage(format, 37, 23, 5);
    auto dest = Canvas(60, 40, 6);
    auto before = StoredCopy(*dest, Storage::Block);
    // 30 x 20 source pixels onto 45 x 26: a ratio that floating point does not hold exactly.
    source->RenderToTIEBitmap(dest.get(), 3, 4, 45, 26, 2, 1, 30, 20, 255, rfNone, 0);
    for (int32_t y = 0; y < 40; ++y) {
      for (int32_t x = 0; x < 60; ++x) {
        TIEColorTriple want = before->GetPixel24(x, y);
        if (x >= 3 && x < 48 && y >= 4 && y < 30) {
          // Integer division: for x = 47, (47 - 3) * 30 / 45 = 29, plus 2 gives source column 31.
          // A renderer stepping by a floating-point ratio could land one column off.
          want = source->GetPixelAsRGB((x - 3) * 30 / 45 + 2, (y - 4) * 20 / 26 + 1);
        }
        ASSERT_EQ(dest->GetPixel24(x, y), want) << x << "," << y;
      }
    }
  }
}

// Each case fills a 2 x 2 source with one value, sets the display settings, and checks the colour
// drawn at pixel (1, 1).
TEST_F(Render, DisplaySettings) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    double sample;  // written as the format's value
    int32_t contrast;
    double black, white;
    int32_t offsets[3];  // red, green, blue
    TIEColorTriple want;
  };
  // Worked examples: contrast 10 gives 128 + (100 - 128) * 2 = 72, and 128 + 72 * 2 = 272, which
  // clamps to 255. TIEColorTriple is blue, green, red, so red +10 and green -300 on 250 give {250,
  // 0, 255}. For 16-bit grey, 1500 in 1000..2000 gives 500 / 1000 * 255 = 127, and without a range
  // 1500 shr 8 = 5.
  const Case cases[] = {
      {"contrast 10 doubles the distance from 128 (above)", ie24RGB, 200, 10, 0, 0, {0, 0, 0}, Grey(255)},
      {"contrast 10 doubles the distance from 128 (below)", ie24RGB, 100, 10, 0, 0, {0, 0, 0}, Grey(72)},
      {"contrast on 32 bits", ie32RGB, 100, 10, 0, 0, {0, 0, 0}, Grey(72)},
      {"contrast on 48 bits", ieRGB48, 100 * 257, 10, 0, 0, {0, 0, 0}, Grey(72)},
      {"contrast -100 flattens to 128", ie24RGB, 30, -100, 0, 0, {0, 0, 0}, Grey(128)},
      {"offsets by channel", ie24RGB, 100, 0, 0, 0, {10, -20, 0}, TIEColorTriple{100, 80, 110}},
      {"offsets clamp", ie24RGB, 250, 0, 0, 0, {10, -300, 0}, TIEColorTriple{250, 0, 255}},
      {"16-bit grey between black and white", ie16g, 1500, 0, 1000, 2000, {}, Grey(127)},
      {"16-bit grey below black", ie16g, 500, 0, 1000, 2000, {}, Grey(0)},
      {"16-bit grey above white", ie16g, 2500, 0, 1000, 2000, {}, Grey(255)},
      {"16-bit grey without a range", ie16g, 1500, 0, 0, 0, {}, Grey(5)},
      {"8-bit grey between black and white", ie8g, 150, 0, 100, 200, {}, Grey(127)},
      {"float between black and white", ie32f, 0.5, 0, 0.25, 0.75, {}, Grey(127)},
      {"float without a range", ie32f, 0.5, 0, 0, 0, {}, Grey(127)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap source(2, 2, c.format);
    if (c.format == ie24RGB || c.format == ie32RGB) {
      // The grey is packed into all three bytes; the sample goes through int so the multiply is
      // exact before Fill takes a double.
      source.Fill(static_cast<double>(static_cast<int>(c.sample) * 0x010101));
    } else if (c.format == ieRGB48) {
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
          // 100 * 257 puts 100 in both bytes of each 16-bit word, so the top byte matches the
          // 8-bit cases.
          const uint16_t w[3] = {static_cast<uint16_t>(c.sample), static_cast<uint16_t>(c.sample),
                                 static_cast<uint16_t>(c.sample)};
          source.SetPixel48(x, y, w);
        }
      }
    } else {
      source.Fill(c.sample);
    }
    source.Contrast = c.contrast;
    source.BlackValue = c.black;
    source.WhiteValue = c.white;
    // Offsets are switched on only when at least one of them is non-zero.
    source.EnableChannelOffset = c.offsets[0] != 0 || c.offsets[1] != 0 || c.offsets[2] != 0;
    for (int i = 0; i < 3; ++i) source.ChannelOffset[i] = c.offsets[i];
    // Scaled, so that the mapped renderers draw, and 1:1.
    for (int32_t size : {2, 4}) {
      TIEBitmap dest(4, 4, ie24RGB);
      source.RenderToTIEBitmap(&dest, 0, 0, size, size, 0, 0, 2, 2, 255, rfNone, 0);
      EXPECT_EQ(dest.GetPixel24(1, 1), c.want) << "size " << size;
    }
  }
}

TEST_F(Render, TransparencyAlphaAndOperationsMixIntoTheDestination) {
  struct Case {
    const char* name;
    int32_t transparency;
    int alpha;  // -1: no alpha channel
    int32_t operation;
    uint8_t s, d, want;
  };
  // Worked examples: transparency 128 gives (200 * 128 + 100 * 128) shr 8 = 150, and (0 + 255 *
  // 128) shr 8 = 127. The smaller of alpha and transparency weighs: 255 * 64 shr 8 = 63, and 255 *
  // 100 shr 8 = 99. Operation 1 first yields 255, then mixes with the old 100: (255 * 128 + 100 *
  // 128) shr 8 = 177.
  const Case cases[] = {
      {"transparency 128 mixes half way up", 128, -1, 0, 200, 100, 150},
      {"transparency 128 mixes half way down (shift rounds down)", 128, -1, 0, 0, 255, 127},
      {"transparency 0 keeps the destination", 0, -1, 0, 0, 255, 255},
      {"alpha below the transparency weighs", 255, 64, 0, 255, 0, 63},
      {"transparency below the alpha weighs", 100, 200, 0, 255, 0, 99},
      {"operation 1 plain", 255, -1, 1, 200, 100, 255},
      {"operation 2 plain", 255, -1, 2, 200, 100, 100},
      {"operation 1 then mixed against the old destination", 128, -1, 1, 200, 100, 177},
  };
  for (TIEPixelFormat format : {ie24RGB, ie32RGB, ieRGB48, ie8g}) {
    for (const Case& c : cases) {
      if (format == ie8g && c.operation != 0) continue;  // operations apply to colour formats only
      SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(format));
      TIEBitmap source(3, 3, format);
      if (format == ieRGB48) {
        // 257 times the byte fills both bytes of each word, so the 48-bit source holds the same
        // grey as the other formats.
        const uint16_t w[3] = {static_cast<uint16_t>(c.s * 257), static_cast<uint16_t>(c.s * 257),
                               static_cast<uint16_t>(c.s * 257)};
        for (int y = 0; y < 3; ++y) {
          for (int x = 0; x < 3; ++x) source.SetPixel48(x, y, w);
        }
      } else {
        source.Fill(format == ie8g ? c.s : c.s * 0x010101);
      }
      if (c.alpha >= 0) {
        source.GetAlphaChannel()->Fill(c.alpha);
        source.GetAlphaChannel()->SetFull(false);
      }
      TIEBitmap dest(3, 3, ie24RGB);
      dest.Fill(c.d * 0x010101);
      // A 1:1 draw over the whole 3 x 3 destination; pixel (2, 2) stands for all of them.
      source.RenderToTIEBitmap(&dest, 0, 0, 3, 3, 0, 0, 3, 3, c.transparency, rfNone, c.operation);
      EXPECT_EQ(dest.GetPixel24(2, 2), Grey(c.want));
    }
  }
}

// For each format and transparency, the same 20 x 10 source is drawn onto 30 x 35 twice. The two
// calls differ only in their second boolean argument.
TEST_F(Render, RepeatedRowsAreTheRowsDrawnAgain) {
  for (TIEPixelFormat format : {ie24RGB, ie32RGB, ie1g}) {
    for (int32_t transparency : {255, 77}) {
      auto source = pelutest::MakeRandomImage(format, 20, 10, 8);
      auto plain = Canvas(30, 35, 9);
      auto repeated = Canvas(30, 35, 9);
      source->RenderToTIEBitmapEx(plain.get(), nullptr, nullptr, nullptr, nullptr, 0, 0, 30, 35, 0, 0, 20, 10, true,
                                  false, transparency, rfNone, true, 0);
      source->RenderToTIEBitmapEx(repeated.get(), nullptr, nullptr, nullptr, nullptr, 0, 0, 30, 35, 0, 0, 20, 10,
                                  true, true, transparency, rfNone, true, 0);
      // Opaque draws must match the plain draw byte for byte.
      if (transparency == 255) {
        EXPECT_EQ(PixelBytes(*repeated), PixelBytes(*plain)) << format;
      } else {
        // Repeats copy the row above, blended into its own old destination.
        for (int32_t y = 1; y < 35; ++y) {
          // Destination row y shows source row y * 10 / 35. Rows where this differs from the row
          // above start a new source row and are skipped; for example, y = 4 (source 1) follows y
          // = 3 (source 0).
          if ((y * 10) / 35 != ((y - 1) * 10) / 35) continue;
          for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(repeated->GetPixel24(x, y), repeated->GetPixel24(x, y - 1));
        }
      }
    }
  }
}

// The first call fills all three caches. rows holds one scan-line pointer per destination row
// (50), and each map holds one source index per destination coordinate up to dx + dw = 45.
TEST_F(Render, CachesAreHandedBackAndTakenAgain) {
  auto source = Canvas(40, 30, 10);
  auto first = Canvas(50, 50, 11);
  TIERowCache rows;
  TIEPixelMap cols, lines;
  source->RenderToTIEBitmapEx(first.get(), &rows, &cols, &lines, nullptr, 5, 5, 40, 40, 0, 0, 30, 20, true, false,
                              255, rfNone, false, 0);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[7], first->GetScanLine(7));
  ASSERT_EQ(cols.size(), 45u);
  ASSERT_EQ(lines.size(), 45u);
  // Index 44 is destination x 44, offset 39 from dx 5. That gives 39 * 30 / 40 = 29 for columns
  // and 39 * 20 / 40 = 19 for rows.
  EXPECT_EQ(cols[44], 39 * 30 / 40);
  EXPECT_EQ(lines[44], 39 * 20 / 40);

  // Handed-in maps win over the arguments: trailing columns outside the source are dropped.
  auto second = Canvas(50, 50, 11);
  auto untouched = Canvas(50, 50, 11);
  TIEPixelMap cut = cols;
  // Destination columns 40..44 now point at source column 1000, past the 30-wide source. They are
  // not drawn, which the comparison against untouched checks.
  for (size_t i = 40; i < cut.size(); ++i) cut[i] = 1000;
  TIEPixelMap lines2 = lines;
  source->RenderToTIEBitmapEx(second.get(), nullptr, &cut, &lines2, nullptr, 5, 5, 40, 40, 0, 0, 30, 20, true, false,
                              255, rfNone, true, 0);
  // With the final argument true, the handed-in maps come back empty.
  EXPECT_TRUE(cut.empty());
  EXPECT_TRUE(lines2.empty());
  for (int32_t y = 0; y < 50; ++y) {
    for (int32_t x = 0; x < 50; ++x) {
      ASSERT_EQ(second->GetPixel24(x, y), x < 40 ? first->GetPixel24(x, y) : untouched->GetPixel24(x, y))
          << x << "," << y;
    }
  }

  // Caches that do not fit are built anew: a row array of another height, a map pointing
  // outside the source before its end.
  auto third = Canvas(50, 50, 11);
  // A 3-entry row cache does not fit a 50-row destination, and -5 at index 10 lies outside the
  // source. Both are rebuilt, the map back to exactly what the first call made.
  TIERowCache shortRows(3, nullptr);
  TIEPixelMap broken = cols;
  broken[10] = -5;
  source->RenderToTIEBitmapEx(third.get(), &shortRows, &broken, nullptr, nullptr, 5, 5, 40, 40, 0, 0, 30, 20, true,
                              false, 255, rfNone, false, 0);
  EXPECT_EQ(shortRows.size(), 50u);
  EXPECT_EQ(broken, cols);
  EXPECT_EQ(PixelBytes(*third), PixelBytes(*first));

  // A file-held destination gets no row array.
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  auto file = StoredCopy(*untouched, Storage::File);
  // The row cache is given 3 null entries before the draw into a file-held destination. Afterwards
  // it must be empty, while the drawing still matches first.
  rows.assign(3, nullptr);
  source->RenderToTIEBitmapEx(file.get(), &rows, nullptr, nullptr, nullptr, 5, 5, 40, 40, 0, 0, 30, 20, true, false,
                              255, rfNone, false, 0);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(PixelBytes(*file), PixelBytes(*first));
}

// With a file-held source, each access mode set before drawing must be in place again afterwards.
TEST_F(Render, SourceAccessModeIsRestored) {
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  auto model = Canvas(10, 10, 12);
  auto source = StoredCopy(*model, Storage::File);
  TIEBitmap dest(10, 10, ie24RGB);
  // Read-and-write, then write only.
  for (uint8_t mode : {uint8_t{iedRead | iedWrite}, uint8_t{iedWrite}}) {
    source->SetAccessMode(mode);
    source->RenderToTIEBitmap(&dest, 0, 0, 10, 10, 0, 0, 10, 10, 255, rfNone, 0);
    EXPECT_EQ(source->AccessMode(), mode);
    // Drawn from rows read from the file whatever the mode was.
    source->SetAccessMode(iedRead);
    EXPECT_EQ(PixelBytes(dest), PixelBytes(*source));
  }
}

// An ie8g destination keeps its fill of 7. Then come four calls that draw nothing: a zero
// destination width, a zero source height, a rectangle starting at x 10 of a 10-wide bitmap, and
// one ending at y 0.
TEST_F(Render, OnlyIntoIE24RGBAndNothingForEmptyExtents) {
  auto source = Canvas(10, 10, 13);
  TIEBitmap grey(10, 10, ie8g);
  grey.Fill(7);
  source->RenderToTIEBitmap(&grey, 0, 0, 10, 10, 0, 0, 10, 10, 255, rfNone, 0);
  EXPECT_EQ(grey.GetPixel8(9, 9), 7);
  auto dest = Canvas(10, 10, 14);
  const std::vector<uint8_t> before = PixelBytes(*dest);
  source->RenderToTIEBitmap(dest.get(), 0, 0, 0, 10, 0, 0, 10, 10, 255, rfNone, 0);
  source->RenderToTIEBitmap(dest.get(), 0, 0, 10, 10, 0, 0, 10, 0, 255, rfNone, 0);
  source->RenderToTIEBitmap(dest.get(), 10, 0, 10, 10, 0, 0, 10, 10, 255, rfNone, 0);
  source->RenderToTIEBitmap(dest.get(), 0, -10, 10, 10, 0, 0, 10, 10, 255, rfNone, 0);
  EXPECT_EQ(PixelBytes(*dest), before);
}

// An alpha channel smaller than its image (as AssignImage may leave it) weighs the pixels it
// covers; the others count as opaque.
TEST_F(Render, AlphaChannelSmallerThanTheImage) {
  // A 200-grey source with a 5 x 4 alpha channel of zeros; the pixels it covers keep the
  // destination's 100.
  TIEBitmap source(10, 10, ie24RGB);
  source.Fill(0xC8C8C8);
  auto* alpha = new TIEBitmap();
  alpha->CreateAsAlpha(5, 4, ieMemory);
  alpha->Fill(0);
  source.SetAlphaChannel(alpha);
  source.GetAlphaChannel()->SetFull(false);
  TIEBitmap dest(10, 10, ie24RGB);
  dest.Fill(0x646464);
  source.RenderToTIEBitmap(&dest, 0, 0, 10, 10, 0, 0, 10, 10, 255, rfNone, 0);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      // Uncovered pixels weigh 255 out of 256, so they get 100 + ((200 - 100) * 255 shr 8) = 199,
      // not 200.
      ASSERT_EQ(dest.GetPixel24(x, y), Grey(x < 5 && y < 4 ? 100 : 100 + (255 * 100 >> 8))) << x << "," << y;
    }
  }
}

// A source rectangle running past the source shows the source's last column there, also at 1:1
// where the rows would otherwise be copied beyond the source's end.
TEST_F(Render, SourceRectanglePastTheSourceShowsItsEdge) {
  pelutest::TempDir dir;
  TempFolderOverride = dir.path().string();
  auto model = Canvas(100, 10, 15);
  for (Storage storage : {Storage::Block, Storage::File}) {
    auto source = StoredCopy(*model, storage);
    TIEBitmap dest(100, 10, ie24RGB);
    // Source rectangle 50..149 on a 100-wide source. Destination x 50 onward would read past
    // column 99, so those pixels show column 99 instead, for both block and file storage.
    source->RenderToTIEBitmap(&dest, 0, 0, 100, 10, 50, 0, 100, 10, 255, rfNone, 0);
    for (int32_t y = 0; y < 10; ++y) {
      for (int32_t x = 0; x < 100; ++x) {
        ASSERT_EQ(dest.GetPixel24(x, y), model->GetPixel24(std::min(x + 50, 99), y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
