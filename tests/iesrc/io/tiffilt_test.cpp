// The TIFF reader against libtiff's own RGBA reading of pages that tiffcp, ImageMagick and Pillow
// wrote; hand-made pages for the edge cases and hostile headers; the component's TIFF members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/io/roradirio.h"
#include "../codecs/CodecCorpus.h"

namespace {

struct Loaded {
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  TIOParamsVals params{nullptr};
  bool aborting = false;
  std::string error;
  int32_t pages = -1;
};

std::unique_ptr<Loaded> Read(const std::string& bytes, bool native = false, int32_t page = 0, bool preview = false,
                             int32_t tile = -1) {
  auto r = std::make_unique<Loaded>();
  r->params.NativePixelFormat = native;
  r->params.TIFF_ImageIndex = page;
  r->params.TIFF_GetTile = tile;
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  progress.ErrorText = &r->error;
  ReadTIFFStream(&r->bitmap, &stream, r->pages, false, false, true, r->mask, preview, progress, r->params);
  return r;
}

std::string Bytes(const std::string& file) {
  const auto v = pelutest::ReadBytes(pelutest::CorpusFile(file));
  return std::string(v.begin(), v.end());
}

TIEPixelFormat FormatNamed(const std::string& name) {
  if (name == "ie1g") return ie1g;
  if (name == "ie8p") return ie8p;
  if (name == "ie8g") return ie8g;
  if (name == "ie16g") return ie16g;
  if (name == "ieCMYK") return ieCMYK;
  if (name == "ieRGB48") return ieRGB48;
  return ie24RGB;
}

TEST(TiffCorpus, EveryCodeLayoutAndByteOrderReadsAsLibtiff) {
  const auto entries = pelutest::CorpusEntries("tiff");
  ASSERT_GE(entries.size(), 80u);
  for (const auto& e : entries) {
    SCOPED_TRACE(e["name"] + ": " + e["cmd"]);
    const std::string data = Bytes(e["file"]);
    for (bool native : {false, true}) {
      auto r = Read(data, native);
      ASSERT_FALSE(r->aborting) << r->error;
      ASSERT_EQ(r->bitmap.Width(), e.Int("w"));
      ASSERT_EQ(r->bitmap.Height(), e.Int("h"));
      const std::string format = native && !e["native"].empty() ? e["native"] : e["format"];
      EXPECT_EQ(r->bitmap.PixelFormat(), FormatNamed(format)) << "native " << native;
      EXPECT_EQ(r->mask != nullptr, e.Int("alpha") == 1);
      if (!e["pages"].empty()) EXPECT_EQ(r->pages, e.Int("pages"));
      const auto ref = pelutest::ReadBytes(pelutest::CorpusFile(e["ref"]));
      const int tol = e.Int("tol");
      int wrong = 0;
      for (int y = 0; y < e.Int("h"); ++y) {
        for (int x = 0; x < e.Int("w"); ++x) {
          const TIEColorTriple c = r->bitmap.GetPixelAsRGB(x, y);
          const int got[4] = {c.r, c.g, c.b, r->mask ? r->mask->GetPixel(x, y) : 255};
          const uint8_t* w = ref.data() + (static_cast<size_t>(y) * e.Int("w") + x) * 4;
          bool same = true;
          for (int i = 0; i < (r->mask ? 4 : 3); ++i) same &= std::abs(w[i] - got[i]) <= tol;
          if (!same && wrong++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << got[0] << " " << got[1] << " " << got[2] << " "
                          << got[3] << " want " << int(w[0]) << " " << int(w[1]) << " " << int(w[2]) << " "
                          << int(w[3]) << " native " << native;
          }
        }
      }
    }
  }
}

TEST(TiffCorpus, EveryPageOfAMultiPageFileAndPreviewWithoutPixels) {
  const std::string data = Bytes("tiff_multi.tif");
  for (int page = 0; page < 3; ++page) {
    auto r = Read(data, false, page);
    ASSERT_FALSE(r->aborting) << r->error;
    EXPECT_EQ(r->pages, 3);
    EXPECT_EQ(r->params.ImageCount(), 3);
    EXPECT_EQ(r->bitmap.PixelFormat(), page == 1 ? ie1g : ie24RGB);
  }
  // A page past the end: nothing done, no abort, the page count still given.
  auto past = Read(data, false, 7);
  EXPECT_FALSE(past->aborting);
  EXPECT_EQ(past->pages, 3);
  EXPECT_EQ(past->bitmap.Width(), 0);
  auto preview = Read(data, false, 0, true);
  EXPECT_FALSE(preview->aborting);
  EXPECT_EQ(preview->params.Width, 37);
  EXPECT_EQ(preview->bitmap.Width(), 0);
}

TEST(TiffCorpus, OneTileOfATiledPage) {
  const std::string data = Bytes("tiff_tiffcp_lzw_tiles.tif");
  auto whole = Read(data);
  ASSERT_FALSE(whole->aborting);
  // Tiles of 16 x 16 over 37 x 23: three across; tile 4 is the second of the second row.
  auto tile = Read(data, false, 0, false, 4);
  ASSERT_FALSE(tile->aborting) << tile->error;
  ASSERT_EQ(tile->bitmap.Width(), 16);
  ASSERT_EQ(tile->bitmap.Height(), 16);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_EQ(tile->bitmap.GetPixelAsRGB(x, y), whole->bitmap.GetPixelAsRGB(16 + x, 16 + y));
  }
}

