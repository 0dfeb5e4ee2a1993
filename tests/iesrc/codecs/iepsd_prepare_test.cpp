// The PSD codec's colour and layer preparation: an embedded profile applied on load under
// colour management, layers written at their display size, masks in grey at the file's depth,
// and a merged image cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "PsdTools.h"
#include "iesrc/codecs/iepsd.h"
#include "iesrc/codecs/roradirio_colors.h"

namespace {

using psdtest::Read;
using psdtest::TRun;
using psdtest::Write;

// Reads the pixel as 24-bit colour and takes green above 200 with red below 60 as green, so a
// converted pixel need not be exactly 0,255,0.
bool IsGreen(TIEBitmap& b, int x, int y) {
  const TIEColorTriple c = b.GetPixel24(x, y);
  return c.g > 200 && c.r < 60;
}

// The profile rides in the written file: read without EnableICC the red stays red, with it the
// merged image and both layers come out green, while a native-format read keeps the file's red.
TEST(PSDPrepare, AnEmbeddedProfileConvertsMergedImageAndLayersUnderEnableICC) {
  const std::string file = "/usr/share/color/icc/colord/SwappedRedAndGreen.icc";
  // The profile is read from the system's colour data, so the test is skipped where that file is
  // absent.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "colord-data is not installed";
  const std::vector<uint8_t> profile = pelutest::ReadBytes(file);
  TIEBitmap merged(6, 4, ie24RGB);
  merged.Fill(0x0000FF);  // red in blue, green, red byte order
  TIELayer a(nullptr, false, nullptr), b(nullptr, false, nullptr);
  a.Bitmap->Assign(&merged);
  b.Bitmap->Assign(&merged);
  // The second layer gets a size other than the merged image's, 3 x 2 against 6 x 4; each layer is
  // checked only at pixel 0,0.
  b.Bitmap->Resize(3, 2, 0, 255, 0, 0);
  TIOParamsVals written(nullptr);
  // The profile goes to the writer as the input ICC of its params; the managed reads below report
  // it applied.
  written.GetInputICC()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
  TRun run;
  const auto data = Write(merged, run, {&a, &b}, &written);
  ASSERT_FALSE(run.aborting) << run.error;
  {
    TIOParamsVals params(nullptr);
    TIEBitmap plain;
    Read(data, plain, run, params);
    EXPECT_EQ(plain.GetPixel24(1, 1).r, 255) << "EnableICC is off";
  }
  // EnableICC is global: it is set only around the three reads and cleared before any ASSERT,
  // since a failing ASSERT returns and would leave it on for later tests.
  EnableICC = true;
  TIOParamsVals params(nullptr);
  TIEBitmap managed;
  Read(data, managed, run, params);
  TIOParamsVals layerParams(nullptr);
  TIEBitmap none;
  TIEPSDLayerList layers;
  Read(data, none, run, layerParams, true, &layers);
  TIOParamsVals nativeParams(nullptr);
  // With the native pixel format no profile conversion is expected, even under EnableICC.
  nativeParams.NativePixelFormat = true;
  TIEBitmap native;
  Read(data, native, run, nativeParams);
  EnableICC = false;
  ASSERT_FALSE(run.aborting) << run.error;
  EXPECT_TRUE(IsGreen(managed, 1, 1));
  EXPECT_TRUE(params.GetInputICC()->Applied());
  ASSERT_EQ(layers.size(), 2u);
  for (auto& l : layers) EXPECT_TRUE(IsGreen(*l->Bitmap, 0, 0));
  // The native format is left as the file has it.
  EXPECT_EQ(native.GetPixel24(1, 1).r, 255);
}

// Layer a holds 4 x 3 pixels but shows 8 x 6; the writer scales its bitmap in place and gives it
// the merged image's format, 24 or 48 bits.
TEST(PSDPrepare, LayersGoAtTheirDisplaySizeAndMasksInGreyAtTheFilesDepth) {
  pelutest::TempDir dir;
  for (TIEPixelFormat f : {ie24RGB, ieRGB48}) {
    SCOPED_TRACE(static_cast<int>(f));
    TIEBitmap merged(12, 10, f);
    TIELayer a(nullptr, false, nullptr), m(nullptr, false, nullptr);
    a.Bitmap->Assign(pelutest::MakeRandomImage(ie24RGB, 4, 3, 5).get());
    a.Width = 8;
    a.Height = 6;
    a.PosX = 2;
    // A mask that came in colour: written as its grey.
    m.Bitmap->Assign(pelutest::MakeRandomImage(ie24RGB, 5, 4, 6).get());
    m.MaskLayer = 1;
    m.PosX = 1;
    m.PosY = 2;
    // The mask's expected grey comes from the same bitmap's conversion to ie8g, made before the
    // write changes it.
    TIEBitmap grey;
    grey.Assign(m.Bitmap);
    grey.SetPixelFormat(ie8g);
    TRun run;
    const auto data = Write(merged, run, {&a, &m});
    ASSERT_FALSE(run.aborting) << run.error;
    EXPECT_EQ(a.Bitmap->Width(), 8);
    EXPECT_EQ(a.Bitmap->PixelFormat(), f);
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = true;
    TIEBitmap none;
    TIEPSDLayerList layers;
    Read(data, none, run, params, true, &layers);
    ASSERT_FALSE(run.aborting) << run.error;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]->Bitmap->Width(), 8);
    EXPECT_EQ(layers[0]->Bitmap->Height(), 6);
    EXPECT_EQ(layers[0]->Bitmap->PixelFormat(), f);
    TIEBitmap& mask = *layers[1]->Bitmap;
    ASSERT_TRUE(layers[1]->MaskLayer);
    ASSERT_EQ(mask.PixelFormat(), ie8g);
    ASSERT_EQ(mask.Width(), 5);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(mask.GetPixel8(x, y), grey.GetPixel8(x, y)) << x << "," << y;
    // The mask's rows hold samples of the file's depth: another reader gets through the file.
    const std::string path = dir.file("m.psd");
    // The file goes to disk so that ImageMagick can read frame 1, the mask layer; only its exit
    // status is checked.
    TFileStream(path, fmCreate).Write(data.data(), static_cast<int64_t>(data.size()));
    std::string log;
    EXPECT_EQ(pelutest::RunCommand("convert '" + path + "[1]' -depth 8 rgba:'" + dir.file("l.rgba") + "'", &log), 0)
        << log;
  }
}

