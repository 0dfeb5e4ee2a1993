// The camera RAW reader end to end through the headerless PC-CAM 600 layout: colour patches
// written by the corpus script come back balanced, at full and half size, in 24 and 48 bits;
// previews, unknown streams, nearly black pictures, the thumbnail request, progress, the size
// limit and the probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "iesrc/codecs/ieraw.h"
#include "platform/rtl/Streams.h"

namespace {

// One colour patch of the PC-CAM corpus picture as the corpus list gives it; only the relations
// between R, G and B are used (all equal, red largest, blue largest), never the values themselves.
struct Patch {
  int R, G, B;
};

// The corpus file's bytes and its patches in list order, which is the order PatchColour numbers
// them: four patches a row.
struct Corpus {
  std::string bytes;
  std::vector<Patch> patches;
};

// Built once, on first use, by the function-local static, and shared by every test. raw.txt must
// hold exactly one entry; when it holds none the corpus stays empty, and the tests then fail on
// the patch count or the size checks.
const Corpus& PcCam() {
  static const Corpus corpus = [] {
    Corpus c;
    const auto entries = pelutest::CorpusEntries("raw", "raw.txt");
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this lambda returns a Corpus.
    EXPECT_EQ(entries.size(), 1u);
    if (entries.empty()) return c;
    const auto data = pelutest::ReadBytes(pelutest::CorpusFile(entries[0]["file"]));
    c.bytes.assign(data.begin(), data.end());
    std::stringstream list(entries[0]["patches"]);
    std::string item;
    // The patches field reads "R,G,B;R,G,B;…". Each item between semicolons becomes one patch.
    while (std::getline(list, item, ';')) {
      Patch p{};
      // The scan result is not checked: any field the scan cannot read stays 0 from the
      // value-initialised patch.
      std::sscanf(item.c_str(), "%d,%d,%d", &p.R, &p.G, &p.B);
      c.patches.push_back(p);
    }
    return c;
  }();
  return corpus;
}

// One decode with its own abort flag, error text and record of progress. Each test makes a fresh
// Read so that no state carries over between decodes.
struct Read {
  TIEBitmap bitmap;
  TIOParamsVals params{nullptr};
  bool aborting = false;
  std::string error;
  std::vector<int> percents;
  void Run(const std::string& bytes, bool preview = false) {
    TStringStream stream(bytes);
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    progress.ErrorText = &error;
    // The callback captures this, so the Read must outlive the call. The percents are kept in call
    // order, which lets the tests check both order and values.
    progress.ProgressProc = [this](TObject*, int32_t percent) { percents.push_back(percent); };
    ReadRAWStream(&stream, &bitmap, params, progress, preview);
  }
};

// The mean colour of a patch's central block of output pixels (red, green, blue).
std::array<double, 3> PatchColour(TIEBitmap& bitmap, int index, int scale, bool wide) {
  // The sensor grid of 1024 x 768 splits into a 4 x 4 grid of 256 x 192 cells. At scale 1 the
  // output is 1022 x 766, so the centre moves up and left by one. Patch 5 (py 1, px 1) centres at
  // 287, 383 at full size and at 144, 192 at scale 2.
  const int py = index / 4, px = index % 4;
  const int cy = (py * 192 + 96) / scale - (scale == 1 ? 1 : 0), cx = (px * 256 + 128) / scale - (scale == 1 ? 1 : 0);
  std::array<double, 3> sum{};
  int n = 0;
  // The window is 40 x 40 pixels at scale 1 and 20 x 20 at scale 2, so n ends as 1600 or 400.
  for (int y = cy - 20 / scale; y < cy + 20 / scale; ++y) {
    for (int x = cx - 20 / scale; x < cx + 20 / scale; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Scanlines hold blue, green, red, so 2 - c puts red in c 0. Wide samples are divided by
        // 257 so that 65535 maps to 255 and both formats compare on one scale.
        const double v = wide ? static_cast<const uint16_t*>(bitmap.GetScanLine(y))[x * 3 + 2 - c] / 257.0
                              : static_cast<const uint8_t*>(bitmap.GetScanLine(y))[x * 3 + 2 - c];
        sum[c] += v;
      }
      ++n;
    }
  }
  for (double& v : sum) v /= n;
  return sum;
}

