// The BMP reader: the corpus that ImageMagick, Pillow and netpbm wrote (and the files laid out by
// the corpus script) read against Pillow's and ImageMagick's pixels; the edge cases, the bit-field
// and palette rules and the refused headers as tables of bytes laid out here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "iesrc/bmpfilt.h"
#include "iesrc/iecodec.h"

namespace {

// Read builds this on the heap so that the progress lambda's pointer to it stays valid after the
// unique_ptr is returned. aborting and error are filled through the progress record.
struct Loaded {
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  TIOParamsVals params{nullptr};
  bool aborting = false;
  std::string error;
  std::vector<int> percents;
};

// Each option goes straight to the matching argument of ReadBMPStream. A dataSize of 0 is what the
// calls without options pass.
struct Options {
  bool preview = false;
  bool native = false;
  bool ignoreAlpha = false;
  bool headerless = false;
  int64_t dataSize = 0;
};

std::unique_ptr<Loaded> Read(const std::string& bytes, Options o = {}) {
  auto r = std::make_unique<Loaded>();
  r->params.NativePixelFormat = o.native;
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  progress.ErrorText = &r->error;
  // Records every percentage the reader reports, in order, for the progress test.
  progress.ProgressProc = [p = r.get()](TObject*, int32_t percent) { p->percents.push_back(percent); };
  ReadBMPStream(&stream, &r->bitmap, o.dataSize, r->params, progress, o.preview, o.headerless, r->mask,
                o.ignoreAlpha);
  return r;
}

// Little-endian: U16(0x1234) gives the bytes 0x34 and 0x12. U32 puts the low half first in the
// same way.
std::string U16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) { return U16(v) + U16(v >> 16); }

// An information header of `size` bytes (fields past 40 zero unless `tail` gives them).
std::string Info(int32_t w, int32_t h, int bits, uint32_t comp, uint32_t used = 0, uint32_t size = 40,
                 const std::string& tail = {}) {
  // The fields in order are: header size, width, height, one plane, bits, compression, image size
  // 0, 3780 and 2835 pixels per metre, colours used, important colours 0, and the tail. 3780 and
  // 2835 per metre come to 96 and 72 dpi. The fixed fields fill exactly 40 bytes, so resize
  // changes nothing at size 40 and zero-fills larger sizes.
  std::string s = U32(size) + U32(static_cast<uint32_t>(w)) + U32(static_cast<uint32_t>(h)) + U16(1) + U16(bits) +
                  U32(comp) + U32(0) + U32(3780) + U32(2835) + U32(used) + U32(0) + tail;
  s.resize(size, '\0');
  return s;
}

// File header + header + rest; the pixel offset points right after `beforePixels`.
std::string File(const std::string& header, const std::string& beforePixels, const std::string& pixels) {
  // The pixel offset is the 14-byte file header plus the info header plus whatever precedes the
  // pixels. For example, a 40-byte header with an 8-byte palette puts the pixels at 62. The size
  // field holds that offset plus the pixel bytes.
  const uint32_t offset = static_cast<uint32_t>(14 + header.size() + beforePixels.size());
  return "BM" + U32(offset + static_cast<uint32_t>(pixels.size())) + U32(0) + U32(offset) + header + beforePixels + pixels;
}

// Palette entries are stored blue, green, red, then a zero byte.
std::string Quad(uint8_t r, uint8_t g, uint8_t b) { return {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), 0}; }
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

TIEColorTriple Rgb(uint8_t r, uint8_t g, uint8_t b) { return MakeColorTriple(r, g, b); }

// Lists the pixels row by row from the top, so two bitmaps compare as one vector.
std::vector<TIEColorTriple> Colours(TIEBitmap& b) {
  std::vector<TIEColorTriple> c;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) c.push_back(b.GetPixelAsRGB(x, y));
  return c;
}

