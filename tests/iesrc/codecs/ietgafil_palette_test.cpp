// The Targa writer's 1-, 4- and 8-bit output of colour pictures: palettes from the quantizer,
// grey levels as the palette's luminance and the two-colour split, read back by ImageMagick,
// Pillow and our reader.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "TestSupport.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/ietgafil.h"

namespace {

// A picture of `colours` distinct colours in stretches (grey levels spread over 0..255 when
// `grey`).
std::unique_ptr<TIEBitmap> Picture(int w, int h, int colours, bool grey = false) {
  // Seeded from colours and width, so each case repeats exactly. Grey levels are 255 * i /
  // (colours - 1), where the max guards a single colour against division by zero; with 256 colours
  // level i is i. The index x / 3 + y * 7 gives stretches of three pixels, shifted seven entries
  // each row.
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  std::mt19937 random(static_cast<uint32_t>(colours * 13 + w));
  std::vector<TIEColorTriple> palette;
  for (int i = 0; i < colours; ++i) {
    const auto level = static_cast<uint8_t>(255 * i / std::max(colours - 1, 1));
    palette.push_back(grey ? MakeColorTriple(level, level, level)
                           : MakeColorTriple(static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                             static_cast<uint8_t>(random())));
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel24(x, y, palette[(x / 3 + y * 7) % colours]);
  return b;
}

std::unique_ptr<TIEBitmap> TwoColours(int w, int h, TIEColorTriple a, TIEColorTriple b) {
  auto p = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  // a takes the positions where (x * 3 + y) % 5 is 0 or 1, two of every five. On row 0: x 0 and x
  // 2 (6 % 5 = 1) are a, x 1 (3) is b.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->SetPixel24(x, y, (x * 3 + y) % 5 < 2 ? a : b);
  return p;
}

uint8_t Luminance(TIEColorTriple c) {
  // Integer division by 100 truncates the weighted sum.
  return static_cast<uint8_t>((c.r * GrayWeightRed + c.g * GrayWeightGreen + c.b * GrayWeightBlue) / 100);
}

std::vector<uint8_t> Expected(TIEBitmap& b, const std::function<TIEColorTriple(TIEColorTriple)>& f) {
  // Row-major from the top, R, G, B and an alpha of 255: the layout ImageMagick's rgba output and
  // Pillow's tobytes give.
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = f(b.GetPixelAsRGB(x, y));
      v.insert(v.end(), {c.r, c.g, c.b, 255});
    }
  return v;
}

// RGBA of an uncompressed 4-bit colour-mapped file as written here: an identification of one
// zero byte, 16 map entries, rows top first of two pixels a byte, the high nibble first.
std::vector<uint8_t> DecodeFourBits(const std::string& f) {
  const auto at = [&f](size_t i) { return static_cast<uint8_t>(f[i]); };
  // The standard 18-byte Targa header: width at 12–13 and height at 14–15, little-endian; byte 0
  // is the identification length. Map entries are 3 bytes, blue first.
  const int w = at(12) | (at(13) << 8), h = at(14) | (at(15) << 8);
  const size_t map = 18 + at(0), rows = map + 16 * 3;
  std::vector<uint8_t> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A row takes (w + 1) / 2 bytes, 19 for width 37, so an odd width leaves the last low nibble
      // unused.
      const uint8_t b = at(rows + static_cast<size_t>(y) * ((w + 1) / 2) + x / 2);
      const size_t e = map + 3 * static_cast<size_t>(x % 2 ? b & 15 : b >> 4);
      v.insert(v.end(), {at(e + 2), at(e + 1), at(e), 255});
    }
  return v;
}

