// The PNG writer, checked by pngcheck and read back by Pillow: the editor's road (texts, level 9,
// resolution, alpha), backgrounds and 16-bit grey samples of the file's own depth, keywords
// libpng would refuse, other pixel formats and short writes.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ShortStream.h"
#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/pngfilt.h"

namespace {

// Bundles the abort flag, error text and a count of progress calls. `rec` holds pointers to this
// object's own fields and a lambda that captures `this`, so a Progress must stay where it was
// built; each test makes a fresh one for every write.
struct Progress {
  bool aborting = false;
  std::string error;
  int calls = 0;
  TIEProgressRec rec;
  Progress() {
    rec.AbortFlag = &aborting;
    rec.ErrorText = &error;
    // The callback ignores both arguments and only counts calls. The tests compare the count with
    // the number of rows reported: 17 for a 17-row picture, 7 or 7 × 7 in the other-formats test.
    rec.ProgressProc = [this](TObject*, int32_t) { ++calls; };
  }
};

// Uses /usr/bin/python3 when it is executable there, otherwise leaves the name for the shell's
// PATH search.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// What Pillow makes of a file: "mode size background" on the first line, then the texts as
// "key=value" lines; the pixels as RGBA (or little-endian 16-bit samples for grey 16) in `pixels`.
std::string Pillow(const std::string& file, const std::string& pixels) {
  const std::string script =
      "import struct, sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "print(im.mode, '%dx%d' % im.size, im.info.get('background'))\n"
      "for k, v in im.text.items(): print('%s=%s' % (k, v))\n"
      "data = (b''.join(struct.pack('<H', v) for v in im.getdata()) if im.mode.startswith('I')\n"
      "        else im.convert('RGBA').tobytes())\n"
      "open(sys.argv[2], 'wb').write(data)\n";
  std::string output;
  // Both paths are wrapped in single quotes for the shell, so they must not contain a single
  // quote. A nonzero exit fails the test with Pillow's output, but the output is still returned.
  EXPECT_EQ(pelutest::RunCommand(Python() + " -c \"" + script + "\" '" + file + "' '" + pixels + "'", &output), 0)
      << output;
  return output;
}

std::string PngCheck(const std::string& file) {
  std::string output;
  // `-v` makes pngcheck list each chunk, the tEXt keywords, the pHYs resolution and the zlib
  // compression level; the tests search that text.
  EXPECT_EQ(pelutest::RunCommand("pngcheck -v '" + file + "'", &output), 0) << output;
  return output;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // The next search starts one character past the last match, so overlapping matches count: "aaa"
  // holds "aa" twice.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A colour picture with an alpha ramp.
std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, bool alpha) {
  // Channel values are truncated to 8 bits, e.g. red at (60, 16) is 60 × 5 + 16 = 316, stored as
  // 60. Alpha x × 11 + y × 3 varies across the picture, so it is not uniform.
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      b->SetPixel24(x, y, TIEColorTriple{static_cast<uint8_t>(x * 5 + y), static_cast<uint8_t>(y * 9),
                                         static_cast<uint8_t>(x * 3 + 7)});
      if (alpha) b->GetAlphaChannel()->SetPixel8(x, y, static_cast<uint8_t>(x * 11 + y * 3));
    }
  }
  if (alpha) b->GetAlphaChannel()->SetFull(false);
  return b;
}

// Writes the bitmap (and a mask of its alpha channel) into a file; true when not aborted.
bool Write(TIEBitmap& b, TIOParamsVals& params, const std::string& file, Progress& p) {
  // A mask is copied from the alpha channel and passed only when the bitmap has one; otherwise the
  // writer gets nullptr. The stream is created at `file` and goes out of scope when the function
  // returns. The result reflects only the abort flag.
  TIEMask mask;
  if (b.HasAlphaChannel()) b.GetAlphaChannel()->CopyToTIEMask(&mask);
  TFileStream stream(file, fmCreate);
  WritePNGStream(stream, b, params, p.rec, b.HasAlphaChannel() ? &mask : nullptr);
  return !p.aborting;
}