TEST(BmpCorpus, EveryHeaderDepthAndCompressionReadsAsPillowAndImageMagick) {
  const auto entries = pelutest::CorpusEntries("bmp");
  ASSERT_GE(entries.size(), 25u);
  for (const auto& e : entries) {
    SCOPED_TRACE(e["name"] + ": " + e["cmd"]);
    const auto bytes = pelutest::ReadBytes(pelutest::CorpusFile(e["file"]));
    const std::string data(bytes.begin(), bytes.end());
    int keep[4] = {255, 255, 255, 255};
    // keep is ANDed with the reference channels before they are compared. Only three values are
    // read, so alpha always keeps all 8 bits, and an entry without keep compares every bit.
    if (!e["keep"].empty()) std::sscanf(e["keep"].c_str(), "%d,%d,%d", &keep[0], &keep[1], &keep[2]);
    // Every file is read twice, as RGB and as native pixels. The expected format falls back to
    // "format" when the entry gives no native format.
    for (bool native : {false, true}) {
      Options o;
      o.native = native;
      auto r = Read(data, o);
      ASSERT_FALSE(r->aborting) << r->error;
      ASSERT_EQ(r->bitmap.Width(), e.Int("w"));
      ASSERT_EQ(r->bitmap.Height(), e.Int("h"));
      const std::string format = native && !e["native"].empty() ? e["native"] : e["format"];
      const TIEPixelFormat want = format == "ie1g" ? ie1g : format == "ie8p" ? ie8p : ie24RGB;
      EXPECT_EQ(r->bitmap.PixelFormat(), want) << "native " << native;
      EXPECT_EQ(r->mask != nullptr, e.Int("alpha") == 1);
      for (const std::string& key : {std::string("ref"), std::string("imref")}) {
        if (e[key].empty()) continue;
        const auto ref = pelutest::ReadBytes(pelutest::CorpusFile(e[key]));
        int wrong = 0;
        for (int y = 0; y < e.Int("h"); ++y) {
          for (int x = 0; x < e.Int("w"); ++x) {
            const TIEColorTriple c = r->bitmap.GetPixelAsRGB(x, y);
            const uint8_t got[4] = {c.r, c.g, c.b, static_cast<uint8_t>(r->mask ? r->mask->GetPixel(x, y) : 255)};
            // Reference files hold RGBA, 4 bytes per pixel, rows in order from the top.
            const uint8_t* w = ref.data() + (static_cast<size_t>(y) * e.Int("w") + x) * 4;
            bool same = true;
            // Alpha is compared only when the reader made a mask. Mismatches are counted, but only
            // the first three of each reference are reported.
            for (int i = 0; i < (r->mask ? 4 : 3); ++i) same &= (w[i] & keep[i]) == got[i];
            if (!same && wrong++ < 3) {
              ADD_FAILURE() << key << " pixel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " "
                            << int(got[2]) << " " << int(got[3]) << " want " << int(w[0]) << " " << int(w[1])
                            << " " << int(w[2]) << " " << int(w[3]);
            }
          }
        }
      }
      // A twin is another file of the same picture in a different encoding, and it must give the
      // same colours.
      if (!e["twin"].empty()) {
        const auto twin = pelutest::ReadBytes(pelutest::CorpusFile(e["twin"] + ".bmp"));
        auto t = Read(std::string(twin.begin(), twin.end()), o);
        EXPECT_EQ(Colours(t->bitmap), Colours(r->bitmap));
      }
    }
  }
}

TEST(BmpReader, ParametersOfTheHeaders) {
  struct Case {
    std::string bytes;
    int version, bps, spp, dpiX, dpiY, mapCount;
    bool compression;
  };
  // A core header of 12 bytes: size, then 16-bit width 3, height 2, one plane and 4 bits. Its
  // palette holds 16 entries of 3 bytes, 48 bytes in all.
  const std::string core = U32(12) + U16(3) + U16(2) + U16(1) + U16(4);
  // Rows are padded to 4 bytes. For example, 3 pixels at 24 bits make 9 bytes, padded to 12, and
  // two rows make 24. At 16 bits they make 6 bytes, padded to 8, so two rows make 16. The expected
  // version goes by header size: 40 gives 1, 64 gives 3, 124 gives 0 and the core header gives 2.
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
      // In preview mode the parameters are still filled, but no pixels are read, so the bitmap
      // stays at width 0.
      EXPECT_EQ(r->bitmap.Width(), preview ? 0 : 3);
    }
  }
}

