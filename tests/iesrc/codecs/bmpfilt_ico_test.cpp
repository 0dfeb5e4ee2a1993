// Icons and cursors: what ImageMagick and netpbm wrote (and the files laid out by the corpus
// script) read as Pillow decodes them; the directory rules; refusals; our icons read back by
// Pillow and netpbm.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "platform/rtl/Streams.h"

namespace {

// Everything one read leaves behind. Read hands it out through a unique_ptr so its address never
// moves, because the progress record points at aborting and error.
struct Loaded {
  TIEBitmap bitmap;
  TIOParamsVals params{nullptr};
  // Stays empty when the reader keeps no transparency. The tests then treat every pixel as opaque
  // (255).
  std::unique_ptr<TIEMask> mask;
  bool aborting = false;
  std::string error;
};

// Sets both the icon index and the cursor index, so the same entry number reaches whichever reader
// runs. Aborts and their messages land in the returned Loaded.
std::unique_ptr<Loaded> Read(const std::string& data, int index = 0, bool cursor = false, bool preview = false) {
  auto r = std::make_unique<Loaded>();
  r->params.ICO_ImageIndex = r->params.CUR_ImageIndex = index;
  TStringStream stream(data);
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  progress.ErrorText = &r->error;
  if (cursor) {
    ReadCURStream(&stream, &r->bitmap, r->params, preview, progress, r->mask, false);
  } else {
    ReadICOStream(&stream, &r->bitmap, r->params, preview, progress, r->mask, false);
  }
  return r;
}

// The low n bytes of v, least significant first: Le(22, 4) gives bytes 0x16, 0, 0, 0. Bits above n
// bytes are dropped.
std::string Le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}
// One 16-byte directory entry. char() keeps only the low byte of each size, and word1 and word2
// are the two 16-bit fields that icons use for planes and bit count.
std::string Entry(int w, int h, int colors, int word1, int word2, uint32_t size, uint32_t offset) {
  return std::string(1, char(w)) + char(h) + char(colors) + '\0' + Le(word1, 2) + Le(word2, 2) + Le(size, 4) + Le(offset, 4);
}
// A 40-byte information header (4+4+4+2+2+4+4+4+4+4+4) with no compression. The height is doubled
// because an icon's stored rows cover both the colour rows and the mask rows.
std::string Info(int w, int h, int bits) {
  return Le(40, 4) + Le(w, 4) + Le(2 * h, 4) + Le(1, 2) + Le(bits, 2) + Le(0, 4) + Le(0, 4) + Le(3780, 4) +
         Le(3780, 4) + Le(0, 4) + Le(0, 4);
}
// A one-entry icon of `data` (information header onwards).
std::string Icon(int w, int h, int bits, const std::string& data, int type = 1) {
  // A 6-byte header (reserved, type, one entry) plus one 16-byte entry ends at 22, so the data is
  // placed at offset 22.
  return Le(0, 2) + Le(type, 2) + Le(1, 2) + Entry(w, h, 0, 1, bits, static_cast<uint32_t>(data.size()), 22) + data;
}

TEST(IcoCorpus, ImageMagickAndNetpbmIconsReadAsPillowDecodesThem) {
  const auto entries = pelutest::CorpusEntries("ico");
  // Demands at least 8 corpus entries, so a missing or empty corpus cannot pass with nothing
  // checked.
  ASSERT_GE(entries.size(), 8u);
  for (const auto& e : entries) {
    SCOPED_TRACE(e["name"] + ": " + e["cmd"]);
    const auto bytes = pelutest::ReadBytes(pelutest::CorpusFile(e["file"]));
    const bool cursor = e.Int("cursor") == 1;
    auto r = Read(std::string(bytes.begin(), bytes.end()), e.Int("index"), cursor);
    ASSERT_FALSE(r->aborting) << r->error;
    ASSERT_EQ(r->bitmap.Width(), e.Int("w"));
    ASSERT_EQ(r->bitmap.Height(), e.Int("h"));
    // Only 1-bit entries stay 1-bit grey; every other depth is expected as 24-bit RGB.
    EXPECT_EQ(r->bitmap.PixelFormat(), e.Int("bits") == 1 ? ie1g : ie24RGB);
    if (cursor) {
      // The hot spot is compared as "x,y" text against the corpus record.
      EXPECT_EQ(std::to_string(r->params.CUR_XHotSpot) + "," + std::to_string(r->params.CUR_YHotSpot), e["hotspot"]);
    }
    const auto ref = pelutest::ReadBytes(pelutest::CorpusFile(e["ref"]));
    // Counts every mismatch but reports only the first three, so one bad entry cannot flood the
    // log.
    int wrong = 0;
    for (int y = 0; y < e.Int("h"); ++y)
      for (int x = 0; x < e.Int("w"); ++x) {
        // The reference holds RGBA rows top to bottom, 4 bytes per pixel.
        const uint8_t* w = ref.data() + (static_cast<size_t>(y) * e.Int("w") + x) * 4;
        const TIEColorTriple c = r->bitmap.GetPixelAsRGB(x, y);
        const int alpha = r->mask ? r->mask->GetPixel(x, y) : 255;
        // Colours under a set mask bit are the background here, the palette's in Pillow.
        const bool colours = w[3] != 0 || e.Int("bits") == 32;
        const bool same = alpha == w[3] && (!colours || (c.r == w[0] && c.g == w[1] && c.b == w[2]));
        if (!same && wrong++ < 3) {
          ADD_FAILURE() << x << "," << y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b) << " " << alpha
                        << " want " << int(w[0]) << " " << int(w[1]) << " " << int(w[2]) << " " << int(w[3]);
        }
      }
  }
}

