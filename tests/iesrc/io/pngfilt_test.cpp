// The PNG reader against pictures that Pillow, ImageMagick and netpbm wrote (or that the corpus
// script laid out byte by byte), each compared with what Pillow decodes; damaged and truncated
// files; the probe; progress and the stream position.
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "../codecs/CodecCorpus.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/codecs/pngfilt.h"

namespace {

// Owns the abort flag and error text that rec points at. Record installs a callback that captures
// this and appends each reported percent, so the object must stay in place while rec is in use.
struct Progress {
  bool aborting = false;
  std::string error;
  std::vector<int32_t> percents;
  TIEProgressRec rec;
  Progress() {
    rec.AbortFlag = &aborting;
    rec.ErrorText = &error;
  }
  void Record() {
    rec.ProgressProc = [this](TObject*, int32_t percent) { percents.push_back(percent); };
  }
};

using Bytes = std::vector<uint8_t>;

// Reads the corpus picture name.png into memory; names are given without the extension.
Bytes Fixture(const std::string& name) { return pelutest::ReadBytes(pelutest::CorpusFile(name + ".png")); }

// True when the read succeeded.
bool Read(const Bytes& bytes, TIEBitmap& bitmap, TIOParamsVals& params, Progress& p,
          bool preview = false) {
  // The memory stream wraps the caller's bytes, which must outlive the call. Success is judged by
  // the abort flag alone, not by the error text.
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  ReadPNGStream(stream, bitmap, params, p.rec, preview);
  return !p.aborting;
}

// Reads four bytes with the most significant first, the byte order PNG uses for lengths and CRCs.
uint32_t Get32BE(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The offset of the first chunk of that type (its length field), or 0.
size_t FindChunk(const Bytes& png, const char* type) {
  // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, so the next chunk
  // starts 12 + length further on. The walk begins after the 8-byte signature and stops when fewer
  // than 12 bytes remain. Returning 0 for not found is unambiguous because no chunk starts before
  // offset 8.
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + Get32BE(&png[at])) {
    if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
  }
  return 0;
}

void FixCrc(Bytes& png, size_t chunk) {
  const uint32_t length = Get32BE(&png[chunk]);
  // The CRC covers the type and the data, length + 4 bytes from chunk + 4, and is stored
  // big-endian right after the data at chunk + 8 + length.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[chunk + 4], length + 4));
  for (int i = 0; i < 4; ++i) png[chunk + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// Maps the corpus's format names to pixel formats; any other name, including an empty one, means
// 24-bit RGB.
TIEPixelFormat FormatByName(const std::string& name) {
  if (name == "ie1g") return ie1g;
  if (name == "ie8p") return ie8p;
  if (name == "ie8g") return ie8g;
  if (name == "ie16g") return ie16g;
  return ie24RGB;
}

// Pixels (and alpha, when the fixture keeps it) against the RGBA reference, top row first, and
// against ImageMagick's decode where the fixture has one.
void ExpectReference(TIEBitmap& b, const pelutest::CorpusEntry& e, const std::string& key = "ref") {
  // With the default key, the ImageMagick reference is checked first by a recursive call with key
  // imref, when the entry names one; the Pillow reference follows.
  if (key == "ref" && !e["imref"].empty()) ExpectReference(b, e, "imref");
  const Bytes ref = pelutest::ReadBytes(pelutest::CorpusFile(e[key]));
  // The reference is raw RGBA, four bytes per pixel, top row first.
  ASSERT_EQ(ref.size(), static_cast<size_t>(b.Width()) * b.Height() * 4);
  int wrong = 0;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) {
      const uint8_t* r = &ref[(static_cast<size_t>(y) * b.Width() + x) * 4];
      const TIEColorTriple c = b.GetPixelAsRGB(x, y);
      // Alpha is compared only when the entry says the picture keeps it; otherwise our side counts
      // as 255, so the reference must be opaque there.
      const int a = e.Int("alpha") ? b.GetAlpha(x, y) : 255;
      if (c.r != r[0] || c.g != r[1] || c.b != r[2] || a != r[3]) {
        // Only the first three mismatches are reported in full, but all of them are counted.
        if (++wrong <= 3) {
          ADD_FAILURE() << e["name"] << " " << key << " at " << x << "," << y << ": " << int(c.r) << " " << int(c.g)
                        << " " << int(c.b) << " " << a << " instead of " << int(r[0]) << " "
                        << int(r[1]) << " " << int(r[2]) << " " << int(r[3]);
        }
      }
    }
  }
  b.UnmapRows();
  EXPECT_EQ(wrong, 0) << e["name"];
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Every separator starts a new part, so empty parts are kept. "a|b" gives two parts, "a|" gives
  // "a" and an empty part, and empty text gives one empty part.
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

TEST(PNGReader, EveryCorpusPictureReadsAsPillowDecodesIt) {
  const auto entries = pelutest::CorpusEntries("png");
  ASSERT_GE(entries.size(), 20u);
  for (const auto& e : entries) {
    SCOPED_TRACE(e["name"] + ": " + e["cmd"]);
    TIEBitmap b;
    TIOParamsVals params(nullptr);
    Progress p;
    // Any field left empty in an entry (dpi, bkgd, text) skips that check.
    ASSERT_TRUE(Read(Fixture(e["name"]), b, params, p)) << p.error;
    EXPECT_EQ(b.Width(), e.Int("w"));
    EXPECT_EQ(b.Height(), e.Int("h"));
    EXPECT_EQ(params.Width, e.Int("w"));
    EXPECT_EQ(params.OriginalHeight, e.Int("h"));
    EXPECT_EQ(params.ImageCount(), 1);
    EXPECT_EQ(b.PixelFormat(), FormatByName(e["format"]));
    EXPECT_EQ(b.HasAlphaChannel(), e.Int("alpha") == 1);
    ExpectReference(b, e);
    if (!e["dpi"].empty()) {
      EXPECT_EQ(params.DpiX(), e.Int("dpi"));
      EXPECT_EQ(params.DpiY(), e.Int("dpi"));
    }
    if (!e["bkgd"].empty()) {
      const TIEColorTriple bg = params.PNG_Background;
      // The background is compared as decimal "r,g,b" text, the form the corpus stores.
      EXPECT_EQ(std::to_string(bg.r) + "," + std::to_string(bg.g) + "," + std::to_string(bg.b),
                e["bkgd"]);
    }
    if (!e["text"].empty()) {
      // Text is stored as key=value pairs separated by |, and the pairs must come back in the same
      // order.
      const auto pairs = Split(e["text"], '|');
      ASSERT_EQ(params.PNG_TextKeys.Count(), static_cast<int>(pairs.size()));
      ASSERT_EQ(params.PNG_TextValues.Count(), static_cast<int>(pairs.size()));
      for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(params.PNG_TextKeys[static_cast<int>(i)] + "=" + params.PNG_TextValues[static_cast<int>(i)],
                  pairs[i]);
      }
    }
  }
}

TEST(PNGReader, NativeModeKeepsPaletteAndGreyLayouts) {
  for (const auto& e : pelutest::CorpusEntries("png")) {
    // Only entries with a native field take part; NativePixelFormat asks the reader to keep their
    // palette or grey layout.
    if (e["native"].empty()) continue;
    SCOPED_TRACE(e["name"]);
    TIEBitmap b;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = true;
    Progress p;
    ASSERT_TRUE(Read(Fixture(e["name"]), b, params, p)) << p.error;
    ASSERT_EQ(b.PixelFormat(), FormatByName(e["native"]));
    // A palette file's tRNS is not turned into alpha in native mode.
    EXPECT_FALSE(b.HasAlphaChannel());
    if (b.PixelFormat() == ie8p) {
      // A palette picture always gets 256 entries, whatever the file holds; red must be 0 in every
      // entry past ColorMapCount.
      EXPECT_EQ(b.PaletteUsed, 256);
      EXPECT_GT(params.ColorMapCount, 0);
      for (int32_t i = params.ColorMapCount; i < 256; ++i) EXPECT_EQ(b.GetPaletteColor(i).r, 0);
    }
    if (e.Int("grey16")) {
      for (int32_t y = 0; y < b.Height(); ++y) {
        for (int32_t x = 0; x < b.Width(); ++x) {
          // The 16-bit grey fixtures hold x*1799 + y*4099 modulo 65536, so pixel 2,1 is 3598 +
          // 4099 = 7697.
          ASSERT_EQ(b.GetPixel16(x, y), (x * 1799 + y * 4099) & 0xFFFF) << x << "," << y;
        }
      }
    } else {
      // The reference is compared with alpha off. Entries whose reference carries alpha are
      // skipped, since native mode drops it.
      pelutest::CorpusEntry opaque = e;
      opaque.Fields["alpha"] = "0";
      if (e.Int("alpha")) continue;  // the reference carries the tRNS alpha
      ExpectReference(b, opaque);
    }
  }
}

TEST(PNGReader, PreviewFillsTheParametersAndLeavesTheBitmap) {
  TIEBitmap b(3, 2, ie8g);
  TIOParamsVals params(nullptr);
  params.PNG_TextKeys.Add("stale");
  Progress p;
  // In preview mode the reader fills size, sample layout, density and text from the file, but the
  // 3 x 2 grey target must stay as it was.
  ASSERT_TRUE(Read(Fixture("pil_texts"), b, params, p, true));
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(params.Width, 37);
  EXPECT_EQ(params.SamplesPerPixel, 3);
  EXPECT_EQ(params.BitsPerSample, 8);
  EXPECT_EQ(params.DpiX(), DefaultDpiX);
  // The stale key must not survive: three keys, with Author first.
  EXPECT_EQ(params.PNG_TextKeys.Count(), 3);
  EXPECT_EQ(params.PNG_TextKeys[0], "Author");
}

TEST(PNGReader, ParametersOfEachColourType) {
  struct Case {
    const char* fixture;
    int bits, samples;
    bool interlaced;
    int colors;
  };
  const Case cases[] = {{"pil_rgba", 8, 4, false, 0}, {"pil_la", 8, 2, false, 0},
                        {"pil_1", 1, 1, false, 0},    {"pil_p_trns", 8, 1, false, 64},
                        {"pbm_grey4", 4, 1, false, 0}, {"im_rgb16", 16, 3, false, 0},
                        {"hand_pal1_adam7", 1, 1, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TIEBitmap b;
    TIOParamsVals params(nullptr);
    // PNG_Interlaced starts as the opposite of the expected value, so the check shows the reader
    // sets it rather than leaving it alone.
    params.PNG_Interlaced = !c.interlaced;
    Progress p;
    ASSERT_TRUE(Read(Fixture(c.fixture), b, params, p));
    EXPECT_EQ(params.BitsPerSample, c.bits);
    EXPECT_EQ(params.SamplesPerPixel, c.samples);
    EXPECT_EQ(params.PNG_Interlaced, c.interlaced);
    // ColorMapCount counts palette entries: 64 and 2 for the two palette files, 0 for all the
    // others.
    EXPECT_EQ(params.ColorMapCount, c.colors);
  }
}

TEST(PNGReader, AStaleAlphaChannelOfTheTargetGoes) {
  TIEBitmap b(37, 23, ie24RGB);
  // The target already has an alpha channel filled with 7; an opaque file must remove it.
  b.GetAlphaChannel()->Fill(7);
  TIOParamsVals params(nullptr);
  Progress p;
  ASSERT_TRUE(Read(Fixture("pil_rgb"), b, params, p));
  EXPECT_FALSE(b.HasAlphaChannel());
}

// Truncated files: the abort flag, no crash (and no leak under the sanitizers); rows never read
// are zero, not what the target held before.
TEST(PNGReader, TruncatedPrefixesAbortAndLeaveNothingStale) {
  for (const char* name : {"pil_rgba", "pil_p_trns", "im_adam7_rgba", "pil_grey16", "hand_pal1_adam7",
                           "pil_1", "hand_rgb16_bkgd"}) {
    const Bytes whole = Fixture(name);
    // Cuts fall at 0, inside the signature (3), right after it (8), inside the IHDR (20), where
    // the IHDR ends (8 + 12 + 13 = 33), at half, 30 bytes before the end and one byte short.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{8}, size_t{20}, size_t{33}, whole.size() / 2,
                       whole.size() - 30, whole.size() - 1}) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
      const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      TIEBitmap b(37, 23, ie24RGB);
      // The target starts as 37 x 23 and all 255, so a row the reader never wrote would still show
      // white.
      b.Fill(255);
      TIOParamsVals params(nullptr);
      Progress p;
      EXPECT_FALSE(Read(part, b, params, p));
      // Cut inside the first IDAT of a plain file: the bottom row was never read.
      const size_t idat = FindChunk(whole, "IDAT");
      // The bottom-right pixel must read 0, but only for a non-interlaced 24-bit result whose
      // half-way cut lies more than 20 bytes past the first IDAT's start.
      if (cut == whole.size() / 2 && cut > idat + 20 && b.PixelFormat() == ie24RGB &&
          !params.PNG_Interlaced) {
        const TIEColorTriple last = b.GetPixelAsRGB(36, 22);
        EXPECT_EQ(last.r + last.g + last.b, 0);
      }
    }
  }
}