// The rules a file's palette, masks and run-length data follow, one small file each.
TEST(BmpReader, EdgeCases) {
  // The palette order decides which bit value reads white. Both files use the same byte, 0xA0,
  // whose top three bits are 1, 0, 1.
  const std::string bw = Quad(0, 0, 0) + Quad(255, 255, 255);
  const std::string wb = Quad(255, 255, 255) + Quad(0, 0, 0);
  const std::string rgbPalette = Quad(255, 0, 0) + Quad(0, 255, 0) + Quad(0, 0, 255) + Quad(9, 9, 9);
  struct Case {
    const char* what;
    std::string bytes;
    bool native;
    TIEPixelFormat format;
    std::vector<TIEColorTriple> row0;  // the top row
  };
  const TIEColorTriple K = Rgb(0, 0, 0), W = Rgb(255, 255, 255), R = Rgb(255, 0, 0), G = Rgb(0, 255, 0),
                       B = Rgb(0, 0, 255);
  // row0 is the expected top row, which for one-row images is the only row. Bit-field values are
  // widened to 8 bits by shifting left. A 5-bit 31 becomes 248 and a 6-bit 63 becomes 252. In the
  // 56-byte case, the 2-bit red value 2 and the 10-bit blue value 512 both become 128.
  const Case cases[] = {
      {"1 bit black, white: set bits white", File(Info(3, 1, 1, 0), bw, Bytes({0xA0, 0, 0, 0})), false, ie1g, {W, K, W}},
      {"1 bit white, black: set bits black", File(Info(3, 1, 1, 0), wb, Bytes({0xA0, 0, 0, 0})), false, ie1g, {K, W, K}},
      {"1 bit of two colours: colour", File(Info(3, 1, 1, 0), Quad(255, 0, 0) + Quad(0, 0, 255), Bytes({0xA0, 0, 0, 0})),
       false, ie24RGB, {B, R, B}},
      {"1 bit of two colours, native: palette", File(Info(3, 1, 1, 0), Quad(255, 0, 0) + Quad(0, 0, 255), Bytes({0xA0, 0, 0, 0})),
       true, ie8p, {B, R, B}},
      {"16 bits 5-6-5: 31, 63, 31 read 248, 252, 248",
       File(Info(1, 1, 16, 3), U32(0xF800) + U32(0x7E0) + U32(0x1F), Bytes({0xFF, 0xFF, 0, 0})), false, ie24RGB,
       {Rgb(248, 252, 248)}},
      {"16 bits without masks: 5-5-5", File(Info(1, 1, 16, 0), "", U16(0x7C1F) + U16(0)), false, ie24RGB, {Rgb(248, 0, 248)}},
      {"16 bits, masks of a 56-byte header, 10-bit blue",
       File(Info(1, 1, 16, 3, 0, 56, U32(0xC000) + U32(0x3C00) + U32(0x3FF) + U32(0)), "", U16(0x8200) + U16(0)), false,
       ie24RGB, {Rgb(128, 0, 128)}},
      {"32 bits, masks applied: blue and red exchanged",
       File(Info(1, 1, 32, 3), U32(0xFF) + U32(0xFF00) + U32(0xFF0000), Bytes({10, 20, 30, 40})), false, ie24RGB,
       {Rgb(10, 20, 30)}},
      {"palette index past the file's palette reads black", File(Info(2, 1, 8, 0, 2), Quad(1, 2, 3) + Quad(4, 5, 6), Bytes({1, 7, 0, 0})),
       false, ie24RGB, {Rgb(4, 5, 6), K}},
      {"RLE8 delta in a row continues at column + dx",
       File(Info(5, 1, 8, 1, 4), rgbPalette, Bytes({1, 1, 0, 2, 2, 0, 2, 2, 0, 1})), false, ie24RGB, {G, K, K, B, B}},
      // Pixels past the row are dropped in both variants (ImageMagick pads RLE8 rows with them).
      {"RLE8 run past the row: dropped", File(Info(3, 1, 8, 1, 4), rgbPalette, Bytes({2, 0, 4, 1, 0, 1})),
       false, ie24RGB, {R, R, G}},
      {"RLE8 literal past the row: dropped",
       File(Info(2, 1, 8, 1, 4), rgbPalette, Bytes({0, 3, 0, 1, 2, 0, 0, 1})), false, ie24RGB, {R, G}},
      {"RLE4 run past the row: dropped", File(Info(3, 1, 4, 2, 4), rgbPalette, Bytes({2, 0x00, 4, 0x12, 0, 1})),
       false, ie24RGB, {R, R, G}},
      {"RLE4 literal, high nibble first", File(Info(4, 1, 4, 2, 4), rgbPalette, Bytes({0, 3, 0x12, 0x30, 0, 1})),
       false, ie24RGB, {G, B, Rgb(9, 9, 9), K}},
      {"RLE delta past the top row ends the decoding",
       File(Info(2, 2, 8, 1, 4), rgbPalette, Bytes({2, 1, 0, 2, 0, 5, 2, 2, 0, 1})), false, ie24RGB, {K, K}},
      {"RLE8 native: indexes", File(Info(3, 1, 8, 1, 4), rgbPalette, Bytes({3, 2, 0, 1})), true, ie8p, {B, B, B}},
      {"RLE data cut in a packet stops there", File(Info(3, 1, 8, 1, 4), rgbPalette, Bytes({1, 2, 0, 3, 1})), false,
       ie24RGB, {B, K, K}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options o;
    o.native = c.native;
    auto r = Read(c.bytes, o);
    // ASSERT stops the current case on a failed read, so the pixel checks never run on an image
    // that was not read.
    ASSERT_FALSE(r->aborting) << r->error;
    ASSERT_EQ(r->bitmap.PixelFormat(), c.format);
    for (size_t x = 0; x < c.row0.size(); ++x) EXPECT_EQ(r->bitmap.GetPixelAsRGB(static_cast<int>(x), 0), c.row0[x]) << x;
  }
}

TEST(BmpReader, RunLengthRowsGoUpwardAndUnreachedPixelsAreIndexZero) {
  // Row 0 is the bottom row; a delta of one row leaves the rest of the bottom row untouched.
  const std::string palette = Quad(7, 7, 7) + Quad(255, 0, 0) + Quad(0, 255, 0);
  // The file's first row is the bottom row, which is bitmap row 2. Pixels the data never reaches
  // read black as RGB, not the colour (7, 7, 7) of palette index 0.
  auto r = Read(File(Info(3, 3, 8, 1, 3), palette, Bytes({1, 1, 0, 2, 1, 1, 1, 2, 0, 0, 3, 1, 0, 1})));
  ASSERT_FALSE(r->aborting) << r->error;
  const TIEColorTriple bottom[3] = {Rgb(255, 0, 0), Rgb(0, 0, 0), Rgb(0, 0, 0)};
  const TIEColorTriple middle[3] = {Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(0, 255, 0)};
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(r->bitmap.GetPixel24(x, 2), bottom[x]) << x;
    EXPECT_EQ(r->bitmap.GetPixel24(x, 1), middle[x]) << x;
    EXPECT_EQ(r->bitmap.GetPixel24(x, 0), Rgb(255, 0, 0)) << x;
  }
  // The same file native: index 0 where the data never came.
  Options o;
  o.native = true;
  auto n = Read(File(Info(3, 3, 8, 1, 3), palette, Bytes({1, 1, 0, 2, 1, 1, 1, 2, 0, 0, 3, 1, 0, 1})), o);
  EXPECT_EQ(n->bitmap.GetPixel8(1, 2), 0);
  EXPECT_EQ(n->bitmap.GetPaletteColor(0), Rgb(7, 7, 7));
  // The native bitmap gets a 256-entry palette even though the file lists 3 colours.
  EXPECT_EQ(n->bitmap.PaletteUsed, 256);
}

