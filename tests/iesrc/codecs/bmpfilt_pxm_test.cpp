// Any-maps and wireless bitmaps: what netpbm and Pillow wrote read as Pillow decodes it; what we
// write accepted by pamvalidate and read back by Pillow and netpbm; the header rules and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "PieceStream.h"
#include "TestSupport.h"
#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc_resample_private.h"
#include "platform/rtl/Streams.h"

namespace {

// Holds everything a read or write leaves behind: the bitmap, the parameters, the abort flag, the
// error text and the written bytes.
struct Result {
  TIEBitmap bitmap;
  TIOParamsVals params{nullptr};
  bool aborting = false;
  std::string error;
  std::string bytes;
};

// Codec "wbmp" goes to ReadWBMPStream and every other name to ReadPXMStream. native sets
// NativePixelFormat, which keeps 16-bit samples as ieRGB48 instead of 8-bit RGB; any abort and its
// reason land in the Result.
std::unique_ptr<Result> ReadAs(const std::string& codec, const std::string& data, bool native = false,
                               bool preview = false) {
  auto r = std::make_unique<Result>();
  r->params.NativePixelFormat = native;
  TStringStream stream(data);
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  progress.ErrorText = &r->error;
  if (codec == "wbmp") {
    ReadWBMPStream(&stream, &r->bitmap, r->params, preview, progress);
  } else {
    ReadPXMStream(&stream, &r->bitmap, r->params, preview, progress);
  }
  return r;
}

// bps and spp choose the kind of file the writer makes, as the writer tests show (1/1 gives P4,
// 8/1 P5, 8/3 P6, 16/3 P6 with 65535). Comments go to PXM_Comments, and the stream's bytes are
// kept in the Result.
std::unique_ptr<Result> WriteAs(const std::string& codec, TIEBitmap& bitmap, int bps, int spp,
                                std::vector<std::string> comments = {}) {
  auto r = std::make_unique<Result>();
  r->params.BitsPerSample = bps;
  r->params.SamplesPerPixel = spp;
  for (const auto& c : comments) r->params.PXM_Comments.Add(c);
  TStringStream stream;
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  if (codec == "wbmp") {
    WriteWBMPStream(&stream, &bitmap, r->params, progress);
  } else {
    WritePXMStream(&stream, &bitmap, r->params, progress);
  }
  r->bytes = stream.DataString();
  return r;
}

// Flattens any pixel format to red, green, blue bytes, row by row, so that pictures of different
// formats can be compared.
std::vector<uint8_t> Rgb(TIEBitmap& b) {
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixelAsRGB(x, y);
      v.insert(v.end(), {c.r, c.g, c.b});
    }
  return v;
}

// Drops every fourth byte of RGBA data; the i + 3 < size test ignores a trailing partial group.
std::vector<uint8_t> RgbOfRgba(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) v.insert(v.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return v;
}

// Each corpus entry's file must read without abort at its recorded size, with pixels equal to the
// reference RGBA with alpha dropped; where comments are recorded, they must match when joined with
// "|".
TEST(PxmCorpus, NetpbmAndPillowFilesReadAsPillowDecodesThem) {
  for (const std::string codec : {"pnm", "wbmp"}) {
    const auto entries = pelutest::CorpusEntries(codec);
    // The minimum counts keep an empty or partly missing corpus from passing with nothing checked.
    ASSERT_GE(entries.size(), codec == "pnm" ? 15u : 2u);
    for (const auto& e : entries) {
      SCOPED_TRACE(e["name"] + ": " + e["cmd"]);
      const auto bytes = pelutest::ReadBytes(pelutest::CorpusFile(e["file"]));
      auto r = ReadAs(codec, std::string(bytes.begin(), bytes.end()));
      ASSERT_FALSE(r->aborting) << r->error;
      ASSERT_EQ(r->bitmap.Width(), e.Int("w"));
      ASSERT_EQ(r->bitmap.Height(), e.Int("h"));
      EXPECT_EQ(Rgb(r->bitmap), RgbOfRgba(pelutest::ReadBytes(pelutest::CorpusFile(e["ref"]))));
      if (!e["comments"].empty()) {
        std::string joined;
        for (int i = 0; i < r->params.PXM_Comments.Count(); ++i) joined += (i ? "|" : "") + r->params.PXM_Comments[i];
        EXPECT_EQ(joined, e["comments"]);
      }
    }
  }
}