TEST(PNGReader, DamagedFilesAbortWithTheReason) {
  const Bytes good = Fixture("pil_rgb");
  const size_t idat = FindChunk(good, "IDAT");
  const size_t ihdr = FindChunk(good, "IHDR");
  ASSERT_GT(idat, 0u);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;  // a part of the error text
  };
  std::vector<Case> cases;
  Bytes crc = good;
  // Flips bits in the second byte of the IDAT's CRC, which sits at idat + 8 + length.
  crc[idat + 8 + Get32BE(&good[idat]) + 1] ^= 0x55;
  cases.push_back({"IDAT CRC", crc, "CRC"});
  Bytes inflate = good;
  // From the third data byte on, the IDAT is overwritten with i*37 modulo 256, keeping the
  // two-byte zlib header. The CRC is then recomputed, so only inflate can object.
  for (uint32_t i = 2; i < Get32BE(&good[idat]); ++i) inflate[idat + 8 + i] = static_cast<uint8_t>(i * 37);
  FixCrc(inflate, idat);
  cases.push_back({"zlib data", inflate, "png: "});
  Bytes signature = good;
  // Changing the second signature byte must make the reader refuse the file as not PNG.
  signature[1] = 'Q';
  cases.push_back({"signature", signature, "Not a PNG"});
  for (uint32_t side : {65535u, 20000u}) {
    Bytes big = good;
    // Width and height are the first two 4-byte IHDR fields, at offsets 0 and 4 after the length
    // and type. Both become side, e.g. 65535 x 65535, and the CRC is fixed so that only the size
    // check refuses the file.
    for (int i : {0, 4}) {
      big[ihdr + 8 + i] = 0;
      big[ihdr + 8 + i + 1] = 0;
      big[ihdr + 8 + i + 2] = static_cast<uint8_t>(side >> 8);
      big[ihdr + 8 + i + 3] = static_cast<uint8_t>(side);
    }
    FixCrc(big, ihdr);
    const std::string s = std::to_string(side);
    cases.push_back({"oversized header", big,
                     "png header claims " + s + " x " + s + " pixels from " + std::to_string(good.size()) + " bytes"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEBitmap b;
    TIOParamsVals params(nullptr);
    Progress p;
    EXPECT_FALSE(Read(c.bytes, b, params, p));
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
  }
}

// zlib's own checksum stays checked, though the chunk CRCs cover the same bytes: a file whose
// last four IDAT bytes are wrong under valid CRCs is damaged, as it always was.
TEST(PNGReader, AWrongZlibChecksumUnderValidChunkCrcsAborts) {
  const Bytes good = Fixture("pil_rgb");
  size_t last = 0;
  for (size_t at = 8; at + 12 <= good.size(); at += 12 + Get32BE(&good[at])) {
    if (std::memcmp(&good[at + 4], "IDAT", 4) == 0) last = at;
  }
  ASSERT_GT(last, 0u);
  Bytes bad = good;
  // One bit of the last IDAT's final data byte changes and its CRC is recomputed, so only zlib's
  // check can fail, with zlib's own message.
  bad[last + 8 + Get32BE(&good[last]) - 1] ^= 0x01;
  FixCrc(bad, last);
  TIEBitmap b;
  TIOParamsVals params(nullptr);
  Progress p;
  EXPECT_FALSE(Read(bad, b, params, p));
  EXPECT_NE(p.error.find("incorrect data check"), std::string::npos) << p.error;
}

TEST(PNGReader, ProgressOncePerNewPercent) {
  pelutest::TempDir dir;
  const std::string file = dir.file("tall.png");
  PELU_REQUIRE_TOOL("convert");
  // ImageMagick writes a 5 x 1000 gradient, enough rows for every percent from 0 to 100 to be
  // reached.
  ASSERT_EQ(pelutest::RunCommand("convert -size 5x1000 gradient: -depth 8 PNG24:'" + file + "'"), 0);
  TIEBitmap b;
  TIOParamsVals params(nullptr);
  Progress p;
  p.Record();
  ASSERT_TRUE(Read(pelutest::ReadBytes(file), b, params, p));
  // Exactly 101 calls, percents 0 to 100 in order, so no percent is repeated or skipped.
  ASSERT_EQ(p.percents.size(), 101u);
  for (int32_t i = 0; i <= 100; ++i) EXPECT_EQ(p.percents[static_cast<size_t>(i)], i);
}

TEST(PNGReader, PicturesInTurnFromOneStream) {
  Bytes both = Fixture("pil_rgb");
  const Bytes second = Fixture("pil_la");
  const size_t first = both.size();
  both.insert(both.end(), second.begin(), second.end());
  TIEMemStream stream(both.data(), static_cast<int64_t>(both.size()));
  TIEBitmap b;
  TIOParamsVals params(nullptr);
  Progress p;
  ReadPNGStream(stream, b, params, p.rec, false);
  ASSERT_FALSE(p.aborting);
  // After the first picture the stream must sit exactly at its end. The probe must then see the
  // second signature and leave the position there for the next read.
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(first));
  EXPECT_TRUE(IsPNGStream(stream));
  ReadPNGStream(stream, b, params, p.rec, false);
  ASSERT_FALSE(p.aborting);
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(both.size()));
}

