// The BMP writer: every depth, run-length and header kind decoded exactly by Pillow and
// ImageMagick (and by our reader); the header fields; the run-length packet rules; aborts.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"

namespace {

// Holds the output of one write: the bytes, kept even after an abort so partial headers can be
// checked, plus the abort flag and error text.
struct Written {
  std::string bytes;
  bool aborting = false;
  std::string error;
};

// Writes the bitmap to a memory stream. `params` is taken by reference so that tests can read what
// the writer left in it, such as ColorMapCount and ColorMap.
Written Write(TIEBitmap& bitmap, TIOParamsVals& params, bool saveAlpha = false,
              std::function<void(TObject*, int32_t)> onProgress = {}) {
  Written w;
  TStringStream stream;
  TIEProgressRec progress;
  progress.AbortFlag = &w.aborting;
  progress.ErrorText = &w.error;
  progress.ProgressProc = std::move(onProgress);
  WriteBMPStream(&stream, &bitmap, params, saveAlpha, progress);
  w.bytes = stream.DataString();
  return w;
}

// Reads a little-endian number of `bytes` bytes (at most 4) at `at`. The loop starts at the
// highest byte and shifts it up as lower ones follow, so 36 00 00 00 gives 54.
uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// A picture of `colours` colours (at most 256, with the darker ones first when `grey`: grey levels
// Round(255 x i / (colours - 1)), the quantizer's ramp).
std::unique_ptr<TIEBitmap> Picture(int w, int h, int colours, bool grey = false, bool alpha = false) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  // The seed depends only on `colours` and `w`, so the same arguments always give the same
  // picture.
  std::mt19937 random(static_cast<uint32_t>(colours * 7 + w));
  std::vector<TIEColorTriple> palette;
  for (int i = 0; i < colours; ++i) {
    // Adding (colours - 1) / 2 before dividing rounds to nearest: for 16 colours, i 1 gives (255 +
    // 7) / 15 = 17. std::max avoids dividing by zero for a single colour.
    const uint8_t level = static_cast<uint8_t>((255 * i + (colours - 1) / 2) / std::max(colours - 1, 1));
    palette.push_back(grey ? MakeColorTriple(level, level, level)
                           : MakeColorTriple(static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                             static_cast<uint8_t>(random())));
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Stretches of one colour for the runs, every colour somewhere.
      const int i = (x / 3 + y * 5) % colours;
      // In rows divisible by 4 the right half is palette[0], giving runs longer than three for the
      // run-length encoder.
      b->SetPixel24(x, y, x > w / 2 && y % 4 == 0 ? palette[0] : palette[i]);
      // x x 9 + y x 7 is cut to 8 bits, so alpha wraps past 255 on wider pictures.
      if (alpha) b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(x * 9 + y * 7));
    }
  if (alpha) b->GetAlphaChannel()->SetFull(false);
  return b;
}

// Flattens a bitmap into row-major RGBA, the layout of ImageMagick's rgba: output and Pillow's
// tobytes. Alpha is 255 when not wanted.
std::vector<uint8_t> Rgba(TIEBitmap& b, bool alpha) {
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixelAsRGB(x, y);
      v.insert(v.end(), {c.r, c.g, c.b, static_cast<uint8_t>(alpha ? b.GetAlphaChannel()->GetPixel8(x, y) : 255)});
    }
  return v;
}