// Builds a two-entry directory, a 32-bit icon, a 1-bit icon and an icon holding a bitmap file,
// then checks directory listing, index choice and mask handling.
TEST(IcoReader, DirectoryIndexesBitmapFilesAndMasks) {
  // Two entries, 16 and 32 pixels: both listed, index 1 loads the second.
  const std::string d16 = Info(16, 16, 24) + std::string(16 * 48 + 16 * 4, '\0');
  // A 256-entry palette of 1024 bytes, all 0x40, so every index reads grey 0x40. Then 32 x 32
  // index bytes and 32 mask rows of 4 bytes.
  const std::string d32 = Info(32, 32, 8) + std::string(1024, '\x40') + std::string(32 * 32 + 32 * 4, '\0');
  // The data begins after 6 header bytes and two 16-byte entries, at 38. The second entry gives no
  // planes, bit count or colour count, and the reader still lists 24 for it.
  const std::string two = Le(0, 2) + Le(1, 2) + Le(2, 2) + Entry(16, 16, 0, 1, 24, d16.size(), 38) +
                          Entry(32, 32, 0, 0, 0, d32.size(), 38 + d16.size()) + d16 + d32;
  auto r = Read(two, 1);
  ASSERT_FALSE(r->aborting) << r->error;
  EXPECT_EQ(r->bitmap.Width(), 32);
  EXPECT_EQ(r->params.ICO_Sizes[0].Width, 16);
  EXPECT_EQ(r->params.ICO_Sizes[1].Height, 32);
  EXPECT_EQ(r->params.ICO_BitCount[0], 24);
  EXPECT_EQ(r->params.ICO_BitCount[1], 24) << "bit count 0 and colour count 0";
  // Slots past the directory's two entries keep a width of 0.
  EXPECT_EQ(r->params.ICO_Sizes[2].Width, 0);
  EXPECT_EQ(r->params.ColorMapCount, 256);
  EXPECT_EQ(r->bitmap.GetPixelAsRGB(3, 3), (TIEColorTriple{0x40, 0x40, 0x40}));
  EXPECT_FALSE(r->mask) << "an all-opaque mask is dropped";

  // Index 2 is past a two-entry directory: the read does not abort, loads nothing and leaves
  // params as a fresh one holds them.
  auto outside = Read(two, 2);
  EXPECT_FALSE(outside->aborting);
  EXPECT_EQ(outside->bitmap.Width(), 0);
  EXPECT_EQ(outside->params.ICO_Sizes[0].Width, 64) << "nothing changed";

  // A 32-bit picture whose alpha is all 0 takes its transparency from the mask rows.
  std::string d = Info(2, 1, 32) + std::string("\x01\x02\x03\0\x04\x05\x06\0", 8) + std::string("\x40\0\0\0", 4);
  auto z = Read(Icon(2, 1, 32, d));
  ASSERT_TRUE(z->mask);
  EXPECT_EQ(z->mask->GetPixel(0, 0), 255);
  EXPECT_EQ(z->mask->GetPixel(1, 0), 0);
  EXPECT_EQ(z->bitmap.GetPixelAsRGB(1, 0), (TIEColorTriple{4, 5, 6}));

  // 1 bit under a white background: masked pixels are inverted.
  const std::string p1 = std::string("\0\0\0\0\xff\xff\xff\0", 8);
  // The one pixel row and the one mask row are each padded to 4 bytes.
  auto w = Read(Icon(2, 1, 1, Info(2, 1, 1) + p1 + std::string("\x40\0\0\0", 4) + std::string("\x40\0\0\0", 4)));
  ASSERT_FALSE(w->aborting) << w->error;
  EXPECT_EQ(w->bitmap.PixelFormat(), ie1g);
  EXPECT_EQ(w->bitmap.GetPixelAsRGB(0, 0), (TIEColorTriple{0, 0, 0}));
  EXPECT_EQ(w->bitmap.GetPixelAsRGB(1, 0), (TIEColorTriple{0, 0, 0})) << "white under the mask turns black";
  EXPECT_EQ(w->mask->GetPixel(1, 0), 0);

  // An icon file holding a bitmap file.
  const std::string bmp = "BM" + Le(58, 4) + Le(0, 4) + Le(54, 4) + Info(1, 1, 24).replace(8, 4, Le(1, 4)) +
                          std::string("\x0a\x0b\x0c\0", 4);
  auto b = Read(bmp);
  ASSERT_FALSE(b->aborting) << b->error;
  // TIEColorTriple's brace order is blue, green, red, the same as the stored bytes 0x0a, 0x0b,
  // 0x0c.
  EXPECT_EQ(b->bitmap.GetPixelAsRGB(0, 0), (TIEColorTriple{0x0a, 0x0b, 0x0c}));
}

