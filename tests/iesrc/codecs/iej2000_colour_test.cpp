// The JPEG 2000 reader against opj_decompress, computed at test time: real files of the outside
// fixtures (colour spaces, palettes, subsampled and extra components) and variants made here
// from opj_compress's code streams, wrapped in JP2 boxes that give them a colour space, a palette
// or channel definitions. Each picture equals the reference's top 8 bits, but for YCbCr, which
// goes through the unit's own tables.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "J2KTools.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iej2000.h"

namespace {

using j2ktest::Put16;
using j2ktest::Put32;
using j2ktest::TDecoded;

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TIOParamsVals Header{nullptr};
  bool Aborted = false;
  std::string Error;
};

// Reads the file whole and parameters only; the two must give the same numbers.
void ReadFile(const std::string& file, TRead& r) {
  const std::string bytes = pelutest::FileBytes(file);
  for (bool paramsOnly : {true, false}) {
    TStringStream stream(bytes);
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    ReadJ2000Stream(&stream, &r.Bitmap, paramsOnly ? r.Header : r.Params, paramsOnly, progress);
    if (!paramsOnly) r.Aborted = abort;
  }
  EXPECT_EQ(r.Header.Width, r.Params.Width) << file;
  EXPECT_EQ(r.Header.Height, r.Params.Height) << file;
  EXPECT_EQ(r.Header.BitsPerSample, r.Params.BitsPerSample) << file;
  EXPECT_EQ(r.Header.SamplesPerPixel, r.Params.SamplesPerPixel) << file;
}

// Our picture of `file` against opj_decompress's: the same size, the alpha channel when the
// reference has one, every channel within `tolerance`. A component that starts a column or row
// after the image (odd offsets, subsampled) covers that first column or row with its first sample
// here, as the unit's mapping of columns to samples says; the reference gives it samples of 0
// there, so `skipX` columns and `skipY` rows are left out.
void ExpectLikeReference(const pelutest::TempDir& dir, const std::string& file, int tolerance, int skipX = 0,
                         int skipY = 0) {
  SCOPED_TRACE(file);
  TDecoded ref;
  std::string log;
  ASSERT_TRUE(j2ktest::Reference(dir, file, ref, &log)) << log;
  TRead r;
  ReadFile(file, r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.Width(), ref.Width);
  ASSERT_EQ(r.Bitmap.Height(), ref.Height);
  EXPECT_EQ(r.Params.Width, ref.Width);
  const bool alpha = ref.Channels == 2 || ref.Channels == 4;
  EXPECT_EQ(r.Bitmap.HasAlphaChannel(), alpha);
  EXPECT_EQ(r.Params.SamplesPerPixel, ref.Channels <= 2 ? 1 : 3);
  const j2ktest::TDifference d = j2ktest::Compare(r.Bitmap, ref, skipX, skipY);
  EXPECT_LE(d.Worst(), tolerance) << d.Channel[0] << " " << d.Channel[1] << " " << d.Channel[2] << " " << d.Channel[3];
}

// Planar raw samples for opj_compress: `count` samples of `bits` (big-endian above 8).
std::string RawSamples(size_t count, int bits, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    // Smooth runs with noise, so that lossless coding has some work and colours vary.
    const uint32_t v = static_cast<uint32_t>((i * 37 + random() % 64) % (uint64_t{1} << bits));
    if (bits > 8) s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
  }
  return s;
}

// opj_compress's code stream of raw samples described by `format` (its -F text).
std::string CodeStream(const pelutest::TempDir& dir, const std::string& name, const std::string& raw,
                       const std::string& format, const std::string& options = "-n 2") {
  j2ktest::WriteFile(dir.file(name + ".raw"), raw);
  const std::string out = dir.file(name + ".j2k");
  std::string log;
  EXPECT_EQ(pelutest::RunCommand("opj_compress -i '" + dir.file(name + ".raw") + "' -o '" + out + "' -F " + format +
                                     " " + options, &log), 0)
      << log;
  return pelutest::FileBytes(out);
}

}  // namespace