std::vector<uint8_t> Rgba(TIEBitmap& b) {
  // Row-major RGBA with 255 for alpha when there is no alpha channel: the same layout as Pillow's
  // convert('RGBA').tobytes(), so the two can be compared byte for byte.
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b, b.HasAlphaChannel() ? b.GetAlpha(x, y) : uint8_t{255}});
    }
  }
  return out;
}

TEST(PNGWriter, TheEditorsSaveAsPngcheckAndPillowSeeIt) {
  PELU_REQUIRE_TOOL("pngcheck");
  pelutest::TempDir dir;
  for (bool alpha : {false, true}) {
    for (int dpi : {300, 72}) {
      SCOPED_TRACE(std::string(alpha ? "alpha " : "opaque ") + std::to_string(dpi));
      auto b = Picture(61, 17, alpha);
      TIOParamsVals params(nullptr);
      params.PNG_TextKeys.Add("Author");
      params.PNG_TextValues.Add("Tarvel");
      params.PNG_TextKeys.Add("ImageName");
      params.PNG_TextValues.Add("sculpt map");
      params.PNG_Compression = 9;
      params.SetDpiX(dpi);
      params.SetDpiY(dpi);
      Progress p;
      const std::string file = dir.file("map.png");
      ASSERT_TRUE(Write(*b, params, file, p)) << p.error;
      // One progress call per row: the picture has 17 rows and is not interlaced.
      EXPECT_EQ(p.calls, 17);
      const std::string check = PngCheck(file);
      EXPECT_NE(check.find(alpha ? "61 x 17 image, 32-bit RGB+alpha, non-interlaced"
                                 : "61 x 17 image, 24-bit RGB, non-interlaced"),
                std::string::npos) << check;
      EXPECT_EQ(Count(check, "chunk tEXt"), 2) << check;
      EXPECT_NE(check.find("keyword: Author"), std::string::npos);
      EXPECT_NE(check.find("keyword: ImageName"), std::string::npos);
      // pngcheck shows pixels per metre: 300 / 0.0254 = 11811.02 gives 11811, and 72 / 0.0254 =
      // 2834.6 gives 2835, so the writer's pHYs values must round to these.
      EXPECT_NE(check.find(dpi == 300 ? "11811x11811 pixels/meter (300 dpi)"
                                      : "2835x2835 pixels/meter (72 dpi)"),
                std::string::npos) << check;
      // PNG_Compression 9 must appear as zlib's maximum-compression setting in the stream header
      // that pngcheck reports.
      EXPECT_NE(check.find("maximum compression"), std::string::npos) << check;
      const std::string info = Pillow(file, dir.file("pixels"));
      // Pillow lists texts in file order, so the two tEXt chunks must be written in the order the
      // keys were added.
      EXPECT_NE(info.find("Author=Tarvel\nImageName=sculpt map\n"), std::string::npos) << info;
      // The pixels, alpha included, must come back unchanged.
      EXPECT_EQ(pelutest::ReadBytes(dir.file("pixels")), Rgba(*b));
    }
  }
}