// Checks relations, not exact colours. A grey patch may spread by 2 plus 4% of its brightest
// channel, for example 10 at 200. A red patch must beat both other channels by more than 20. A
// blue patch need only beat the larger of the two.
void ExpectPatches(TIEBitmap& bitmap, int scale, bool wide) {
  const Corpus& corpus = PcCam();
  ASSERT_EQ(corpus.patches.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    const Patch& p = corpus.patches[i];
    const auto c = PatchColour(bitmap, i, scale, wide);
    SCOPED_TRACE(::testing::Message() << "patch " << i << " " << c[0] << "," << c[1] << "," << c[2]);
    if (p.R == p.G && p.G == p.B) {
      const double high = *std::max_element(c.begin(), c.end()), low = *std::min_element(c.begin(), c.end());
      EXPECT_LE(high - low, 2 + 0.04 * high);
    }
    if (p.R > p.G && p.R > p.B) {
      EXPECT_GT(c[0], c[1] + 20);
      EXPECT_GT(c[0], c[2] + 20);
    }
    if (p.B > p.R && p.B > p.G) {
      EXPECT_GT(c[2], std::max(c[0], c[1]));
    }
  }
  // Brighter greys read brighter.
  EXPECT_LT(PatchColour(bitmap, 0, scale, wide)[1] + 10, PatchColour(bitmap, 1, scale, wide)[1]);
}

