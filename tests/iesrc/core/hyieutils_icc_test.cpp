// ICC profiles: conversions with colord's profiles (sRGB onto itself, the profile with red and
// green swapped, Lab against the CIE formula), the transform cache, saving, a system without the
// colour library and the library's shutdown.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "iesrc/core/hyieutils.h"

namespace {

// Checks TIEICC colour conversion through the colour management library loaded at run time, using
// the sRGB and red-green-swapped profiles of the colord folder, the library's built-in sRGB and a
// Lab profile the library creates. Before each test ICCTest skips when those files are missing,
// loads the library and then the three RGB profiles; after the suite it finalizes and
// reinitializes so later suites find the library unloaded. Tests call Transform with a destination
// profile and numeric format codes, watch its kept transform through IsTransforming and the
// Applied flag, and run TransformBitmap on whole bitmaps. Two scope guards switch off leak
// checking and make the library look absent.
const std::string kColord = "/usr/share/color/icc/colord/";

// A missing file gives an empty vector, which Load treats as a failure.
std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Allocations of one scope are not reported as leaks (sanitizer build).
struct LeakCheckOff {
#if defined(__SANITIZE_ADDRESS__)
  // While the guard lives, the sanitizer's leak checker ignores new allocations.
  LeakCheckOff() { __lsan_disable(); }
  ~LeakCheckOff() { __lsan_enable(); }
#else
  LeakCheckOff() {}
#endif
};

// Leaves the colour library out for one scope, as on a system without it.
struct NoColorLibrary {
  // With IEForceNoColorManagement set, LoadColorManagementLibrary fails, as the test without the
  // library shows; leaving the scope clears it.
  NoColorLibrary() { IEForceNoColorManagement = true; }
  ~NoColorLibrary() { IEForceNoColorManagement = false; }
};

class ICCTest : public ::testing::Test {
 protected:
  // Runs once after the whole suite: StaticFinalize closes the library SetUp loaded, and
  // StaticInitialize restores start-up state, which does not load it.
  static void TearDownTestSuite() {
    // Later suites expect the library as start-up leaves it: the colour library not loaded.
    StaticFinalize();
    StaticInitialize();
  }
  void SetUp() override {
    if (!std::filesystem::exists(kColord + "sRGB.icc") ||
        !std::filesystem::exists(kColord + "SwappedRedAndGreen.icc")) {
      GTEST_SKIP() << "colord-data not installed";
    }
    // The library comes before the profiles: without it no loaded profile is valid.
    ASSERT_TRUE(LoadColorManagementLibrary()) << "liblcms2.so.2 not found";
    Load(srgb_, "sRGB.icc");
    Load(swapped_, "SwappedRedAndGreen.icc");
    builtIn_.LoadSRGB();
    ASSERT_TRUE(builtIn_.IsValid());
  }
  // An ASSERT failing here returns from Load only; gtest still records the failure.
  static void Load(TIEICC& icc, const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFile(kColord + name);
    ASSERT_FALSE(bytes.empty()) << name;
    icc.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(icc.IsValid()) << name;
  }

  // srgb_ and swapped_ come from files, builtIn_ from LoadSRGB, which keeps no raw bytes.
  TIEICC srgb_, swapped_, builtIn_;
};

// Every fifth level and both ends, in the three channels.
std::vector<uint8_t> RgbGrid() {
  // Levels 0, 5, ..., 250 and 255 make 52 values, so the grid holds 52^3 = 140608 pixels of three
  // bytes.
  std::vector<uint8_t> levels;
  for (int v = 0; v < 255; v += 5) levels.push_back(static_cast<uint8_t>(v));
  levels.push_back(255);
  std::vector<uint8_t> pixels;
  for (uint8_t r : levels)
    for (uint8_t g : levels)
      for (uint8_t b : levels) pixels.insert(pixels.end(), {r, g, b});
  return pixels;
}

// Largest absolute difference of matching bytes; b has to be at least as long as a.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

}  // namespace

