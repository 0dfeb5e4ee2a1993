// The BMP reader on small files laid out here: the palette, bit-field and run-length rules as a
// table, 32-bit alpha, refused headers with their messages, data sizes past the stream and
// truncated files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BmpTestFiles.h"

namespace {

using namespace bmptest;

TEST(BmpReader, EdgeCases) {
  // With bw, index 1 is white, so byte 0xA0 (bits 1, 0, 1) reads white, black, white.
  const std::string bw = Quad(0, 0, 0) + Quad(255, 255, 255);
  const std::string wb = Quad(255, 255, 255) + Quad(0, 0, 0);
  // Index 3 is grey 9. In the delta case, 1,1 paints green at column 0, then 0,2,2,0 moves 2
  // columns right, and 2,2 paints blue at columns 3 and 4. Columns 1 and 2 stay black, giving G,
  // K, K, B, B.
  const std::string rgbPalette = Quad(255, 0, 0) + Quad(0, 255, 0) + Quad(0, 0, 255) + Quad(9, 9, 9);
  struct Case {
    const char* what;
    std::string bytes;
    bool native;
    TIEPixelFormat format;
    // Only the top row is checked, given as colours in the brace order the helpers produce.
    std::vector<TIEColorTriple> row0;  // the top row
  };
  const TIEColorTriple K = Rgb(0, 0, 0), W = Rgb(255, 255, 255), R = Rgb(255, 0, 0), G = Rgb(0, 255, 0),
                       B = Rgb(0, 0, 255);
  // Worked example for the 10-bit case: 0x8200 under red mask 0xC000 gives 2 of 2 bits, and 2 << 6
  // = 128. Green mask 0x3C00 gives 0. Blue mask 0x3FF gives 0x200 of 10 bits, and 0x200 >> 2 =
  // 128. That is why the case reads (128, 0, 128).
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
  // Each case is read with only its native choice set, and must load without abort in the expected
  // format.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options o;
    o.native = c.native;
    auto r = Read(c.bytes, o);
    ASSERT_FALSE(r->aborting) << r->error;
    ASSERT_EQ(r->bitmap.PixelFormat(), c.format);
    for (size_t x = 0; x < c.row0.size(); ++x) EXPECT_EQ(r->bitmap.GetPixelAsRGB(static_cast<int>(x), 0), c.row0[x]) << x;
  }
}

TEST(BmpReader, RunLengthRowsGoUpwardAndUnreachedPixelsAreIndexZero) {
  // Row 0 is the bottom row; a delta of one row leaves the rest of the bottom row untouched.
  const std::string palette = Quad(7, 7, 7) + Quad(255, 0, 0) + Quad(0, 255, 0);
  // 1,1 paints red at bottom column 0. 0,2,1,1 moves one column right and one row up. 1,2 paints
  // green at middle column 2. 0,0 ends the line. 3,1 fills the top row red, and 0,1 ends the
  // picture.
  auto r = Read(File(Info(3, 3, 8, 1, 3), palette, Bytes({1, 1, 0, 2, 1, 1, 1, 2, 0, 0, 3, 1, 0, 1})));
  ASSERT_FALSE(r->aborting) << r->error;
  // Unreached pixels read black in 24-bit output, not palette entry 0's grey 7.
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
  // The palette is reported as 256 entries, though the file holds only 3.
  EXPECT_EQ(n->bitmap.PaletteUsed, 256);
  // Wide rows each ended at once hold fewer pixels than their bytes' runs could: refused; with a
  // run of 255 pixels per 2 bytes the same picture loads.
  auto blank = Read(File(Info(600, 3, 8, 1, 3), palette, Bytes({0, 0, 0, 0, 0, 1})));
  EXPECT_TRUE(blank->aborting);
  // The message gives the claimed size and the count of pixel bytes.
  EXPECT_EQ(blank->error, "bmp header claims 600 x 3 pixels from 6 bytes");
  std::string runs;
  // Each row is 255 + 255 + 90 = 600 pixels in 6 bytes, then 0,0 ends the row; a final 0,1 ends
  // the picture.
  for (int row = 0; row < 3; ++row) runs += Bytes({255, 1, 255, 1, 90, 2, 0, 0});
  auto full = Read(File(Info(600, 3, 8, 1, 3), palette, runs + Bytes({0, 1})));
  ASSERT_FALSE(full->aborting) << full->error;
  // Column 599 is the last pixel of the 90-pixel run of index 2, green.
  EXPECT_EQ(full->bitmap.GetPixel24(599, 1), Rgb(0, 255, 0));
}