// Red and blue exchanged a vector at a time, with the rest of each row one pixel at a time: every
// width's pixels against the source that libpng's own writer stored.
TEST(PNGReader, RowsOfEveryWidthKeepTheirColours) {
  for (bool withAlpha : {false, true}) {
    for (int32_t w : {1, 2, 5, 6, 7, 10, 11, 16, 33, 64}) {
      SCOPED_TRACE(testing::Message() << w << (withAlpha ? " RGBA" : " RGB"));
      const int32_t h = 3, channels = withAlpha ? 4 : 3;
      Bytes source(static_cast<size_t>(w) * h * channels);
      // Each byte is i*37 + i/3, so neighbouring samples differ and a swapped or shifted channel
      // shows.
      for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + i / 3);
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      image.width = static_cast<png_uint_32>(w);
      image.height = static_cast<png_uint_32>(h);
      image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
      png_alloc_size_t size = 0;
      // The first call, with a null buffer, only reports the size needed; the second writes the
      // file into a buffer of that size.
      ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, source.data(), 0, nullptr));
      Bytes file(size);
      ASSERT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, source.data(), 0, nullptr));
      TIEBitmap b;
      TIOParamsVals params(nullptr);
      Progress p;
      ASSERT_TRUE(Read(file, b, params, p)) << p.error;
      ASSERT_EQ(b.HasAlphaChannel(), withAlpha);
      for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* want = &source[(static_cast<size_t>(y) * w + x) * channels];
          // Our rows store blue, green, red, so byte 0 of each pixel must equal the source's third
          // sample. Alpha lives in the separate alpha channel.
          ASSERT_EQ(row[3 * x], want[2]) << x << "," << y;
          ASSERT_EQ(row[3 * x + 1], want[1]) << x << "," << y;
          ASSERT_EQ(row[3 * x + 2], want[0]) << x << "," << y;
          if (withAlpha) ASSERT_EQ(b.GetAlphaChannel()->GetPixel8(x, y), want[3]) << x << "," << y;
        }
      }
    }
  }
}

TEST(PNGProbe, SignatureAndPosition) {
  const Bytes png = Fixture("pil_rgb");
  struct Case {
    std::string bytes;
    bool png;
  };
  const Case cases[] = {{std::string(png.begin(), png.begin() + 16), true},
                        {std::string("\x89PNG\0\0\0\0\0\0", 10), true},  // four bytes decide
                        {std::string("\x89PNX\r\n\x1a\n\0\0", 10), false},
                        {std::string("GIF89a\0\0\0\0", 10), false}};
  for (const Case& c : cases) {
    // Two leading bytes put the candidate at position 2. The probe must read from there and
    // restore the position, and this is checked before FindStreamFormat probes again.
    TStringStream stream("xx" + c.bytes);
    stream.SetPosition(2);
    EXPECT_EQ(IsPNGStream(stream), c.png);
    EXPECT_EQ(stream.Position(), 2);
    stream.SetPosition(2);
    EXPECT_EQ(FindStreamFormat(&stream) == fiPNG, c.png);
  }
}

}  // namespace