TEST_F(ICCTest, SRGBOntoSRGBKeepsEveryColourWithinOne) {
  const std::vector<uint8_t> in = RgbGrid();
  const int32_t n = static_cast<int32_t>(in.size() / 3);
  for (TIEICC* destination : {&srgb_, &builtIn_}) {
    // Codes 0, 1 and 8 are each used for input and output alike, so the layout must come back
    // unchanged.
    for (int32_t code : {0, 1, 8}) {
      std::vector<uint8_t> out(in.size());
      // Argument order: destination, input format, pixel count, output, input, flags, intent,
      // output format.
      ASSERT_TRUE(srgb_.Transform(destination, code, n, out.data(), in.data(), 0, 0, code)) << code;
      EXPECT_LE(MaxDifference(in, out), 1) << "code " << code;
    }
  }
}

TEST_F(ICCTest, SwappedProfileSwapsRedAndGreen) {
  const std::vector<uint8_t> in = RgbGrid();
  const int32_t n = static_cast<int32_t>(in.size() / 3);
  std::vector<uint8_t> swappedIn = in;
  // The expected result is each pixel with its first two bytes, red and green, exchanged.
  for (size_t i = 0; i < in.size(); i += 3) std::swap(swappedIn[i], swappedIn[i + 1]);
  std::vector<uint8_t> out(in.size());
  // Both directions, from the swapped profile to sRGB and from sRGB to it, must exchange the two
  // channels.
  ASSERT_TRUE(swapped_.Transform(&srgb_, 0, n, out.data(), in.data(), 0, 0, 0));
  EXPECT_LE(MaxDifference(out, swappedIn), 1);
  ASSERT_TRUE(srgb_.Transform(&swapped_, 0, n, out.data(), in.data(), 0, 0, 0));
  EXPECT_LE(MaxDifference(out, swappedIn), 1);
}

TEST_F(ICCTest, LayoutsOfTheFormatCodes) {
  // Red through sRGB onto itself, read and written in each RGB layout.
  const uint8_t rgb[3] = {255, 0, 0}, bgr[3] = {0, 0, 255};
  const uint16_t words[3] = {65535, 0, 0};
  uint8_t out3[3];
  ASSERT_TRUE(srgb_.Transform(&builtIn_, 1, 1, out3, bgr, 0, 0, 0));
  EXPECT_EQ(std::vector<uint8_t>(out3, out3 + 3), std::vector<uint8_t>(rgb, rgb + 3));
  ASSERT_TRUE(srgb_.Transform(&builtIn_, 0, 1, out3, rgb, 0, 0, 1));
  EXPECT_EQ(std::vector<uint8_t>(out3, out3 + 3), std::vector<uint8_t>(bgr, bgr + 3));
  uint16_t out6[3];
  // Code 6 writes 16-bit words; full red 255 maps near 65535, within 64.
  ASSERT_TRUE(srgb_.Transform(&builtIn_, 0, 1, out6, rgb, 0, 0, 6));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out6[i], words[i], 64) << i;
  // Words in the other byte order, in and out.
  const uint16_t plain[3] = {0x1234, 0x5678, 0x9ABC};
  uint16_t swappedIn[3] = {};
  // Byte-swapped copies of the input words, e.g. 0x1234 becomes 0x3412.
  for (int i = 0; i < 3; ++i) swappedIn[i] = static_cast<uint16_t>((plain[i] << 8) | (plain[i] >> 8));
  // Code 7 is code 6 in the other byte order: plain words in with swapped out, then swapped in
  // with plain out; swapped output is turned back before comparing.
  for (const auto& [inCode, input, outCode] : {std::tuple<int, const uint16_t*, int>{6, plain, 7}, {7, swappedIn, 6}}) {
    ASSERT_TRUE(srgb_.Transform(&builtIn_, inCode, 1, out6, input, 0, 0, outCode));
    for (int i = 0; i < 3; ++i) {
      const int got = outCode == 7 ? static_cast<uint16_t>((out6[i] << 8) | (out6[i] >> 8)) : out6[i];
      EXPECT_NEAR(got, plain[i], 64) << inCode << " " << i;
    }
  }
  // Grey, CMYK and Lab do not fit an RGB profile: no transform, the output untouched.
  for (int32_t code : {2, 3, 4, 5}) {
    // The 7s show whether anything was written.
    uint8_t out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(srgb_.Transform(&builtIn_, 0, 1, out, rgb, 0, 0, code)) << code;
    // A refused request leaves no transform behind.
    EXPECT_FALSE(srgb_.IsTransforming());
    EXPECT_EQ(out[0], 7);
  }
  // The unknown codes 9 and -1, and a null destination, are refused.
  EXPECT_FALSE(srgb_.Transform(&builtIn_, 9, 1, out3, rgb, 0, 0, 0));
  EXPECT_FALSE(srgb_.Transform(&builtIn_, 0, 1, out3, rgb, 0, 0, -1));
  EXPECT_FALSE(srgb_.Transform(nullptr, 0, 1, out3, rgb, 0, 0, 0));
}

