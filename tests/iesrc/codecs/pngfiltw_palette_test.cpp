// The PNG writer's outputs of one sample per pixel from colour: palettes from the quantizer (with
// the transparent background entry when there is alpha), grey when the quantizer finds the
// picture grey, 1 bit through the two-colour split; read back by Pillow, ImageMagick and our
// reader, the layout seen by pngcheck.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/pngfilt.h"

namespace {

// Uses /usr/bin/python3 when it exists and is executable, and otherwise whatever python3 the shell
// finds.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// A picture of `colours` distinct colours in stretches (grey levels 0..255 when `grey`); with
// `alpha` an alpha channel of 0, 255 and 128 in turn.
std::unique_ptr<TIEBitmap> Picture(int w, int h, int colours, bool grey = false, bool alpha = false) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  // Seeded from colours and width, so the same arguments give the same picture in every run.
  std::mt19937 random(static_cast<uint32_t>(colours * 17 + w));
  std::vector<TIEColorTriple> palette;
  for (int i = 0; i < colours; ++i) {
    // Spreads the grey levels over 0 to 255; the max keeps a single colour from dividing by zero.
    const auto level = static_cast<uint8_t>(255 * i / std::max(colours - 1, 1));
    palette.push_back(grey ? MakeColorTriple(level, level, level)
                           : MakeColorTriple(static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                             static_cast<uint8_t>(random())));
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each palette colour covers 3 pixels across, and each row starts 7 entries further on.
      b->SetPixel24(x, y, palette[(x / 3 + y * 7) % colours]);
      // (x + y) % 3 of 0, 1 and 2 gives the alphas 0, 127 and 255.
      if (alpha) b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(((x + y) % 3) * 255 / 2 % 256));
    }
  if (alpha) b->GetAlphaChannel()->SetFull(false);
  return b;
}

std::unique_ptr<TIEBitmap> GreyPalette(int w, int h) {
  // Every palette entry is grey, entry i being 255 - i, so the picture is grey though it is stored
  // with a palette.
  auto b = pelutest::MakeRandomImage(ie8p, w, h, 9);
  for (int i = 0; i < 256; ++i) b->SetPaletteColor(i, MakeColorTriple(255 - i, 255 - i, 255 - i));
  return b;
}

// The picture in another pixel format, alpha channel and all.
std::unique_ptr<TIEBitmap> As(TIEPixelFormat format, std::unique_ptr<TIEBitmap> source) {
  auto b = std::make_unique<TIEBitmap>();
  // A failed allocation or conversion is recorded, but the bitmap is still returned.
  EXPECT_TRUE(b->Allocate(source->Width(), source->Height(), format) && b->CopyAndConvertFormat(source.get()));
  return b;
}

std::unique_ptr<TIEBitmap> TwoColours(int w, int h) {
  auto p = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->SetPixel24(x, y, (x * 3 + y) % 5 < 2 ? MakeColorTriple(200, 30, 40) : MakeColorTriple(20, 40, 180));
  return p;
}

// RGBA of every pixel through `f` (colour, alpha of the bitmap's channel or 255).
std::vector<uint8_t> Rgba(TIEBitmap& b, const std::function<TIEColorTriple(TIEColorTriple, uint8_t&)>& f) {
  // `f` may change the alpha through its reference, so one function maps both the colour and the
  // alpha to what a reader must return.
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      uint8_t a = b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255;
      const TIEColorTriple c = f(b.GetPixelAsRGB(x, y), a);
      v.insert(v.end(), {c.r, c.g, c.b, a});
    }
  return v;
}

