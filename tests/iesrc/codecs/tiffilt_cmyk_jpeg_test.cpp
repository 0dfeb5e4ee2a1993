// CMYK pages in JPEG strips: the samples are ink amounts, as libtiff, ImageMagick and Pillow take
// them; a libtiff-written page reads with its colours; pages of the older Adobe convention (an
// APP14 marker in the strip) still read as they were meant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "StripTools.h"
#include "TestSupport.h"
#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/codecs/roradirio_colors.h"
#include "iesrc/codecs/tiffilt.h"

namespace {

using pelutest::HaveTool;
using pelutest::MaxDiff;
using pelutest::ReadBytes;
using pelutest::TScratch;

std::string Quote(const std::string& s) { return "'" + s + "'"; }
using pelutest::Output;
using pelutest::RunTool;

// Smooth colours with dark and light corners, so an inverted page is far off everywhere.
std::unique_ptr<TIEBitmap> Picture(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      b->SetPixel24(x, y, TIEColorTriple{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5),
                                         static_cast<uint8_t>(255 - (x + y) * 2)});
    }
  }
  return b;
}

std::vector<uint8_t> Rgb(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  }
  return out;
}

// The ink amounts of the picture's pixels, C M Y K each.
std::vector<uint8_t> Ink(TIEBitmap& b) {
  std::vector<uint8_t> out(static_cast<size_t>(b.Width()) * b.Height() * 4);
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = out.data() + static_cast<size_t>(y) * b.Width() * 4;
    ConvertPixelRow(b.GetScanLine(y), 1, row, nullptr, b.Width(), 2);
    for (int32_t i = 0; i < 4 * b.Width(); ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
  }
  return out;
}

// A TIFF page of the picture: `compression` 7 with CMYK JPEG samples, 0 with plain CMYK rows.
std::string WritePage(TIEBitmap* b, uint8_t compression) {
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 4;
  params.TIFF_Compression = compression;
  params.TIFF_PhotometInterpret = 5;
  params.TIFF_JPEGColorSpace = 3;
  params.TIFF_JPEGQuality = 95;
  TStringStream stream(std::string{});
  bool aborting = false;
  std::string error;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  progress.ErrorText = &error;
  WriteTIFFStream(&stream, false, b, progress, params);
  EXPECT_FALSE(aborting) << error;
  return stream.DataString();
}

std::vector<uint8_t> ReadPage(const std::string& bytes) {
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  TIOParamsVals params(nullptr);
  int32_t pages = 0;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  TStringStream stream(bytes);
  ReadTIFFStream(&bitmap, &stream, pages, false, false, true, mask, false, progress, params);
  EXPECT_FALSE(aborting);
  return Rgb(bitmap);
}

// Moves the single strip of a little-endian page to `strip`, appended at the end.
std::string ReplaceStrip(std::string page, const std::string& strip) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(uint8_t(page[at]) | uint8_t(page[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) page[at + i] = static_cast<char>(v >> (8 * i));
  };
  EXPECT_EQ(page.substr(0, 2), "II");
  const size_t ifd = u32(4);
  const uint32_t offset = static_cast<uint32_t>(page.size());
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    const uint32_t tag = u16(entry);
    if (tag != 273 && tag != 279) continue;
    EXPECT_EQ(u16(entry + 2), 4u);
    EXPECT_EQ(u32(entry + 4), 1u);
    put32(entry + 8, tag == 273 ? offset : static_cast<uint32_t>(strip.size()));
  }
  return page + strip;
}

TEST(TiffCmykJpeg, OtherReadersSeeTheColoursWeWrite) {
  ASSERT_TRUE(HaveTool("tiffinfo") && HaveTool("convert")) << "libtiff-tools or ImageMagick are missing";
  auto source = Picture(64, 48);
  TScratch scratch;
  const std::string bytes = WritePage(source.get(), 7);
  scratch.Write("cmyk.tif", bytes);
  const std::string file = scratch.File("cmyk.tif");
  const std::string info = Output("tiffinfo " + Quote(file));
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  EXPECT_NE(info.find("separated"), std::string::npos) << info;
  EXPECT_NE(info.find("JPEG"), std::string::npos) << info;
  // The JPEG loss: smooth colours at quality 95 without subsampling stay within this; an inverted
  // page is off by more than 100 on most samples.
  const int tolerance = 40;
  EXPECT_LE(MaxDiff(ReadPage(bytes), Rgb(*source)), tolerance);
  ASSERT_TRUE(RunTool("convert " + Quote(file) + " -depth 8 rgb:" + Quote(scratch.File("magick"))));
  EXPECT_LE(MaxDiff(ReadBytes(scratch.File("magick")), Rgb(*source)), tolerance);
  // Pillow hands over the samples themselves.
  ASSERT_TRUE(RunTool(std::string(PELU_TEST_PYTHON) + " -c 'import sys; from PIL import Image; "
                      "i = Image.open(sys.argv[1]); assert i.mode == \"CMYK\", i.mode; "
                      "open(sys.argv[2], \"wb\").write(i.tobytes())' " +
                      Quote(file) + " " + Quote(scratch.File("pil"))));
  EXPECT_LE(MaxDiff(ReadBytes(scratch.File("pil")), Ink(*source)), tolerance);
}

TEST(TiffCmykJpeg, LibtiffPagesReadWithTheirColours) {
  ASSERT_TRUE(HaveTool("tiffcp")) << "libtiff-tools are missing";
  auto source = Picture(64, 48);
  TScratch scratch;
  scratch.Write("plain.tif", WritePage(source.get(), 0));
  ASSERT_TRUE(RunTool("tiffcp -c jpeg:95 " + Quote(scratch.File("plain.tif")) + " " + Quote(scratch.File("jpeg.tif"))));
  const std::string info = Output("tiffinfo " + Quote(scratch.File("jpeg.tif")));
  ASSERT_NE(info.find("JPEG"), std::string::npos) << info;
  const std::vector<uint8_t> file = ReadBytes(scratch.File("jpeg.tif"));
  EXPECT_LE(MaxDiff(ReadPage(std::string(file.begin(), file.end())), Rgb(*source)), 40);
}

TEST(TiffCmykJpeg, AdobeStripsOfOlderPagesKeepTheirColours) {
  auto source = Picture(64, 48);
  // The strip as a JPEG file carries it: inverted samples under an Adobe marker.
  TIOParamsVals jpeg(nullptr);
  jpeg.JPEG_ColorSpace = 3;
  jpeg.JPEG_Quality = 95;
  jpeg.JPEG_Subsampling = 1;
  TStringStream strip(std::string{});
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteJPEGStream(&strip, source.get(), jpeg, progress);
  ASSERT_FALSE(aborting);
  const std::string adobe = strip.DataString();
  ASSERT_NE(adobe.find("Adobe"), std::string::npos);
  const std::string older = ReplaceStrip(WritePage(source.get(), 7), adobe);
  EXPECT_LE(MaxDiff(ReadPage(older), Rgb(*source)), 40);
}

}  // namespace