TEST(IcoReader, HostileDirectoriesAreRefusedWithoutReadingPastTheData) {
  const struct {
    std::string data;
    const char* error;
  } cases[] = {
      {Icon(2, 1, 16, Info(2, 1, 16) + std::string(16, '\0')), "bit count 16"},
      {Icon(2, 1, 0, Info(2, 1, 0) + std::string(16, '\0')), "no bit count"},
      {Le(0, 2) + Le(1, 2) + Le(1, 2) + Entry(4, 4, 0, 1, 32, 100, 0x7FFFFFF0), "past the end"},
      {Le(0, 2) + Le(1, 2) + Le(65535, 2) + Entry(4, 4, 0, 1, 32, 100, 22), "directory of 65535 entries from 16 bytes"},
      {Icon(0, 0, 24, Info(-5, 2000000, 24) + std::string(8, '\0')), "claims"},
      {Icon(0, 0, 32, Info(60000, 60000, 32) + std::string(8, '\0')), "claims 60000 x 60000"},
      // Rows whose byte count does not fit 64 bits.
      {Icon(0, 0, 32, Info(0x7FFFFFFF, 0x3FFFFFFF, 32) + std::string(8, '\0')),
       "ico header claims 2147483647 x 1073741823 pixels from 8 bytes"},
  };
  // Every case must abort, and its message must contain the expected phrase, not equal it.
  for (const auto& c : cases) {
    auto r = Read(c.data);
    EXPECT_TRUE(r->aborting) << c.error;
    EXPECT_NE(r->error.find(c.error), std::string::npos) << r->error;
  }
  // A type 2 (cursor) header whose data starts at 22, right after its only entry, passes both the
  // icon probe and the cursor probe.
  TStringStream probe(Le(0, 2) + Le(2, 2) + Le(1, 2) + Entry(4, 4, 0, 1, 32, 100, 22) + "x");
  EXPECT_TRUE(IsICOStream(&probe));
  EXPECT_TRUE(IsCURStream(&probe));
  // An offset of 21 lies inside the 22 bytes of header and directory.
  TStringStream early(Le(0, 2) + Le(1, 2) + Le(1, 2) + Entry(4, 4, 0, 1, 32, 100, 21) + "x");
  EXPECT_FALSE(IsICOStream(&early)) << "data before the entry's end";
}

// Writes one entry for each bits and sizes pair. A refusal shows only through *aborting; the bytes
// written so far are returned either way.
std::string WriteIcon(TIEBitmap& b, TIOParamsVals& params, std::vector<int32_t> bits,
                      std::vector<TIOParamsVals::TIconSize> sizes, bool* aborting) {
  TStringStream out;
  TIEProgressRec progress;
  progress.AbortFlag = aborting;
  WriteICOStream(&out, &b, params, bits, sizes, progress);
  return out.DataString();
}

