// The Targa codec: the corpus that ImageMagick, Pillow and netpbm wrote, read against their
// references; our files read back by ImageMagick and Pillow; golden header, extension and footer
// bytes; the edge cases as tables; truncated and oversized input.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/ietgafil.h"
#include "platform/rtl/DateTime.h"

namespace {

// Everything one read leaves behind: picture, optional mask, parameters as read, abort flag and
// error text.
struct Loaded {
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  TIOParamsVals params{nullptr};
  bool aborting = false;
  std::string error;
};

// The preview flag is passed to the reader unchanged; progress reports into the returned object.
std::unique_ptr<Loaded> Read(const std::string& bytes, bool preview = false) {
  auto r = std::make_unique<Loaded>();
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  progress.ErrorText = &r->error;
  ReadTGAStream(&stream, &r->bitmap, r->params, progress, preview, r->mask, false);
  return r;
}

// The abort flag is handed back only when the caller passes a place for it.
std::string Write(TIEBitmap& bitmap, TIOParamsVals& params, TIEMask* mask, bool* aborting = nullptr) {
  TStringStream stream;
  bool abortFlag = false;
  TIEProgressRec progress;
  progress.AbortFlag = &abortFlag;
  WriteTGAStream(&stream, &bitmap, params, progress, mask);
  if (aborting) *aborting = abortFlag;
  return stream.DataString();
}

// Writes only the 18 header bytes; callers append the id, the map and the pixels.
std::string Header(int idLen, int mapType, int type, int mapFirst, int mapLen, int mapBits, int w, int h,
                   int depth, int desc) {
  const uint8_t b[18] = {static_cast<uint8_t>(idLen), static_cast<uint8_t>(mapType), static_cast<uint8_t>(type),
                         static_cast<uint8_t>(mapFirst), static_cast<uint8_t>(mapFirst >> 8),
                         static_cast<uint8_t>(mapLen), static_cast<uint8_t>(mapLen >> 8),
                         static_cast<uint8_t>(mapBits), 0, 0, 0, 0, static_cast<uint8_t>(w),
                         static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                         static_cast<uint8_t>(depth), static_cast<uint8_t>(desc)};
  return std::string(reinterpret_cast<const char*>(b), 18);
}

uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

// RGBA of pixel (x, y) as our reader left it.
void Rgba(Loaded& r, int x, int y, uint8_t out[4]) {
  // Alpha is 255 where the reader made no mask.
  const TIEColorTriple c = r.bitmap.GetPixelAsRGB(x, y);
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = r.mask ? static_cast<uint8_t>(r.mask->GetPixel(x, y)) : 255;
}

TEST(TgaCorpus, EveryTypeDepthAndOrientationReadsAsItsReference) {
  // Each entry names a file, its size, whether it has alpha, and a reference of 4 bytes RGBA per
  // pixel, rows top first.
  const auto entries = pelutest::CorpusEntries("tga");
  ASSERT_GE(entries.size(), 30u);
  for (const auto& e : entries) {
    SCOPED_TRACE(e["name"] + ": " + e["cmd"]);
    const auto bytes = pelutest::ReadBytes(pelutest::CorpusFile(e["file"]));
    auto r = Read(std::string(bytes.begin(), bytes.end()));
    ASSERT_FALSE(r->aborting) << r->error;
    ASSERT_EQ(r->bitmap.Width(), e.Int("w"));
    ASSERT_EQ(r->bitmap.Height(), e.Int("h"));
    EXPECT_EQ(r->mask != nullptr, e.Int("alpha") == 1);
    const auto ref = pelutest::ReadBytes(pelutest::CorpusFile(e["ref"]));
    int wrong = 0;
    for (int y = 0; y < e.Int("h"); ++y) {
      for (int x = 0; x < e.Int("w"); ++x) {
        uint8_t got[4];
        Rgba(*r, x, y, got);
        const uint8_t* want = ref.data() + (static_cast<size_t>(y) * e.Int("w") + x) * 4;
        // Alpha is compared only when a mask exists; every differing pixel is counted but only the
        // first three are reported.
        if (std::memcmp(got, want, r->mask ? 4 : 3) != 0 && wrong++ < 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " "
                        << int(got[2]) << " " << int(got[3]) << " want " << int(want[0]) << " "
                        << int(want[1]) << " " << int(want[2]) << " " << int(want[3]);
        }
      }
    }
    // A twin is another file of the same picture that must read to identical pixel bytes.
    if (!e["twin"].empty()) {
      const auto twin = pelutest::ReadBytes(pelutest::CorpusFile(e["twin"] + ".tga"));
      auto t = Read(std::string(twin.begin(), twin.end()));
      EXPECT_EQ(pelutest::PixelBytes(t->bitmap), pelutest::PixelBytes(r->bitmap));
    }
  }
}

// A photo-like 24-bit picture with an alpha ramp.
std::unique_ptr<TIEBitmap> Picture(int w, int h) {
  // Columns 5 to 19 are one flat colour, giving runs; the rest vary from pixel to pixel. Alpha is
  // x*9+y.
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      b->SetPixel24(x, y, x > 4 && x < 20 ? MakeColorTriple(9, 90, 200)
                                          : MakeColorTriple(x * 7 + y, y * 11, (x ^ y) * 5));
      b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(x * 9 + y));
    }
  b->GetAlphaChannel()->SetFull(false);
  return b;
}