TEST_F(ICCTest, BlueGreenRedInputIsLeftAsItWas) {
  // Two pixels in code 1 order; the input is compared after the call to catch any change to it.
  const std::vector<uint8_t> bgr = {10, 20, 200, 0, 128, 255};
  std::vector<uint8_t> in = bgr, out(6);
  ASSERT_TRUE(srgb_.Transform(&builtIn_, 1, 2, out.data(), in.data(), 0, 0, 1));
  EXPECT_EQ(in, bgr);
  EXPECT_LE(MaxDifference(out, bgr), 1);
}

TEST_F(ICCTest, LabAgainstTheCIEFormula) {
  // A Lab profile made by the colour library itself, handed over as bytes like a file's.
  auto* createLab = reinterpret_cast<decltype(&cmsCreateLab4Profile)>(dlsym(ColorManagementLibrary, "cmsCreateLab4Profile"));
  auto* save = reinterpret_cast<decltype(&cmsSaveProfileToMem)>(dlsym(ColorManagementLibrary, "cmsSaveProfileToMem"));
  auto* close = reinterpret_cast<decltype(&cmsCloseProfile)>(dlsym(ColorManagementLibrary, "cmsCloseProfile"));
  ASSERT_TRUE(createLab && save && close);
  // A null white point asks lcms2 for its default D50 Lab v4 profile.
  cmsHPROFILE profile = createLab(nullptr);
  cmsUInt32Number size = 0;
  // The first call with a null buffer only reports the size; the second fills the buffer.
  ASSERT_TRUE(save(profile, nullptr, &size));
  std::vector<uint8_t> bytes(size);
  ASSERT_TRUE(save(profile, bytes.data(), &size));
  close(profile);
  TIEICC lab;
  lab.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(lab.IsValid());

  // CIE L*a*b* of sRGB under D50 (the profile connection space), L scaled to 0..255.
  const auto linear = [](uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const auto cie = [&](const uint8_t rgb[3], double out[3]) {
    // The array below named linear hides the lambda, so the lambda is copied as Linear first.
    const auto Linear = linear;
    // Rows map linear sRGB to XYZ adapted to D50, the white point beside them.
    const double m[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                            {0.2225045, 0.7168786, 0.0606169},
                            {0.0139322, 0.0971045, 0.7141733}};
    const double white[3] = {0.9642, 1.0, 0.8249};
    const double linear[3] = {Linear(rgb[0]), Linear(rgb[1]), Linear(rgb[2])};
    double f[3];
    for (int i = 0; i < 3; ++i) {
      const double t = (m[i][0] * linear[0] + m[i][1] * linear[1] + m[i][2] * linear[2]) / white[i];
      // Above 216/24389 the cube root is used, below it the linear segment of the CIE formula.
      // White gives t = 1 in all three rows, so f = 1, L = (116 - 16) * 2.55 = 255 and a = b = 0.
      f[i] = t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    }
    out[0] = (116 * f[1] - 16) * 2.55;
    out[1] = 500 * (f[0] - f[1]);
    out[2] = 200 * (f[1] - f[2]);
  };
  const uint8_t colours[][3] = {{255, 255, 255}, {0, 0, 0},    {128, 128, 128}, {255, 0, 0},
                                {0, 255, 0},     {0, 0, 255},  {200, 100, 50},  {30, 60, 90}};
  for (const auto& rgb : colours) {
    uint8_t out[3];
    // Code 4 writes Lab bytes: L over 0..255, a and b as signed bytes, hence the int8_t casts
    // below.
    ASSERT_TRUE(srgb_.Transform(&lab, 0, 1, out, rgb, 0, 0, 4));
    double expected[3];
    cie(rgb, expected);
    EXPECT_NEAR(out[0], expected[0], 1.0) << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
    EXPECT_NEAR(static_cast<int8_t>(out[1]), expected[1], 1.0) << int(rgb[0]) << "," << int(rgb[1]);
    EXPECT_NEAR(static_cast<int8_t>(out[2]), expected[2], 1.0) << int(rgb[0]) << "," << int(rgb[2]);
    // And back: Lab bytes read as signed a and b.
    uint8_t back[3];
    // Back from the Lab profile to sRGB, now with code 4 as the input format.
    ASSERT_TRUE(lab.Transform(&srgb_, 4, 1, back, out, 0, 0, 0));
    // Lab bytes hold whole units (up to 1% of full scale in linear light, several sRGB steps
    // near black), so compare in linear light.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(linear(back[i]), linear(rgb[i]), 0.01) << i << " of " << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
  }
}

TEST_F(ICCTest, OneTransformPerKey) {
  const uint8_t in[3] = {200, 50, 10};
  uint8_t out[3];
  // The first conversion creates a transform and keeps it.
  ASSERT_TRUE(srgb_.Transform(&builtIn_, 0, 1, out, in, 0, 0, 0));
  ASSERT_TRUE(srgb_.IsTransforming());
  // The same key keeps the transform: freeing one would mark the profile applied.
  ASSERT_TRUE(srgb_.Transform(&builtIn_, 0, 1, out, in, 0, 0, 0));
  // Applied is set when a kept transform is freed; still false means the same key reused it.
  EXPECT_FALSE(srgb_.Applied());
  struct Change {
    int32_t inputFormat, flags, intent, outputFormat;
  };
  // Each entry differs from the one before it in a single part of the key: input format, output
  // format, intent, then flags.
  for (const Change& c : {Change{1, 0, 0, 0}, Change{1, 0, 0, 1}, Change{1, 0, 1, 1},
                          Change{1, cmsFLAGS_NOCACHE, 1, 1}}) {
    srgb_.SetApplied(false);
    ASSERT_TRUE(srgb_.Transform(&builtIn_, c.inputFormat, 1, out, in, c.flags, c.intent, c.outputFormat));
    EXPECT_TRUE(srgb_.Applied()) << "a new key makes a new transform";
  }
  // Another destination is another key: the cached transform would give its old colours.
  ASSERT_TRUE(srgb_.Transform(&builtIn_, 0, 1, out, in, 0, 0, 0));
  EXPECT_NEAR(out[0], 200, 1);
  ASSERT_TRUE(srgb_.Transform(&swapped_, 0, 1, out, in, 0, 0, 0));
  EXPECT_NEAR(out[0], 50, 1);
  EXPECT_NEAR(out[1], 200, 1);

  srgb_.SetApplied(false);
  // Freeing a kept transform sets Applied and clears IsTransforming.
  srgb_.FreeTransform();
  EXPECT_FALSE(srgb_.IsTransforming());
  EXPECT_TRUE(srgb_.Applied());
  srgb_.SetApplied(false);
  srgb_.FreeTransform();
  EXPECT_FALSE(srgb_.Applied()) << "nothing to free";
}

TEST_F(ICCTest, TransformBitmapConvertsRowsAndKeepsAlpha) {
  // A memory-backed and a file-backed bitmap go through the same checks.
  for (TIELocation location : {ieMemory, ieFile}) {
    TIEBitmap bitmap(5, 4, ie24RGB);
    ASSERT_TRUE(bitmap.SetLocation(location));
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x)
        bitmap.SetPixel24(x, y, TIEColorTriple{static_cast<uint8_t>(10 * x), static_cast<uint8_t>(40 * y), 200});
    // Alpha is set at one pixel only; the rest stay 255, and TransformBitmap must keep both.
    bitmap.GetAlphaChannel()->SetPixel8(2, 1, 77);
    swapped_.SetApplied(false);
    // TransformBitmap frees its transform when done, so Applied ends true and none is kept.
    ASSERT_TRUE(swapped_.TransformBitmap(&bitmap, ie24RGB, &srgb_));
    EXPECT_TRUE(swapped_.Applied());
    EXPECT_FALSE(swapped_.IsTransforming());
    ASSERT_EQ(bitmap.GetPixelFormat(), ie24RGB);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        const TIEColorTriple t = bitmap.GetPixel24(x, y);
        EXPECT_NEAR(t.r, 40 * y, 1) << x << "," << y;
        EXPECT_NEAR(t.g, 200, 1);
        EXPECT_NEAR(t.b, 10 * x, 1);
      }
    }
    ASSERT_TRUE(bitmap.HasAlphaChannel());
    EXPECT_EQ(bitmap.GetAlphaChannel()->GetPixel8(2, 1), 77);
    EXPECT_EQ(bitmap.GetAlphaChannel()->GetPixel8(0, 0), 255);

    // Into 48 bits and back.
    ASSERT_TRUE(srgb_.TransformBitmap(&bitmap, ieRGB48, &builtIn_));
    ASSERT_EQ(bitmap.GetPixelFormat(), ieRGB48);
    uint16_t words[3];
    bitmap.GetPixel48(4, 3, words);
    EXPECT_NEAR(words[0], 120 * 257, 300);
    EXPECT_NEAR(words[1], 200 * 257, 300);
    EXPECT_NEAR(words[2], 40 * 257, 300);
    // Back to 24 bits, red returns to 120.
    ASSERT_TRUE(srgb_.TransformBitmap(&bitmap, ie24RGB, &builtIn_));
    EXPECT_NEAR(bitmap.GetPixel24(4, 3).r, 120, 1);
  }
}