TEST(BmpWriter, PillowImageMagickAndOurReaderDecodeEveryDepthExactly) {
  PELU_REQUIRE_TOOL("convert");
  // The test is skipped when Pillow cannot be imported.
  if (pelutest::RunCommand("/usr/bin/python3 -c 'import PIL.Image'") != 0) GTEST_SKIP() << "python3-pil not installed";
  // bps, spp, version and rle are the writer's inputs; depth and compression are the header values
  // expected back.
  struct Case {
    const char* name;
    int bps, spp, version;
    bool rle;
    std::function<std::unique_ptr<TIEBitmap>()> make;
    int depth, compression;
    bool alpha = false;
  };
  // The core-header case asks for run-length, but that header has no compression field, so only
  // its depth is checked. The other run-length cases expect compression 2 at 4 bits and 1 at 8
  // bits.
  const Case cases[] = {
      {"1-bit ie1g", 1, 1, 1, false, [] { return pelutest::MakeRandomImage(ie1g, 45, 13, 3); }, 1, 0},
      {"1-bit of two colours", 1, 1, 1, false, [] { return Picture(45, 13, 2); }, 1, 0},
      {"4 bits", 4, 1, 1, false, [] { return Picture(45, 13, 16); }, 4, 0},
      {"4 bits run-length", 4, 1, 1, true, [] { return Picture(45, 13, 16); }, 4, 2},
      {"4 bits grey ramp", 4, 1, 1, false, [] { return Picture(45, 13, 16, true); }, 4, 0},
      {"8 bits", 8, 1, 1, false, [] { return Picture(45, 13, 200); }, 8, 0},
      {"8 bits run-length", 8, 1, 1, true, [] { return Picture(301, 7, 100); }, 8, 1},
      {"8 bits grey ramp", 8, 1, 1, false, [] { return Picture(45, 13, 256, true); }, 8, 0},
      {"8 bits of an ie8p", 8, 1, 1, true, [] { return pelutest::MakeRandomImage(ie8p, 45, 13, 5); }, 8, 1},
      {"8 bits of an ie1g", 8, 1, 1, false, [] { return pelutest::MakeRandomImage(ie1g, 45, 13, 4); }, 8, 0},
      {"8 bits, core header", 8, 1, 2, true, [] { return Picture(45, 13, 60); }, 8, 0},
      {"24 bits", 8, 3, 1, false, [] { return pelutest::MakeRandomImage(ie24RGB, 45, 13, 6); }, 24, 0},
      {"24 bits, 64-byte header", 8, 3, 3, false, [] { return pelutest::MakeRandomImage(ie24RGB, 45, 13, 6); }, 24, 0},
      {"24 bits, core header", 8, 3, 2, false, [] { return pelutest::MakeRandomImage(ie24RGB, 45, 13, 6); }, 24, 0},
      {"24 bits of an ie1g", 8, 3, 1, false, [] { return pelutest::MakeRandomImage(ie1g, 45, 13, 8); }, 24, 0},
      {"32 bits with alpha", 8, 3, 1, false, [] { return Picture(45, 13, 256, false, true); }, 32, 0, true},
  };
  pelutest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = c.make();
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.bps;
    params.SamplesPerPixel = c.spp;
    params.BMP_Version = static_cast<uint8_t>(c.version);
    params.BMP_Compression = c.rle;
    const Written w = Write(*source, params, c.alpha);
    ASSERT_FALSE(w.aborting) << w.error;
    const bool core = c.version == 2;
    // The header size at byte 14 is 12 for version 2, 64 for version 3 and 40 otherwise.
    EXPECT_EQ(Le(w.bytes, 14, 4), core ? 12u : c.version == 3 ? 64u : 40u);
    // The bit count follows size, width, height and planes: at 24 when width and height take 2
    // bytes each (core), at 28 when they take 4.
    EXPECT_EQ(Le(w.bytes, core ? 24 : 28, 2), static_cast<uint32_t>(c.depth));
    if (!core) EXPECT_EQ(Le(w.bytes, 30, 4), static_cast<uint32_t>(c.compression));
    // Palette depths always report a full 2^depth map; the 60-colour picture at 8 bits still gives
    // 256.
    if (c.depth <= 8) EXPECT_EQ(params.ColorMapCount, 1 << c.depth);

    const std::vector<uint8_t> want = Rgba(*source, c.alpha);
    const std::string file = dir.file("w.bmp");
    // The bytes go to a file so the two external decoders can read them.
    std::ofstream(file, std::ios::binary) << w.bytes;
    std::string out;
    // With -depth 8, rgba: output has the same layout Rgba builds, so the vectors compare
    // directly.
    ASSERT_EQ(pelutest::RunCommand("convert '" + file + "' -depth 8 rgba:'" + dir.file("im.rgba") + "'", &out), 0) << out;
    EXPECT_EQ(pelutest::ReadBytes(dir.file("im.rgba")), want) << "ImageMagick";
    ASSERT_EQ(pelutest::RunCommand("/usr/bin/python3 -c \"from PIL import Image; import sys; "
                                   "sys.stdout.buffer.write(Image.open('" + file +
                                   "').convert('RGBA').tobytes())\" > '" + dir.file("pil.rgba") + "'", &out), 0) << out;
    // Pillow takes the fourth byte of an uncompressed 32-bit file for padding.
    std::vector<uint8_t> opaque = want;
    // Every fourth byte, starting at index 3, is alpha.
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    EXPECT_EQ(pelutest::ReadBytes(dir.file("pil.rgba")), opaque) << "Pillow";

    TStringStream in(w.bytes);
    TIEBitmap back;
    TIOParamsVals read(nullptr);
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    // The reader returns any alpha as a separate mask; it is copied into the bitmap's alpha
    // channel so Rgba can compare it.
    ReadBMPStream(&in, &back, 0, read, progress, false, false, mask, !c.alpha);
    ASSERT_FALSE(aborting);
    if (mask) back.GetAlphaChannel()->CopyFromTIEMask(mask.get());
    EXPECT_EQ(Rgba(back, c.alpha), want) << "our reader";
  }
}