TEST(TgaWriter, OurFilesReadInImageMagickAndPillowAsTheSourceRGBA) {
  PELU_REQUIRE_TOOL("convert");
  if (pelutest::RunCommand("/usr/bin/python3 -c 'import PIL.Image'") != 0) GTEST_SKIP() << "python3-pil not installed";
  pelutest::TempDir dir;
  auto source = Picture(29, 17);
  // With alpha the mask goes to the writer; without it the expected alpha is 255.
  for (bool alpha : {true, false}) {
    TIOParamsVals params(nullptr);
    TIEMask mask;
    if (alpha) source->GetAlphaChannel()->CopyToTIEMask(&mask);
    const std::string file = dir.file(alpha ? "rgba.tga" : "rgb_rle.tga");
    std::ofstream(file, std::ios::binary) << Write(*source, params, alpha ? &mask : nullptr);
    std::string want;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 29; ++x) {
        const TIEColorTriple c = source->GetPixel24(x, y);
        want += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b),
                 static_cast<char>(alpha ? source->GetAlphaChannel()->GetPixel8(x, y) : 255)};
      }
    std::string out;
    // Has the tool convert the file to raw 8-bit RGBA to compare byte for byte.
    ASSERT_EQ(pelutest::RunCommand("convert '" + file + "' -depth 8 rgba:'" + dir.file("im.rgba") + "'", &out), 0) << out;
    EXPECT_EQ(pelutest::ReadBytes(dir.file("im.rgba")), std::vector<uint8_t>(want.begin(), want.end()));
    ASSERT_EQ(pelutest::RunCommand("/usr/bin/python3 -c \"from PIL import Image; import sys; "
                                   "sys.stdout.buffer.write(Image.open('" + file +
                                   "').convert('RGBA').tobytes())\" > '" + dir.file("pil.rgba") + "'"), 0);
    EXPECT_EQ(pelutest::ReadBytes(dir.file("pil.rgba")), std::vector<uint8_t>(want.begin(), want.end()));
  }
}

