// Colour rows: the plain CMYK formulas and the row converter's layouts as a table, CMYK through
// Ghostscript's default CMYK profile against Pillow's ImageCms, and the per-image ICC step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "iesrc/codecs/roradirio_colors.h"
#include "iesrc/codecs/roradirio_params.h"

namespace {

// Profiles from system packages. Tests that need a profile skip when the file is absent.
const char* const kCMYKProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kSwappedProfile = "/usr/share/color/icc/colord/SwappedRedAndGreen.icc";

// A path counts as present when it can be opened for reading.
bool Exists(const char* path) { return std::ifstream(path).good(); }

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Leaves the unit's CMYK settings as start-up left them.
class ColorRowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // These settings are process-wide. Without the reset, a later test would see a loaded CMYK
    // profile, the profile switched off, or the per-image ICC step on.
    SetCMYKProfileFile("");
    UseCMYKProfile = true;
    EnableICC = false;
  }
};

}  // namespace

TEST_F(ColorRowTest, RowLayoutsWithoutProfiles) {
  struct Case {
    const char* name;
    int32_t from;
    std::vector<uint8_t> source;
    int32_t to;
    std::vector<uint8_t> expected;
  };
  // The words are copied in host byte order. Layout 6 takes the high byte of each word, last word
  // first: {0x1234, 0xABCD, 0x5678} gives {0x56, 0xAB, 0x12}.
  uint8_t words[6];
  const uint16_t w[3] = {0x1234, 0xABCD, 0x5678};
  std::memcpy(words, w, sizeof words);
  // Layout numbers as used here: 0 RGB, 1 BGR, 2 CMYK, 3 six-byte CMYK, 4 Lab, 5 grey, 6 48-bit
  // words, 7 48-bit bytes, 8 YCbCr. In "C x K / 255", 200 × 128 / 255 = 100.4 gives 100 as the
  // last (red) output byte, and 50 × 128 / 255 = 25.1 gives 25 as blue. In "x 255 / K", K is the
  // largest channel, 200. Red is then 200 × 255 / 200 = 255, green 100 × 255 / 200 = 127, and blue
  // 50 × 255 / 200 = 63, all truncated.
  const Case cases[] = {
      {"RGB to BGR", 0, {1, 2, 3, 4, 5, 6}, 1, {3, 2, 1, 6, 5, 4}},
      {"BGR copied", 1, {1, 2, 3}, 1, {1, 2, 3}},
      {"plain CMYK: no ink is white", 2, {255, 255, 255, 255}, 1, {255, 255, 255}},
      {"plain CMYK: K alone is black", 2, {0, 0, 0, 255}, 1, {0, 0, 0}},
      {"plain CMYK: C x K / 255", 2, {200, 100, 50, 128}, 1, {25, 50, 100}},
      {"six-byte CMYK inverted first", 3, {0, 0, 0, 0, 9, 9, 0, 0, 0, 255, 9, 9}, 1, {255, 255, 255, 0, 0, 0}},
      {"RGB to plain CMYK: black", 1, {0, 0, 0}, 2, {0, 0, 0, 1}},
      {"RGB to plain CMYK: x 255 / K", 1, {50, 100, 200}, 2, {255, 127, 63, 200}},
      {"grey of red", 1, {0, 0, 255}, 5, {53}},
      {"grey of white", 1, {255, 255, 255}, 5, {255}},
      {"Lab of white", 1, {255, 255, 255}, 4, {255, 0, 0}},
      {"Lab white", 4, {255, 0, 0}, 1, {255, 255, 255}},
      {"Lab black", 4, {0, 0, 0}, 1, {0, 0, 0}},
      {"48-bit words: high bytes", 6, {words, words + 6}, 1, {0x56, 0xAB, 0x12}},
      {"48-bit bytes 0, 2, 4", 7, {1, 2, 3, 4, 5, 6}, 1, {5, 3, 1}},
      {"YCbCr grey", 8, {128, 128, 128}, 1, {128, 128, 128}},
      {"YCbCr red", 8, {76, 85, 255}, 1, {0, 0, 254}},
      {"no such pair: CMYK to grey", 2, {1, 2, 3, 4}, 5, {7}},
      {"no such pair: RGB to CMYK", 0, {1, 2, 3}, 2, {7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> source = c.source;
    // Output is prefilled with 7, so an unsupported pair shows as output left untouched.
    std::vector<uint8_t> out(c.expected.size(), 7);
    // Bytes per source pixel: 4 for layout 2, 6 for layouts 3, 6 and 7, and 3 otherwise. The pixel
    // count is the source size divided by that.
    const int32_t bytes = c.from == 2 ? 4 : (c.from == 3 || c.from == 6 || c.from == 7) ? 6 : 3;
    // nullptr parameters: no per-image ICC step.
    ConvertPixelRowProc(source.data(), c.from, out.data(), nullptr, static_cast<int32_t>(source.size()) / bytes, c.to);
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // The row-converter hook must be left pointing at ConvertPixelRow.
  EXPECT_EQ(ConvertPixelRowProc, &ConvertPixelRow);
}

TEST_F(ColorRowTest, CMYKThroughAProfileAgreesWithPillow) {
  if (!Exists(kCMYKProfile)) GTEST_SKIP() << "libgs-common is not installed";
  // Stored (inverted) CMYK pixels and colours to convert.
  const std::vector<std::array<uint8_t, 4>> cmyk = {
      {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 255, 255, 255}, {255, 0, 255, 255}, {200, 150, 100, 220}};
  const std::vector<TIEColorTriple> rgb = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {30, 200, 90}};
  std::ostringstream script;
  script << "from PIL import Image, ImageCms\n"
         << "cmyk = ImageCms.getOpenProfile('" << kCMYKProfile << "')\n"
         << "srgb = ImageCms.createProfile('sRGB')\n"
         << "a = ImageCms.buildTransform(cmyk, srgb, 'CMYK', 'RGB')\n"
         << "b = ImageCms.buildTransform(srgb, cmyk, 'RGB', 'CMYK')\n";
  // Stored CMYK is inverted ink, so Pillow gets 255 minus each byte: the stored {0, 255, 255, 255}
  // is full cyan.
  for (const auto& p : cmyk) {
    script << "print(*ImageCms.applyTransform(Image.new('CMYK', (1, 1), (" << 255 - p[0] << ',' << 255 - p[1] << ','
           << 255 - p[2] << ',' << 255 - p[3] << ")), a).getpixel((0, 0)))\n";
  }
  for (const TIEColorTriple& c : rgb) {
    script << "print(*ImageCms.applyTransform(Image.new('RGB', (1, 1), (" << int{c.r} << ',' << int{c.g} << ','
           << int{c.b} << ")), b).getpixel((0, 0)))\n";
  }
  pelutest::TempDir dir;
  const std::string py = dir.file("cms.py");
  std::ofstream(py) << script.str();
  std::string output;
  ASSERT_EQ(pelutest::RunCommand(std::string(PELU_TEST_PYTHON) + " " + py, &output), 0) << output;
  // The lines are read in print order: five CMYK results, then four RGB ones.
  std::istringstream lines(output);

  SetCMYKProfileFile(kCMYKProfile);
  ASSERT_TRUE(InitCMYKProfiles());
  // Pillow rounds 16-bit results to 8 bits where the unit takes the high byte, and lcms2 runs
  // 8-bit transforms through its own optimised tables: a step of 2 covers both.
  for (const auto& p : cmyk) {
    int r = 0, g = 0, b = 0;
    lines >> r >> g >> b;
    const TIEColorTriple got = CMYKToRGB(p.data());
    EXPECT_NEAR(got.r, r, 2) << int{p[0]} << ',' << int{p[1]} << ',' << int{p[2]} << ',' << int{p[3]};
    EXPECT_NEAR(got.g, g, 2);
    EXPECT_NEAR(got.b, b, 2);
  }
  for (const TIEColorTriple& c : rgb) {
    int ink[4] = {};
    lines >> ink[0] >> ink[1] >> ink[2] >> ink[3];
    uint8_t got[4];
    RGBToCMYK(c, got);
    // Pillow's ink is compared after inverting it back into the stored convention.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], 255 - ink[i], 2) << int{c.r} << ',' << int{c.g} << ',' << int{c.b};
  }

  // The bitmap core converts through the same profile, and the row converter too.
  const uint8_t pixel[4] = {200, 150, 100, 220};
  const TIEColorTriple managed = CMYKToRGB(pixel);
  // For this pixel the profile result differs from the plain formula, so the equalities below
  // prove that the bitmap and row paths use the profile.
  ASSERT_NE(managed, IECMYKToRGB(pixel));
  TIEBitmap bitmap(1, 1, ieCMYK);
  std::memcpy(bitmap.GetScanLine(0), pixel, 4);
  EXPECT_EQ(bitmap.GetPixelAsRGB(0, 0), managed);
  TIEBitmap converted(1, 1, ie24RGB);
  converted.CopyAndConvertFormat(&bitmap);
  EXPECT_EQ(converted.GetPixelAsRGB(0, 0), managed);
  uint8_t row[3];
  std::vector<uint8_t> source(pixel, pixel + 4);
  ConvertPixelRow(source.data(), 2, row, nullptr, 1, 1);
  EXPECT_EQ((TIEColorTriple{row[0], row[1], row[2]}), managed);

  // Switched off, or without a usable CMYK profile: the plain formulas.
  UseCMYKProfile = false;
  EXPECT_EQ(CMYKToRGB(pixel), IECMYKToRGB(pixel));
  EXPECT_EQ(bitmap.GetPixelAsRGB(0, 0), IECMYKToRGB(pixel));
  UseCMYKProfile = true;
  // An empty name, a missing file and an RGB profile are each rejected. Each leaves the plain
  // formula, under which RGB black gives {0, 0, 0, 1}, as in the table.
  for (const std::string& file : {std::string(""), dir.file("missing.icc"), std::string(kSwappedProfile)}) {
    SetCMYKProfileFile(file);
    EXPECT_FALSE(InitCMYKProfiles()) << file;
    EXPECT_EQ(CMYKToRGB(pixel), IECMYKToRGB(pixel)) << file;
    uint8_t plain[4];
    RGBToCMYK(TIEColorTriple{0, 0, 0}, plain);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + 4), (std::vector<uint8_t>{0, 0, 0, 1})) << file;
  }
}