TEST(PxmReader, TextBitsScaledSamplesAndSixteenBitSamples) {
  // In P1 a 1 is black, so "0 1 / 1 0" reads as white, black, black, white.
  auto p1 = ReadAs("pnm", "P1\n2 2\n0 1\n1 0\n");
  ASSERT_FALSE(p1->aborting) << p1->error;
  EXPECT_EQ(p1->bitmap.PixelFormat(), ie1g);
  EXPECT_EQ(Rgb(p1->bitmap), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}));
  // A comment inside the pixels of a "P1" is no pixel.
  auto p1c = ReadAs("pnm", "P1 2 2 0 # 1 1\n1 1 0");
  EXPECT_EQ(Rgb(p1c->bitmap), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}));

  auto p5 = ReadAs("pnm", std::string("P5 2 1 15\n") + char(15) + char(5));
  // With maximum 15, a sample of 15 scales to 255 and a sample of 5 to 5 / 15 * 255 = 85.
  EXPECT_EQ(Rgb(p5->bitmap), (std::vector<uint8_t>{255, 255, 255, 85, 85, 85}));
  auto p6 = ReadAs("pnm", std::string("P6 1 1 15\n") + char(15) + char(0) + char(3));
  // With maximum 15, the samples 15, 0 and 3 scale to 255, 0 and 51.
  EXPECT_EQ(Rgb(p6->bitmap), (std::vector<uint8_t>{255, 0, 51}));
  // Samples above the maximum and unparsable ones are clamped, not wrapped.
  auto p2 = ReadAs("pnm", "P2 3 1 100 250 x 100");
  // With maximum 100, 250 reads as 255, the unparsable "x" as 0, and 100 as 255.
  EXPECT_EQ(Rgb(p2->bitmap), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 255, 255, 255}));
  // "P5" above 255: two big-endian bytes a sample.
  auto p5w = ReadAs("pnm", std::string("P5 2 1 1000\n") + char(3) + char(0xE8) + char(1) + char(0xF4));
  ASSERT_FALSE(p5w->aborting);
  EXPECT_EQ(Rgb(p5w->bitmap), (std::vector<uint8_t>{255, 255, 255, 127, 127, 127}));

  const std::string wide = std::string("P6 1 1 65535\n") + std::string("\x12\x34\xAB\xCD\x00\x01", 6);
  // In native mode, 65535 samples stay 16-bit, turned from the file's big-endian order into host
  // order, and BitsPerSample reports 16.
  auto n = ReadAs("pnm", wide, true);
  ASSERT_EQ(n->bitmap.PixelFormat(), ieRGB48);
  const auto* s = static_cast<const uint16_t*>(n->bitmap.GetScanLine(0));
  EXPECT_EQ(s[0], 0x1234);
  EXPECT_EQ(s[1], 0xABCD);
  EXPECT_EQ(s[2], 0x0001);
  EXPECT_EQ(n->params.BitsPerSample, 16);
  auto h = ReadAs("pnm", wide, false);
  // Without native mode each sample becomes 8-bit; for these three samples the result equals the
  // high byte.
  EXPECT_EQ(Rgb(h->bitmap), (std::vector<uint8_t>{0x12, 0xAB, 0x00}));

  // Comment text is stored without its leading "#" and without surrounding spaces, and the
  // resolution stays at the default.
  auto c = ReadAs("pnm", "P2\n#   one comment line  \n1 1 255 7");
  ASSERT_EQ(c->params.PXM_Comments.Count(), 1);
  EXPECT_EQ(c->params.PXM_Comments[0], "one comment line");
  EXPECT_EQ(c->params.DpiX(), DefaultDpiX);
}