TEST(BmpWriter, HeaderFieldsAndTheCompletedFileHeader) {
  struct Case {
    int bps, spp, version;
    bool alphaChannel, rle;
    uint32_t headerSize, depth, compression, used, important;
  };
  // Versions 0 and 7 give a 40-byte header, 3 gives 64 and 2 gives 12. Eight bits over 3 samples
  // give 24 bits, or 32 when the bitmap has an alpha channel, even though Write passes saveAlpha
  // false here.
  const Case cases[] = {
      {1, 1, 1, false, true, 40, 1, 0, 2, 2},       {4, 1, 0, false, true, 40, 4, 2, 16, 16},
      {8, 1, 3, false, true, 64, 8, 1, 256, 256},   {8, 3, 1, false, true, 40, 24, 0, 0, 1u << 24},
      {8, 3, 7, true, false, 40, 32, 0, 0, 1},      {8, 1, 2, false, true, 12, 8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " version " << c.version);
    // The source is always a 10 x 3 ie1g picture, so the fields depend only on the parameters and
    // on the alpha channel.
    auto b = pelutest::MakeRandomImage(ie1g, 10, 3, 1);
    // The call is made only so that the bitmap has an alpha channel.
    if (c.alphaChannel) b->GetAlphaChannel();
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.bps;
    params.SamplesPerPixel = c.spp;
    params.BMP_Version = static_cast<uint8_t>(c.version);
    params.BMP_Compression = c.rle;
    params.SetDpiX(96);
    params.SetDpiY(300);
    const Written w = Write(*b, params);
    ASSERT_FALSE(w.aborting) << w.error;
    const std::string& s = w.bytes;
    // Palette bytes are 2^depth entries of 3 bytes in a core header, 4 otherwise. Depth 4 with a
    // 40-byte header gives 64, putting the pixels at 14 + 40 + 64 = 118.
    const uint32_t palette = c.depth <= 8 ? (1u << c.depth) * (c.headerSize == 12 ? 3 : 4) : 0;
    EXPECT_EQ(s.substr(0, 2), "BM");
    // The size field must equal the length of the whole output, which the writer fills in once the
    // pixels are written.
    EXPECT_EQ(Le(s, 2, 4), s.size());
    EXPECT_EQ(Le(s, 6, 4), 0u);
    EXPECT_EQ(Le(s, 10, 4), 14 + c.headerSize + palette);
    EXPECT_EQ(Le(s, 14, 4), c.headerSize);
    if (c.headerSize == 12) {
      // A core header holds width, height, planes and bit count as 16-bit values at 18, 20, 22 and
      // 24.
      EXPECT_EQ(Le(s, 18, 2), 10u);
      EXPECT_EQ(Le(s, 20, 2), 3u);
      EXPECT_EQ(Le(s, 22, 2), 1u);
      EXPECT_EQ(Le(s, 24, 2), c.depth);
      continue;
    }
    EXPECT_EQ(Le(s, 18, 4), 10u);
    EXPECT_EQ(Le(s, 22, 4), 3u);
    EXPECT_EQ(Le(s, 26, 2), 1u);
    EXPECT_EQ(Le(s, 28, 2), c.depth);
    EXPECT_EQ(Le(s, 30, 4), c.compression);
    // The image size field counts every byte after the pixel offset.
    EXPECT_EQ(Le(s, 34, 4), s.size() - Le(s, 10, 4));
    // Pixels per metre: 96 / 0.0254 is about 3779.5, written as 3780, and 300 / 0.0254 gives
    // 11811.
    EXPECT_EQ(Le(s, 38, 4), 3780u);
    EXPECT_EQ(Le(s, 42, 4), 11811u);
    EXPECT_EQ(Le(s, 46, 4), c.used);
    EXPECT_EQ(Le(s, 50, 4), c.important);
    // The 24 bytes after the 40-byte fields (14 + 40 = 54) must be zero in a 64-byte header.
    if (c.headerSize == 64) EXPECT_EQ(s.substr(54, 24), std::string(24, '\0'));
    // A 1-bit palette is black then white, each entry 4 bytes with a zero fourth byte.
    if (c.depth == 1) EXPECT_EQ(s.substr(54, 8), std::string("\0\0\0\0\xFF\xFF\xFF\0", 8));
  }
}