// The outside fixtures that decoded wrongly: YCC with reordered channels, a palette, one
// subsampled component with image offsets, four components of three subsamplings, and sRGB of
// three components all halved across and down, which the reference leaves RGB.
TEST(IEJ2000Colour, RealFilesDecodeAsTheReference) {
  PELU_REQUIRE_FIXTURES();
  PELU_REQUIRE_TOOL("opj_decompress");
  pelutest::TempDir dir;
  struct Case {
    const char* File;
    int Tolerance;  // YCbCr goes through the unit's rounded tables
  } cases[] = {{"file2.jp2", 2}, {"file9.jp2", 0}, {"p1_01.j2k", 0}, {"p0_06.j2k", 0}, {"subsampling_2.jp2", 0}};
  for (const Case& c : cases) {
    ExpectLikeReference(dir, pelutest::FixtureFile(std::string("real-files/jp2/") + c.File), c.Tolerance);
  }
  TRead sub;
  ReadFile(pelutest::FixtureFile("real-files/jp2/p1_01.j2k"), sub);
  EXPECT_EQ(sub.Bitmap.Width(), 61) << "one component sampled every second column: its own width";
  TRead four;
  ReadFile(pelutest::FixtureFile("real-files/jp2/p0_06.j2k"), four);
  EXPECT_EQ(four.Params.BitsPerSample, 12);
  EXPECT_FALSE(four.Bitmap.GetAlphaChannel()->Full());
}

// Code streams of several shapes: subsampling with odd image offsets, extra components, deep and
// shallow and signed samples, tiles. Of three components the reference converts from YCC only a
// full-size first one beside two halved across, or across and down; others subsampled alike, or
// by thirds, stay RGB.
TEST(IEJ2000Colour, GeneratedCodeStreamsDecodeAsTheReference) {
  PELU_REQUIRE_TOOL("opj_compress");
  PELU_REQUIRE_TOOL("opj_decompress");
  pelutest::TempDir dir;
  struct Case {
    const char* Name;
    size_t Samples;
    int Bits;
    const char* Format;
    const char* Options;
    int Tolerance, SkipX, SkipY;
  } cases[] = {
      {"sub420", 20 * 14 + 2 * 10 * 7, 8, "20,14,3,8,u@1x1:2x2:2x2", "-n 2 -mct 0 -d 4,6", 2, 0, 0},
      {"sub420_odd", 20 * 14 + 2 * 10 * 7, 8, "20,14,3,8,u@1x1:2x2:2x2", "-n 2 -mct 0 -d 3,5", 2, 1, 1},
      {"sub422", 20 * 14 + 2 * 10 * 14, 8, "20,14,3,8,u@1x1:2x1:2x1", "-n 2 -mct 0", 2, 0, 0},
      {"sub_all_alike", 3 * 10 * 7, 8, "20,14,3,8,u@2x2:2x2:2x2", "-n 2 -mct 0", 0, 0, 0},
      {"sub_all_alike_odd", 3 * 10 * 7, 8, "20,14,3,8,u@2x2:2x2:2x2", "-n 2 -mct 0 -d 3,5", 0, 0, 0},
      {"sub_all_across", 3 * 10 * 14, 8, "20,14,3,8,u@2x1:2x1:2x1", "-n 2 -mct 0", 0, 0, 0},
      {"sub_thirds", 21 * 15 + 2 * 7 * 5, 8, "21,15,3,8,u@1x1:3x3:3x3", "-n 2 -mct 0", 0, 0, 0},
      {"sub_one", 11 * 14, 8, "22,14,1,8,u@2x1", "-n 2 -d 5,0", 0, 0, 0},
      {"sub_alpha_odd", 3 * 24 * 16 + 12 * 8, 8, "24,16,4,8,u@1x1:1x1:1x1:2x2", "-n 2 -mct 0 -d 3,5", 0, 1, 1},
      {"sub_four", 24 * 16 + 12 * 16 + 24 * 8 + 12 * 8, 8, "24,16,4,8,u@1x1:2x1:1x2:2x2", "-n 2 -mct 0 -d 2,0", 0, 0, 0},
      {"sub_four_odd", 24 * 16 + 12 * 16 + 24 * 8 + 12 * 8, 8, "24,16,4,8,u@1x1:2x1:1x2:2x2", "-n 2 -mct 0 -d 1,1", 0, 1, 1},
      {"rgba", 4 * 21 * 13, 8, "21,13,4,8,u", "-n 2", 0, 0, 0},
      {"grey_alpha", 2 * 21 * 13, 8, "21,13,2,8,u", "-n 2", 0, 0, 0},
      {"rgb12", 3 * 30 * 17, 12, "30,17,3,12,u", "-n 3", 0, 0, 0},
      {"rgb16_tiles", 3 * 40 * 36, 16, "40,36,3,16,u", "-n 2 -t 16,16", 0, 0, 0},
      {"grey4", 33 * 9, 4, "33,9,1,4,u", "-n 2", 0, 0, 0},
      {"grey12_signed", 33 * 9, 12, "33,9,1,12,s", "-n 2", 0, 0, 0},
      {"five", 5 * 12 * 10, 8, "12,10,5,8,u", "-n 2", 0, 0, 0},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    CodeStream(dir, c.Name, RawSamples(c.Samples, c.Bits, seed++), c.Format, c.Options);
    ExpectLikeReference(dir, dir.file(std::string(c.Name) + ".j2k"), c.Tolerance, c.SkipX, c.SkipY);
  }
}

