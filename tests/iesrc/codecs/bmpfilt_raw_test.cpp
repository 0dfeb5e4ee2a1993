// Raw pixels: stored row lengths by alignment, planar data, channel orders, offsets and refusals;
// the metafile probes on WMF (placeable or not) and EMF headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Streams.h"

namespace {

// Holds the results of one raw read: the bitmap the reader fills, its parameters, the abort flag
// and error text that the progress record points at, and each percentage reported.
struct Raw {
  TIEBitmap bitmap;
  TIOParamsVals params{nullptr};
  bool aborting = false;
  std::string error;
  std::vector<int> percents;
};

// Reads `data` as headerless raw pixels into a bitmap allocated beforehand at w x h in `format`,
// with the raw parameters set from the arguments. `align` is in bits, so 9-byte rows stay 9 at 8
// and grow to 12 at 32. `order` 0 or 1 picks the channel order, and `offset` counts the bytes
// skipped first.
std::unique_ptr<Raw> ReadRaw(TIEPixelFormat format, int w, int h, const std::string& data, int align = 8,
                             bool planar = false, int order = 0, int offset = 0) {
  auto r = std::make_unique<Raw>();
  // The stream has no header, so the size and format the reader works to come from this
  // allocation; the "claims 4 x 4" refusals below name this size.
  r->bitmap.Allocate(w, h, format);
  r->params.BMPRAW_RowAlign = align;
  r->params.BMPRAW_Planar = planar;
  r->params.BMPRAW_ChannelOrder = static_cast<uint8_t>(order);
  r->params.BMPRAW_DataOffset = offset;
  TStringStream stream(data);
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  progress.ErrorText = &r->error;
  // Every reported percentage is kept in order so tests can compare the whole sequence.
  progress.ProgressProc = [&](TObject*, int32_t p) { r->percents.push_back(p); };
  ReadBMPRAWStream(&stream, &r->bitmap, r->params, progress);
  return r;
}

// Builds binary strings, zeros included, from byte values; each int is cut to a char.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

TEST(RawPixels, AlignmentsOrdersPlanesAndOffsets) {
  // Width 3 at 24 bits: rows of 9 bytes at alignment 8, of 12 at 32.
  const std::string row9 = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (int align : {8, 32}) {
    SCOPED_TRACE(align);
    // Nine bytes rounded up to a multiple of 4 bytes (32 bits) is 12, so 3 padding bytes; at 8
    // bits nothing is added.
    const std::string pad(align == 32 ? 3 : 0, '\x77');
    auto r = ReadRaw(ie24RGB, 3, 2, row9 + pad + row9 + pad, align);
    ASSERT_FALSE(r->aborting) << r->error;
    // Row 1 must come from the second stored row, past the first row's padding. Order 0 takes each
    // pixel's first stored byte as red, so bytes 7, 8, 9 of the last pixel give red 7 and blue 9.
    EXPECT_EQ(r->bitmap.GetPixelAsRGB(0, 1), (TIEColorTriple{3, 2, 1})) << "red first";
    EXPECT_EQ(r->bitmap.GetPixelAsRGB(2, 1), (TIEColorTriple{9, 8, 7}));
  }
  // Order 1 reverses the channels, so the same three bytes yield the reversed triple.
  auto bgr = ReadRaw(ie24RGB, 3, 1, row9, 8, false, 1);
  EXPECT_EQ(bgr->bitmap.GetPixelAsRGB(0, 0), (TIEColorTriple{1, 2, 3}));

  // Planar, red plane first, with an offset.
  auto p = ReadRaw(ie24RGB, 2, 1, "xyz" + Bytes({10, 11, 20, 21, 30, 31}), 8, true, 0, 3);
  ASSERT_FALSE(p->aborting) << p->error;
  // Offset 3 skips "xyz"; each plane then holds 2 bytes (red 10 11, green 20 21, blue 30 31), and
  // pixel x takes byte x of each plane.
  EXPECT_EQ(p->bitmap.GetPixelAsRGB(0, 0), (TIEColorTriple{30, 20, 10}));
  EXPECT_EQ(p->bitmap.GetPixelAsRGB(1, 0), (TIEColorTriple{31, 21, 11}));
  // Planar progress reports once per plane, then 100: plane k of 3 gives k x 100 / 3 in integers,
  // that is 0, 33, 66.
  EXPECT_EQ(p->percents, (std::vector<int>{0, 33, 66, 100}));
  auto cmyk = ReadRaw(ieCMYK, 1, 1, Bytes({1, 2, 3, 4}), 8, true);
  // Four CMYK planes give quarters; with one pixel the scan line holds the four plane bytes in
  // stored order.
  EXPECT_EQ(cmyk->percents, (std::vector<int>{0, 25, 50, 75, 100}));
  EXPECT_EQ(std::string(static_cast<const char*>(cmyk->bitmap.GetScanLine(0)), 4), Bytes({1, 2, 3, 4}));

  // 48 bits: order 0 keeps red first, 1 swaps.
  const std::string px48 = Bytes({1, 0, 2, 0, 3, 0});
  // One pixel of three little-endian 16-bit samples, 1, 2 and 3; the order decides whether 1 or 3
  // comes first in the scan line.
  for (int order : {0, 1}) {
    auto r = ReadRaw(ieRGB48, 1, 1, px48, 8, false, order);
    const auto* s = static_cast<const uint16_t*>(r->bitmap.GetScanLine(0));
    EXPECT_EQ(s[0], order == 0 ? 1 : 3);
    EXPECT_EQ(s[2], order == 0 ? 3 : 1);
  }
  // A stored row longer than the bitmap's (grey, alignment 64) is skipped to its end.
  auto g = ReadRaw(ie8g, 3, 2, Bytes({1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0}), 64);
  ASSERT_FALSE(g->aborting);
  // At alignment 64 each 3-byte grey row takes 8 bytes, so row 1 starts at byte 8, whose value is
  // 4.
  EXPECT_EQ(static_cast<const uint8_t*>(g->bitmap.GetScanLine(1))[0], 4);
}

TEST(RawPixels, RefusalsSayWhy) {
  // Every case reads a 4 x 4 image; at 24 bits and alignment 8 it needs 48 bytes, so 10 bytes are
  // too few, and offset 60 leaves only 4 of 64.
  const struct {
    TIEPixelFormat format;
    int align, offset;
    std::string data;
    const char* error;
  } cases[] = {
      {ie32RGB, 8, 0, std::string(64, '\0'), "pixel format"},
      {ieCIELab, 8, 0, std::string(64, '\0'), "pixel format"},
      {ie24RGB, 12, 0, std::string(64, '\0'), "alignment 12"},
      {ie24RGB, 0, 0, std::string(64, '\0'), "alignment 0"},
      {ie24RGB, 8, -4, std::string(64, '\0'), "offset -4"},
      {ie24RGB, 8, 0, std::string(10, '\0'), "claims 4 x 4"},
      {ie24RGB, 8, 60, std::string(64, '\0'), "claims 4 x 4"},
  };
  for (const auto& c : cases) {
    auto r = ReadRaw(c.format, 4, 4, c.data, c.align, false, 0, c.offset);
    // A refusal must both raise the abort flag and put the quoted phrase into the error text.
    EXPECT_TRUE(r->aborting) << c.error;
    EXPECT_NE(r->error.find(c.error), std::string::npos) << r->error;
  }
}

TEST(MetafileProbes, PlaceableAndPlainWmfAndTheEmfSignature) {
  // An 18-byte plain header; cutting it to 17 bytes must fail the WMF probe, and trailing bytes
  // after it must not.
  const std::string header = Bytes({1, 0, 9, 0, 0, 3}) + std::string(10, '\x11') + Bytes({0, 0});
  // The placeable form puts 4 signature bytes and 18 zero bytes before the same header.
  const std::string placeable = Bytes({0xD7, 0xCD, 0xC6, 0x9A}) + std::string(18, '\0') + header;
  std::string emf(100, '\0');
  emf[0] = 1;
  // The EMF probe wants " EMF" at byte 40; the copy with it at 44 must be rejected.
  emf.replace(40, 4, " EMF");
  std::string shifted(100, '\0');
  shifted[0] = 1;
  shifted.replace(44, 4, " EMF");
  const struct {
    std::string data;
    bool wmf, emf;
  } cases[] = {{header + "ab", true, false}, {placeable, true, false}, {emf, false, true}, {shifted, false, false},
               {header.substr(0, 17), false, false}};
  for (const auto& c : cases) {
    TStringStream s(c.data);
    EXPECT_EQ(IsWMFStream(&s), c.wmf);
    EXPECT_EQ(IsEMFStream(&s), c.emf);
    // Each probe must leave the stream at position 0, which is why the EMF probe sees the same
    // bytes the WMF probe read.
    EXPECT_EQ(s.Position(), 0);
  }
}

}  // namespace