// Colour rows of 8-bit samples, read from memory and from a stream that is no memory stream (its
// rows in the reader's growing buffer, cut at any byte), and written, give the same bytes on
// every vector level: the plain sample order turned round, samples below 255 scaled. Data that
// ends early is refused before any row is read.
TEST(PxmCodec, ColourRowsAlikeOnEveryVectorLevelAndStream) {
  using resample::VectorLevel;
  // Cut removes bytes from the end of the pixel data; any nonzero cut must make the read abort.
  struct Case {
    int Width, Height, Maximum;
    int64_t Cut;  // bytes of pixel data left out at the end
  };
  // Widths run from 1 to 5000 with maxima of 255, 200 and 100. The last three cases cut 1000
  // bytes, 14999 of 5000 * 7 * 3 = 105000 bytes, and just 2 bytes.
  const Case cases[] = {{1, 3, 255, 0},     {5, 4, 255, 0},    {16, 3, 255, 0},   {17, 5, 100, 0},
                        {47, 9, 255, 0},    {333, 31, 255, 0}, {5000, 40, 255, 0}, {5000, 23, 200, 0},
                        {333, 31, 255, 1000}, {5000, 7, 255, 14999}, {17, 5, 255, 2}};
  for (const Case& c : cases) {
    const std::string header = "P6\n" + std::to_string(c.Width) + " " + std::to_string(c.Height) + "\n" +
                               std::to_string(c.Maximum) + "\n";
    const size_t rowBytes = size_t{3} * c.Width;
    std::string samples(rowBytes * c.Height, '\0');
    // Taking the result modulo Maximum + 1 keeps every sample within 0 to Maximum, while the added
    // i / 5 stops a plain stride pattern.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((i * 7 + i / 5) % (c.Maximum + 1));
    const size_t kept = samples.size() - static_cast<size_t>(c.Cut);
    // Rows as red, green, blue, the samples scaled; nothing from data that ends early.
    std::vector<uint8_t> expected;
    // expected stays empty for a cut file, matching a bitmap left with no pixels by the refusal.
    for (size_t i = 0; i < samples.size() && c.Cut == 0; ++i) {
      const auto v = static_cast<uint8_t>(samples[i]);
      // Scaling truncates: with maximum 100, a sample of 50 gives 127.5, stored as 127.
      expected.push_back(c.Maximum == 255 ? v : static_cast<uint8_t>(static_cast<long double>(v) / c.Maximum * 255));
    }
    const std::string file = header + samples.substr(0, kept);
    for (VectorLevel level : {VectorLevel::Scalar, VectorLevel::Sse41, VectorLevel::Avx2}) {
      // Each vector level is forced in turn and the previous ceiling is restored after the level's
      // checks.
      const VectorLevel saved = resample::SetVectorCeiling(level);
      // Piece 0 reads from the memory stream, and the other values read through TPieceStream built
      // with that piece value.
      for (int64_t piece : {int64_t{0}, int64_t{4093}, int64_t{1} << 30}) {
        const std::string what = std::to_string(c.Width) + " x " + std::to_string(c.Height) + " of " +
                                 std::to_string(c.Maximum) + ", cut " + std::to_string(c.Cut) + ", level " +
                                 std::to_string(static_cast<int>(level)) + ", pieces of " + std::to_string(piece);
        Result r;
        TStringStream memory(file);
        pelutest::TPieceStream pieces(file, piece);
        TIEProgressRec progress;
        progress.AbortFlag = &r.aborting;
        ReadPXMStream(piece == 0 ? static_cast<TStream*>(&memory) : &pieces, &r.bitmap, r.params, false, progress);
        EXPECT_EQ(r.aborting, c.Cut != 0) << what;
        EXPECT_EQ(Rgb(r.bitmap), expected) << what;
      }
      // Written back (no cut): the header and the samples as they came, in bands of rows.
      if (c.Cut == 0 && c.Maximum == 255) {
        Result source;
        TStringStream memory(file);
        TIEProgressRec progress;
        progress.AbortFlag = &source.aborting;
        ReadPXMStream(&memory, &source.bitmap, source.params, false, progress);
        auto written = WriteAs("pnm", source.bitmap, 8, 3);
        EXPECT_FALSE(written->aborting);
        // The writer separates the header fields with spaces where the input used line breaks.
        EXPECT_EQ(written->bytes, "P6 " + std::to_string(c.Width) + " " + std::to_string(c.Height) + " 255\n" + samples)
            << c.Width << " x " << c.Height << ", level " << static_cast<int>(level);
      }
      resample::SetVectorCeiling(saved);
    }
  }
}