TEST(BmpWriter, OneBitPalettesAndFormatsWithoutAWriterOfTheirOwn) {
  // Two colours: kept, the darker first; more: black and white.
  auto two = Picture(9, 4, 2);
  // The same parameters serve both writes; the second write replaces the map the first left.
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  ASSERT_FALSE(Write(*two, params).aborting);
  ASSERT_EQ(params.ColorMapCount, 2);
  EXPECT_LT(TripleLuminance(params.ColorMap[0]), TripleLuminance(params.ColorMap[1]));
  // Five colours cannot fit in two entries, so the map becomes black and white.
  auto many = Picture(9, 4, 5);
  ASSERT_FALSE(Write(*many, params).aborting);
  EXPECT_EQ(params.ColorMap[0], MakeColorTriple(0, 0, 0));
  EXPECT_EQ(params.ColorMap[1], MakeColorTriple(255, 255, 255));

  // A grey picture and an ie8p with indexes past 15 at 4 bits go through ie24RGB and the quantizer.
  for (TIEPixelFormat format : {ie8g, ie8p, ieRGB48}) {
    // ie8g is written at 8 bits, ie8p at 4 bits and ieRGB48 at 24; the expected bit counts follow
    // that order.
    SCOPED_TRACE(int(format));
    auto b = pelutest::MakeRandomImage(format, 12, 5, 9);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = format == ie8p ? 4 : 8;
    p.SamplesPerPixel = format == ieRGB48 ? 3 : 1;
    const Written w = Write(*b, p);
    ASSERT_FALSE(w.aborting) << w.error;
    EXPECT_EQ(Le(w.bytes, 28, 2), format == ie8p ? 4u : format == ieRGB48 ? 24u : 8u);
    TStringStream in(w.bytes);
    TIEBitmap back;
    TIOParamsVals read(nullptr);
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    ReadBMPStream(&in, &back, 0, read, progress, false, false, mask, true);
    ASSERT_FALSE(aborting);
    // ie8p goes through the quantizer, so only the other two formats are compared, against their
    // plain ie24RGB conversion.
    if (format == ie8g || format == ieRGB48) {
      TIEBitmap rgb(12, 5, ie24RGB);
      rgb.CopyAndConvertFormat(b.get());
      EXPECT_EQ(Rgba(back, false), Rgba(rgb, false));
    }
  }
}

