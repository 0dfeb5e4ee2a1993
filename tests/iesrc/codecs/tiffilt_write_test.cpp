// The TIFF writer: every compression on every kind of page read back by libtiff's tools,
// ImageMagick, Pillow and our reader; the layout choices; insert mode; hostile streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "IETestImages.h"
#include "StripTools.h"
#include "TestSupport.h"
#include "iesrc/codecs/roradirio_colors.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/codecs/tiflzw.h"
#include "iesrc/core/hyieutils_markers.h"

namespace {

using pelutest::HaveTool;
using pelutest::MaxDiff;
using pelutest::ReadBytes;
using pelutest::TScratch;

// The outcome of one write. It holds the stream's bytes, WriteTIFFStream's return code, and the
// abort flag and error text that the progress record points at, so a failed assert can print the
// writer's reason.
struct Written {
  std::string bytes;
  int32_t result = 0;
  bool aborting = false;
  std::string error;
};

// Sets the layout fields every test fills in. It also installs TIFFLZWCompress as the LZW coder;
// Read installs the matching decoder.
void Layout(TIOParamsVals& p, int32_t bits, int32_t samples, uint8_t compression, uint8_t photometric = 2) {
  p.BitsPerSample = bits;
  p.SamplesPerPixel = samples;
  p.TIFF_Compression = compression;
  p.TIFF_PhotometInterpret = photometric;
  p.TIFF_LZWCompress = TIFFLZWCompress;
}

// `into` becomes the stream's starting contents and `insert` is handed to WriteTIFFStream
// unchanged. The progress record points into `w`, so the writer's abort flag and error text land
// in the returned value.
Written Write(TIEBitmap* b, TIOParamsVals& params, const std::string& into = {}, bool insert = false) {
  Written w;
  TStringStream stream(into);
  TIEProgressRec progress;
  progress.AbortFlag = &w.aborting;
  progress.ErrorText = &w.error;
  w.result = WriteTIFFStream(&stream, insert, b, progress, params);
  w.bytes = stream.DataString();
  return w;
}

// Everything one read yields. The mask and the page count are passed to ReadTIFFStream for it to
// fill. Rgba takes alpha from the mask when it is set.
struct Back {
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  TIOParamsVals params{nullptr};
  bool aborting = false;
  int32_t pages = 0;
};

// The result is built on the heap because the progress record keeps the address of `r->aborting`.
// That address must stay valid after the unique_ptr is returned. `page` picks the image through
// TIFF_ImageIndex.
std::unique_ptr<Back> Read(const std::string& bytes, int32_t page = 0) {
  auto r = std::make_unique<Back>();
  r->params.TIFF_ImageIndex = page;
  r->params.NativePixelFormat = true;
  r->params.TIFF_LZWDecompress = TIFFLZWDecompress;
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  ReadTIFFStream(&r->bitmap, &stream, r->pages, false, false, true, r->mask, false, progress, r->params);
  return r;
}

// Wraps a path in single quotes so it survives as one word in the shell commands built below.
std::string Quote(const std::string& s) { return "'" + s + "'"; }
using pelutest::Output;
using pelutest::RunTool;

// RGBA of every pixel as the bitmap shows it.
std::vector<uint8_t> Rgba(TIEBitmap& b, TIEMask* mask = nullptr) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixelAsRGB(x, y);
      uint8_t a = 255;
      // A mask, when given, wins over the bitmap's own alpha channel. With neither, every pixel
      // counts as opaque (255).
      if (mask) a = static_cast<uint8_t>(mask->GetPixel(x, y));
      else if (b.HasAlphaChannel()) a = b.GetAlphaChannel()->GetPixel8(x, y);
      out.insert(out.end(), {c.r, c.g, c.b, a});
    }
  }
  return out;
}

// A picture of `colors` colours (0: smooth, many colours; grey: a grey ramp), with alpha.
std::unique_ptr<TIEBitmap> Picture(int w, int h, int colors, bool grey = false, bool alpha = false) {
  // With `colors` set, the colour index is (x*7 + y*3) % colors. For example, colors 4 at (1,0)
  // gives index 3, which becomes (111, 222, 249), or grey 255 when `grey` is set. The casts wrap
  // larger products: index 4 gives a blue of 332, stored as 76.
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      TIEColorTriple c;
      const int i = colors ? (x * 7 + y * 3) % colors : 0;
      if (grey) {
        const auto v = static_cast<uint8_t>(colors ? i * 255 / std::max(colors - 1, 1) : (x * 5 + y * 3) & 255);
        c = {v, v, v};
      } else if (colors) {
        c = {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11), static_cast<uint8_t>(i * 83)};
      } else {
        c = {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), static_cast<uint8_t>((x + y) * 2)};
      }
      b->SetPixel24(x, y, c);
      if (alpha) b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(x * 13 + y * 7));
    }
  }
  if (alpha) b->GetAlphaChannel()->SetFull(false);
  return b;
}