TEST(PNGWriter, OneSamplePerPixelFromColourDecodesInEveryReader) {
  PELU_REQUIRE_TOOL("convert");
  if (pelutest::RunCommand(Python() + " -c 'import PIL.Image'") != 0) GTEST_SKIP() << "python3-pil not installed";
  // pngcheck is optional; without it the layout and transparency checks are skipped.
  const bool pngcheck = !pelutest::FindTool("pngcheck").empty();
  const TIEColorTriple background = MakeColorTriple(10, 20, 30);
  const auto same = [](TIEColorTriple c, uint8_t&) { return c; };
  // Only opaque pixels keep their colour; the others are the transparent background entry.
  const auto cutOut = [background](TIEColorTriple c, uint8_t& a) {
    a = a == 255 ? 255 : 0;
    return a ? c : background;
  };
  const auto lighterWhite = [](TIEColorTriple c, uint8_t&) {
    // Pixels with red 200 are expected white, and all the others black.
    return c.r == 200 ? MakeColorTriple(255, 255, 255) : MakeColorTriple(0, 0, 0);
  };
  struct Case {
    const char* name;
    int bits;
    std::function<std::unique_ptr<TIEBitmap>()> make;
    std::function<TIEColorTriple(TIEColorTriple, uint8_t&)> expect;
    const char* layout;  // pngcheck's words
    int bitsAfter;
    bool interlaced = false;
    bool pillow = true;  // Pillow's RGBA of 16-bit grey clips instead of scaling
  };
  // bitsAfter is what params.BitsPerSample holds after the write. Asking 4 for 256 colours comes
  // back 8, while asking 16 with a palette stays 16 though the file is an 8-bit palette.
  const Case cases[] = {
      {"palette of 200 colours", 8, [] { return Picture(301, 9, 200); }, same, "8-bit palette", 8},
      {"palette, 4 bits asked", 4, [] { return Picture(31, 9, 256); }, same, "8-bit palette", 8},
      {"palette, 16 bits asked", 16, [] { return Picture(31, 9, 77); }, same, "8-bit palette", 16},
      {"palette interlaced", 8, [] { return Picture(31, 9, 140); }, same, "8-bit palette, interlaced", 8, true},
      {"ie8p's own palette", 8, [] { return pelutest::MakeRandomImage(ie8p, 31, 9, 4); }, same, "8-bit palette", 8},
      {"grey of a grey picture", 8, [] { return Picture(256, 3, 256, true); }, same, "8-bit grayscale", 8},
      {"grey at 16 bits", 16, [] { return Picture(256, 3, 256, true); }, same, "16-bit grayscale", 16, false, false},
      {"grey of an ie8p grey palette", 8, [] { return GreyPalette(31, 9); }, same, "8-bit grayscale", 8},
      {"palette of an ie1g", 8, [] { return pelutest::MakeRandomImage(ie1g, 31, 9, 2); }, same, "8-bit grayscale", 8},
      {"ie8g with alpha", 8, [] { return As(ie8g, Picture(31, 9, 40, true, true)); }, cutOut, "8-bit palette", 8},
      {"ie32RGB", 8, [] { return As(ie32RGB, Picture(31, 9, 70)); }, same, "8-bit palette", 8},
      {"1 bit of two colours", 1, [] { return TwoColours(37, 9); }, lighterWhite, "1-bit grayscale", 1},
      {"palette with alpha", 8, [] { return Picture(31, 9, 120, false, true); }, cutOut, "8-bit palette", 8},
      {"palette with alpha, 16 asked", 16, [] { return Picture(31, 9, 300, true, true); }, cutOut, "8-bit palette", 16},
  };
  pelutest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = c.make();
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = 1;
    params.BitsPerSample = c.bits;
    params.PNG_Background = background;
    params.PNG_Interlaced = c.interlaced;
    TIEMask mask;
    // The alpha channel goes to the writer as a mask, and only when the source has one.
    if (source->HasAlphaChannel()) source->GetAlphaChannel()->CopyToTIEMask(&mask);
    bool aborting = false;
    std::string error;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    progress.ErrorText = &error;
    const std::string file = dir.file("w.png");
    {
      TFileStream stream(file, fmCreate);
      WritePNGStream(stream, *source, params, progress, source->HasAlphaChannel() ? &mask : nullptr);
    }
    ASSERT_FALSE(aborting) << error;
    EXPECT_EQ(params.BitsPerSample, c.bitsAfter);
    std::string out;
    if (pngcheck) {
      EXPECT_EQ(pelutest::RunCommand("pngcheck -v '" + file + "'", &out), 0) << out;
      EXPECT_NE(out.find(c.layout), std::string::npos) << out;
      // The transparency entry must appear exactly when the source has alpha.
      EXPECT_EQ(out.find("1 transparency entry") != std::string::npos, source->HasAlphaChannel()) << out;
    }
    const std::vector<uint8_t> want = Rgba(*source, c.expect);
    // Cases with pillow false skip only Pillow; ImageMagick and our reader still check them.
    if (c.pillow) {
      ASSERT_EQ(pelutest::RunCommand(Python() + " -c \"from PIL import Image; import sys; "
                                     "sys.stdout.buffer.write(Image.open('" + file +
                                     "').convert('RGBA').tobytes())\" > '" + dir.file("pil.rgba") + "'", &out), 0) << out;
      EXPECT_EQ(pelutest::ReadBytes(dir.file("pil.rgba")), want) << "Pillow";
    }
    ASSERT_EQ(pelutest::RunCommand("convert '" + file + "' -depth 8 rgba:'" + dir.file("im.rgba") + "'", &out), 0) << out;
    EXPECT_EQ(pelutest::ReadBytes(dir.file("im.rgba")), want) << "ImageMagick";
    TIEBitmap back;
    TIOParamsVals read(nullptr);
    TFileStream in(file, fmOpenRead);
    // Our reader shares the progress record, so the abort check after it covers the read.
    ReadPNGStream(in, back, read, progress, false);
    ASSERT_FALSE(aborting) << error;
    EXPECT_EQ(Rgba(back, same), want) << "our reader";
  }
}

TEST(PNGWriter, TheSavedBitmapKeepsItsFormatAndAlphaChannel) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int samples, bits;
  };
  const Case cases[] = {{"RGB of ie32RGB", ie32RGB, 3, 8},     {"RGB of ie8p", ie8p, 3, 8},
                        {"palette of ie8g", ie8g, 1, 8},      {"palette of ie8p", ie8p, 1, 8},
                        {"1 bit of ie24RGB", ie24RGB, 1, 1},  {"1 bit of ie8p", ie8p, 1, 1},
                        {"1 bit of ie32RGB", ie32RGB, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A random 23 by 5 picture in each format, then alpha of x times 11, from 0 to 242.
    auto b = pelutest::MakeRandomImage(c.format, 23, 5, 3);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 23; ++x) b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(x * 11));
    b->GetAlphaChannel()->SetFull(false);
    // Taken before the write, so any change the writer leaves in the bitmap's pixels or alpha
    // shows up.
    const std::vector<uint8_t> before = Rgba(*b, [](TIEColorTriple t, uint8_t&) { return t; });
    TIEMask mask;
    b->GetAlphaChannel()->CopyToTIEMask(&mask);
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = c.samples;
    params.BitsPerSample = c.bits;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    TStringStream stream;
    WritePNGStream(stream, *b, params, progress, &mask);
    ASSERT_FALSE(aborting);
    // Writing 1 bit or a palette from colour must leave the source in its own pixel format, with
    // its alpha channel.
    EXPECT_EQ(b->PixelFormat(), c.format);
    EXPECT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(Rgba(*b, [](TIEColorTriple t, uint8_t&) { return t; }), before);
  }
}

}  // namespace