TEST(PNGWriter, BackgroundInTheFilesOwnDepth) {
  PELU_REQUIRE_TOOL("pngcheck");
  pelutest::TempDir dir;
  struct Case {
    TIEPixelFormat format;
    int samples, bits;
    std::string background;  // as pngcheck shows it
  };
  // Grey level of the background: (10 x 21 + 20 x 71 + 200 x 8) div 100 = 32.
  const Case cases[] = {{ie24RGB, 3, 8, "red = 0x000a, green = 0x0014, blue = 0x00c8"},
                        {ie8g, 1, 8, "gray = 0x0020"},
                        {ie8g, 1, 16, "gray = 0x2020"},
                        {ie1g, 1, 1, "gray = 0x0000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background);
    // With the background in B, G, R order, {200, 20, 10} is red 10, green 20, blue 200 in the
    // file. A 16-bit grey stores the 8-bit level 32 as 32 × 257 = 0x2020, and a 1-bit grey stores
    // it as 0.
    TIEBitmap b(9, 4, c.format);
    // The pixel contents do not matter here; only the bKGD chunk is checked.
    b.Fill(1);
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = c.samples;
    params.BitsPerSample = c.bits;
    params.PNG_Background = TIEColorTriple{200, 20, 10};
    Progress p;
    ASSERT_TRUE(Write(b, params, dir.file("bg.png"), p)) << p.error;
    std::string check;
    // The `-vv` listing is the one searched for the background's sample values.
    EXPECT_EQ(pelutest::RunCommand("pngcheck -vv '" + dir.file("bg.png") + "'", &check), 0) << check;
    EXPECT_NE(check.find("chunk bKGD"), std::string::npos) << check;
    EXPECT_NE(check.find(c.background), std::string::npos) << check;
  }
}

TEST(PNGWriter, SixteenBitGreyKeepsWholeSamples) {
  pelutest::TempDir dir;
  for (TIEPixelFormat format : {ie16g, ie8g}) {
    TIEBitmap b(13, 5, format);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 13; ++x) {
        // The largest value, at (12, 4), is 12 × 4099 + 4 × 777 = 52296, so no sample wraps past
        // 16 bits.
        if (format == ie16g) b.SetPixel16(x, y, static_cast<uint16_t>(x * 4099 + y * 777));
        else b.SetPixel8(x, y, static_cast<uint8_t>(x * 19 + y));
      }
    }
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = 1;
    // 16 bits are requested for the 8-bit bitmap too. Its samples must be widened by × 257, e.g.
    // 19 becomes 4883 (0x1313), not shifted or padded.
    params.BitsPerSample = 16;
    Progress p;
    ASSERT_TRUE(Write(b, params, dir.file("g16.png"), p)) << p.error;
    const std::string info = Pillow(dir.file("g16.png"), dir.file("pixels"));
    // Pillow opens 16-bit grey PNGs in a mode starting with I, which makes the script dump 16-bit
    // samples.
    EXPECT_EQ(info.substr(0, 1), "I") << info;
    const auto bytes = pelutest::ReadBytes(dir.file("pixels"));
    ASSERT_EQ(bytes.size(), 13u * 5 * 2);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 13; ++x) {
        const size_t i = (static_cast<size_t>(y) * 13 + x) * 2;
        const int value = bytes[i] | (bytes[i + 1] << 8);  // Pillow's I;16 is little-endian
        const int expected = format == ie16g ? b.GetPixel16(x, y) : b.GetPixel8(x, y) * 257;
        ASSERT_EQ(value, expected) << x << "," << y;
      }
    }
  }
}

TEST(PNGWriter, KeywordsLibpngWouldRefuseAreSkippedOrCut) {
  pelutest::TempDir dir;
  auto b = Picture(4, 3, false);
  TIOParamsVals params(nullptr);
  const std::string longKey(100, 'K');
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"", "empty"}, {"Author", "Zo\xC3\xAB"}, {"   ", "spaces"}, {longKey, "long"}}) {
    params.PNG_TextKeys.Add(key);
    params.PNG_TextValues.Add(value);
  }
  params.PNG_TextKeys.Add("Unpaired");
  Progress p;
  // Writing must neither throw nor abort, whatever the keys are.
  ASSERT_NO_THROW(ASSERT_TRUE(Write(*b, params, dir.file("keys.png"), p)) << p.error);
  const std::string info = Pillow(dir.file("keys.png"), dir.file("pixels"));
  // Author keeps its UTF-8 value byte for byte. The long key is cut to 79 characters, the longest
  // keyword PNG allows, and keeps its place after Author.
  EXPECT_NE(info.find("\nAuthor=Zo\xC3\xAB\n" + std::string(79, 'K') + "=long\n"), std::string::npos) << info;
  // Pillow's first line holds no "=", so exactly two texts survive. The empty key, the key of
  // spaces and the unpaired key are all dropped.
  EXPECT_EQ(Count(info, "="), 2) << info;
}