TEST(BmpReader, ThirtyTwoBitAlphaByFlagsRowsAndMasks) {
  // Two rows, top-down: the alpha of each pixel stays with its colour.
  const std::string px = Bytes({1, 2, 3, 10, 4, 5, 6, 20}) + Bytes({7, 8, 9, 30, 1, 1, 1, 40});
  // The negative height makes the file top-down, so its second row is bitmap row 0 and its third
  // pixel is (0, 1). The pixel bytes 7, 8, 9 are stored blue first and read as (9, 8, 7), with
  // alpha 30.
  const std::string topDown = File(Info(2, -2, 32, 0), "", px);
  auto r = Read(topDown);
  ASSERT_FALSE(r->aborting) << r->error;
  ASSERT_TRUE(r->mask);
  EXPECT_EQ(r->mask->GetPixel(1, 0), 20);
  EXPECT_EQ(r->mask->GetPixel(0, 1), 30);
  EXPECT_EQ(r->bitmap.GetPixel24(0, 1), Rgb(9, 8, 7));
  Options ignore;
  ignore.ignoreAlpha = true;
  EXPECT_FALSE(Read(topDown, ignore)->mask);
  // Alpha all 0 or all 255 is no alpha.
  for (char a : {'\0', '\xFF'}) {
    std::string flat = px;
    // Sets every fourth byte, from byte 3 on, which is the alpha byte of each pixel.
    for (size_t i = 3; i < flat.size(); i += 4) flat[i] = a;
    auto f = Read(File(Info(2, 2, 32, 0), "", flat));
    EXPECT_FALSE(f->aborting);
    EXPECT_FALSE(f->mask) << int(a);
  }
  // Bit fields: the alpha mask of a 56-byte header, alpha in the low byte.
  const std::string masks = U32(0xFF000000) + U32(0xFF0000) + U32(0xFF00) + U32(0xFF);
  // The bytes 0x80, 3, 2, 1 form the little-endian word 0x01020380. Through the masks that gives
  // red 1, green 2, blue 3 and alpha 0x80.
  auto m = Read(File(Info(1, 1, 32, 3, 0, 56, masks), "", Bytes({0x80, 3, 2, 1})));
  ASSERT_FALSE(m->aborting) << m->error;
  EXPECT_EQ(m->bitmap.GetPixel24(0, 0), Rgb(1, 2, 3));
  ASSERT_TRUE(m->mask);
  EXPECT_EQ(m->mask->GetPixel(0, 0), 0x80);
  // Without an alpha mask a bit-field file has no alpha.
  auto n = Read(File(Info(2, 1, 32, 3), U32(0xFF0000) + U32(0xFF00) + U32(0xFF), Bytes({1, 2, 3, 10, 4, 5, 6, 20})));
  EXPECT_FALSE(n->mask);
}