// JP2 files around opj_compress's code streams: the colour space, palette, component mapping
// and channel definitions come from boxes written here.
TEST(IEJ2000Colour, JP2BoxesDecideAsForTheReference) {
  PELU_REQUIRE_TOOL("opj_compress");
  PELU_REQUIRE_TOOL("opj_decompress");
  pelutest::TempDir dir;
  const uint32_t w = 24, h = 18;
  const std::string rgb = CodeStream(dir, "rgb", RawSamples(3 * w * h, 8, 11), "24,18,3,8,u", "-n 2 -mct 0");
  const std::string rgb12 = CodeStream(dir, "rgb12", RawSamples(3 * w * h, 12, 12), "24,18,3,12,u", "-n 2 -mct 0");
  const std::string four = CodeStream(dir, "four", RawSamples(4 * w * h, 8, 13), "24,18,4,8,u", "-n 2 -mct 0");
  const std::string alike =
      CodeStream(dir, "alike", RawSamples(3 * w * h / 4, 8, 14), "24,18,3,8,u@2x2:2x2:2x2", "-n 2 -mct 0");
  const std::string sub420 =
      CodeStream(dir, "sub420", RawSamples(w * h * 3 / 2, 8, 15), "24,18,3,8,u@1x1:2x2:2x2", "-n 2 -mct 0");
  std::string indices;
  for (uint32_t i = 0; i < w * h; ++i) indices += static_cast<char>((i * 7 + i / w) % 200);
  const std::string index = CodeStream(dir, "index", indices, "24,18,1,8,u", "-n 2");

  // Palettes of 200 entries: three 12-bit columns; four 8-bit ones. (OpenJPEG wants a mapping
  // of every column; the reference writes one depth for all channels.)
  std::string pclr, pclr4;
  Put16(pclr, 200);
  Put16(pclr4, 200);
  pclr += std::string("\x03\x0B\x0B\x0B", 4);
  pclr4 += std::string("\x04\x07\x07\x07\x07", 5);
  for (uint32_t e = 0; e < 200; ++e) {
    for (uint32_t v : {e * 20, 4095 - e * 3, (e * 977) & 0xFFF}) Put16(pclr, v);
    for (uint32_t v : {e, 255 - e, (e * 5) & 0xFF, (e * 19) & 0xFF}) pclr4 += static_cast<char>(v);
  }
  std::string cmap3, cmap4;
  for (int c = 0; c < 4; ++c) {
    std::string entry("\x00\x00\x01", 3);
    entry += static_cast<char>(c);
    if (c < 3) cmap3 += entry;
    cmap4 += entry;
  }
  // Channel definitions: the colours in reverse order (as file2.jp2 stores them), opacity first
  // with the colours after it, and opacity second.
  std::string reversed, opacityFirst, opacitySecond;
  Put16(reversed, 3);
  for (uint32_t c = 0; c < 3; ++c) Put16(reversed, c), Put16(reversed, 0), Put16(reversed, 3 - c);
  Put16(opacityFirst, 4);
  Put16(opacityFirst, 0), Put16(opacityFirst, 1), Put16(opacityFirst, 0);
  for (uint32_t c = 1; c < 4; ++c) Put16(opacityFirst, c), Put16(opacityFirst, 0), Put16(opacityFirst, c);
  Put16(opacitySecond, 4);
  for (uint32_t c = 0; c < 4; ++c) {
    Put16(opacitySecond, c), Put16(opacitySecond, c == 1 ? 1 : 0), Put16(opacitySecond, c == 1 ? 0 : c - (c > 1) + 1);
  }
  std::string labRanges;
  for (uint32_t v : {100u, 0u, 170u, 2048u, 200u, 1536u, 0x00443530u}) Put32(labRanges, v);

  using j2ktest::Box;
  using j2ktest::Colour;
  struct Case {
    const char* Name;
    std::string Bytes;
    int Tolerance;
  } cases[] = {
      {"srgb_reversed.jp2", j2ktest::JP2(rgb, w, h, 3, Colour(16) + Box("cdef", reversed)), 0},
      // Subsampled alike, the box decides; with halved chroma the reference converts from YCC
      // whatever the box says.
      {"srgb_sub_alike.jp2", j2ktest::JP2(alike, w, h, 3, Colour(16)), 0},
      {"srgb_sub420.jp2", j2ktest::JP2(sub420, w, h, 3, Colour(16)), 2},
      {"sycc_reversed.jp2", j2ktest::JP2(rgb, w, h, 3, Colour(18) + Box("cdef", reversed)), 2},
      {"esycc.jp2", j2ktest::JP2(rgb, w, h, 3, Colour(24)), 1},
      {"esycc12.jp2", j2ktest::JP2(rgb12, w, h, 3, Colour(24)), 1},
      {"lab.jp2", j2ktest::JP2(rgb, w, h, 3, Colour(14)), 1},
      {"lab12_ranges.jp2", j2ktest::JP2(rgb12, w, h, 3, Colour(14, labRanges)), 1},
      {"grey_declared.jp2", j2ktest::JP2(index, w, h, 1, Colour(17)), 0},
      {"palette.jp2", j2ktest::JP2(index, w, h, 1, Colour(16) + Box("pclr", pclr) + Box("cmap", cmap3)), 0},
      {"palette_alpha.jp2",
       j2ktest::JP2(index, w, h, 1,
                    Colour(16) + Box("pclr", pclr4) + Box("cmap", cmap4) + Box("cdef", std::string("\x00\x04", 2) +
                    std::string("\0\0\0\0\0\x01\0\x01\0\0\0\x02\0\x02\0\0\0\x03\0\x03\0\x01\0\0", 24))),
       0},
      {"opacity_first.jp2", j2ktest::JP2(four, w, h, 4, Colour(16) + Box("cdef", opacityFirst)), 0},
      {"esycc_opacity_second.jp2", j2ktest::JP2(four, w, h, 4, Colour(24) + Box("cdef", opacitySecond)), 1},
  };
  for (const Case& c : cases) {
    j2ktest::WriteFile(dir.file(c.Name), c.Bytes);
    ExpectLikeReference(dir, dir.file(c.Name), c.Tolerance);
  }
}