TEST(TgaWriter, GoldenHeaderExtensionAndFooterBytes) {
  TIEBitmap b(3, 2, ie24RGB);
  b.Fill(0);
  TIOParamsVals params(nullptr);
  params.TGA_ImageId = "ID";
  // 0x12345 keeps 0x2345, written little-endian as 0x45, 0x23 at header bytes 8 and 9.
  params.TGA_XPos = 0x12345;  // low 16 bits
  params.TGA_Author = std::string(50, 'a');  // cut to its 40 characters
  params.TGA_ImageName = "sculpt";
  params.TGA_Date = EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 999);
  params.TGA_KeyColor = MakeColorTriple(1, 2, 3);
  params.TGA_AspectRatio = 7.0;  // 70000 does not fit: 65535
  const std::string s = Write(b, params, nullptr);
  // The id length of 3 covers "ID" and its terminating zero.
  EXPECT_EQ(s.substr(0, 18), Header(3, 0, 10, 0, 0, 0, 3, 2, 24, 0x20).replace(8, 2, "\x45\x23"));
  EXPECT_EQ(s.substr(18, 3), std::string("ID\0", 3));
  // Two rows of three black pixels: a run of 3 each.
  EXPECT_EQ(s.substr(21, 8), std::string("\x82\0\0\0\x82\0\0\0", 8));
  // The extension starts after 18 header bytes, 3 id bytes and two 4-byte run packets: 29.
  const size_t ext = 29;
  ASSERT_EQ(s.size(), ext + 495 + 26);
  EXPECT_EQ(Le16(s, ext), 495);
  EXPECT_EQ(s.substr(ext + 2, 41), std::string(40, 'a') + '\0');
  // Month, day, year, hour, minute, second as 16-bit values; the milliseconds are not written, so
  // they read back as 0.
  const uint16_t date[6] = {2, 29, 2024, 13, 14, 15};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Le16(s, ext + 367 + 2 * i), date[i]);
  EXPECT_EQ(s.substr(ext + 379, 7), std::string("sculpt\0", 7));
  EXPECT_EQ(s.substr(ext + 470, 4), std::string("\0\1\2\3", 4));
  // 7.0 times 10000 is 70000, too big for 16 bits, so the numerator is held at 65535 over 10000
  // and reads back as 6.5535.
  EXPECT_EQ(Le16(s, ext + 474), 65535);
  EXPECT_EQ(Le16(s, ext + 476), 10000);
  // Gamma is written as 22000 over 10000, that is 2.2.
  EXPECT_EQ(Le16(s, ext + 478), 22000);
  EXPECT_EQ(Le16(s, ext + 480), 10000);
  // The footer's first four bytes give the extension's offset, 29; the next four are zero.
  EXPECT_EQ(s.substr(ext + 495, 8), std::string("\x1d\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(s.substr(ext + 503), std::string("TRUEVISION-XFILE.\0", 18));

  auto r = Read(s);
  // The id reads back with its terminating zero.
  EXPECT_EQ(r->params.TGA_ImageId, std::string("ID\0", 3));
  EXPECT_EQ(r->params.TGA_Author, std::string(40, 'a'));
  EXPECT_EQ(r->params.TGA_ImageName, "sculpt");
  EXPECT_DOUBLE_EQ(r->params.TGA_Date, EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 0));
  EXPECT_EQ(r->params.TGA_KeyColor, MakeColorTriple(1, 2, 3));
  EXPECT_DOUBLE_EQ(r->params.TGA_AspectRatio, 6.5535);
  EXPECT_DOUBLE_EQ(r->params.TGA_Gamma, 2.2);
}

TEST(TgaWriter, DepthTypeAndDescriptorByBitmapMaskAndParameters) {
  struct Case {
    TIEPixelFormat format;
    bool mask, fullMask, compressed;
    int spp, bps;
    bool grey;
    int depth, type, desc;
    bool compressedAfter;
  };
  // A mask that is not full gives 32 bits, type 2 and descriptor 0x28 (top first plus 8 alpha
  // bits), and clears TGA_Compressed; a full mask is ignored. 1-bit and 4-bit output is raw and
  // mapped, 8-bit is run-length and mapped unless grey is asked for, and three samples give 24-bit
  // run-length.
  const Case cases[] = {
      {ie24RGB, true, false, true, 3, 8, false, 32, 2, 0x28, false},
      {ie24RGB, false, false, true, 3, 8, false, 24, 10, 0x20, true},
      {ie24RGB, true, true, true, 3, 8, false, 24, 10, 0x20, true},
      {ie24RGB, false, false, false, 3, 8, false, 24, 2, 0x20, false},
      {ie1g, false, false, true, 1, 1, false, 1, 3, 0x20, false},
      {ie1g, false, false, true, 1, 4, false, 4, 1, 0x20, false},
      {ie1g, false, false, true, 1, 8, false, 8, 9, 0x20, true},
      {ie1g, false, false, false, 1, 8, true, 8, 3, 0x20, false},
      {ie1g, false, false, true, 1, 2, false, 8, 9, 0x20, true},  // other sample sizes: 8 bits
      {ie1g, false, false, true, 3, 8, false, 24, 10, 0x20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " depth " << c.depth);
    TIEBitmap b(5, 3, c.format);
    b.Fill(0);
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = c.spp;
    params.BitsPerSample = c.bps;
    params.TGA_Compressed = c.compressed;
    params.TGA_GrayLevel = c.grey;
    TIEMask mask;
    mask.AllocateBits(5, 3, 8);
    mask.SetFull(c.fullMask);
    const std::string s = Write(b, params, c.mask ? &mask : nullptr);
    ASSERT_GE(s.size(), 18u);
    EXPECT_EQ(uint8_t(s[16]), c.depth);
    EXPECT_EQ(uint8_t(s[2]), c.type);
    EXPECT_EQ(uint8_t(s[17]), c.desc);
    // The writer also updates the compression flag to what it actually wrote.
    EXPECT_EQ(params.TGA_Compressed, c.compressedAfter);
    auto r = Read(s);
    EXPECT_FALSE(r->aborting) << r->error;
    EXPECT_EQ(r->bitmap.Width(), 5);
  }
}

