// The TIFF writer's choices as the directory shows them, strip plans, insert mode into existing
// files (checked by tiffinfo), hostile streams and short writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "ShortStream.h"
#include "IETestImages.h"
#include "StripTools.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/codecs/tiflzw.h"
#include "iesrc/core/hyieutils_markers.h"

namespace {

// Everything one write produces: the stream's bytes, the writer's return value and the abort flag
// it set.
struct Written {
  std::string bytes;
  int32_t result = 0;
  bool aborting = false;
};

// Writes b into a stream that starts out holding into, from position at, with insert choosing
// insert mode. The LZW compressor is always set in params, so callers never need to set it.
Written Write(TIEBitmap* b, TIOParamsVals& params, const std::string& into = {}, bool insert = false,
              int64_t at = 0) {
  Written w;
  TStringStream stream(into);
  // Setting the position first lets a test place the TIFF after leading bytes, or insert into an
  // existing file from its start.
  stream.SetPosition(at);
  TIEProgressRec progress;
  progress.AbortFlag = &w.aborting;
  params.TIFF_LZWCompress = TIFFLZWCompress;
  w.result = WriteTIFFStream(&stream, insert, b, progress, params);
  w.bytes = stream.DataString();
  return w;
}

// The first directory's entries.
struct Directory {
  std::unique_ptr<TStringStream> stream;
  std::unique_ptr<TIFFDirectoryReader> reader;
  // GetTagValue's default of -1 stands for an absent tag.
  int64_t Value(uint16_t tag) const { return reader->GetTagValue(tag, -1); }
  // The entry's count, or -1 when the tag is absent.
  int64_t Count(uint16_t tag) const {
    const int32_t i = reader->FindTIFFTag(tag);
    return i < 0 ? -1 : int64_t{reader->Entries[i].Count};
  }
};

// The reader is given a raw pointer to the stream, so both are kept in the same struct.
Directory Parse(const std::string& bytes) {
  Directory d;
  d.stream = std::make_unique<TStringStream>(bytes);
  d.reader = std::make_unique<TIFFDirectoryReader>(d.stream.get(), true, 0);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t count = 0;
  // The first directory's offset is read little-endian from bytes 4 to 7, which suits only files
  // that begin with II; the expectation fails if the directory cannot be read.
  EXPECT_TRUE(d.reader->ReadTIFFDirectory(0, p[4] | p[5] << 8 | p[6] << 16 | int64_t{p[7]} << 24, count));
  return d;
}

// A w by h RGB page using at most colors distinct values, either grey or in colour.
std::unique_ptr<TIEBitmap> Colours(int w, int h, int colors, bool grey) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Shifting by 3 per row makes neighbouring rows differ; with colors 40, x=1 and y=0 give
      // i=1.
      const int i = (x + y * 3) % colors;
      // Spreads the indices over 0..255: for 40 colours, i=1 gives 255/39=6. The max keeps the
      // divisor from reaching zero when colors is 1.
      const auto v = static_cast<uint8_t>(i * 255 / std::max(colors - 1, 1));
      b->SetPixel24(x, y, grey ? TIEColorTriple{v, v, v} : TIEColorTriple{v, static_cast<uint8_t>(255 - v), 40});
    }
  }
  return b;
}