// YCbCr goes through the unit's tables: a JP2 file that calls the same code stream sYCC gives
// exactly the tables' colours of the samples the reference shows for it as plain RGB. So it does
// for three components subsampled alike, which the reference itself leaves unconverted: the box
// names the space.
TEST(IEJ2000Colour, YCbCrFollowsTheTables) {
  PELU_REQUIRE_TOOL("opj_compress");
  PELU_REQUIRE_TOOL("opj_decompress");
  pelutest::TempDir dir;
  const uint32_t w = 24, h = 18;
  for (const std::string steps : {"", "@2x2:2x2:2x2"}) {
    SCOPED_TRACE(steps);
    const size_t samples = steps.empty() ? 3 * w * h : 3 * w * h / 4;
    const std::string cs = CodeStream(dir, "ycc", RawSamples(samples, 8, 21), "24,18,3,8,u" + steps, "-n 2 -mct 0");
    j2ktest::WriteFile(dir.file("plain.jp2"), j2ktest::JP2(cs, w, h, 3, j2ktest::Colour(16)));
    j2ktest::WriteFile(dir.file("sycc.jp2"), j2ktest::JP2(cs, w, h, 3, j2ktest::Colour(18)));
    TDecoded raw;
    ASSERT_TRUE(j2ktest::Reference(dir, dir.file("plain.jp2"), raw));
    TRead r;
    ReadFile(dir.file("sycc.jp2"), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.Width(), raw.Width);
    ASSERT_EQ(r.Bitmap.Height(), raw.Height);
    const TIEYCbCrTables& t = YCbCrTables();
    int wrong = 0;
    for (int y = 0; y < raw.Height; ++y) {
      const auto* row = static_cast<const uint8_t*>(r.Bitmap.GetScanLine(y));
      for (int x = 0; x < raw.Width; ++x) {
        const int l = raw.At(x, y, 0), cb = raw.At(x, y, 1), cr = raw.At(x, y, 2);
        wrong += row[3 * x + 2] != std::clamp(l + t.CrR[cr], 0, 255);
        wrong += row[3 * x + 1] != std::clamp(l + t.CbG[cb] + t.CrG[cr], 0, 255);
        wrong += row[3 * x] != std::clamp(l + t.CbB[cb], 0, 255);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// CMYK stays refused, with the reason.
TEST(IEJ2000Colour, CMYKIsRefusedByName) {
  PELU_REQUIRE_TOOL("opj_compress");
  pelutest::TempDir dir;
  const std::string cs = CodeStream(dir, "cmyk", RawSamples(4 * 20 * 12, 8, 31), "20,12,4,8,u", "-n 2 -mct 0");
  const std::string bytes = j2ktest::JP2(cs, 20, 12, 4, j2ktest::Colour(12));
  for (bool paramsOnly : {true, false}) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    bool abort = false;
    std::string message;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    progress.ErrorText = &message;
    ReadJ2000Stream(&stream, &bitmap, params, paramsOnly, progress);
    EXPECT_TRUE(abort);
    EXPECT_NE(message.find("CMYK"), std::string::npos) << message;
    EXPECT_EQ(bitmap.Width(), 0);
  }
}

// Our RGBA saves, JP2 and code stream: opj_decompress gives back every sample with the alpha, and
// so do we.
TEST(IEJ2000Colour, OurRGBASavesDecodeElsewhereWithTheirAlpha) {
  PELU_REQUIRE_TOOL("opj_decompress");
  pelutest::TempDir dir;
  TIEBitmap picture;
  pelutest::FillPattern(picture, 31, 19, ie24RGB, 9);
  TIEBitmap* alpha = picture.GetAlphaChannel();
  for (int32_t y = 0; y < 19; ++y) {
    auto* row = static_cast<uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = 0; x < 31; ++x) row[x] = static_cast<uint8_t>((x * 29 + y * 7) & 0xFF);
  }
  alpha->SyncFull();
  for (int32_t format : {0, 1}) {
    const std::string name = dir.file(format == 0 ? "ours.jp2" : "ours.j2k");
    TStringStream out;
    TIOParamsVals params(nullptr);
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    WriteJ2000Stream(&out, &picture, params, format, progress);
    ASSERT_FALSE(abort);
    j2ktest::WriteFile(name, out.DataString());
    TDecoded ref;
    ASSERT_TRUE(j2ktest::Reference(dir, name, ref));
    ASSERT_EQ(ref.Channels, 4) << name;
    EXPECT_EQ(j2ktest::Compare(picture, ref).Worst(), 0) << name;
    TRead back;
    ReadFile(name, back);
    ASSERT_FALSE(back.Aborted);
    ASSERT_TRUE(back.Bitmap.HasAlphaChannel()) << name;
    EXPECT_EQ(j2ktest::Compare(back.Bitmap, ref).Worst(), 0) << name;
  }
}