// ---------------------------------------------------------------------------------------------
// Hand-made pages

std::string U16(uint32_t v, bool mm) {
  return mm ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
}
std::string U32(uint32_t v, bool mm) { return mm ? U16(v >> 16, mm) + U16(v, mm) : U16(v, mm) + U16(v >> 16, mm); }

struct Tag {
  uint16_t tag, type;
  uint32_t count;
  std::string value;  // four bytes (inline) or the data, placed after the directory
};

// A one-directory file: header, directory at 8, out-of-line data, then the pixel data, whose
// offset goes into tag 273 when `pixels` is not empty.
std::string Page(bool mm, std::vector<Tag> tags, const std::string& pixels, const std::string& magic = "*") {
  std::string head = mm ? std::string("MM\0", 3) + magic : std::string("II") + magic + std::string(1, '\0');
  head += U32(8, mm);
  const uint32_t extraAt = 8 + 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
  std::string dir = U16(static_cast<uint32_t>(tags.size()), mm), extra;
  uint32_t pixelsAt = extraAt;
  for (const Tag& t : tags) pixelsAt += t.value.size() > 4 ? static_cast<uint32_t>(t.value.size()) : 0;
  for (const Tag& t : tags) {
    dir += U16(t.tag, mm) + U16(t.type, mm) + U32(t.count, mm);
    if (t.tag == 273 && t.value.empty()) {
      dir += U32(pixelsAt, mm);
    } else if (t.value.size() > 4) {
      dir += U32(extraAt + static_cast<uint32_t>(extra.size()), mm);
      extra += t.value;
    } else {
      dir += t.value + std::string(4 - t.value.size(), '\0');
    }
  }
  return head + dir + U32(0, mm) + extra + pixels;
}

// A 4 x 2 grey page, 8 bits, uncompressed.
std::vector<Tag> GreyTags(bool mm) {
  return {{256, 3, 1, U16(4, mm)}, {257, 3, 1, U16(2, mm)}, {258, 3, 1, U16(8, mm)}, {262, 3, 1, U16(1, mm)},
          {273, 4, 1, ""},        {277, 3, 1, U16(1, mm)}, {279, 4, 1, U32(8, mm)}};
}
const std::string kGreyPixels("\x00\x40\x80\xff\x10\x20\x30\x40", 8);