TEST(BmpReader, HeaderlessZeroSizesAndProgress) {
  Options headerless;
  headerless.headerless = true;
  // Headerless data starts at the info header and the pixels follow it directly. The second
  // pixel's bytes 4, 5, 6 are stored blue first, and the two zero bytes pad the 6-byte row to 8.
  auto h = Read(Info(2, 1, 24, 0) + Bytes({1, 2, 3, 4, 5, 6, 0, 0}), headerless);
  ASSERT_FALSE(h->aborting) << h->error;
  EXPECT_EQ(h->bitmap.GetPixel24(1, 0), Rgb(6, 5, 4));

  // A zero width fills the parameters and leaves the bitmap alone, without failing.
  auto r = std::make_unique<Loaded>();
  // The bitmap is allocated beforehand so the test can show that a zero width leaves it exactly as
  // it was.
  r->bitmap.Allocate(3, 3, ie8g);
  TStringStream stream(File(Info(0, 5, 24, 0), "", ""));
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  ReadBMPStream(&stream, &r->bitmap, 0, r->params, progress, false, false, r->mask, false);
  EXPECT_FALSE(r->aborting);
  EXPECT_EQ(r->params.Height, 5);
  EXPECT_EQ(r->bitmap.PixelFormat(), ie8g);

  // Progress: once per new percentage, before each row.
  auto p = Read(File(Info(1, 200, 24, 0), "", std::string(800, '\0')));
  ASSERT_FALSE(p->aborting);
  ASSERT_EQ(p->percents.size(), 100u);
  EXPECT_EQ(p->percents.front(), 0);
  EXPECT_EQ(p->percents.back(), 99);
}