TEST(TiffWriterLayout, ChoicesShowInTheDirectory) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TIEBitmap>()> make;
    int32_t bits, samples;
    uint8_t compression, photometric;
    int64_t wantPhotometric, wantSamples, wantBits, wantColorMap, wantPredictor;
  };
  // Each row gives the requested bits, samples, compression and photometric value, then what the
  // directory must hold; -1 means the tag must be absent. 768 is the colour map's count for 256
  // entries of three components.
  const Case cases[] = {
      {"ie1g with default parameters", [] { return pelutest::MakeRandomImage(ie1g, 9, 5); }, 8, 3, 0, 2, 2, 3, 8, -1, -1},
      {"ie1g asking for a palette", [] { return pelutest::MakeRandomImage(ie1g, 9, 5); }, 1, 1, 0, 3, 1, 1, 1, -1, -1},
      {"grey at 8 bits", [] { return Colours(9, 5, 256, true); }, 8, 1, 0, 2, 1, 1, 8, -1, -1},
      {"colour at 8 bits", [] { return Colours(9, 5, 40, false); }, 8, 1, 0, 2, 3, 1, 8, 768, -1},
      {"16 bits on colour", [] { return Colours(9, 5, 40, false); }, 16, 1, 5, 2, 3, 1, 8, 768, -1},
      {"LZW RGB", [] { return Colours(9, 5, 40, false); }, 8, 3, 5, 2, 2, 3, 8, -1, 2},
      {"CIE L*a*b* with LZW", [] { return Colours(9, 5, 40, false); }, 8, 3, 5, 7, 8, 3, 8, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = c.make();
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.bits;
    params.SamplesPerPixel = c.samples;
    params.TIFF_Compression = c.compression;
    params.TIFF_PhotometInterpret = c.photometric;
    const Written w = Write(b.get(), params);
    ASSERT_FALSE(w.aborting);
    const Directory d = Parse(w.bytes);
    // Tags 262, 277, 258, 320 and 317: photometric interpretation, samples per pixel, the first
    // bits-per-sample item, the colour map's count and the predictor.
    EXPECT_EQ(d.Value(262), c.wantPhotometric);
    EXPECT_EQ(d.Value(277), c.wantSamples);
    EXPECT_EQ(d.reader->GetTagItem(258, 0, -1), c.wantBits);
    EXPECT_EQ(d.Count(320), c.wantColorMap);
    EXPECT_EQ(d.Value(317), c.wantPredictor);
    // The choices are written back.
    EXPECT_EQ(params.SamplesPerPixel, c.wantSamples);
  }
}

TEST(TiffWriterLayout, CodesThatCannotApplyFallBackToNone) {
  auto b = Colours(9, 5, 40, false);
  // Fax codes on a colour page.
  TIOParamsVals fax(nullptr);
  // Code 4 cannot apply to a colour page: the writer must fall back to no compression with RGB,
  // and tag 293 must be absent.
  fax.TIFF_Compression = 4;
  Directory d = Parse(Write(b.get(), fax).bytes);
  EXPECT_EQ(d.Value(259), 1);
  EXPECT_EQ(d.Value(262), 2);
  EXPECT_EQ(d.Value(293), -1);
  // LZW with no compressor at all.
  TIOParamsVals lzw(nullptr);
  lzw.TIFF_Compression = 5;
  // The global is saved so it can be restored. With it cleared and TIFF_LZWCompress left unset, no
  // LZW compressor is available.
  const TTIFFLZWCompressFunc global = IETIFFLZWCompress;
  IETIFFLZWCompress = nullptr;
  Written w;
  TStringStream stream;
  TIEProgressRec progress;
  progress.AbortFlag = &w.aborting;
  // Called directly rather than through Write, which would set TIFF_LZWCompress.
  WriteTIFFStream(&stream, false, b.get(), progress, lzw);
  // Restored before any check, so later tests see the compressor again.
  IETIFFLZWCompress = global;
  d = Parse(stream.DataString());
  EXPECT_EQ(d.Value(259), 1);
  EXPECT_EQ(d.Value(317), -1);
}

TEST(TiffWriterLayout, TwoColoursAtOneBitSetTheLighterColour) {
  // Dark blue and light yellow in columns: 0, 1, 1, 0, then the same again.
  auto b = std::make_unique<TIEBitmap>(16, 4, ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) b->SetPixel24(x, y, (x % 4 == 1 || x % 4 == 2) ? TIEColorTriple{90, 230, 240} : TIEColorTriple{120, 10, 0});
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  const Written w = Write(b.get(), params);
  const Directory d = Parse(w.bytes);
  EXPECT_EQ(d.Value(262), 1);
  EXPECT_EQ(d.Value(258), 1);
  const auto* p = reinterpret_cast<const uint8_t*>(w.bytes.data());
  // The strip's first byte holds columns 0 to 7 as 0110 0110, which is 0x66 only if the light
  // colour is the set bit under photometric 1.
  EXPECT_EQ(p[d.Value(273)], 0x66);
}