TEST(TgaWriter, ColourAtOneFourAndEightBitsDecodesAsTheSourceInEveryReader) {
  PELU_REQUIRE_TOOL("convert");
  if (pelutest::RunCommand("/usr/bin/python3 -c 'import PIL.Image'") != 0) GTEST_SKIP() << "python3-pil not installed";
  const TIEColorTriple red{40, 30, 200}, blue{180, 40, 20};  // blue, green, red: blue is darker
  // Each mapping turns a source colour into the colour every reader should return: unchanged, its
  // luminance as grey, or white for red and black otherwise.
  const auto same = [](TIEColorTriple c) { return c; };
  const auto grey = [](TIEColorTriple c) {
    const uint8_t l = Luminance(c);
    return MakeColorTriple(l, l, l);
  };
  const auto blackWhite = [red](TIEColorTriple c) {
    return c == red ? MakeColorTriple(255, 255, 255) : MakeColorTriple(0, 0, 0);
  };
  struct Case {
    const char* name;
    int bits;
    bool compressed, greyLevels;
    std::function<std::unique_ptr<TIEBitmap>()> make;
    std::function<TIEColorTriple(TIEColorTriple)> expect;
    int type, mapType, mapLength;
    bool compressedAfter;
    // ImageMagick reads no 1-bit Targa, neither it nor Pillow 4-bit nibbles.
    bool magick = true, pillow = true;
  };
  // Targa types 1, 3, 9 and 11 are colour-mapped, grey, run-length colour-mapped and run-length
  // grey. Trailing aggregate fields take their defaults: the 1-bit case turns off only
  // ImageMagick, the 4-bit cases both tools, and the 8-bit cases keep both.
  const Case cases[] = {
      {"1 bit of two colours", 1, true, false, [=] { return TwoColours(37, 9, blue, red); }, blackWhite, 3, 0, 0, false, false},
      {"4 bits of 16 colours", 4, true, false, [] { return Picture(37, 9, 16); }, same, 1, 1, 16, false, false, false},
      {"4 bits of 5 colours", 4, false, false, [] { return Picture(37, 9, 5); }, same, 1, 1, 16, false, false, false},
      {"8 bits of 200 colours", 8, false, false, [] { return Picture(301, 9, 200); }, same, 1, 1, 256, false},
      {"8 bits run-length", 8, true, false, [] { return Picture(301, 9, 256); }, same, 9, 1, 256, true},
      {"8 bits grey of colour", 8, true, true, [] { return Picture(301, 9, 200); }, grey, 11, 0, 256, true},
      {"8 bits grey of a ramp", 8, false, true, [] { return Picture(256, 3, 256, true); }, same, 3, 0, 256, false},
  };
  pelutest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = c.make();
    TIOParamsVals params(nullptr);
    // One sample per pixel with the bit count asks for paletted or grey output instead of 24-bit.
    params.SamplesPerPixel = 1;
    params.BitsPerSample = c.bits;
    params.TGA_Compressed = c.compressed;
    params.TGA_GrayLevel = c.greyLevels;
    TStringStream stream;
    bool aborting = false;
    std::string error;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    progress.ErrorText = &error;
    WriteTGAStream(&stream, source.get(), params, progress, nullptr);
    ASSERT_FALSE(aborting) << error;
    const std::string bytes = stream.DataString();
    ASSERT_GT(bytes.size(), 18u);
    // Header bytes: map type at 1, image type at 2, map length at 5–6 and pixel depth at 16.
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), c.mapType);
    EXPECT_EQ(static_cast<uint8_t>(bytes[2]), c.type);
    EXPECT_EQ(static_cast<uint8_t>(bytes[5]) | (static_cast<uint8_t>(bytes[6]) << 8), c.mapLength);
    EXPECT_EQ(static_cast<uint8_t>(bytes[16]), c.bits);
    // The writer stores back whether it compressed. The 1- and 4-bit cases request compression and
    // end false.
    EXPECT_EQ(params.TGA_Compressed, c.compressedAfter);
    if (c.bits > 1) {
      // The map count is 2 to the bits even for fewer colours: 16 for the five-colour case.
      EXPECT_EQ(params.ColorMapCount, 1 << c.bits);
    }

    const std::vector<uint8_t> want = Expected(*source, c.expect);
    const std::string file = dir.file("w.tga");
    std::ofstream(file, std::ios::binary) << bytes;
    std::string out;
    if (c.magick) {
      ASSERT_EQ(pelutest::RunCommand("convert '" + file + "' -depth 8 rgba:'" + dir.file("im.rgba") + "'", &out), 0) << out;
      EXPECT_EQ(pelutest::ReadBytes(dir.file("im.rgba")), want) << "ImageMagick";
    }
    if (c.pillow) {
      ASSERT_EQ(pelutest::RunCommand("/usr/bin/python3 -c \"from PIL import Image; import sys; "
                                     "sys.stdout.buffer.write(Image.open('" + file +
                                     "').convert('RGBA').tobytes())\" > '" + dir.file("pil.rgba") + "'", &out), 0) << out;
      EXPECT_EQ(pelutest::ReadBytes(dir.file("pil.rgba")), want) << "Pillow";
    }
    // Neither tool reads 4-bit nibbles, so the hand decoder stands in for both.
    if (c.bits == 4) EXPECT_EQ(DecodeFourBits(bytes), want) << "nibbles by hand";
    TStringStream in(bytes);
    TIEBitmap back;
    TIOParamsVals read(nullptr);
    std::unique_ptr<TIEMask> mask;
    // The same progress record, and so the same abort flag, serves the read back.
    ReadTGAStream(&in, &back, read, progress, false, mask, false);
    ASSERT_FALSE(aborting) << error;
    EXPECT_EQ(Expected(back, same), want) << "our reader";
  }
}

// The bitmap written keeps its alpha channel.
TEST(TgaWriter, OneBitOfManyColoursIsTheOneBitConversion) {
  auto source = Picture(45, 11, 40);
  TIEBitmap converted(45, 11, ie1g);
  // The reference bits come from the bitmap converter before any alpha is set.
  ASSERT_TRUE(converted.CopyAndConvertFormat(source.get()));
  source->GetAlphaChannel()->SetPixel8(3, 4, 77);
  source->GetAlphaChannel()->SetFull(false);
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 1;
  TStringStream stream;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteTGAStream(&stream, source.get(), params, progress, nullptr);
  ASSERT_FALSE(aborting);
  ASSERT_TRUE(source->HasAlphaChannel());
  // Writing leaves the source's alpha in place, value 77 at 3, 4.
  EXPECT_EQ(source->GetAlpha(3, 4), 77);
  TStringStream in(stream.DataString());
  TIEBitmap back;
  TIOParamsVals read(nullptr);
  std::unique_ptr<TIEMask> mask;
  ReadTGAStream(&in, &back, read, progress, false, mask, false);
  ASSERT_FALSE(aborting);
  ASSERT_EQ(back.PixelFormat(), ie1g);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 45; ++x) ASSERT_EQ(back.GetPixelBit(x, y), converted.GetPixelBit(x, y)) << x << "," << y;
}

}  // namespace