TEST(TiffReader, EdgeCasesOfTheDirectory) {
  struct Case {
    const char* what;
    std::string file;
    bool aborts;
    int width;
  };
  std::vector<Tag> rows = GreyTags(false);
  rows.push_back({278, 4, 1, U32(0xFFFFFFFF, false)});
  std::vector<Tag> unequal = GreyTags(false);
  unequal[2] = {258, 3, 3, U16(8, false) + U16(8, false) + U16(16, false)};
  std::vector<Tag> huge = GreyTags(false);
  huge[0] = {256, 4, 1, U32(100000, false)};
  huge[1] = {257, 4, 1, U32(100000, false)};
  std::vector<Tag> offsetPast = GreyTags(false);
  offsetPast[4] = {273, 4, 1, U32(0x7FFFFFF0, false)};
  std::vector<Tag> countPast = GreyTags(false);
  countPast[4] = {273, 4, 0x40000000, U32(30, false)};
  std::vector<Tag> shortCount = GreyTags(false);
  shortCount[6] = {279, 4, 1, U32(3, false)};
  std::vector<Tag> noCount = GreyTags(false);
  noCount.pop_back();
  std::vector<Tag> zeroBits = GreyTags(false);
  zeroBits[2] = {258, 3, 1, U16(0, false)};
  std::vector<Tag> ifdOffsets = GreyTags(false);
  ifdOffsets[4] = {273, 13, 1, ""};
  const Case cases[] = {
      {"big-endian inline SHORTs", Page(true, GreyTags(true), kGreyPixels), false, 4},
      {"RowsPerStrip $FFFFFFFF", Page(false, rows, kGreyPixels), false, 4},
      {"BitsPerSample 8, 8, 16", Page(false, unequal, kGreyPixels), true, 0},
      {"BigTIFF magic", Page(false, GreyTags(false), kGreyPixels, "+"), true, 0},
      {"no byte order", "XX*\0\x08\0\0\0", true, 0},
      {"size beyond the data", Page(false, huge, kGreyPixels), true, 0},
      {"strip offset past the end", Page(false, offsetPast, kGreyPixels), false, 4},
      {"offset array past the end", Page(false, countPast, kGreyPixels), false, 4},
      {"BitsPerSample 0", Page(false, zeroBits, kGreyPixels), true, 0},
      {"uncompressed strip counted short", Page(false, shortCount, kGreyPixels), false, 4},
      {"no StripByteCounts: to the end", Page(false, noCount, kGreyPixels), false, 4},
      {"StripOffsets typed as an IFD offset", Page(false, ifdOffsets, kGreyPixels), false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Read(c.file);
    EXPECT_EQ(r->aborting, c.aborts) << r->error;
    EXPECT_EQ(r->bitmap.Width(), c.width);
    if (c.width == 4 && std::string(c.what).find("past") == std::string::npos) {
      EXPECT_EQ(r->bitmap.GetPixelAsRGB(1, 0).r, 0x40);
      EXPECT_EQ(r->bitmap.GetPixelAsRGB(3, 1).g, 0x40);
    }
  }
}

// Pages this reader does not decode are refused before anything is allocated, with a reason that
// names what the page asks for.
TEST(TiffReader, RefusalsNameTheVariant) {
  struct Case {
    const char* what;
    std::string file;
    const char* reason;
  };
  auto with = [](std::vector<Tag> tags, Tag extra) {
    for (Tag& t : tags) {
      if (t.tag == extra.tag) {
        t = extra;
        return tags;
      }
    }
    tags.push_back(extra);
    std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
    return tags;
  };
  const std::vector<Tag> grey = GreyTags(false);
  // A deflate page of 4000 x 4000 from a few bytes; and 2000 one-row strips that all read the
  // same 100 KB.
  std::vector<Tag> claim = with(with(grey, {256, 4, 1, U32(4000, false)}), {257, 4, 1, U32(4000, false)});
  claim = with(claim, {259, 3, 1, U16(8, false)});
  std::string offsets, counts;
  for (int i = 0; i < 2000; ++i) {
    offsets += U32(0, false);
    counts += U32(100000, false);
  }
  std::vector<Tag> overlap = with(with(grey, {256, 4, 1, U32(1000, false)}), {257, 4, 1, U32(2000, false)});
  overlap = with(with(with(overlap, {259, 3, 1, U16(8, false)}), {278, 4, 1, U32(1, false)}),
                 {273, 4, 2000, offsets});
  overlap = with(overlap, {279, 4, 2000, counts});
  // A picture of 4 x 64 in deflate tiles of 2^20 x 16 pixels.
  std::vector<Tag> wide = with(with(grey, {257, 4, 1, U32(64, false)}), {259, 3, 1, U16(8, false)});
  wide = with(with(wide, {322, 4, 1, U32(1 << 20, false)}), {323, 4, 1, U32(16, false)});
  const Case cases[] = {
      {"tiles that cover far more than the picture", Page(false, wide, std::string(600, '\0')),
       "tiff header claims 4 x 64 pixels from"},
      {"JBIG", Page(false, with(grey, {259, 3, 1, U16(34661, false)}), kGreyPixels), "compression JBIG (34661)"},
      {"LogLuv in 24 bits", Page(false, with(grey, {259, 3, 1, U16(34677, false)}), kGreyPixels),
       "compression SGI LogLuv 24-bit (34677)"},
      {"an unknown code", Page(false, with(grey, {259, 3, 1, U16(12345, false)}), kGreyPixels),
       "compression code 12345"},
      {"ThunderScan on 8 bits", Page(false, with(grey, {259, 3, 1, U16(32809, false)}), kGreyPixels),
       "ThunderScan (32809) on 1 samples of 8 bits"},
      {"LogLuv run lengths on grey", Page(false, with(grey, {259, 3, 1, U16(34676, false)}), kGreyPixels),
       "SGI LogLuv (34676) on photometric 1"},
      {"BigTIFF", Page(false, grey, kGreyPixels, "+"), "BigTIFF"},
      {"24-bit floats", Page(false, with(with(grey, {258, 3, 1, U16(24, false)}), {339, 3, 1, U16(3, false)}), kGreyPixels),
       "samples of 24 bits (floating point)"},
      {"a deflate picture its bytes cannot hold", Page(false, claim, kGreyPixels),
       "tiff header claims 4000 x 4000 pixels from"},
      {"strips that read the same bytes again", Page(false, overlap, std::string(100000, '\x11')),
       "tiff strips and tiles overlap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Read(c.file);
    EXPECT_TRUE(r->aborting);
    EXPECT_NE(r->error.find(c.reason), std::string::npos) << r->error;
    EXPECT_EQ(r->bitmap.Width(), 0);
    EXPECT_EQ(r->mask, nullptr);
  }
}

TEST(TiffReader, ResolutionInCentimetresAndLoopingChains) {
  std::vector<Tag> tags = GreyTags(false);
  tags.push_back({282, 5, 1, U32(11811, false) + U32(100, false)});
  tags.push_back({283, 5, 1, U32(11811, false) + U32(100, false)});
  tags.push_back({296, 3, 1, U16(3, false)});
  auto r = Read(Page(false, tags, kGreyPixels));
  ASSERT_FALSE(r->aborting);
  EXPECT_EQ(r->params.DpiX(), 299);
  EXPECT_NEAR(r->params.EXIF_XResolution, 299.9994, 1e-4);
  // A directory whose next offset points back at itself is one page; two pointing at each other
  // are two.
  std::string file = Page(false, GreyTags(false), kGreyPixels);
  const size_t next = 8 + 2 + 12 * 7;
  file.replace(next, 4, U32(8, false));
  EXPECT_EQ(Read(file)->pages, 1);
  std::string twice = file + file.substr(8, 2 + 12 * 7) + U32(8, false);
  twice.replace(next, 4, U32(static_cast<uint32_t>(file.size()), false));
  auto loop = Read(twice, false, 1);
  EXPECT_FALSE(loop->aborting);
  EXPECT_EQ(loop->pages, 2);
}

TEST(TiffReader, MetadataBlocksOfThePage) {
  TIEImagingAnnot marks(nullptr);
  TIEImagingObject* line = marks.Add();
  line->Attributes[0] = 3;
  line->Points = {4, 5, 6, 7};
  const std::vector<uint8_t> block = marks.SaveToBuffer();
  std::vector<Tag> tags = GreyTags(false);
  tags.push_back({269, 2, 6, std::string("Name\0\0", 6)});
  tags.push_back({285, 2, 3, std::string("P1\0", 3)});
  tags.push_back({700, 1, 9, "<x:xmp/>!"});
  tags.push_back({32932, 7, static_cast<uint32_t>(block.size()), std::string(block.begin(), block.end())});
  std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
  auto r = Read(Page(false, tags, kGreyPixels));
  ASSERT_FALSE(r->aborting) << r->error;
  EXPECT_EQ(r->params.TIFF_DocumentName, "Name");
  EXPECT_EQ(r->params.TIFF_PageName, std::string("P1\0", 3));
  EXPECT_EQ(r->params.XMP_Info, "<x:xmp/>!");
  ASSERT_TRUE(r->params.HasImagingAnnot());
  ASSERT_EQ(r->params.GetImagingAnnot()->Count(), 1);
  EXPECT_EQ(r->params.GetImagingAnnot()->Objects(0)->Points, line->Points);
}

TEST(TiffReader, TruncatedFilesAbortOrReadWithinTheirBytes) {
  for (const char* name : {"tiff_tiffcp_lzw_2_r5.tif", "tiff_tiffcp_zip_tiles.tif", "tiff_bw_g4.tif",
                           "tiff_tiffcp_packbits_planar.tif", "tiff_tiffcp_jpeg_r5.tif"}) {
    const std::string data = Bytes(name);
    for (size_t n = 0; n < data.size(); n += 1 + n / 16) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
      auto r = Read(data.substr(0, n));
      if (!r->aborting && r->bitmap.Width() > 0) EXPECT_EQ(r->bitmap.Width(), 37);
    }
  }
}

TEST(TiffProbes, TiffRawAndHdPhoto) {
  const std::string grey = Page(false, GreyTags(false), kGreyPixels);
  auto probe = [](const std::string& bytes, bool (*f)(TStream*)) {
    TStringStream s(bytes);
    s.SetPosition(0);
    const bool result = f(&s);
    EXPECT_EQ(s.Position(), 0);
    return result;
  };
  EXPECT_TRUE(probe(grey, IsTIFFStream));
  EXPECT_TRUE(probe(Page(true, GreyTags(true), kGreyPixels), IsTIFFStream));
  EXPECT_FALSE(probe(grey.substr(0, 8), IsTIFFStream));
  EXPECT_FALSE(probe(Page(false, GreyTags(false), kGreyPixels, "+"), IsTIFFStream));
  EXPECT_FALSE(probe(grey, IsRAWInTIFF));
  std::vector<Tag> dng = GreyTags(false);
  dng.push_back({50706, 1, 4, std::string("\x01\x04\0\0", 4)});
  EXPECT_TRUE(probe(Page(false, dng, kGreyPixels), IsRAWInTIFF));
  std::vector<Tag> cfa = GreyTags(false);
  cfa[3] = {262, 3, 1, U16(32803, false)};
  EXPECT_TRUE(probe(Page(false, cfa, kGreyPixels), IsRAWInTIFF));
  std::vector<Tag> hdp = GreyTags(false);
  for (uint16_t t : {48129, 48256, 48257, 48320, 48321}) hdp.push_back({t, 4, 1, U32(1, false)});
  EXPECT_TRUE(probe(Page(false, hdp, kGreyPixels, "\xBC"), IsHDPhotoTIFF));
  EXPECT_FALSE(probe(grey, IsHDPhotoTIFF));
  TStringStream s(grey);
  EXPECT_EQ(FindStreamFormat(&s), fiTIFF);
  TStringStream d(Page(false, dng, kGreyPixels));
  EXPECT_NE(FindStreamFormat(&d), fiTIFF);
}

TEST(TiffMembers, FileAndStreamLoadsGiveThePageCount) {
  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&target);
  EXPECT_EQ(io.LoadFromFileTIFF(pelutest::CorpusFile("tiff_multi.tif")), 3);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(target.Width(), 37);
  io.LoadFromFile(pelutest::CorpusFile("tiff_tiffcp_lzw_2.tif"));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params().FileType, fiTIFF);
  TStringStream stream(Bytes("tiff_pil_grey.tif"));
  EXPECT_EQ(io.LoadFromStreamTIFF(&stream), 1);
  EXPECT_FALSE(io.Aborting());
  // With the header flag, data without the "TIFF" header is refused.
  io.StreamHeaders = true;
  stream.SetPosition(0);
  EXPECT_EQ(io.LoadFromStreamTIFF(&stream), 0);
  EXPECT_TRUE(io.Aborting());
}

}  // namespace