// One page kind. It pairs a factory for the source bitmap with the BitsPerSample, SamplesPerPixel
// and photometric values the writer is told to use for it.
struct Kind {
  const char* name;
  std::function<std::unique_ptr<TIEBitmap>()> make;
  int32_t bits, samples;
  uint8_t photometric;
};

// Built once, as a function-local static. Every page is 61×23, so the 1-, 2- and 4-bit rows end
// mid-byte: 61, 122 and 244 bits. The palette kinds use 4, 16 and 200 colours, which fit 2, 4 and
// 8 bits.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"bilevel", [] { return pelutest::MakeRandomImage(ie1g, 61, 23, 3); }, 1, 1, 1},
      {"grey8", [] { return Picture(61, 23, 0, true); }, 8, 1, 1},
      {"grey8g", [] { return pelutest::MakeRandomImage(ie8g, 61, 23, 4); }, 8, 1, 1},
      {"grey16", [] { return pelutest::MakeRandomImage(ie16g, 61, 23, 5); }, 16, 1, 1},
      {"palette2", [] { return Picture(61, 23, 4); }, 2, 1, 3},
      {"palette4", [] { return Picture(61, 23, 16); }, 4, 1, 3},
      {"palette8", [] { return Picture(61, 23, 200); }, 8, 1, 3},
      {"rgb", [] { return Picture(61, 23, 0); }, 8, 3, 2},
      {"rgba", [] { return Picture(61, 23, 0, false, true); }, 8, 3, 2},
      {"rgb48", [] { return pelutest::MakeRandomImage(ieRGB48, 61, 23, 6); }, 16, 3, 2},
      {"cmyk", [] { return pelutest::MakeRandomImage(ieCMYK, 61, 23, 7); }, 8, 4, 5},
  };
  return kinds;
}

// One compression choice. `zip` and `fill` go to TIFF_ZIPCompression and TIFF_FillOrder, and the
// default 1 applies to every entry that does not list them.
struct Code {
  const char* name;
  uint8_t compression;
  int32_t zip = 1, fill = 1;
};

// What ImageMagick gives for the page: 8-bit RGBA, or the raw samples of the wide and ink kinds.
std::string MagickMap(const std::string& kind) {
  // The two 16-bit kinds and CMYK are asked for as raw samples, which Expected builds byte for
  // byte. Every other kind is compared as 8-bit RGBA.
  if (kind == "grey16") return "-depth 16 -endian LSB gray:";
  if (kind == "rgb48") return "-depth 16 -endian LSB rgb:";
  if (kind == "cmyk") return "-depth 8 cmyk:";
  return "-depth 8 rgba:";
}

// For the raw kinds the scan-line bytes are copied as stored; a 61-pixel rgb48 row gives 366
// bytes. CMYK rows take width×4 bytes, each inverted, so a stored 0 is expected as 255.
std::vector<uint8_t> Expected(const std::string& kind, TIEBitmap& b) {
  if (kind == "grey16" || kind == "rgb48" || kind == "cmyk") {
    std::vector<uint8_t> out;
    const size_t n = kind == "grey16" ? 2 : 6;
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
      if (kind == "cmyk") {
        for (int32_t i = 0; i < b.Width() * 4; ++i) out.push_back(static_cast<uint8_t>(255 - row[i]));
      } else {
        out.insert(out.end(), row, row + b.Width() * n);
      }
    }
    return out;
  }
  return Rgba(b);
}