TEST(IcoWriter, DefaultPictureDepthsAndOtherToolsReadOurs) {
  auto picture = pelutest::MakeRandomImage(ie24RGB, 40, 30, 3);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) picture->GetAlphaChannel()->SetPixel8(x, y, x < 8 ? 0 : 255);
  picture->GetAlphaChannel()->SetFull(false);

  TIOParamsVals defaults(nullptr);
  bool aborting = false;
  // One 8-bit 64 x 64 entry from a 40 x 30 picture whose left 8 columns are transparent.
  const std::string d = WriteIcon(*picture, defaults, {8}, {{64, 64}}, &aborting);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(d.substr(0, 6), Le(0, 2) + Le(1, 2) + Le(1, 2));
  // The entry's sizes are 0x40 (64), and its colour count, reserved byte, planes and bit count are
  // all written as 0.
  EXPECT_EQ(d.substr(6, 8), std::string("\x40\x40\xff\0\0\0\0\0", 8));
  // The palette follows the 22-byte header and the 40-byte information header.
  EXPECT_EQ(d.substr(22 + 40, 4), std::string(4, '\0')) << "palette entry 0 black";
  auto back = Read(d);
  ASSERT_FALSE(back->aborting) << back->error;
  EXPECT_EQ(back->bitmap.Width(), 64);
  ASSERT_TRUE(back->mask);
  EXPECT_EQ(back->mask->GetPixel(0, 10), 0);
  // After the 1024-byte palette, stored row 63 is the top row of the bottom-up data. Its first
  // pixel falls in the transparent left columns, so it must hold index 0.
  EXPECT_EQ(static_cast<uint8_t>(d[22 + 40 + 1024 + 64 * 63]), 0) << "transparent pixels use index 0";

  bool refused = false;
  // Only the refusal flag is checked here; the returned bytes are not used.
  WriteIcon(*picture, defaults, {32}, {{300, 20}}, &refused);
  EXPECT_TRUE(refused) << "sizes above 256";

  PELU_REQUIRE_TOOL("winicontopam");
  pelutest::TempDir dir;
  TIOParamsVals params(nullptr);
  // Entries 3 and 4 keep the picture's own 40 x 30 size, at 24 and at 32 bits.
  const std::vector<int32_t> depths = {1, 4, 8, 24, 32, 32};
  const std::vector<TIOParamsVals::TIconSize> sizes = {{16, 16}, {24, 24}, {32, 32}, {40, 30}, {40, 30}, {256, 256}};
  const std::string all = WriteIcon(*picture, params, depths, sizes, &aborting);
  ASSERT_FALSE(aborting);
  std::string out;
  std::ofstream(dir.file("all.ico"), std::ios::binary) << all;
  // Only winicontopam's exit status on the combined file is checked; its output is not compared.
  ASSERT_EQ(pelutest::RunCommand("winicontopam -allimages '" + dir.file("all.ico") + "' > '" + dir.file("all.pam") + "'", &out), 0) << out;
  for (size_t i = 0; i < depths.size(); ++i) {
    SCOPED_TRACE(i);
    // Each entry is also written alone, and its width must match entry i of the combined file.
    const std::string one = WriteIcon(*picture, params, {depths[i]}, {sizes[i]}, &aborting);
    const std::string file = dir.file("one.ico");
    std::ofstream(file, std::ios::binary) << one;
    auto r = Read(all, static_cast<int>(i));
    ASSERT_FALSE(r->aborting) << r->error;
    EXPECT_EQ(Read(one)->bitmap.Width(), r->bitmap.Width());
    // Pillow decodes the single-entry file to RGBA as the reference.
    ASSERT_EQ(pelutest::RunCommand("/usr/bin/python3 -c \"from PIL import Image; import sys; "
                                   "sys.stdout.buffer.write(Image.open('" + file + "').convert('RGBA').tobytes())\" > '" +
                                   dir.file("pil.rgba") + "'", &out), 0) << out;
    const auto pil = pelutest::ReadBytes(dir.file("pil.rgba"));
    ASSERT_EQ(pil.size(), static_cast<size_t>(r->bitmap.Width()) * r->bitmap.Height() * 4);
    for (int y = 0; y < r->bitmap.Height(); ++y)
      for (int x = 0; x < r->bitmap.Width(); ++x) {
        const uint8_t* w = pil.data() + (static_cast<size_t>(y) * r->bitmap.Width() + x) * 4;
        const int alpha = r->mask ? r->mask->GetPixel(x, y) : 255;
        ASSERT_EQ(alpha, w[3]) << x << "," << y;
        if (w[3] == 0) continue;
        const TIEColorTriple c = r->bitmap.GetPixelAsRGB(x, y);
        // The reference bytes are RGBA, so they go into the triple in reverse (blue, green, red).
        ASSERT_EQ(c, (TIEColorTriple{w[2], w[1], w[0]})) << x << "," << y;
      }
  }
  // The picture written at its own size at 24 and 32 bits is exact.
  auto exact = Read(all, 4);
  for (int y = 0; y < 30; ++y)
    for (int x = 8; x < 40; ++x) ASSERT_EQ(exact->bitmap.GetPixelAsRGB(x, y), picture->GetPixelAsRGB(x, y));
}

}  // namespace