TEST(TgaWriter, RunLengthPacketsOfOneRow) {
  struct Case {
    int width;
    bool distinct;
    std::string headers;  // packet headers in order
  };
  // 130 equal pixels make runs of 128 (0xFF) and 2 (0x81); 5 and 128 distinct pixels each make one
  // raw packet.
  const Case cases[] = {{130, false, "\xFF\x81"}, {5, true, "\x04"}, {128, true, "\x7F"}};
  for (const Case& c : cases) {
    TIEBitmap b(c.width, 1, ie24RGB);
    for (int x = 0; x < c.width; ++x) b.SetPixel24(x, 0, MakeColorTriple(c.distinct ? x : 7, 1, 2));
    TIOParamsVals params(nullptr);
    const std::string s = Write(b, params, nullptr);
    std::string headers;
    // Skips the header and one id byte.
    size_t at = 18 + 1;
    for (int done = 0; done < c.width;) {
      const uint8_t h = static_cast<uint8_t>(s[at]);
      headers += static_cast<char>(h);
      const int n = (h & 0x7F) + 1;
      // A run packet carries one 3-byte pixel, a raw one carries n.
      at += 1 + (h & 0x80 ? 3 : 3 * n);
      done += n;
    }
    EXPECT_EQ(headers, c.headers) << c.width;
  }
}

TEST(TgaWriter, OtherFormatsWriteNothing) {
  TIOParamsVals params(nullptr);
  params.SamplesPerPixel = 1;
  // An 8-bit grey bitmap with one sample per pixel yields no bytes, and no abort either.
  TIEBitmap grey(4, 4, ie8g);
  bool aborting = false;
  EXPECT_TRUE(Write(grey, params, nullptr, &aborting).empty());
  EXPECT_FALSE(aborting);
}