TEST(TiffWriterLayout, AlphaIsAFourthUnassociatedSampleInEveryLosslessCode) {
  auto b = Colours(9, 5, 40, false);
  // A single alpha value of 10, with SetFull(false), gives the page an alpha channel to write.
  b->GetAlphaChannel()->SetPixel8(2, 2, 10);
  b->GetAlphaChannel()->SetFull(false);
  for (uint8_t code : {0, 5, 8, 9}) {
    TIOParamsVals params(nullptr);
    params.TIFF_Compression = code;
    const Written w = Write(b.get(), params);
    const Directory d = Parse(w.bytes);
    EXPECT_EQ(d.Value(277), 4) << int{code};
    // An extra-samples value of 2 marks the fourth sample as unassociated alpha. No predictor is
    // expected for any of the codes, LZW included.
    EXPECT_EQ(d.Value(338), 2) << int{code};
    EXPECT_EQ(d.Value(317), -1) << int{code};
  }
}

TEST(TiffWriterLayout, IptcBlocksCountInLongsRoundedUp) {
  for (int n : {4, 6}) {
    auto b = Colours(4, 4, 2, false);
    TIOParamsVals params(nullptr);
    const std::string text(static_cast<size_t>(n), 'x');
    // Dataset 2:120, the caption, with n bytes of text.
    params.IPTC_Info.AddData(2, 120, text.data(), n);
    const Written w = Write(b.get(), params);
    // The record version (7 bytes) and the caption (5 + n) make 16 or 18 bytes.
    EXPECT_EQ(Parse(w.bytes).Count(33723), n == 4 ? 4 : 5);
  }
}

TEST(TiffWriterLayout, StripsOfAboutHalfAMegabyte) {
  // 1000 pixels of 3 bytes make 3000 bytes a row, so 200 rows make 600000 bytes per strip. 1000
  // rows fill 5 strips exactly; 1001 rows need a sixth strip holding one row of 3000 bytes.
  for (int rows : {1000, 1001}) {
    TIEBitmap b(1000, rows, ie24RGB);
    TIOParamsVals params(nullptr);
    const Written w = Write(&b, params);
    const Directory d = Parse(w.bytes);
    EXPECT_EQ(d.Value(278), 200);
    EXPECT_EQ(d.Count(273), rows == 1000 ? 5 : 6);
    // Checks the byte count of the last strip.
    EXPECT_EQ(d.reader->GetTagItem(279, rows == 1000 ? 4 : 5, -1), rows == 1000 ? 600000 : 3000);
  }
}

// tiffinfo's widths of the pages, in order.
std::vector<int> PageWidths(const std::string& bytes) {
  pelutest::TScratch scratch;
  scratch.Write("pages.tif", bytes);
  std::vector<int> widths;
  // Runs tiffinfo on a scratch copy; if popen fails, the list comes back empty.
  if (FILE* f = popen(("tiffinfo '" + scratch.File("pages.tif") + "' 2>&1").c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, f)) {
      int w = 0, h = 0;
      // Only lines in exactly this form add a width, and any line containing Warning fails the
      // test.
      if (sscanf(line, "  Image Width: %d Image Length: %d", &w, &h) == 2) widths.push_back(w);
      EXPECT_EQ(std::string(line).find("Warning"), std::string::npos) << line;
    }
    pclose(f);
  }
  return widths;
}