// Each case gives one row's packets, ending with the 0, 0 end-of-line. A run packet is a count
// then a value, whose two nibbles alternate at 4 bits. An absolute packet is 0, a count, then the
// indexes padded to an even number of bytes.
TEST(BmpRunLength, PacketsOfOneRow) {
  struct Case {
    bool four;
    std::vector<uint8_t> row;
    std::vector<uint8_t> packets;
  };
  // 260 indexes alternating 9 and 3, so no two neighbours repeat.
  std::vector<uint8_t> flat(300, 7), alternating(260);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = static_cast<uint8_t>(i % 2 ? 3 : 9);
  // Expected packets: 255 literals (an odd byte count, so one pad byte 0), the 256th index (3) as
  // a run of one, the remaining four as a 0, 4 literal, then end-of-line.
  std::vector<uint8_t> longLiteral = {0, 255};
  longLiteral.insert(longLiteral.end(), alternating.begin(), alternating.begin() + 255);
  longLiteral.insert(longLiteral.end(), {0, 1, 3, 0, 4});
  longLiteral.insert(longLiteral.end(), alternating.begin() + 256, alternating.end());
  longLiteral.insert(longLiteral.end(), {0, 0});
  // 300 equal indexes split into runs of 255 and 45. Two 4-bit indexes fit one run byte, 0x12.
  // Three 8-bit indexes need one pad byte after 1, 2, 3, and five 4-bit ones pack into 0x12 0x34
  // 0x50 plus one pad byte.
  const Case cases[] = {
      {false, flat, {255, 7, 45, 7, 0, 0}},
      {true, flat, {255, 0x77, 45, 0x77, 0, 0}},
      {false, {1}, {1, 1, 0, 0}},
      {true, {1}, {1, 0x10, 0, 0}},
      {false, {1, 2}, {1, 1, 1, 2, 0, 0}},
      {true, {1, 2}, {2, 0x12, 0, 0}},
      {false, {1, 2, 3}, {0, 3, 1, 2, 3, 0, 0, 0}},
      {true, {1, 2, 3}, {0, 3, 0x12, 0x30, 0, 0}},
      {true, {1, 2, 3, 4, 5}, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
      // The last two indexes differ: the run stops before the row's end.
      {false, {5, 5, 5, 6}, {3, 5, 1, 6, 0, 0}},
      {false, {4, 1, 2, 2, 2}, {1, 4, 1, 1, 3, 2, 0, 0}},
      // More than 255 pending literals: 256 of them go out as 255 and 1.
      {false, alternating, longLiteral},
  };
  // An absolute packet needs at least three indexes, so one or two stragglers, like 4 and 1 before
  // the three 2s, go out as runs of one.
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EncodeBMPRunLengthRow(c.row.data(), static_cast<int32_t>(c.row.size()), c.four, out);
    EXPECT_EQ(out, c.packets) << "four " << c.four << " size " << c.row.size();
  }
}

TEST(BmpRunLength, RandomRowsDecodeToThemselves) {
  std::mt19937 random(11);
  for (bool four : {false, true}) {
    for (int trial = 0; trial < 200; ++trial) {
      // Widths run from 1 to 700 so odd lengths, long literals and several run splits all occur.
      const int width = 1 + static_cast<int>(random() % 700);
      std::vector<uint8_t> row(static_cast<size_t>(width));
      // About half the values come from 0 to 2, giving runs; the rest span the whole depth, 16 or
      // 256 values.
      for (auto& v : row) v = static_cast<uint8_t>(random() % (random() % 2 ? 3 : (four ? 16 : 256)));
      std::vector<uint8_t> data;
      EncodeBMPRunLengthRow(row.data(), width, four, data);
      // Filled with 0xEE so a pixel the decoder skips cannot match by chance, save where the row
      // itself holds 0xEE.
      std::vector<uint8_t> back(static_cast<size_t>(width), 0xEE);
      TBMPRunTarget target;
      target.Width = width;
      target.Height = 1;
      // A one-row target: Row hands back the same buffer for any y.
      target.Row = [&back](int32_t) { return back.data(); };
      TIEProgressRec progress;
      DecodeBMPRunLength(data.data(), static_cast<int64_t>(data.size()), four, target, progress);
      ASSERT_EQ(back, row) << "four " << four << " width " << width;
    }
  }
}