TEST(TgaReader, EdgeCases) {
  // 16-bit $7FFF, 8-bit grey without map, a 32-bit map with alpha, all-zero alpha.
  {
    // 0x7FFF has 31 in each five-bit channel: 31*8 = 248.
    auto r = Read(Header(0, 0, 2, 0, 0, 0, 1, 1, 16, 0) + std::string("\xFF\x7F", 2));
    EXPECT_EQ(r->bitmap.GetPixel24(0, 0), MakeColorTriple(248, 248, 248));
    EXPECT_EQ(r->params.BitsPerSample, 5);
  }
  {
    // Grey without a map reads as 24-bit with three equal channels.
    auto r = Read(Header(0, 0, 3, 0, 0, 0, 2, 1, 8, 0) + std::string("\x10\xF0", 2));
    EXPECT_TRUE(r->params.TGA_GrayLevel);
    EXPECT_EQ(r->bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(r->bitmap.GetPixel24(1, 0), MakeColorTriple(0xF0, 0xF0, 0xF0));
  }
  {
    // Entry 0 is 1,2,3 with alpha 0x40 and entry 1 is 4,5,6 with alpha 0x80. The pixels are
    // indices 1 and 0, so pixel 0 has alpha 0x80 and, from B,G,R order, colour 6,5,4.
    auto r = Read(Header(0, 1, 1, 0, 2, 32, 2, 1, 8, 0) + std::string("\1\2\3\x40\4\5\6\x80\1\0", 10));
    EXPECT_FALSE(r->params.TGA_GrayLevel);
    EXPECT_EQ(r->params.ColorMapCount, 2);
    ASSERT_TRUE(r->mask);
    EXPECT_EQ(r->mask->GetPixel(0, 0), 0x80);
    EXPECT_EQ(r->mask->GetPixel(1, 0), 0x40);
    EXPECT_EQ(r->bitmap.GetPixel24(0, 0), MakeColorTriple(6, 5, 4));
  }
  {
    // Every alpha byte is zeroed, so the mask is dropped and the picture still reads.
    auto r = Read(Header(0, 0, 2, 0, 0, 0, 2, 1, 32, 8) + std::string(8, '\x11').replace(3, 1, 1, '\0').replace(7, 1, 1, '\0'));
    EXPECT_FALSE(r->aborting);
    EXPECT_EQ(r->mask, nullptr);
  }
  // Maps: an entry size of 8 bits is skipped, entries past 255 are dropped.
  {
    // Three 8-bit entries are consumed and dropped, so index 2 keeps its default: B 188, G 28, R
    // 28.
    auto r = Read(Header(0, 1, 1, 0, 3, 8, 1, 1, 8, 0) + std::string("\1\2\3\2", 4));
    EXPECT_FALSE(r->aborting);
    EXPECT_EQ(r->bitmap.GetPixel24(0, 0), MakeColorTriple(28, 28, 188));  // 3-3-2 default of index 2
  }
  {
    // The map starts at 255, so only its first entry (B 1, G 2, R 3) is kept; the pixel is index
    // 255. The count still reports all 3 entries.
    auto r = Read(Header(0, 1, 1, 255, 3, 24, 1, 1, 8, 0) + std::string("\1\2\3\4\5\6\7\x8\x9\xFF", 10));
    EXPECT_FALSE(r->aborting);
    EXPECT_EQ(r->bitmap.GetPixel24(0, 0), MakeColorTriple(3, 2, 1));
    EXPECT_EQ(r->params.ColorMapCount, 3);
  }
  // 1-bit, right to left: the bits mirror.
  {
    // 0xC0 0x40 sets pixels 0, 1 and 9 of 10. Bit 0x10 mirrors them to 9, 8 and 0; bit 0x20 keeps
    // the single row in place.
    auto r = Read(Header(0, 0, 3, 0, 0, 0, 10, 1, 1, 0x30) + std::string("\xC0\x40", 2));
    ASSERT_EQ(r->bitmap.PixelFormat(), ie1g);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(r->bitmap.GetPixelBit(x, 0), x == 9 || x == 8 || x == 0) << x;
  }
  // No footer: the reset values.
  {
    // The clock is fixed so the default date can be checked; only its date part is kept.
    SetDateTimeClock([] { return EncodeDate(2030, 1, 2) + EncodeTime(3, 4, 5, 0); });
    auto r = Read(Header(0, 0, 2, 0, 0, 0, 1, 1, 24, 0) + std::string(3, '\0'));
    SetDateTimeClock({});
    EXPECT_TRUE(r->params.TGA_Author.empty());
    EXPECT_DOUBLE_EQ(r->params.TGA_Date, EncodeDate(2030, 1, 2));
    EXPECT_DOUBLE_EQ(r->params.TGA_AspectRatio, 1.0);
    EXPECT_DOUBLE_EQ(r->params.TGA_Gamma, 2.2);
  }
}

TEST(TgaReader, RefusedHeadersLeaveTheBitmapAlone) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {Header(0, 0, 5, 0, 0, 0, 2, 2, 24, 0) + std::string(12, 'x'), "tga header has image type 5 at depth 24"},
      {Header(0, 0, 2, 0, 0, 0, 2, 2, 15, 0) + std::string(12, 'x'), "tga header has image type 2 at depth 15"},
      {Header(0, 0, 11, 0, 0, 0, 2, 2, 1, 0) + std::string(12, 'x'), "tga run-length data at depth 1"},
      {Header(0, 0, 2, 0, 0, 0, 0, 2, 24, 0), "tga header claims 0 x 2 pixels"},
      {Header(0, 0, 2, 0, 0, 0, 65535, 65535, 24, 0) + std::string(26, '\0'),
       "tga header claims 65535 x 65535 pixels from 26 bytes"},
      {Header(0, 0, 10, 0, 0, 0, 10000, 10000, 24, 0) + std::string(100, '\xFF'),
       "tga header claims 10000 x 10000 pixels from 100 bytes"},
  };
  for (const Case& c : cases) {
    auto r = std::make_unique<Loaded>();
    // The bitmap is set to 3x3 grey beforehand so the test can check that a refusal leaves it
    // unchanged.
    r->bitmap.Allocate(3, 3, ie8g);
    TStringStream stream(c.bytes);
    TIEProgressRec progress;
    progress.AbortFlag = &r->aborting;
    progress.ErrorText = &r->error;
    ReadTGAStream(&stream, &r->bitmap, r->params, progress, false, r->mask, false);
    EXPECT_TRUE(r->aborting);
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(r->bitmap.Width(), 3);
    EXPECT_EQ(r->bitmap.PixelFormat(), ie8g);
  }
}