TEST(RawReader, PcCamPatchesComeBackBalanced) {
  Read read;
  // Set to 0 first, so that the later check of 1 shows the reader writes the count.
  read.params.SetImageCount(0);
  read.Run(PcCam().bytes);
  ASSERT_FALSE(read.aborting) << read.error;
  // The camera name keeps its trailing space as the reader stores it.
  EXPECT_EQ(read.params.RAW_Camera, "Creative PC-CAM 600 ");
  ASSERT_EQ(read.bitmap.Width(), 1022);
  ASSERT_EQ(read.bitmap.Height(), 766);
  EXPECT_EQ(read.bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(read.params.Width, 1022);
  EXPECT_EQ(read.params.OriginalHeight, 766);
  EXPECT_EQ(read.params.BitsPerSample, 8);
  EXPECT_EQ(read.params.SamplesPerPixel, 3);
  EXPECT_EQ(read.params.ImageCount(), 1);
  EXPECT_EQ(read.params.DpiX(), DefaultDpiX);
  ExpectPatches(read.bitmap, 1, false);
  // The loader's half, then the stages.
  ASSERT_GE(read.percents.size(), 5u);
  // Progress starts at 0. The last four reports are exactly 70, 85, 90 and 100. Every report
  // before them is at most 50. The whole list never goes down.
  EXPECT_EQ(read.percents.front(), 0);
  const std::vector<int> tail(read.percents.end() - 4, read.percents.end());
  EXPECT_EQ(tail, (std::vector<int>{70, 85, 90, 100}));
  EXPECT_LE(*std::max_element(read.percents.begin(), read.percents.end() - 4), 50);
  EXPECT_TRUE(std::is_sorted(read.percents.begin(), read.percents.end()));
}

TEST(RawReader, HalfSizeAndSixteenBits) {
  Read half;
  // Half size follows the sensor grid, 1024 / 2 by 768 / 2 = 512 x 384, not half of the 1022 x 766
  // output.
  half.params.RAW_HalfSize = true;
  half.Run(PcCam().bytes);
  ASSERT_FALSE(half.aborting) << half.error;
  ASSERT_EQ(half.bitmap.Width(), 512);
  ASSERT_EQ(half.bitmap.Height(), 384);
  // The parameters keep the full-size decode's size.
  EXPECT_EQ(half.params.Width, 1022);
  ExpectPatches(half.bitmap, 2, false);

  // The wide and narrow pictures come from the same bytes. Each 16-bit sample divided by 257
  // (integer division) may differ from the 8-bit one by at most 1, for example 51400 / 257 = 200
  // against 200 or 201. Every 37th row is sampled, 21 rows in all.
  Read wide, narrow;
  wide.params.NativePixelFormat = true;
  wide.Run(PcCam().bytes);
  narrow.Run(PcCam().bytes);
  ASSERT_FALSE(wide.aborting) << wide.error;
  ASSERT_EQ(wide.bitmap.PixelFormat(), ieRGB48);
  EXPECT_EQ(wide.params.BitsPerSample, 16);
  ExpectPatches(wide.bitmap, 1, true);
  // The same curve, 257 times finer.
  int worst = 0;
  for (int y = 0; y < 766; y += 37) {
    const auto* w = static_cast<const uint16_t*>(wide.bitmap.GetScanLine(y));
    const auto* n = static_cast<const uint8_t*>(narrow.bitmap.GetScanLine(y));
    for (int x = 0; x < 1022 * 3; ++x) worst = std::max(worst, std::abs(w[x] / 257 - n[x]));
  }
  EXPECT_LE(worst, 1);
}

TEST(RawReader, PreviewSetsParametersOnly) {
  Read read;
  // Image count, DPI and a 3 x 2 grey bitmap are set in advance. A preview fills size and camera
  // and resets DPI, but leaves the image count and the bitmap alone.
  read.params.SetImageCount(5);
  read.params.SetDpiX(17);
  read.bitmap.Allocate(3, 2, ie8g);
  read.Run(PcCam().bytes, true);
  ASSERT_FALSE(read.aborting) << read.error;
  EXPECT_EQ(read.params.Width, 1022);
  EXPECT_EQ(read.params.Height, 766);
  EXPECT_EQ(read.params.RAW_Camera, "Creative PC-CAM 600 ");
  EXPECT_EQ(read.params.DpiX(), DefaultDpiX);
  EXPECT_EQ(read.params.ImageCount(), 5);
  EXPECT_EQ(read.bitmap.Width(), 3);
  EXPECT_EQ(read.bitmap.PixelFormat(), ie8g);
}

TEST(RawReader, UnknownStreamsAbortWithTheBitmapUntouched) {
  // An empty stream, a bare little-endian TIFF header, 5000 bytes of text, and zeros one byte
  // shorter than the 787456 the nearly-black test uses. All must abort, leave the camera name and
  // bitmap untouched, and fail the probe.
  for (const std::string& bytes : {std::string(), std::string("II*\0\x08\0\0\0", 8), std::string(5000, 'x'),
                                   std::string(787455, '\0')}) {
    Read read;
    read.params.RAW_Camera = "before";
    read.bitmap.Allocate(3, 2, ie8g);
    read.Run(bytes);
    EXPECT_TRUE(read.aborting) << bytes.size();
    EXPECT_EQ(read.params.RAW_Camera, "before");
    EXPECT_EQ(read.bitmap.Width(), 3);
    EXPECT_EQ(read.bitmap.PixelFormat(), ie8g);
    TStringStream stream(bytes);
    EXPECT_FALSE(IsRAWStream(&stream));
  }
}

TEST(RawReader, NearlyBlackPictureTakesWhiteOne) {
  // 787456 = 1024 + 1024 * 768, the size this layout is known by. The one set byte is sensor value
  // 1 at row 100, column 200 after 1024 leading bytes.
  std::string bytes(787456, '\0');
  bytes[1024 + 1024 * 100 + 200] = 1;
  Read read;
  read.Run(bytes);
  ASSERT_FALSE(read.aborting) << read.error;
  ASSERT_EQ(read.bitmap.Width(), 1022);
  // With white 1.0 the one faint value and its neighbours' averages saturate.
  int lit = 0, saturated = 0;
  for (int y = 0; y < 766; ++y) {
    const auto* row = static_cast<const uint8_t*>(read.bitmap.GetScanLine(y));
    for (int x = 0; x < 1022 * 3; ++x) lit += row[x] != 0, saturated += row[x] == 255;
  }
  EXPECT_GT(lit, 0);
  // Interpolation spreads the single value over only a few neighbours, so fewer than 40 output
  // bytes light up.
  EXPECT_LT(lit, 40);
  EXPECT_GT(saturated, 0);
}

TEST(RawReader, ThumbnailRequestWithoutThumbnailDecodes) {
  Read read;
  read.params.RAW_GetExifThumbnail = true;
  read.Run(PcCam().bytes);
  ASSERT_FALSE(read.aborting) << read.error;
  // With no thumbnail the full picture is decoded. The request flag stays set, and no non-empty
  // EXIF bitmap appears.
  EXPECT_TRUE(read.params.RAW_GetExifThumbnail);
  EXPECT_EQ(read.bitmap.Width(), 1022);
  ASSERT_TRUE(read.params.EXIF_Bitmap == nullptr || read.params.EXIF_Bitmap->IsEmpty());
}

// A TIFF-structured file's first page is its thumbnail: with the request it is the picture;
// without, the metadata step still keeps it while identification refuses the file.
TEST(RawReader, ThumbnailRequestGivesTheEmbeddedPicture) {
  pelutest::CorpusEntries("tiff");
  const auto file = pelutest::ReadBytes(pelutest::CorpusFile("tiff_tiffcp_none.tif"));
  const auto ref = pelutest::ReadBytes(pelutest::CorpusFile("tiff_tiffcp_none.rgba"));
  // The reference is 37 x 23 pixels of 4 bytes, R, G, B, A, top row first.
  ASSERT_EQ(ref.size(), 37u * 23 * 4);
  const std::string bytes(file.begin(), file.end());
  Read read;
  read.params.RAW_GetExifThumbnail = true;
  read.Run(bytes);
  ASSERT_FALSE(read.aborting) << read.error;
  // Taking the thumbnail reports no progress at all.
  EXPECT_TRUE(read.percents.empty());
  ASSERT_EQ(read.bitmap.Width(), 37);
  ASSERT_EQ(read.bitmap.Height(), 23);
  ASSERT_EQ(read.bitmap.PixelFormat(), ie24RGB);
  for (int y = 0; y < 23; ++y) {
    const auto* row = static_cast<const uint8_t*>(read.bitmap.GetScanLine(y));
    for (int x = 0; x < 37; ++x) {
      const uint8_t* want = &ref[(y * 37 + x) * 4];
      // Output bytes are blue, green, red; the reference is red, green, blue.
      ASSERT_EQ(row[x * 3 + 2], want[0]) << x << "," << y;
      ASSERT_EQ(row[x * 3 + 1], want[1]) << x << "," << y;
      ASSERT_EQ(row[x * 3], want[2]) << x << "," << y;
    }
  }

  // The size told is the picture's, whatever identification made of the file.
  EXPECT_EQ(read.params.Width, 37);
  EXPECT_EQ(read.params.Height, 23);
  EXPECT_EQ(read.params.OriginalWidth, 37);
  EXPECT_EQ(read.params.OriginalHeight, 23);

  Read plain;
  plain.Run(bytes);
  // Without the request the read aborts. The thumbnail is still kept in EXIF_Bitmap, 37 wide, and
  // the default-constructed bitmap stays empty.
  EXPECT_TRUE(plain.aborting);
  ASSERT_TRUE(plain.params.EXIF_Bitmap);
  EXPECT_EQ(plain.params.EXIF_Bitmap->Width(), 37);
  EXPECT_TRUE(plain.bitmap.IsEmpty());
}

// The PC-CAM layout with a TIFF thumbnail in its header: the request gives the thumbnail, the
// decode keeps it in the parameters, and the colour adjustment matches the picture to it.
TEST(RawReader, EmbeddedThumbnailAndColourAdjustment) {
  const auto entries = pelutest::CorpusEntries("raw_thumb", "raw.txt");
  ASSERT_EQ(entries.size(), 1u);
  const auto file = pelutest::ReadBytes(pelutest::CorpusFile(entries[0]["file"]));
  const std::string bytes(file.begin(), file.end());
  // Returns red, green, blue from a scanline stored blue, green, red.
  const auto pixel = [](TIEBitmap& b, int x, int y) {
    const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y)) + x * 3;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };

  Read thumb;
  thumb.params.RAW_GetExifThumbnail = true;
  thumb.Run(bytes);
  ASSERT_FALSE(thumb.aborting) << thumb.error;
  ASSERT_EQ(thumb.bitmap.Width(), 8);
  EXPECT_EQ(pixel(thumb.bitmap, 3, 5), (std::array<int, 3>{200, 100, 50}));

  Read plain, reference;
  plain.Run(bytes);
  reference.Run(PcCam().bytes);
  ASSERT_FALSE(plain.aborting) << plain.error;
  ASSERT_TRUE(plain.params.EXIF_Bitmap);
  EXPECT_EQ(plain.params.EXIF_Bitmap->Width(), 8);
  // The header's tags are read as EXIF data too.
  EXPECT_TRUE(plain.params.EXIF_HasEXIFData);
  // The header thumbnail leaves the decode unchanged: every 97th row, 8 rows in all, equals the
  // plain PC-CAM picture byte for byte.
  for (int y = 0; y < 766; y += 97) {
    ASSERT_EQ(std::memcmp(plain.bitmap.GetScanLine(y), reference.bitmap.GetScanLine(y), 1022 * 3), 0) << y;
  }

  // Matched to a thumbnail of two colours, each channel takes the thumbnail's two values (or 0
  // for its darkest share).
  Read adjusted;
  adjusted.params.RAW_AutoAdjustColors = true;
  adjusted.Run(bytes);
  ASSERT_FALSE(adjusted.aborting) << adjusted.error;
  ASSERT_EQ(adjusted.bitmap.Width(), 1022);
  // Per channel, 0 or the thumbnail's two values: red 40 or 200, green 80 or 100, blue 50 or 160.
  // Any other value fails at once. Only the two thumbnail values must be seen; 0 need not appear.
  const std::array<std::array<int, 3>, 3> allowed = {{{0, 40, 200}, {0, 80, 100}, {0, 50, 160}}};
  std::array<std::array<int, 3>, 3> seen{};
  for (int y = 0; y < 766; y += 5) {
    for (int x = 0; x < 1022; x += 5) {
      const auto p = pixel(adjusted.bitmap, x, y);
      for (int c = 0; c < 3; ++c) {
        const auto at = std::find(allowed[c].begin(), allowed[c].end(), p[c]);
        ASSERT_NE(at, allowed[c].end()) << c << " " << p[c];
        ++seen[c][at - allowed[c].begin()];
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(seen[c][1], 0) << c;
    EXPECT_GT(seen[c][2], 0) << c;
  }
}

TEST(RawReader, SizeLimitRefusesBeforeAllocation) {
  // The global limit is restored right after the read, before any check, so a failing check cannot
  // leave it lowered for later tests. The header's 1024 x 768 = 786432 is far above 1000.
  const int64_t saved = IEMaxPixelCount;
  IEMaxPixelCount = 1000;
  Read read;
  read.bitmap.Allocate(3, 2, ie8g);
  read.Run(PcCam().bytes);
  IEMaxPixelCount = saved;
  EXPECT_TRUE(read.aborting);
  EXPECT_NE(read.error.find("RAW header claims 1024 x 768 pixels"), std::string::npos) << read.error;
  EXPECT_EQ(read.bitmap.Width(), 3);
}

// A Nucore header of 200 bytes claiming 8000 x 8000 sensor values of 16 bits: the loader's data
// cannot be there, so nothing is allocated for it.
TEST(RawReader, ClaimsBeyondTheDataAreRefusedBeforeAllocation) {
  std::string bytes(200, '\0');
  // Little-endian fields after the BR signature: 64 at offset 10 and the claimed size at 18 and
  // 22. The message counts 200 - 64 = 136 bytes, while 8000 x 8000 values of 2 bytes would need
  // 128000000.
  bytes[0] = 'B', bytes[1] = 'R';
  const auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(10, 64);
  put32(18, 8000);
  put32(22, 8000);
  Read read;
  read.bitmap.Allocate(3, 2, ie8g);
  read.Run(bytes);
  EXPECT_TRUE(read.aborting);
  EXPECT_EQ(read.error, "RAW header claims 8000 x 8000 pixels from 136 bytes");
  EXPECT_EQ(read.bitmap.Width(), 3);
  // With the data there (a picture of 8 x 8), the same header decodes.
  put32(18, 8);
  put32(22, 8);
  Read small;
  small.Run(bytes);
  EXPECT_FALSE(small.aborting) << small.error;
  EXPECT_EQ(small.bitmap.Width(), 6);
}

TEST(RawReader, ProbeKeepsThePosition) {
  const std::string& bytes = PcCam().bytes;
  TStringStream stream(bytes);
  // The probe starts at 77, not 0, so the check shows the position is put back rather than reset.
  stream.SetPosition(77);
  EXPECT_TRUE(IsRAWStream(&stream));
  EXPECT_EQ(stream.Position(), 77);
}

}  // namespace