TEST(BmpReader, ThirtyTwoBitAlphaByFlagsRowsAndMasks) {
  // Two rows, top-down: the alpha of each pixel stays with its colour.
  const std::string px = Bytes({1, 2, 3, 10, 4, 5, 6, 20}) + Bytes({7, 8, 9, 30, 1, 1, 1, 40});
  // A negative height marks the rows as stored top-down.
  const std::string topDown = File(Info(2, -2, 32, 0), "", px);
  auto r = Read(topDown);
  ASSERT_FALSE(r->aborting) << r->error;
  ASSERT_TRUE(r->mask);
  EXPECT_EQ(r->mask->GetPixel(1, 0), 20);
  EXPECT_EQ(r->mask->GetPixel(0, 1), 30);
  // Pixel (0, 1) is stored as bytes 7, 8, 9 in blue, green, red order.
  EXPECT_EQ(r->bitmap.GetPixel24(0, 1), Rgb(9, 8, 7));
  Options ignore;
  ignore.ignoreAlpha = true;
  EXPECT_FALSE(Read(topDown, ignore)->mask);
  // Alpha all 0 or all 255 is no alpha.
  for (char a : {'\0', '\xFF'}) {
    std::string flat = px;
    // Overwrites every fourth byte, the alpha, with one value.
    for (size_t i = 3; i < flat.size(); i += 4) flat[i] = a;
    auto f = Read(File(Info(2, 2, 32, 0), "", flat));
    EXPECT_FALSE(f->aborting);
    EXPECT_FALSE(f->mask) << int(a);
  }
  // Bit fields: the alpha mask of a 56-byte header, alpha in the low byte.
  const std::string masks = U32(0xFF000000) + U32(0xFF0000) + U32(0xFF00) + U32(0xFF);
  // The bytes 0x80, 3, 2, 1 form the little-endian value 0x01020380. The masks pick red 1, green
  // 2, blue 3 and alpha 0x80.
  auto m = Read(File(Info(1, 1, 32, 3, 0, 56, masks), "", Bytes({0x80, 3, 2, 1})));
  ASSERT_FALSE(m->aborting) << m->error;
  EXPECT_EQ(m->bitmap.GetPixel24(0, 0), Rgb(1, 2, 3));
  ASSERT_TRUE(m->mask);
  EXPECT_EQ(m->mask->GetPixel(0, 0), 0x80);
  // Without an alpha mask a bit-field file has no alpha.
  auto n = Read(File(Info(2, 1, 32, 3), U32(0xFF0000) + U32(0xFF00) + U32(0xFF), Bytes({1, 2, 3, 10, 4, 5, 6, 20})));
  EXPECT_FALSE(n->mask);
}

TEST(BmpReader, RefusedInputLeavesTheBitmapAlone) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  const std::string pixels(64, '\0');
  std::string pastEnd = File(Info(2, 2, 24, 0), "", pixels);
  // Bytes 10 to 13 of the file header are the pixel data offset, set here to 1000.
  pastEnd.replace(10, 4, U32(1000));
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
      // Run-length data: a 2-byte packet fills at most 255 pixels.
      {File(Info(11585, 11585, 8, 1), std::string(1024, '\0'), Bytes({0, 1})),
       "bmp header claims 11585 x 11585 pixels from 2 bytes"},
      {File(Info(7, 16777213, 8, 1), std::string(1024, '\0'), Bytes({0, 1})),
       "bmp header claims 7 x 16777213 pixels from 2 bytes"},
      {File(Info(300, 1000, 4, 2), std::string(64, '\0'), std::string(2000, '\0')),
       "bmp header claims 300 x 1000 pixels from 2000 bytes"},
  };
  for (const Case& c : cases) {
    // A 3 x 3 grey bitmap is allocated first, so that a refused read can be seen to leave it as it
    // was.
    auto r = std::make_unique<Loaded>();
    r->bitmap.Allocate(3, 3, ie8g);
    TStringStream stream(c.bytes);
    TIEProgressRec progress;
    progress.AbortFlag = &r->aborting;
    progress.ErrorText = &r->error;
    ReadBMPStream(&stream, &r->bitmap, 0, r->params, progress, false, false, r->mask, false);
    EXPECT_TRUE(r->aborting) << c.error;
    // The message must match exactly, not just contain the text.
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(r->bitmap.Width(), 3);
    EXPECT_EQ(r->bitmap.PixelFormat(), ie8g);
  }
}

TEST(BmpReader, DataSizesPastTheStreamAndTruncatedFilesAreClipped) {
  // RLE8 data whose file header claims far more bytes than the stream has.
  const std::string palette = Quad(0, 0, 0) + Quad(255, 0, 0);
  // 4,1 fills the bottom row red, 0,0 ends the row, 4,1 fills the top row red, and 0,1 ends the
  // picture.
  std::string rle = File(Info(4, 2, 8, 1, 2), palette, Bytes({4, 1, 0, 0, 4, 1, 0, 1}));
  // Bytes 2 to 5 of the file header claim a size of almost 2 GiB.
  rle.replace(2, 4, U32(0x7FFFFFF0));
  Options sized;
  // The second pass also claims 2^40 bytes of data through the options; both passes must still
  // read the pixels.
  sized.dataSize = int64_t{1} << 40;
  for (const Options& o : {Options{}, sized}) {
    auto r = Read(rle, o);
    ASSERT_FALSE(r->aborting) << r->error;
    EXPECT_EQ(r->bitmap.GetPixel24(3, 0), Rgb(255, 0, 0));
  }
  // Every prefix of a valid file either reads or aborts.
  const std::string full = File(Info(5, 3, 8, 1, 2), palette, Bytes({0, 3, 1, 0, 1, 0, 2, 1, 0, 0, 5, 1, 0, 1}));
  // Every prefix, from the empty string up to one byte short, is tried.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    auto r = Read(full.substr(0, cut));
    if (!r->aborting) {
      // A prefix that reads must give the full width of 5; no cut may produce another size.
      EXPECT_EQ(r->bitmap.Width(), 5) << cut;
    }
  }
  // An uncompressed last row without its padding still reads.
  auto r = Read(File(Info(1, 2, 24, 0), "", Bytes({1, 2, 3, 0, 4, 5, 6})));
  ASSERT_FALSE(r->aborting) << r->error;
  // The last stored row is the top row; its bytes 4, 5, 6 are blue, green, red, giving RGB 6, 5,
  // 4.
  EXPECT_EQ(r->bitmap.GetPixel24(0, 0), Rgb(6, 5, 4));
}

}  // namespace