TEST(BmpReader, RefusedInputLeavesTheBitmapAlone) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  const std::string pixels(64, '\0');
  std::string pastEnd = File(Info(2, 2, 24, 0), "", pixels);
  // Offset 10 is the pixel-offset field, after "BM", the size and the reserved word. The whole
  // file is 14 + 40 + 64 = 118 bytes.
  pastEnd.replace(10, 4, U32(1000));
  // A header size is measured against the bytes after the 14-byte file header: 8 + 64 = 72, and 40
  // + 64 = 104. Masks are numbered from 0, so mask 1 is the empty second mask. In the last case, 8
  // bits with 0 colours used means a 256-entry palette of 1024 bytes, but only 100 bytes follow.
  const Case cases[] = {
      {"BA" + File(Info(1, 1, 24, 0), "", pixels).substr(2), "bmp file type is not \"BM\""},
      {"BM" + U32(0), "bmp file header needs 14 bytes"},
      {File(Info(-4, 2, 24, 0), "", pixels), "bmp header claims a width of -4"},
      {File(Info(4, INT32_MIN, 24, 0), "", pixels), "bmp header claims a height of -2147483648"},
      {File(U32(8) + U32(1), "", pixels), "bmp header of 8 bytes in 72 bytes"},
      {File(Info(2, 2, 24, 0).replace(0, 4, U32(5000)), "", pixels), "bmp header of 5000 bytes in 104 bytes"},
      {pastEnd, "bmp pixel data at 1000 past the end of 118 bytes"},
      {File(Info(2, 2, 16, 3), U32(0xF800) + U32(0) + U32(0x1F), pixels), "bmp bit-field mask 1 is empty"},
      {File(Info(2, 2, 16, 3), U32(0xF800) + U32(0x1F00) + U32(0x1F), pixels), "bmp bit-field masks overlap"},
      {File(Info(2, 2, 32, 3, 0, 56, U32(0xFF0000) + U32(0xFF00) + U32(0xFF) + U32(0x1FF)), "", pixels),
       "bmp bit-field masks overlap"},
      {File(Info(2, 2, 1, 1), Quad(0, 0, 0) + Quad(255, 255, 255), pixels), "bmp cannot decode 1 bits with compression 1"},
      {File(Info(2, 2, 8, 3), std::string(1024, '\0'), pixels), "bmp cannot decode 8 bits with compression 3"},
      {File(Info(2, 2, 16, 1), "", pixels), "bmp cannot decode 16 bits with compression 1"},
      {File(Info(2, 2, 2, 0), std::string(16, '\0'), pixels), "bmp cannot decode 2 bits with compression 0"},
      {File(Info(60000, 60000, 24, 0), "", pixels), "bmp header claims 60000 x 60000 pixels from 64 bytes"},
      {File(Info(INT32_MAX, INT32_MAX, 32, 0), "", pixels),
       "bmp header claims 2147483647 x 2147483647 pixels from 64 bytes"},
      {File(Info(100, 10, 24, 0), "", pixels), "bmp header claims 100 x 10 pixels from 64 bytes"},
      {File(Info(2, 2, 8, 0), std::string(100, '\0'), ""), "bmp header and palette need more bytes than the file holds"},
  };
  for (const Case& c : cases) {
    auto r = std::make_unique<Loaded>();
    // Each case starts from a 3 by 3 grey bitmap, which a refused read must leave with the same
    // width and format.
    r->bitmap.Allocate(3, 3, ie8g);
    TStringStream stream(c.bytes);
    TIEProgressRec progress;
    progress.AbortFlag = &r->aborting;
    progress.ErrorText = &r->error;
    ReadBMPStream(&stream, &r->bitmap, 0, r->params, progress, false, false, r->mask, false);
    EXPECT_TRUE(r->aborting) << c.error;
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(r->bitmap.Width(), 3);
    EXPECT_EQ(r->bitmap.PixelFormat(), ie8g);
  }
}

TEST(BmpReader, DataSizesPastTheStreamAndTruncatedFilesAreClipped) {
  // RLE8 data whose file header claims far more bytes than the stream has.
  const std::string palette = Quad(0, 0, 0) + Quad(255, 0, 0);
  std::string rle = File(Info(4, 2, 8, 1, 2), palette, Bytes({4, 1, 0, 0, 4, 1, 0, 1}));
  // Offset 2 is the file-size field, here set far past the stream. With a data size of 2^40 as
  // well, the reader must still limit itself to what the stream holds.
  rle.replace(2, 4, U32(0x7FFFFFF0));
  Options sized;
  sized.dataSize = int64_t{1} << 40;
  for (const Options& o : {Options{}, sized}) {
    auto r = Read(rle, o);
    ASSERT_FALSE(r->aborting) << r->error;
    // The file's second row is the top row, so x = 3 of bitmap row 0 comes from the last run.
    EXPECT_EQ(r->bitmap.GetPixel24(3, 0), Rgb(255, 0, 0));
  }
  // Every prefix of a valid file either reads or aborts.
  const std::string full = File(Info(5, 3, 8, 1, 2), palette, Bytes({0, 3, 1, 0, 1, 0, 2, 1, 0, 0, 5, 1, 0, 1}));
  // Every cut from 0 bytes up to one byte short of the whole file is tried. A read that does not
  // abort must give the full width of 5.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    auto r = Read(full.substr(0, cut));
    if (!r->aborting) EXPECT_EQ(r->bitmap.Width(), 5) << cut;
  }
  // An uncompressed last row without its padding still reads.
  auto r = Read(File(Info(1, 2, 24, 0), "", Bytes({1, 2, 3, 0, 4, 5, 6})));
  ASSERT_FALSE(r->aborting) << r->error;
  EXPECT_EQ(r->bitmap.GetPixel24(0, 0), Rgb(6, 5, 4));
}

}  // namespace