TEST_F(ICCTest, TransformBitmapRefusalsLeaveTheBitmap) {
  TIEBitmap bitmap(3, 2, ie24RGB);
  // A non-zero fill, so an untouched bitmap can be told apart from a cleared one.
  bitmap.Fill(0x123456);
  const TIEColorTriple before = bitmap.GetPixel24(1, 1);
  // A target the destination cannot take (grey onto RGB), formats without a code, no destination.
  EXPECT_FALSE(srgb_.TransformBitmap(&bitmap, ie8g, &builtIn_));
  EXPECT_FALSE(srgb_.TransformBitmap(&bitmap, ie32RGB, &builtIn_));
  EXPECT_FALSE(srgb_.TransformBitmap(&bitmap, ie1g, &builtIn_));
  EXPECT_FALSE(srgb_.TransformBitmap(&bitmap, ie24RGB, nullptr));
  TIEBitmap other(3, 2, ie32RGB);
  // A source format without a code is refused too, and that bitmap keeps its format.
  EXPECT_FALSE(srgb_.TransformBitmap(&other, ie24RGB, &builtIn_));
  EXPECT_EQ(other.GetPixelFormat(), ie32RGB);
  ASSERT_EQ(bitmap.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(bitmap.GetPixel24(1, 1), before);
  TIEBitmap empty;
  // A bitmap without pixels is refused.
  EXPECT_FALSE(srgb_.TransformBitmap(&empty, ie24RGB, &builtIn_));
}

TEST_F(ICCTest, SaveToStreamWithAndWithoutLength) {
  const std::vector<uint8_t> bytes = ReadFile(kColord + "sRGB.icc");
  TIEICC icc;
  // Loads 3144 bytes of the file; RawLength reports that count.
  icc.LoadFromBuffer(bytes.data(), 3144);
  ASSERT_EQ(icc.RawLength(), 3144);
  TMemoryStream withLength, bare;
  // SaveToStream first writes a 4-byte little-endian length, 3144 = 0x0C48 as 48 0C 00 00, then
  // the bytes, 3148 in all; passing true leaves the length out.
  icc.SaveToStream(&withLength);
  icc.SaveToStream(&bare, true);
  ASSERT_EQ(withLength.Size(), 3148);
  const auto* p = static_cast<const uint8_t*>(withLength.Memory());
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0x48, 0x0C, 0, 0}));  // 3144
  EXPECT_EQ(std::memcmp(p + 4, bytes.data(), 3144), 0);
  ASSERT_EQ(bare.Size(), 3144);
  EXPECT_EQ(std::memcmp(bare.Memory(), bytes.data(), 3144), 0);

  // Assign copies the bytes; the sRGB of the library has none.
  TIEICC copy;
  copy.Assign(&icc);
  EXPECT_EQ(copy.RawLength(), 3144);
  // Assigning from null, and then from itself, leaves the bytes as they were.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.RawLength(), 3144);
  copy.Assign(&copy);
  // The source points into the profile's own buffer; the result must still be bytes 100 to 2099 of
  // the file.
  copy.LoadFromBuffer(copy.Raw() + 100, 2000);  // its own bytes
  ASSERT_EQ(copy.RawLength(), 2000);
  EXPECT_EQ(std::memcmp(copy.Raw(), bytes.data() + 100, 2000), 0);
  TMemoryStream none;
  // The built-in sRGB keeps no raw bytes, so only the 4-byte length is written.
  builtIn_.SaveToStream(&none);
  EXPECT_EQ(none.Size(), 4);
  // Clear drops the raw bytes and the parsed profile alike.
  icc.Clear();
  EXPECT_EQ(icc.Raw(), nullptr);
  EXPECT_FALSE(icc.IsValid());
}