// Each header must abort with its reason in the error text. The 3 x 3 ie8g bitmap allocated
// beforehand must keep its format, proving that a refused header leaves the bitmap as it was.
TEST(PxmReader, HostileHeadersAreRefusedWithTheirReason) {
  const struct {
    const char* codec;
    std::string data;
    const char* error;
  } cases[] = {
      {"pnm", "P5 2 2 0\nabcd", "maximum 0"},
      {"pnm", "P6 1 1 65536\nabcdef", "maximum 65536"},
      {"pnm", "P2 1 1 70000 5", "maximum 70000"},
      {"pnm", "P7 1 1 255\nabc", "magic \"P7\""},
      {"pnm", "P6 12345678901234567890 1 255\n", "no size"},
      {"pnm", "P6 0 5 255\n", "no size"},
      {"pnm", "P4", "no size"},
      {"pnm", "P6 30000 30000 255\nab", "claims 30000 x 30000"},
      {"pnm", "P3 1000 1000 255 1 2 3", "claims 1000 x 1000"},
      // The byte count of the sides' largest product does not fit 64 bits.
      {"pnm", "P6 2147483647 2147483647 65535\n", "claims 2147483647 x 2147483647 pixels from 0 bytes"},
      {"pnm", "P3 2147483647 2147483647 255 1", "claims 2147483647 x 2147483647 pixels from 1 bytes"},
      {"wbmp", std::string("\x01\x00\x02\x02\xff\xff", 6), "type 1"},
      {"wbmp", std::string("\x00\x00\x00\x02\xff\xff", 6), "0 x 2"},
      {"wbmp", std::string("\x00\x00\x8f\xff\xff\xff\x7f\x02", 8), "longer than 4 bytes"},
      {"wbmp", std::string("\x00\x00\x8f\xff\xff\x7f\x8f\xff\xff\x7f", 10), "wbmp header claims"},
      {"wbmp", std::string("\x00\x00\x10\x02\xff", 5), "wbmp header claims"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.substr(0, 24));
    auto r = std::make_unique<Result>();
    // A known format set before reading is what the final check compares against.
    r->bitmap.Allocate(3, 3, ie8g);
    TStringStream stream(c.data);
    TIEProgressRec progress;
    progress.AbortFlag = &r->aborting;
    progress.ErrorText = &r->error;
    if (std::string(c.codec) == "wbmp") {
      ReadWBMPStream(&stream, &r->bitmap, r->params, false, progress);
    } else {
      ReadPXMStream(&stream, &r->bitmap, r->params, false, progress);
    }
    EXPECT_TRUE(r->aborting);
    EXPECT_NE(r->error.find(c.error), std::string::npos) << r->error;
    EXPECT_EQ(r->bitmap.PixelFormat(), ie8g) << "the bitmap stays as it was";
  }
}