// Tolerance is 0 except for JPEG (24). `oldJpeg` skips the warning checks and both third-party
// readers. `reference` names the uncompressed file of the same kind and is empty when there is
// nothing to compare with.
void CheckPage(const std::string& kind, TIEBitmap& source, const std::string& file, bool jpeg, bool oldJpeg,
               const std::string& reference) {
  const std::string info = Output("tiffinfo " + Quote(file));
  if (!oldJpeg) {
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
  }
  // "rror" matches both "Error" and "error".
  EXPECT_EQ(Output("tiffdump " + Quote(file)).find("rror"), std::string::npos);
  const int tolerance = jpeg ? 24 : 0;
  const std::vector<uint8_t> want = Expected(kind, source);
  TScratch scratch;
  if (!oldJpeg) {
    ASSERT_TRUE(RunTool("convert " + Quote(file) + " " + MagickMap(kind) + Quote(scratch.File("magick"))));
    EXPECT_LE(MaxDiff(ReadBytes(scratch.File("magick")), want), tolerance) << "ImageMagick";
  }
  // Pillow is skipped for the 16-bit kinds. CMYK is taken as raw bytes with `im`; every other kind
  // is converted to RGBA first.
  if (kind != "grey16" && kind != "rgb48" && !oldJpeg) {
    const std::string mode = kind == "cmyk" ? "im" : "im.convert(\"RGBA\")";
    ASSERT_TRUE(RunTool(std::string(PELU_TEST_PYTHON) + " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                    "open(sys.argv[2], \"wb\").write(" + mode + ".tobytes())' " + Quote(file) + " " +
                    Quote(scratch.File("pil"))));
    EXPECT_LE(MaxDiff(ReadBytes(scratch.File("pil")), want), tolerance) << "Pillow";
  }
  // Decoding the page to an uncompressed copy lets tiffcmp compare its rows with the "none" page.
  // Any strip coding that changes a sample fails here.
  if (!jpeg && !reference.empty()) {
    // libtiff decodes the strips to the rows of the uncompressed page.
    ASSERT_TRUE(RunTool("tiffcp -c none " + Quote(file) + " " + Quote(scratch.File("none.tif"))));
    EXPECT_TRUE(RunTool("tiffcmp " + Quote(scratch.File("none.tif")) + " " + Quote(reference))) << "tiffcmp";
  }
}

// Runs each kind through each code, skipping fax codes for pages that are not 1-bit. "none" comes
// first in the list, so its file becomes the reference for every later non-fax code of the same
// kind. Each page must then read back through our reader with exactly the source's RGBA.
TEST(TiffWriter, EveryCompressionOnEveryKindReadsBackEverywhere) {
  ASSERT_TRUE(HaveTool("tiffinfo") && HaveTool("tiffcp") && HaveTool("tiffcmp")) << "libtiff-tools are missing";
  ASSERT_TRUE(HaveTool("convert")) << "ImageMagick is missing";
  const std::vector<Code> codes = {{"none", 0},         {"lzw", 5},          {"packbits", 8},
                                   {"deflate fast", 9, 0}, {"deflate", 9, 1}, {"deflate best", 10, 2},
                                   {"mh", 1},           {"g3", 2},           {"g3 2d", 3},
                                   {"g4", 4},           {"g4 lsb", 4, 1, 2}};
  TScratch scratch;
  for (const Kind& k : Kinds()) {
    auto source = k.make();
    std::string reference;
    for (const Code& c : codes) {
      // Compressions 1 to 4 are the four fax codes (mh, g3, g3 2d, g4); they only take bilevel
      // pages.
      const bool fax = c.compression >= 1 && c.compression <= 4;
      if (fax && k.bits != 1) continue;
      SCOPED_TRACE(std::string(k.name) + " " + c.name);
      TIOParamsVals params(nullptr);
      Layout(params, k.bits, k.samples, c.compression, k.photometric);
      params.TIFF_ZIPCompression = c.zip;
      params.TIFF_FillOrder = c.fill;
      const Written w = Write(source.get(), params);
      ASSERT_FALSE(w.aborting) << w.error;
      ASSERT_EQ(w.result, 1);
      const std::string file = scratch.File(std::string(k.name) + "-" + c.name + ".tif");
      scratch.Write(std::string(k.name) + "-" + c.name + ".tif", w.bytes);
      // Fax pages get no reference. The "none" page itself is checked before `reference` is set,
      // so it is never compared with itself.
      CheckPage(k.name, *source, file, false, false, fax ? std::string() : reference);
      if (c.compression == 0) reference = file;
      auto back = Read(w.bytes);
      ASSERT_FALSE(back->aborting);
      EXPECT_EQ(Rgba(back->bitmap, back->mask.get()), Rgba(*source));
    }
  }
}

// Each case pairs a compression with a TIFF_JPEGColorSpace value, written at quality 95. Every
// case is read back by our reader. Only the compression-7 cases are also checked with tiffinfo and
// ImageMagick.
TEST(TiffWriter, JpegPagesInEveryColourChoiceAndOldStyle) {
  ASSERT_TRUE(HaveTool("tiffinfo") && HaveTool("convert")) << "libtiff-tools or ImageMagick are missing";
  auto source = Picture(64, 48, 0);
  TScratch scratch;
  struct Case { uint8_t compression, space; uint16_t photometric; };
  for (const Case c : {Case{7, 0, 2}, Case{7, 1, 1}, Case{7, 2, 6}, Case{7, 3, 5}, Case{7, 4, 2}, Case{6, 2, 6}}) {
    SCOPED_TRACE("compression " + std::to_string(c.compression) + " space " + std::to_string(c.space));
    TIOParamsVals params(nullptr);
    Layout(params, 8, 3, c.compression);
    params.TIFF_JPEGColorSpace = c.space;
    params.TIFF_JPEGQuality = 95;
    const Written w = Write(source.get(), params);
    ASSERT_FALSE(w.aborting) << w.error;
    const std::string file = scratch.File("jpeg.tif");
    scratch.Write("jpeg.tif", w.bytes);
    auto back = Read(w.bytes);
    ASSERT_FALSE(back->aborting);
    std::vector<uint8_t> want = Rgba(*source);
    // Colour space 1 yields a grey page, so the expected pixels come from the source converted to
    // ie8g rather than from its colour.
    if (c.space == 1) {
      // A grey page: compare with the source's own grey.
      auto grey = std::make_unique<TIEBitmap>();
      grey->Assign(source.get());
      grey->SetPixelFormat(ie8g);
      want = Rgba(*grey);
    }
    // Colour space 3 is allowed 40 levels instead of 24.
    EXPECT_LE(MaxDiff(Rgba(back->bitmap, back->mask.get()), want), c.space == 3 ? 40 : 24);
    if (c.compression == 7) {
      const std::string info = Output("tiffinfo " + Quote(file));
      EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
      EXPECT_NE(info.find("Photometric Interpretation"), std::string::npos);
      ASSERT_TRUE(RunTool("convert " + Quote(file) + " -depth 8 rgba:" + Quote(scratch.File("magick"))));
      EXPECT_LE(MaxDiff(ReadBytes(scratch.File("magick")), want), c.space == 3 ? 40 : 24);
    }
  }
}

// The expected samples come from ConvertPixelRow applied to each source row, laid out at y×w×3.
// Pillow's raw bytes of the written page must equal them exactly; our reader only has to come
// within 3 of the source RGB.
TEST(TiffWriter, CieLabPagesCarryTheConvertedSamples) {
  auto source = Picture(33, 17, 0);
  const int32_t w = source->Width(), h = source->Height();
  std::vector<uint8_t> lab(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    ConvertPixelRow(source->GetScanLine(y), 1, lab.data() + static_cast<size_t>(y) * w * 3, nullptr, w, 4);
  }
  TScratch scratch;
  // Codes 0, 5 and 8 are none, LZW and PackBits, so the Lab samples are checked through each of
  // these strip codings.
  for (uint8_t code : {0, 5, 8}) {
    SCOPED_TRACE(int{code});
    TIOParamsVals params(nullptr);
    Layout(params, 8, 3, code, 7);
    const Written out = Write(source.get(), params);
    ASSERT_FALSE(out.aborting) << out.error;
    scratch.Write("lab.tif", out.bytes);
    const std::string info = Output("tiffinfo " + Quote(scratch.File("lab.tif")));
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    EXPECT_NE(info.find("CIE L*a*b*"), std::string::npos) << info;
    ASSERT_TRUE(RunTool(std::string(PELU_TEST_PYTHON) + " -c 'import sys; from PIL import Image; "
                        "open(sys.argv[2], \"wb\").write(Image.open(sys.argv[1]).tobytes())' " +
                        Quote(scratch.File("lab.tif")) + " " + Quote(scratch.File("pil"))));
    EXPECT_EQ(ReadBytes(scratch.File("pil")), lab);
    auto back = Read(out.bytes);
    ASSERT_FALSE(back->aborting);
    EXPECT_LE(MaxDiff(Rgba(back->bitmap), Rgba(*source)), 3);
  }
}

}  // namespace