TEST_F(ICCTest, WithoutTheColourLibraryBytesAreKeptAndNothingConverts) {
  const std::vector<uint8_t> bytes = ReadFile(kColord + "sRGB.icc");
  NoColorLibrary off;
  // With the flag set the library is not loaded even when installed.
  EXPECT_FALSE(LoadColorManagementLibrary());
  TIEICC icc, srgb;
  icc.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  srgb.LoadSRGB();
  // No profile is valid without the library, yet the raw bytes are kept, the description "sRGB" is
  // still read from them and saving writes length plus bytes.
  EXPECT_FALSE(icc.IsValid());
  EXPECT_FALSE(srgb.IsValid());
  EXPECT_EQ(icc.RawLength(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(icc.Description(), "sRGB");
  TMemoryStream stream;
  icc.SaveToStream(&stream);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(bytes.size()) + 4);

  const uint8_t in[3] = {1, 2, 3};
  uint8_t out[3] = {9, 9, 9};
  // Conversion is refused against either destination, and the output keeps its 9s.
  EXPECT_FALSE(icc.Transform(&srgb, 0, 1, out, in, 0, 0, 0));
  EXPECT_FALSE(icc.Transform(&builtIn_, 0, 1, out, in, 0, 0, 0));
  EXPECT_EQ(out[0], 9);
  EXPECT_FALSE(icc.IsTransforming());

  // No conversion: the picture stays, rather than the blank rows of the new format.
  TIEBitmap bitmap(2, 2, ie24RGB);
  bitmap.Fill(0x102030);
  const TIEColorTriple before = bitmap.GetPixel24(1, 1);
  EXPECT_FALSE(icc.TransformBitmap(&bitmap, ie24RGB, &builtIn_));
  EXPECT_EQ(bitmap.GetPixel24(1, 1), before);
  // Checks the fill was non-zero, so the equality above really shows the pixels were kept.
  EXPECT_NE(before, TIEColorTriple{});
  // No transform was made, so none was freed and Applied stays false.
  EXPECT_FALSE(icc.Applied());
}

TEST_F(ICCTest, ShutdownClosesTheLibrary) {
  // SetUp loaded the library, so the handle is set at this point.
  ASSERT_NE(ColorManagementLibrary, nullptr);
  const std::vector<uint8_t> bytes = ReadFile(kColord + "sRGB.icc");
  // These two are cleared while the library is still open, so their handles are released before
  // shutdown.
  srgb_.Clear();
  swapped_.Clear();
  const uint8_t in[3] = {1, 2, 3};
  uint8_t out[3];
  // A holder that outlives the shutdown: its handles died with the library and are dropped
  // unfreed, a loss the leak checker is told to expect.
  TIEICC held;
  {
    LeakCheckOff off;
    held.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // held now keeps a transform made with the library about to be closed.
    ASSERT_TRUE(held.Transform(&builtIn_, 0, 1, out, in, 0, 0, 0));
    builtIn_.Clear();
  }
  // StaticFinalize closes the library and clears ColorManagementLibrary; held, still alive, must
  // then report neither a valid profile nor a transform.
  StaticFinalize();
  EXPECT_EQ(ColorManagementLibrary, nullptr);
  EXPECT_FALSE(held.IsValid());
  EXPECT_FALSE(held.IsTransforming());
  // Converting with the library closed fails.
  EXPECT_FALSE(held.Transform(&held, 0, 1, out, in, 0, 0, 0));
  StaticInitialize();
  // StaticInitialize leaves the library closed; the next LoadFromBuffer opens it, making held
  // valid and able to convert again.
  EXPECT_EQ(ColorManagementLibrary, nullptr) << "loaded on demand only";
  held.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(held.IsValid());
  EXPECT_NE(ColorManagementLibrary, nullptr);
  EXPECT_TRUE(held.Transform(&held, 0, 1, out, in, 0, 0, 0));
}