TEST_F(ColorRowTest, ImageProfileStepUnderEnableICC) {
  if (!Exists(kSwappedProfile)) GTEST_SKIP() << "colord-data is not installed";
  const std::vector<uint8_t> swapped = ReadFile(kSwappedProfile);
  const uint8_t red[3] = {0, 0, 255};  // blue, green, red
  // Converts one BGR pixel with layout 1 to 1. The output is prefilled with 7, like the table
  // test.
  auto convert = [&](TIOParamsVals* params) {
    std::vector<uint8_t> source(red, red + 3), out(3, 7);
    ConvertPixelRow(source.data(), 1, out.data(), params, 1, 1);
    return out;
  };
  // Green above 200 with red below 60: the swapped profile has turned the pixel's red into green.
  auto isGreen = [](const std::vector<uint8_t>& p) { return p[1] > 200 && p[2] < 60; };
  const std::vector<uint8_t> copied(red, red + 3);

  TIOParamsVals params(nullptr);
  params.GetInputICC()->LoadFromBuffer(swapped.data(), static_cast<int32_t>(swapped.size()));
  // The output profile must already be valid without loading one.
  ASSERT_TRUE(params.GetOutputICC()->IsValid());
  // With EnableICC off, the profiles are ignored and the pixel is copied as it stands.
  EXPECT_EQ(convert(&params), copied) << "EnableICC is off";
  EnableICC = true;
  EXPECT_EQ(convert(nullptr), copied) << "no parameter set";
  const std::vector<uint8_t> managed = convert(&params);
  EXPECT_TRUE(isGreen(managed)) << int{managed[0]} << ',' << int{managed[1]} << ',' << int{managed[2]};

  // An unusable input profile gives way to the default one; an applied one is not applied again.
  TIOParamsVals fallback(nullptr);
  // Thirteen bytes of text, which are not a profile.
  fallback.GetInputICC()->LoadFromBuffer("not a profile", 13);
  fallback.GetDefaultICC()->LoadFromBuffer(swapped.data(), static_cast<int32_t>(swapped.size()));
  EXPECT_TRUE(isGreen(convert(&fallback)));
  // Once the default profile is marked as applied, the converter copies the pixel again.
  fallback.GetDefaultICC()->SetApplied(true);
  EXPECT_EQ(convert(&fallback), copied);
}