// With alpha the writer emits raw 32-bit rows, so a half file is refused before anything is
// allocated. Without alpha it writes 24-bit run-length data, which passes the size check and
// aborts partway through decoding.
TEST(TgaReader, TruncatedPrefixesAbortAndKeepTheRowsTheyHold) {
  auto source = Picture(23, 9);
  TIOParamsVals params(nullptr);
  TIEMask mask;
  source->GetAlphaChannel()->CopyToTIEMask(&mask);
  for (bool alpha : {false, true}) {
    const std::string full = Write(*source, params, alpha ? &mask : nullptr);
    // The pixels end where the 495-byte extension and the 26-byte footer begin.
    const size_t pixelsEnd = full.size() - 495 - 26;
    // Every cut up to 40 bytes, then every 37th byte.
    for (size_t cut = 0; cut < pixelsEnd; cut += cut < 40 ? 1 : 37) {
      auto r = Read(full.substr(0, cut));
      EXPECT_TRUE(r->aborting) << cut;
    }
    // Keeps the header, the id byte and half the pixel data.
    auto r = Read(full.substr(0, 19 + (pixelsEnd - 19) / 2));
    EXPECT_TRUE(r->aborting);
    if (alpha) {
      // Uncompressed rows that the data cannot hold are refused before anything is allocated.
      EXPECT_EQ(r->error, "tga header claims 23 x 9 pixels from " + std::to_string((pixelsEnd - 19) / 2) + " bytes");
      EXPECT_EQ(r->bitmap.Height(), 0);
      continue;
    }
    // Run-length data cut in half: the top rows are there, the rest black.
    ASSERT_EQ(r->bitmap.Height(), 9);
    EXPECT_EQ(r->bitmap.GetPixel24(3, 0), source->GetPixel24(3, 0));
    EXPECT_EQ(r->bitmap.GetPixel24(3, 8), MakeColorTriple(0, 0, 0));
  }
}

TEST(TgaProbe, AcceptsTheReadersHeadersAndRestoresThePosition) {
  // Map type 2, width 0, type 4, text that is not a Targa header, and 17 header bytes must all be
  // rejected.
  const std::pair<std::string, bool> cases[] = {
      {Header(0, 0, 2, 0, 0, 0, 1, 1, 24, 0), true},  {Header(0, 1, 9, 0, 0, 0, 1, 1, 8, 0), true},
      {Header(0, 2, 2, 0, 0, 0, 1, 1, 24, 0), false}, {Header(0, 0, 2, 0, 0, 0, 0, 1, 24, 0), false},
      {Header(0, 0, 4, 0, 0, 0, 1, 1, 24, 0), false}, {"P6\n1 1\n255\nabcdefg", false},
      {Header(0, 0, 2, 0, 0, 0, 1, 1, 24, 0).substr(0, 17), false},
  };
  for (const auto& [bytes, ok] : cases) {
    // The stream starts with two other bytes and the probe starts at position 2; it must return
    // there whether it accepts or not.
    TStringStream stream("xx" + bytes);
    stream.SetPosition(2);
    EXPECT_EQ(IsTGAStream(&stream), ok);
    EXPECT_EQ(stream.Position(), 2);
  }
}

}  // namespace