// Detection needs the magic and a nonzero width and height among the first tokens, with comments
// allowed before and between them; "P7", a zero width, a missing height or a non-number fail.
TEST(PxmProbe, MagicAndSizeWithinTheFirstTokens) {
  const struct {
    std::string data;
    bool is;
  } cases[] = {
      {"P6 3 2 255\n", true}, {"# c\nP1\n# c\n4\n4\n", true}, {"P7 3 2", false},
      {"P6 0 2", false},      {"P6 3", false},               {"P6 x 2", false},
  };
  for (const auto& c : cases) {
    TStringStream s(c.data);
    s.SetPosition(0);
    EXPECT_EQ(IsPXMStream(&s), c.is) << c.data;
    // The probe must leave the stream at the start it was given, so a reader can follow it.
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(PxmWriter, HeadersCommentsAndTheChoiceOfKind) {
  auto colour = pelutest::MakeRandomImage(ie24RGB, 5, 3, 7);
  auto p6 = WriteAs("pnm", *colour, 8, 3, {"first", "second"});
  // The header is 30 bytes, 4 + 8 + 1 + 9 + 8, with each comment written on its own line after the
  // magic. The pixels that follow take 5 * 3 * 3 = 45 bytes.
  EXPECT_EQ(p6->bytes.substr(0, 30), "P6 \n# first\n\n# second\n5 3 255\n");
  EXPECT_EQ(p6->bytes.size(), 30u + 45u);
  auto p5 = WriteAs("pnm", *colour, 8, 1);
  // One sample per pixel gives a P5 with one byte per pixel: 15 bytes after the 11-byte header.
  EXPECT_EQ(p5->bytes.substr(0, 11), "P5 5 3 255\n");
  EXPECT_EQ(p5->bytes.size(), 11u + 15u);
  auto wide = WriteAs("pnm", *colour, 16, 3);
  EXPECT_EQ(wide->bytes.substr(0, 13), "P6 5 3 65535\n");
  const TIEColorTriple first = colour->GetPixelAsRGB(0, 0);
  // At 16 bits, an 8-bit value is written as two equal bytes, which is the value times 257, high
  // byte first.
  EXPECT_EQ(uint8_t(wide->bytes[13]), first.r);
  EXPECT_EQ(uint8_t(wide->bytes[14]), first.r);
  // ie24RGB asked for one bit is written from a black and white copy.
  auto bits = WriteAs("pnm", *colour, 1, 1);
  EXPECT_EQ(bits->bytes.substr(0, 7), "P4 5 3\n");
  // Five bits per row are padded to one byte, so three rows take 3 bytes after the 7-byte header.
  EXPECT_EQ(bits->bytes.size(), 7u + 3u);
}

// Our files through pamvalidate, then read by netpbm (pamtopnm -plain) or Pillow and compared.
TEST(PxmWriter, NetpbmValidatesAndPillowReadsWhatWeWrite) {
  PELU_REQUIRE_TOOL("pamvalidate");
  pelutest::TempDir dir;
  const struct {
    const char* name;
    TIEPixelFormat format;
    int bps, spp;
  } cases[] = {{"p4", ie1g, 1, 1}, {"p5", ie24RGB, 8, 1}, {"p6", ie24RGB, 8, 3}, {"p6_16", ie24RGB, 16, 3},
               {"p6_48", ieRGB48, 16, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes a random 23 x 11 picture with one comment, which pamvalidate reads from
    // standard input.
    auto picture = pelutest::MakeRandomImage(c.format, 23, 11, 3);
    auto w = WriteAs("pnm", *picture, c.bps, c.spp, {"written by the test"});
    ASSERT_FALSE(w->aborting);
    const std::string file = dir.file(std::string(c.name) + ".pnm");
    std::ofstream(file, std::ios::binary) << w->bytes;
    std::string out;
    EXPECT_EQ(pelutest::RunCommand("pamvalidate < '" + file + "' > /dev/null", &out), 0) << out;
    // Pillow converts the file to 8-bit RGB and dumps its bytes to pil.rgb for comparison with our
    // own reader.
    ASSERT_EQ(pelutest::RunCommand("/usr/bin/python3 -c \"from PIL import Image; import sys; "
                                   "sys.stdout.buffer.write(Image.open('" + file +
                                   "').convert('RGB').tobytes())\" > '" + dir.file("pil.rgb") + "'", &out), 0) << out;
    auto back = ReadAs("pnm", w->bytes, true);
    ASSERT_FALSE(back->aborting) << back->error;
    if (c.format == ieRGB48) {
      // Pillow scales 16-bit samples by rounding; our reader keeps them.
      const auto pil = pelutest::ReadBytes(dir.file("pil.rgb"));
      ASSERT_EQ(back->bitmap.PixelFormat(), ieRGB48);
      for (int y = 0, i = 0; y < 11; ++y) {
        const auto* got = static_cast<const uint16_t*>(back->bitmap.GetScanLine(y));
        const auto* want = static_cast<const uint16_t*>(picture->GetScanLine(y));
        for (int x = 0; x < 23 * 3; ++x, ++i) {
          ASSERT_EQ(got[x], want[x]);
          // Pillow's byte must be within 1 of the exact scaled value v * 255 / 65535.
          ASSERT_LE(std::abs(pil[i] - want[x] * 255.0 / 65535), 1.0) << i;
        }
      }
      continue;
    }
    EXPECT_EQ(pelutest::ReadBytes(dir.file("pil.rgb")), Rgb(back->bitmap)) << "Pillow and our reader";
    std::vector<uint8_t> want = Rgb(*picture);
    // For P5 written from colour, each expected pixel becomes the grey of its TripleLuminance.
    if (c.bps == 8 && c.spp == 1) {
      for (size_t i = 0; i < want.size(); i += 3) {
        want[i] = want[i + 1] = want[i + 2] =
            static_cast<uint8_t>(TripleLuminance(MakeColorTriple(want[i], want[i + 1], want[i + 2])));
      }
    }
    EXPECT_EQ(Rgb(back->bitmap), want);
  }
}

TEST(WbmpCodec, HeadersReductionAndNetpbmReadsOurs) {
  auto small = pelutest::MakeRandomImage(ie1g, 100, 50, 5);
  auto w = WriteAs("wbmp", *small, 1, 1);
  // Type 0, fixed header 0, then the width 100 and height 50, each fitting one byte. Each row
  // takes ceil(100 / 8) = 13 bytes.
  EXPECT_EQ(w->bytes.substr(0, 4), std::string("\0\0\x64\x32", 4));
  EXPECT_EQ(w->bytes.size(), 4u + 13u * 50u);
  auto back = ReadAs("wbmp", w->bytes);
  ASSERT_FALSE(back->aborting) << back->error;
  EXPECT_EQ(Rgb(back->bitmap), Rgb(*small));

  auto wide = pelutest::MakeRandomImage(ie1g, 200, 50, 5);
  // A width of 200 needs two bytes with the high bit marking continuation: 0x81 0x48 is 1 * 128 +
  // 72 = 200.
  EXPECT_EQ(WriteAs("wbmp", *wide, 1, 1)->bytes.substr(0, 5), std::string("\0\0\x81\x48\x32", 5));
  auto big = pelutest::MakeRandomImage(ie24RGB, 1000, 500, 5);
  auto reduced = ReadAs("wbmp", WriteAs("wbmp", *big, 8, 3)->bytes);
  // The 1000 x 500 colour picture comes back as 255 x 127, keeping its 2:1 shape: 500 * 255 / 1000
  // = 127.5, truncated.
  EXPECT_EQ(reduced->bitmap.Width(), 255);
  EXPECT_EQ(reduced->bitmap.Height(), 127);

  // Placed after the checks that need no outside tool.
  PELU_REQUIRE_TOOL("wbmptopbm");
  pelutest::TempDir dir;
  const auto written = WriteAs("wbmp", *wide, 1, 1);
  std::ofstream(dir.file("w.wbmp"), std::ios::binary) << written->bytes;
  std::string out;
  ASSERT_EQ(pelutest::RunCommand("wbmptopbm '" + dir.file("w.wbmp") + "' > '" + dir.file("w.pbm") + "'", &out), 0) << out;
  const auto pbm = pelutest::ReadBytes(dir.file("w.pbm"));
  // netpbm's PBM conversion of our WBMP, read by our own PXM reader, must give back the original
  // pixels.
  auto netpbm = ReadAs("pnm", std::string(pbm.begin(), pbm.end()));
  ASSERT_FALSE(netpbm->aborting);
  EXPECT_EQ(Rgb(netpbm->bitmap), Rgb(*wide));
}

}  // namespace