TEST(PSDPrepare, AMergedImageCutShortSetsTheAbortFlag) {
  auto source = pelutest::MakeRandomImage(ie24RGB, 40, 12, 8);
  for (bool packed : {true, false}) {
    TRun run;
    auto data = Write(*source, run);
    ASSERT_FALSE(run.aborting);
    if (!packed) {
      // The same picture with raw rows, laid out by hand after the writer's sections.
      size_t p = 26;
      for (int i = 0; i < 3; ++i) {
        // Skips the three sections after the 26-byte header, each a 4-byte big-endian length and
        // its bytes, to reach the merged image's compression word.
        p += 4 + ((size_t{data[p]} << 24) | (data[p + 1] << 16) | (data[p + 2] << 8) | data[p + 3]);
      }
      data.resize(p);
      // Compression word 0, raw rows: 3 planes of 12 rows of 40 bytes, 1440 bytes, the size the
      // header's 40 x 12 x 3 claims.
      data.insert(data.end(), {0, 0});
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 12; ++y)
          for (int x = 0; x < 40; ++x) data.push_back(source->GetPixel24(x, y).r);
    }
    // Dropping 1, 40 or 300 bytes from the end must abort, for both PackBits and raw rows.
    for (size_t cut : {size_t{1}, size_t{40}, size_t{300}}) {
      SCOPED_TRACE(std::to_string(packed) + " " + std::to_string(cut));
      TRun r;
      TIOParamsVals params(nullptr);
      TIEBitmap back;
      Read(std::vector<uint8_t>(data.begin(), data.end() - static_cast<ptrdiff_t>(cut)), back, r, params);
      EXPECT_TRUE(r.aborting);
    }
    // The uncut file reads without abort, so the aborts above come from the cut alone.
    TRun whole;
    TIOParamsVals params(nullptr);
    TIEBitmap back;
    Read(data, back, whole, params);
    EXPECT_FALSE(whole.aborting) << whole.error;
  }
}

}  // namespace