TEST(PNGWriter, OtherDepthsAndFormatsGoThroughTheirRoads) {
  pelutest::TempDir dir;
  struct Case {
    TIEPixelFormat format;
    int samples, bits;
    // What the writer leaves in params.BitsPerSample after writing, e.g. a 4-bit request for an
    // 8-bit grey bitmap comes back as 8.
    int bitsAfter;
    const char* check;  // pngcheck's description
  };
  const Case cases[] = {{ie8g, 1, 4, 8, "8-bit grayscale"},  {ie16g, 1, 8, 8, "8-bit grayscale"},
                        {ie1g, 1, 1, 1, "1-bit grayscale"},   {ie8p, 3, 8, 8, "24-bit RGB"},
                        {ie1g, 3, 1, 1, "24-bit RGB"},        {ie16g, 3, 16, 16, "24-bit RGB"},
                        {ie32RGB, 3, 8, 8, "24-bit RGB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.samples) + " " + std::to_string(c.bits));
    auto b = pelutest::MakeRandomImage(c.format, 11, 7);
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = c.samples;
    params.BitsPerSample = c.bits;
    // Only the one-bit cases are interlaced.
    params.PNG_Interlaced = c.format == ie1g;
    Progress p;
    const std::string file = dir.file("other.png");
    ASSERT_TRUE(Write(*b, params, file, p)) << p.error;
    EXPECT_EQ(params.BitsPerSample, c.bitsAfter);
    // The expected count is 7 calls for the 7 rows, or 7 × 7 when interlaced: one call per row in
    // each of the seven passes.
    EXPECT_EQ(p.calls, params.PNG_Interlaced ? 7 * 7 : 7);
    // pngcheck is optional here; without it only Pillow and the reader check the file.
    if (!pelutest::FindTool("pngcheck").empty()) {
      const std::string check = PngCheck(file);
      EXPECT_NE(check.find(c.check), std::string::npos) << check;
    }
    // Only the pixel file Pillow writes is used; a failing exit still fails the test inside
    // Pillow().
    Pillow(file, dir.file("pixels"));
    EXPECT_EQ(pelutest::ReadBytes(dir.file("pixels")), Rgba(*b));
    // And our reader takes back what it wrote.
    TIEBitmap back;
    TIOParamsVals read(nullptr);
    Progress q;
    TFileStream in(file, fmOpenRead);
    // The file just written is read back through the unit's own PNG reader, and the pixels must
    // match the source as RGBA.
    ReadPNGStream(in, back, read, q.rec, false);
    ASSERT_FALSE(q.aborting) << q.error;
    EXPECT_EQ(Rgba(back), Rgba(*b));
  }
}

using pelutest::TShortStream;

TEST(PNGWriter, AShortWriteEndsTheRowsWithoutRaising) {
  auto b = Picture(300, 200, true);
  TIEMask mask;
  // The mask is made here because WritePNGStream is called directly on the test stream instead of
  // through Write().
  b->GetAlphaChannel()->CopyToTIEMask(&mask);
  // For each limit, the writer must set the abort flag instead of throwing, and must stop before
  // it has reported all 200 rows.
  for (int64_t limit : {0, 20, 5000}) {
    TShortStream stream(limit);
    TIOParamsVals params(nullptr);
    Progress p;
    ASSERT_NO_THROW(WritePNGStream(stream, *b, params, p.rec, &mask));
    EXPECT_TRUE(p.aborting) << limit;
    EXPECT_LT(p.calls, 200) << limit;
  }
}

}  // namespace
