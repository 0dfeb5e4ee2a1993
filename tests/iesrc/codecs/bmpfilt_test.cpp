// The BMP reader: the corpus that ImageMagick, Pillow and netpbm wrote (and the files laid out by
// the corpus script) read against Pillow's and ImageMagick's pixels; the parameters of each header
// kind; headerless data, zero sizes and progress.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BmpTestFiles.h"
#include "CodecCorpus.h"
#include "IETestImages.h"

namespace {

using namespace bmptest;

// Every corpus entry is read twice, converting and native, and checked for size, pixel format,
// mask and pixels against each reference RGBA dump it lists.
TEST(BmpCorpus, EveryHeaderDepthAndCompressionReadsAsPillowAndImageMagick) {
  const auto entries = pelutest::CorpusEntries("bmp");
  // Keeps a missing or emptied corpus from passing with nothing checked.
  ASSERT_GE(entries.size(), 25u);
  for (const auto& e : entries) {
    SCOPED_TRACE(e["name"] + ": " + e["cmd"]);
    const auto bytes = pelutest::ReadBytes(pelutest::CorpusFile(e["file"]));
    const std::string data(bytes.begin(), bytes.end());
    int keep[4] = {255, 255, 255, 255};
    // "keep" holds up to three comma-separated bit masks, one per colour channel, ANDed into the
    // reference bytes before comparing; channels not given, and alpha, stay 255.
    if (!e["keep"].empty()) std::sscanf(e["keep"].c_str(), "%d,%d,%d", &keep[0], &keep[1], &keep[2]);
    for (bool native : {false, true}) {
      Options o;
      o.native = native;
      auto r = Read(data, o);
      ASSERT_FALSE(r->aborting) << r->error;
      ASSERT_EQ(r->bitmap.Width(), e.Int("w"));
      ASSERT_EQ(r->bitmap.Height(), e.Int("h"));
      // When read natively, an entry's "native" column replaces its "format" column if present.
      const std::string format = native && !e["native"].empty() ? e["native"] : e["format"];
      // Any format name other than ie1g or ie8p expects ie24RGB.
      const TIEPixelFormat want = format == "ie1g" ? ie1g : format == "ie8p" ? ie8p : ie24RGB;
      EXPECT_EQ(r->bitmap.PixelFormat(), want) << "native " << native;
      // A mask must appear exactly when the entry's "alpha" column is 1.
      EXPECT_EQ(r->mask != nullptr, e.Int("alpha") == 1);
      for (const std::string& key : {std::string("ref"), std::string("imref")}) {
        if (e[key].empty()) continue;
        const auto ref = pelutest::ReadBytes(pelutest::CorpusFile(e[key]));
        int wrong = 0;
        for (int y = 0; y < e.Int("h"); ++y) {
          for (int x = 0; x < e.Int("w"); ++x) {
            const TIEColorTriple c = r->bitmap.GetPixelAsRGB(x, y);
            const uint8_t got[4] = {c.r, c.g, c.b, static_cast<uint8_t>(r->mask ? r->mask->GetPixel(x, y) : 255)};
            // Reference dumps hold rows of 4-byte RGBA pixels, so pixel (x, y) starts at (y x w +
            // x) x 4, e.g. 48 for x 2, y 1, w 10.
            const uint8_t* w = ref.data() + (static_cast<size_t>(y) * e.Int("w") + x) * 4;
            bool same = true;
            // Without a mask only the three colour bytes are compared.
            for (int i = 0; i < (r->mask ? 4 : 3); ++i) same &= (w[i] & keep[i]) == got[i];
            // Only the first three mismatches per reference are printed; ADD_FAILURE already fails
            // the test on the first.
            if (!same && wrong++ < 3) {
              ADD_FAILURE() << key << " pixel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " "
                            << int(got[2]) << " " << int(got[3]) << " want " << int(w[0]) << " " << int(w[1])
                            << " " << int(w[2]) << " " << int(w[3]);
            }
          }
        }
      }
      // Told to ignore the fourth byte (the I/O component's default), a reader still takes alpha
      // from a bit-field alpha mask.
      Options ignoring = o;
      ignoring.ignoreAlpha = true;
      auto i = Read(data, ignoring);
      ASSERT_FALSE(i->aborting) << i->error;
      // With the fourth byte ignored, a mask must appear only for entries marked "fieldalpha".
      EXPECT_EQ(i->mask != nullptr, e.Int("fieldalpha") == 1);
      // Where both readings give a mask, the ignoring read's mask must match the first pixel for
      // pixel.
      for (int y = 0; i->mask && r->mask && y < e.Int("h"); ++y) {
        for (int x = 0; x < e.Int("w"); ++x) ASSERT_EQ(i->mask->GetPixel(x, y), r->mask->GetPixel(x, y)) << x << "," << y;
      }
      // A "twin" file names another encoding of the same picture, which must give the same Colours
      // result.
      if (!e["twin"].empty()) {
        const auto twin = pelutest::ReadBytes(pelutest::CorpusFile(e["twin"] + ".bmp"));
        auto t = Read(std::string(twin.begin(), twin.end()), o);
        EXPECT_EQ(Colours(t->bitmap), Colours(r->bitmap));
      }
    }
  }
}

// Each header kind, read both with and without preview, must fill the same parameters. The
// expected versions are 1 for a 40-byte header, 3 for 64, 0 for 124 and 2 for the 12-byte core
// header; 16 bits map to 5 bits and 3 samples, and 32 bits to 4 samples.
TEST(BmpReader, ParametersOfTheHeaders) {
  struct Case {
    std::string bytes;
    int version, bps, spp, dpiX, dpiY, mapCount;
    bool compression;
  };
  // A 12-byte core header: size 12, width 3, height 2, one plane, 4 bits; its 16 palette entries
  // take 48 bytes at 3 bytes each.
  const std::string core = U32(12) + U16(3) + U16(2) + U16(1) + U16(4);
  // Among the run-length cases, the 8-bit one claims 300 colours and expects a full 256-entry map,
  // while the 4-bit one claims 5 and keeps 5.
  const Case cases[] = {
      {File(Info(3, 2, 24, 0), "", std::string(24, '\0')), 1, 8, 3, 96, 72, 0, false},
      {File(Info(3, 2, 24, 0, 0, 64), "", std::string(24, '\0')), 3, 8, 3, 96, 72, 0, false},
      {File(Info(3, 2, 24, 0, 0, 124), "", std::string(24, '\0')), 0, 8, 3, 96, 72, 0, false},
      {File(Info(3, 2, 16, 0), "", std::string(16, '\0')), 1, 5, 3, 96, 72, 0, false},
      {File(Info(3, 2, 32, 0), "", std::string(24, '\0')), 1, 8, 4, 96, 72, 0, false},
      // Colours used above 256 count as 0: 2^bits entries.
      {File(Info(3, 2, 8, 1, 300), std::string(1024, '\0'), Bytes({0, 1})), 1, 8, 1, 96, 72, 256, true},
      {File(Info(3, 2, 4, 2, 5), std::string(20, '\0'), Bytes({0, 1})), 1, 4, 1, 96, 72, 5, true},
      // The core header: resolutions are the defaults, 3-byte palette entries.
      {File(core, std::string(48, '\0'), std::string(8, '\0')), 2, 4, 1, DefaultDpiX, DefaultDpiY, 16, false},
  };
  for (const Case& c : cases) {
    for (bool preview : {true, false}) {
      Options o;
      o.preview = preview;
      auto r = Read(c.bytes, o);
      SCOPED_TRACE(testing::Message() << "version " << c.version << " bps " << c.bps << " preview " << preview);
      EXPECT_FALSE(r->aborting) << r->error;
      EXPECT_EQ(r->params.BMP_Version, c.version);
      EXPECT_EQ(r->params.BitsPerSample, c.bps);
      EXPECT_EQ(r->params.SamplesPerPixel, c.spp);
      EXPECT_EQ(r->params.DpiX(), c.dpiX);
      EXPECT_EQ(r->params.DpiY(), c.dpiY);
      EXPECT_EQ(r->params.ColorMapCount, c.mapCount);
      EXPECT_EQ(r->params.BMP_Compression, c.compression);
      EXPECT_EQ(r->params.Width, 3);
      EXPECT_EQ(r->params.OriginalHeight, 2);
      EXPECT_EQ(r->params.ImageCount(), 1);
      // Preview fills every parameter but leaves the bitmap unallocated.
      EXPECT_EQ(r->bitmap.Width(), preview ? 0 : 3);
    }
  }
}

// The rules a file's palette, masks and run-length data follow, one small file each.

TEST(BmpReader, HeaderlessZeroSizesAndProgress) {
  Options headerless;
  headerless.headerless = true;
  // The data starts at the info header, with no file header. Two 24-bit pixels take 6 bytes,
  // padded to 8.
  auto h = Read(Info(2, 1, 24, 0) + Bytes({1, 2, 3, 4, 5, 6, 0, 0}), headerless);
  ASSERT_FALSE(h->aborting) << h->error;
  // Pixels are stored blue, green, red, so the second pixel's bytes 4, 5, 6 give red 6, green 5,
  // blue 4.
  EXPECT_EQ(h->bitmap.GetPixel24(1, 0), Rgb(6, 5, 4));

  // A zero width fills the parameters and leaves the bitmap alone, without failing.
  auto r = std::make_unique<Loaded>();
  // Pre-filled as a 3 x 3 grey bitmap so that any reallocation by the reader would show in its
  // format.
  r->bitmap.Allocate(3, 3, ie8g);
  TStringStream stream(File(Info(0, 5, 24, 0), "", ""));
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  // Called directly rather than through the helper so that this bitmap is the one passed in.
  ReadBMPStream(&stream, &r->bitmap, 0, r->params, progress, false, false, r->mask, false);
  EXPECT_FALSE(r->aborting);
  EXPECT_EQ(r->params.Height, 5);
  EXPECT_EQ(r->bitmap.PixelFormat(), ie8g);

  // Progress: once per new percentage, before each row.
  auto p = Read(File(Info(1, 200, 24, 0), "", std::string(800, '\0')));
  // One pixel per row is 3 bytes padded to 4; 200 rows make the 800 bytes supplied.
  ASSERT_FALSE(p->aborting);
  // The expectations fit a percentage of y x 100 / 200 for row y, reported only when it changes.
  // The 200 rows give 100 values, and the last row, 199, gives 99, so 100 never appears.
  ASSERT_EQ(p->percents.size(), 100u);
  EXPECT_EQ(p->percents.front(), 0);
  EXPECT_EQ(p->percents.back(), 99);
}

}  // namespace