TEST(TiffWriterInsert, PagesGoWhereTheIndexSays) {
  ASSERT_TRUE(pelutest::HaveTool("tiffinfo")) << "libtiff-tools are missing";
  TIEBitmap one(1, 3, ie24RGB), two(2, 3, ie24RGB), three(3, 3, ie24RGB);
  TIOParamsVals params(nullptr);
  // A first page one pixel wide, then width 2 inserted at index 5, past the single page, so it
  // lands last; the writer returns 2 here and 3 below, the number of pages in the file.
  std::string file = Write(&one, params).bytes;
  params.TIFF_ImageIndex = 5;
  Written w = Write(&two, params, file, true);
  ASSERT_EQ(w.result, 2);
  file = w.bytes;
  EXPECT_EQ(PageWidths(file), (std::vector<int>{1, 2}));
  struct Case { int32_t index; std::vector<int> widths; };
  // Index 0 puts the new page first, 1 between the others and 2 last; 9, past the end, appends the
  // page just like 2.
  for (const Case& c : {Case{0, {3, 1, 2}}, Case{1, {1, 3, 2}}, Case{2, {1, 2, 3}}, Case{9, {1, 2, 3}}}) {
    params.TIFF_ImageIndex = c.index;
    w = Write(&three, params, file, true);
    ASSERT_FALSE(w.aborting);
    EXPECT_EQ(w.result, 3);
    EXPECT_EQ(PageWidths(w.bytes), c.widths) << c.index;
  }
}

TEST(TiffWriterInsert, RefusedStreamsStayAsTheyWere) {
  TIEBitmap page(2, 2, ie24RGB);
  TIOParamsVals params(nullptr);
  std::string good = Write(&page, params).bytes;
  std::string mm = good;
  // The bytes MM claim big-endian order, so the little-endian values no longer read correctly.
  mm[0] = mm[1] = 'M';
  std::string loop = good;
  // The first directory's next offset points back at itself.
  const auto* p = reinterpret_cast<const uint8_t*>(good.data());
  const uint32_t dir = p[4] | p[5] << 8 | p[6] << 16 | uint32_t{p[7]} << 24;
  const uint32_t n = p[dir] | p[dir + 1] << 8;
  // The next-directory offset follows the 2-byte entry count and n entries of 12 bytes each.
  std::memcpy(loop.data() + dir + 2 + 12 * n, &dir, 4);
  std::string pastEnd = good;
  // Sets the low byte of the entry count to 0xFF, so the entries run past the end of the data.
  pastEnd[dir] = static_cast<char>(0xFF);
  // A truncated header and an empty stream are also refused. Each must abort with result 0 and
  // leave the bytes as they were.
  for (const std::string& bytes : {mm, loop, pastEnd, std::string("II*"), std::string()}) {
    const Written w = Write(&page, params, bytes, true);
    EXPECT_TRUE(w.aborting);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.bytes, bytes);
  }
}

using pelutest::TShortStream;

TEST(TiffWriter, AShortWriteAborts) {
  auto b = Colours(64, 64, 40, false);
  for (uint8_t code : {0, 5, 8, 9, 7}) {
    // Limits 0, 30 and 300 with each code, including 7 and 9; every case must return 0 and set the
    // abort flag.
    for (int64_t limit : {0, 30, 300}) {
      TShortStream stream(limit);
      TIOParamsVals params(nullptr);
      params.TIFF_Compression = code;
      params.TIFF_LZWCompress = TIFFLZWCompress;
      bool aborting = false;
      TIEProgressRec progress;
      progress.AbortFlag = &aborting;
      EXPECT_EQ(WriteTIFFStream(&stream, false, b.get(), progress, params), 0);
      EXPECT_TRUE(aborting) << int{code} << " " << limit;
    }
  }
}

TEST(TiffWriter, OffsetsCountFromTheTiffsStart) {
  auto b = Colours(9, 5, 40, false);
  TIOParamsVals params(nullptr);
  // Writes after 1000 bytes of filler, starting at position 1000.
  const Written w = Write(b.get(), params, std::string(1000, 'x'), false, 1000);
  ASSERT_FALSE(w.aborting);
  TStringStream stream(w.bytes);
  stream.SetPosition(1000);
  TIEBitmap back;
  std::unique_ptr<TIEMask> mask;
  TIOParamsVals read(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  int32_t pages = 0;
  ReadTIFFStream(&back, &stream, pages, false, false, true, mask, false, progress, read);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(pelutest::PixelBytes(back), pelutest::PixelBytes(*b));
  // The bytes match a write at position 0, so every offset counts from the TIFF's first byte
  // rather than the stream's.
  EXPECT_EQ(w.bytes.substr(1000), Write(b.get(), params).bytes);
}

}  // namespace