// Writing stops once progress reaches 50. The file size and bit count must still read 0, and the
// output must be shorter than a full file.
TEST(BmpWriter, AbortsLeaveTheHeadersIncomplete) {
  auto b = pelutest::MakeRandomImage(ie24RGB, 20, 50, 2);
  TIOParamsVals params(nullptr);
  bool* flag = nullptr;
  Written w;
  {
    TStringStream stream;
    TIEProgressRec progress;
    progress.AbortFlag = &w.aborting;
    flag = &w.aborting;
    // The lambda captures the flag's address by value; it points at w.aborting, the same flag as
    // the progress record.
    progress.ProgressProc = [flag](TObject*, int32_t percent) {
      if (percent >= 50) *flag = true;
    };
    WriteBMPStream(&stream, b.get(), params, false, progress);
    w.bytes = stream.DataString();
  }
  EXPECT_TRUE(w.aborting);
  EXPECT_EQ(Le(w.bytes, 2, 4), 0u);   // file size
  EXPECT_EQ(Le(w.bytes, 28, 2), 0u);  // bit count
  // A complete file of this picture is 54 header bytes plus 50 rows of 20 x 3 = 60 bytes.
  EXPECT_LT(w.bytes.size(), size_t{54 + 60 * 50});

  // A core header cannot hold a side past 65535.
  TIEBitmap wide(70000, 1, ie24RGB);
  // The parameters from the abort case are reused; only the version changes, to the core header,
  // whose 16-bit sides stop at 65535.
  params.BMP_Version = 2;
  const Written refused = Write(wide, params);
  EXPECT_TRUE(refused.aborting);
  EXPECT_EQ(refused.error, "bmp core header cannot hold 70000 x 1 pixels");
  // The refusal comes before any byte is written.
  EXPECT_TRUE(refused.bytes.empty());
}

}  // namespace

namespace {

// Converted rows come from a copy: the caller's bitmap keeps its format, pixels and alpha channel.
TEST(BmpWriter, TheSavedBitmapKeepsItsFormatAndAlphaChannel) {
  // Each case writes a layout other than the bitmap's own format (or adds alpha), so the writer
  // must convert. Afterwards the caller's format, alpha channel, colours and alpha values must all
  // be as before.
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int samples, bits;
    bool saveAlpha;
  };
  const Case cases[] = {{"24 bits of ie32RGB", ie32RGB, 3, 8, false}, {"32 bits of ie8g", ie8g, 4, 8, true},
                        {"24 bits of ie8p", ie8p, 3, 8, false},       {"1 bit of ie8g", ie8g, 1, 1, false},
                        {"24 bits of ie16g", ie16g, 3, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = pelutest::MakeRandomImage(c.format, 23, 5, 3);
    // Alpha varies by column, from 0 up to 22 x 11 = 242, so every case starts with a partly
    // transparent channel.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 23; ++x) b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(x * 11));
    b->GetAlphaChannel()->SetFull(false);
    // Colours and alpha are recorded through GetPixelAsRGB and GetAlpha, so the comparison does
    // not depend on the scan-line layout.
    std::vector<uint8_t> before;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 23; ++x) {
        const TIEColorTriple t = b->GetPixelAsRGB(x, y);
        before.insert(before.end(), {t.r, t.g, t.b, b->GetAlpha(x, y)});
      }
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = c.samples;
    params.BitsPerSample = c.bits;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    TStringStream stream;
    WriteBMPStream(&stream, b.get(), params, c.saveAlpha, progress);
    ASSERT_FALSE(aborting);
    EXPECT_EQ(b->PixelFormat(), c.format);
    // Writing must not drop the alpha channel, even in cases that save none.
    ASSERT_TRUE(b->HasAlphaChannel());
    std::vector<uint8_t> after;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 23; ++x) {
        const TIEColorTriple t = b->GetPixelAsRGB(x, y);
        after.insert(after.end(), {t.r, t.g, t.b, b->GetAlpha(x, y)});
      }
    EXPECT_EQ(after, before);
  }
}

}  // namespace
