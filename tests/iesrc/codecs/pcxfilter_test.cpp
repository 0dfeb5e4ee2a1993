// The PCX and DCX codec: files of netpbm, ImageMagick and Pillow decode as pcxtoppm decodes them;
// our files, run-length coded or raw, decode alike in pcxtoppm; the line coders' edge cases; bad
// headers refused; DCX pages inserted into an ImageMagick DCX read back by Pillow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GifTestFiles.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pcxfilter.h"

namespace {

using pelutest::Quote;
using pelutest::ReadBytes;
using pelutest::RunTool;

struct TRead {
  TIOParamsVals Params{nullptr};
  TIEBitmap Bitmap;
  bool Abort = false;
};

void Read(TRead& r, const std::string& bytes, bool preview = false) {
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r.Abort;
  ReadPCXStream(&stream, &r.Bitmap, r.Params, preview, progress, static_cast<int64_t>(bytes.size()));
}

std::string Write(TIEBitmap& b, int bits, int samples, bool runLength, bool* aborted = nullptr) {
  TIOParamsVals params(nullptr);
  params.BitsPerSample = bits;
  params.SamplesPerPixel = samples;
  params.PCX_Compression = runLength;
  params.SetDpiX(150);
  params.SetDpiY(75);
  bool abort = false;
  TIEProgressRec progress;
  progress.AbortFlag = &abort;
  TStringStream out;
  WritePCXStream(&out, &b, params, progress);
  if (aborted) *aborted = abort;
  return out.DataString();
}

std::vector<uint8_t> RGBOf(TIEBitmap& b) {
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixelAsRGB(x, y);
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  return rgb;
}

std::string FileText(const std::string& file) {
  const std::vector<uint8_t> b = ReadBytes(file);
  return std::string(b.begin(), b.end());
}

// A picture of `colours` colours, w x h.
void Picture(TIEBitmap& b, int w, int h, int colours) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      // Runs of equal pixels as well as changes from pixel to pixel.
      const int c = ((x / 3) * 7 + y * 3) % colours;
      row[x * 3] = static_cast<uint8_t>(c * 37);
      row[x * 3 + 1] = static_cast<uint8_t>(255 - c * 11);
      row[x * 3 + 2] = static_cast<uint8_t>(c * 255 / std::max(1, colours - 1));
    }
  }
}

void WritePPM(TIEBitmap& b, const std::string& file) {
  const std::vector<uint8_t> rgb = RGBOf(b);
  std::string ppm = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
  ppm.append(rgb.begin(), rgb.end());
  std::ofstream(file, std::ios::binary) << ppm;
}

std::vector<uint8_t> Pcxtoppm(const pelutest::TScratch& scratch, const std::string& file, int& w, int& h) {
  const std::string command = "pcxtoppm -quiet " + Quote(file) + " > " + Quote(scratch.File("decoded.ppm"));
  EXPECT_TRUE(RunTool(command)) << command;
  return pelutest::ReadPPM(scratch.File("decoded.ppm"), w, h);
}

TEST(PCXReference, FilesOfOtherToolsDecodeAsPcxtoppm) {
  ASSERT_TRUE(pelutest::HaveTool("ppmtopcx")) << "ppmtopcx (netpbm) is missing";
  ASSERT_TRUE(pelutest::HaveTool("convert")) << "convert (ImageMagick) is missing";
  pelutest::TScratch scratch;
  struct Source {
    const char* Name;
    int Colours;
  };
  std::vector<std::string> files;
  for (const Source& s : {Source{"c2", 2}, Source{"c4", 4}, Source{"c16", 16}, Source{"c200", 200}}) {
    TIEBitmap b;
    Picture(b, 37, 13, s.Colours);
    const std::string ppm = scratch.File(std::string(s.Name) + ".ppm");
    WritePPM(b, ppm);
    for (const std::string option : {"", "-packed", "-8bit", "-24bit"}) {
      if (s.Colours > 16 && (option.empty() || option == "-packed")) continue;
      const std::string out = scratch.File(std::string(s.Name) + option + ".pcx");
      ASSERT_TRUE(RunTool("ppmtopcx -quiet " + option + " " + Quote(ppm) + " > " + Quote(out)));
      files.push_back(out);
    }
    const std::string magick = scratch.File(std::string(s.Name) + "-magick.pcx");
    ASSERT_TRUE(RunTool("convert " + Quote(ppm) + " " + Quote(magick)));
    files.push_back(magick);
    const std::string pillow = scratch.File(std::string(s.Name) + "-pillow.pcx");
    ASSERT_TRUE(RunTool(std::string(PELU_TEST_PYTHON) + " -c 'import sys; from PIL import Image; "
                        "im = Image.open(sys.argv[1]); (im.quantize(256) if sys.argv[3] == \"p\" else im).save(sys.argv[2])' " +
                        Quote(ppm) + " " + Quote(pillow) + (s.Colours <= 16 ? " p" : " rgb")));
    files.push_back(pillow);
  }
  for (const std::string& file : files) {
    int w = 0, h = 0;
    const std::vector<uint8_t> expected = Pcxtoppm(scratch, file, w, h);
    TRead r;
    Read(r, FileText(file));
    ASSERT_FALSE(r.Abort) << file;
    ASSERT_EQ(r.Bitmap.Width(), w) << file;
    ASSERT_EQ(r.Bitmap.Height(), h) << file;
    EXPECT_EQ(RGBOf(r.Bitmap), expected) << file;
  }
}

TEST(PCXReference, PcxtoppmReadsOurFiles) {
  ASSERT_TRUE(pelutest::HaveTool("pcxtoppm")) << "pcxtoppm (netpbm) is missing";
  pelutest::TScratch scratch;
  struct Case {
    int Bits, Samples, Colours;
  };
  for (const Case& c : {Case{1, 1, 2}, Case{4, 1, 16}, Case{8, 1, 200}, Case{8, 3, 1000}}) {
    for (int w : {1, 5, 8, 33, 640}) {
      for (bool runLength : {true, false}) {
        const std::string what = std::to_string(c.Bits * c.Samples) + " bits, width " + std::to_string(w) +
                                 (runLength ? ", run-length" : ", raw");
        TIEBitmap b;
        Picture(b, w, 7, c.Colours);
        bool aborted = true;
        const std::string pcx = Write(b, c.Bits, c.Samples, runLength, &aborted);
        ASSERT_FALSE(aborted) << what;
        scratch.Write("ours.pcx", pcx);
        if (runLength) {
          int pw = 0, ph = 0;
          const std::vector<uint8_t> decoded = Pcxtoppm(scratch, scratch.File("ours.pcx"), pw, ph);
          ASSERT_EQ(pw, w) << what;
          EXPECT_EQ(decoded, RGBOf(b)) << what;
        } else if (c.Bits > 1) {
          // pcxtoppm knows no raw lines; ImageMagick does (but reads 1 bit as black and white).
          const std::string command = "convert " + Quote(scratch.File("ours.pcx")) + " -depth 8 " +
                                      Quote("rgb:" + scratch.File("magick.rgb"));
          ASSERT_TRUE(RunTool(command)) << command;
          EXPECT_EQ(ReadBytes(scratch.File("magick.rgb")), RGBOf(b)) << what;
        }
        TRead r;
        Read(r, pcx);
        ASSERT_FALSE(r.Abort) << what;
        EXPECT_EQ(RGBOf(r.Bitmap), RGBOf(b)) << what;
        EXPECT_EQ(r.Params.DpiX(), 150);
        EXPECT_EQ(r.Params.DpiY(), 75);
      }
    }
  }
}

// A header of the given fields; the rest zero.
std::string Header(int bits, int planes, int w, int h, int bytesPerLine, int encoding = 1, int dpiX = 72, int dpiY = 72) {
  std::string s(128, '\0');
  s[0] = 10;
  s[1] = 5;
  s[2] = static_cast<char>(encoding);
  s[3] = static_cast<char>(bits);
  auto put = [&s](int at, int v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  put(8, w - 1);
  put(10, h - 1);
  put(12, dpiX);
  put(14, dpiY);
  s[65] = static_cast<char>(planes);
  put(66, bytesPerLine);
  for (int i = 0; i < 16; ++i) {
    s[16 + i * 3] = static_cast<char>(i * 16);
    s[16 + i * 3 + 1] = static_cast<char>(i);
    s[16 + i * 3 + 2] = static_cast<char>(255 - i);
  }
  return s;
}

TEST(PCXReader, EdgeCases) {
  // Resolutions 300 and 0: both the default.
  TRead dpi;
  Read(dpi, Header(1, 1, 8, 1, 2, 0, 300, 0) + std::string(2, '\xF0'));
  ASSERT_FALSE(dpi.Abort);
  EXPECT_EQ(dpi.Params.DpiX(), DefaultDpiX);
  EXPECT_EQ(dpi.Params.DpiY(), DefaultDpiY);
  // Two header colours other than black and white: colour.
  EXPECT_EQ(dpi.Bitmap.PixelFormat(), ie24RGB);

  // 8 bits, 640 pixels: the last run of line 0 goes on into line 1.
  std::string data;
  for (int i = 0; i < 10; ++i) data += std::string("\xFF\x07", 2);  // 630 x 7
  data += std::string("\xD4\x09", 2);                               // 20 x 9: 10 in line 0, 10 in line 1
  for (int i = 0; i < 10; ++i) data += std::string("\xFF\x05", 2);  // 630 x 5
  std::string palette = "\x0C";
  for (int i = 0; i < 256; ++i) palette += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(255 - i)};
  TRead run;
  Read(run, Header(8, 1, 640, 2, 640) + data + palette);
  ASSERT_FALSE(run.Abort);
  EXPECT_EQ(run.Bitmap.GetPixelAsRGB(629, 0), (TIEColorTriple{248, 7, 7}));
  EXPECT_EQ(run.Bitmap.GetPixelAsRGB(639, 0), (TIEColorTriple{246, 9, 9}));
  EXPECT_EQ(run.Bitmap.GetPixelAsRGB(9, 1), (TIEColorTriple{246, 9, 9}));
  EXPECT_EQ(run.Bitmap.GetPixelAsRGB(10, 1), (TIEColorTriple{250, 5, 5}));
  EXPECT_EQ(run.Params.ColorMapCount, 256);

  // EGA: 1 bit in 4 planes reads as 4 bits, 1 sample, from the header's 16 colours.
  TRead ega;
  Read(ega, Header(1, 4, 8, 1, 2, 0) + std::string("\x80\0\x80\0\0\0\x80\0", 8));
  ASSERT_FALSE(ega.Abort);
  EXPECT_EQ(ega.Params.BitsPerSample, 4);
  EXPECT_EQ(ega.Params.SamplesPerPixel, 1);
  EXPECT_EQ(ega.Bitmap.GetPixelAsRGB(0, 0), (TIEColorTriple{static_cast<uint8_t>(255 - 11), 11, 11 * 16}));
  EXPECT_EQ(ega.Bitmap.GetPixelAsRGB(1, 0), (TIEColorTriple{255, 0, 0}));

  // 2 bits packed and 1 bit in two planes (netpbm's four colours).
  TRead packed;
  Read(packed, Header(2, 1, 4, 1, 2, 0) + std::string("\x1B\0", 2));
  ASSERT_FALSE(packed.Abort);
  EXPECT_EQ(packed.Bitmap.GetPixelAsRGB(3, 0), (TIEColorTriple{252, 3, 48}));
  TRead twoPlanes;
  Read(twoPlanes, Header(1, 2, 2, 1, 2, 0) + std::string("\x40\0\xC0\0", 4));
  ASSERT_FALSE(twoPlanes.Abort);
  EXPECT_EQ(twoPlanes.Bitmap.GetPixelAsRGB(0, 0), (TIEColorTriple{253, 2, 32}));
  EXPECT_EQ(twoPlanes.Bitmap.GetPixelAsRGB(1, 0), (TIEColorTriple{252, 3, 48}));
}

TEST(PCXWriter, LineCodesAndLayouts) {
  std::vector<uint8_t> out;
  const uint8_t v200[1] = {200};
  EncodePCXLine(v200, 1, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xC1, 200, 0}));
  out.clear();
  std::vector<uint8_t> hundred(100, 7);
  EncodePCXLine(hundred.data(), 100, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 7, 0xC0 | 37, 7}));

  // 4 bits, 5 pixels: 3 packed bytes, 4 bytes per line, a zero byte after the run-length code.
  TIEBitmap five;
  Picture(five, 5, 1, 16);
  const std::string pcx4 = Write(five, 4, 1, true);
  EXPECT_EQ(static_cast<uint8_t>(pcx4[66]), 4);
  EXPECT_EQ(pcx4.back(), '\0');
  // 24 bits, 3 pixels: 4 bytes per line, three planes.
  TIEBitmap three;
  Picture(three, 3, 1, 3);
  const std::string pcx24 = Write(three, 8, 3, false);
  EXPECT_EQ(static_cast<uint8_t>(pcx24[65]), 3);
  EXPECT_EQ(static_cast<uint8_t>(pcx24[66]), 4);
  EXPECT_EQ(pcx24.size(), 128u + 12);
  // A 1-bit bitmap gets black, white.
  TIEBitmap bits(9, 1, ie1g);
  const std::string pcx1 = Write(bits, 1, 1, true);
  EXPECT_EQ(pcx1.substr(16, 6), std::string("\0\0\0\xFF\xFF\xFF", 6));
  // 8 bits: byte 12 and the palette end the file.
  const std::string pcx8 = Write(five, 8, 1, true);
  EXPECT_EQ(pcx8[pcx8.size() - 769], '\x0C');
}

TEST(PCXReader, BadHeadersAreRefused) {
  const std::string body(64, '\0');
  std::string manufacturer = Header(8, 3, 4, 4, 4);
  manufacturer[0] = 9;
  std::string window = Header(8, 3, 4, 4, 4);
  window[8] = 0;
  window[9] = 0;
  window[4] = 5;
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  const Case cases[] = {
      {"manufacturer 9", manufacturer + body},
      {"16 bits", Header(16, 1, 4, 4, 8) + body},
      {"encoding 2", Header(8, 3, 4, 4, 4, 2) + body},
      {"x max below x min", window + body},
      {"bytes per line too short", Header(8, 3, 9, 4, 4) + body},
      {"8 bits one plane under 897 bytes", Header(8, 1, 4, 4, 4) + body},
      {"8 bits in four planes", Header(8, 4, 4, 4, 4) + body},
      {"3 bits", Header(3, 1, 4, 4, 4) + body},
      {"no planes", Header(1, 0, 4, 4, 4) + body},
      {"cut header", Header(8, 3, 4, 4, 4).substr(0, 100)},
      {"huge", Header(8, 3, 65535, 65535, 65535) + body},
  };
  for (const Case& c : cases) {
    TRead r;
    Read(r, c.Bytes);
    EXPECT_TRUE(r.Abort) << c.Name;
    EXPECT_EQ(r.Bitmap.Width(), 0) << c.Name;
  }
}

std::string PillowPages(const pelutest::TScratch& scratch, const std::string& dcx) {
  scratch.Write("pages.dcx", dcx);
  const std::string command = std::string(PELU_TEST_PYTHON) + " -c '" R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = open(sys.argv[2], "w")
out.write("%d\n" % im.n_frames)
for i in range(im.n_frames):
    im.seek(i)
    out.write("%dx%d %s\n" % (im.size[0], im.size[1], im.convert("RGB").tobytes().hex()))
)" "' " + Quote(scratch.File("pages.dcx")) + " " + Quote(scratch.File("pages.txt"));
  EXPECT_TRUE(RunTool(command)) << command;
  return FileText(scratch.File("pages.txt"));
}

std::string Hex(const std::vector<uint8_t>& rgb) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : rgb) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(DCX, PagesInsertedIntoAnImageMagickDCXReadBackInPillow) {
  ASSERT_TRUE(pelutest::HaveTool("convert")) << "convert (ImageMagick) is missing";
  pelutest::TScratch scratch;
  ASSERT_TRUE(RunTool("convert -size 7x5 xc:red -size 6x4 xc:lime -size 5x3 xc:blue " + Quote(scratch.File("im.dcx"))));
  const std::string original = FileText(scratch.File("im.dcx"));
  {
    TStringStream probe(original);
    EXPECT_TRUE(IsDCXStream(&probe));
    EXPECT_EQ(probe.Position(), 0);
  }
  const std::vector<std::string> pages = {"7x5 " + std::string(35, 'r'), "6x4 " + std::string(24, 'g'),
                                          "5x3 " + std::string(15, 'b')};
  // An even width: Pillow takes the planes of a line as width bytes each, without the padding
  // that makes bytes per line even.
  TIEBitmap page;
  Picture(page, 4, 2, 6);
  const std::string ours = "4x2 " + Hex(RGBOf(page));
  auto expand = [](const std::string& line) {
    const size_t space = line.find(' ');
    std::string hex = line.substr(0, space + 1);
    for (size_t i = space + 1; i < line.size(); ++i) {
      hex += line[i] == 'r' ? "ff0000" : line[i] == 'g' ? "00ff00" : line[i] == 'b' ? "0000ff" : std::string(1, line[i]);
    }
    return hex;
  };
  for (int index : {0, 1, 3, 5}) {
    TStringStream stream(original);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.DCX_ImageIndex = index;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    WriteDCXStream(&stream, &page, params, progress);
    ASSERT_FALSE(abort) << index;
    std::vector<std::string> expected;
    for (const std::string& p : pages) expected.push_back(expand(p));
    expected.insert(expected.begin() + std::min(index, 3), ours);
    std::string text = "4\n";
    for (const std::string& e : expected) text += e + "\n";
    EXPECT_EQ(PillowPages(scratch, stream.DataString()), text) << index;
    // Our reader finds the new page where it was put.
    TIOParamsVals read(nullptr);
    read.DCX_ImageIndex = std::min(index, 3);
    TIEBitmap back;
    TStringStream again(stream.DataString());
    ReadDCXStream(&again, &back, read, false, progress);
    ASSERT_FALSE(abort);
    EXPECT_EQ(RGBOf(back), RGBOf(page)) << index;
  }
  // A page that cannot be written leaves the stream as it was.
  TStringStream stream(original);
  TIEBitmap wide(70000, 1, ie24RGB);
  TIOParamsVals params(nullptr);
  bool abort = false;
  TIEProgressRec progress;
  progress.AbortFlag = &abort;
  WriteDCXStream(&stream, &wide, params, progress);
  EXPECT_TRUE(abort);
  EXPECT_EQ(stream.DataString(), original);
}

TEST(DCX, ForeignAndEmptyTablesAreRefused) {
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  const Case cases[] = {
      {"no magic", std::string("\xB0\x68\xDE\x3A\0\0\0\0", 8)},
      {"no page", std::string("\xB1\x68\xDE\x3A\0\0\0\0", 8)},
      {"offset past the end", std::string("\xB1\x68\xDE\x3A\xFF\0\0\0\0\0\0\0", 12)},
  };
  for (const Case& c : cases) {
    TStringStream stream(c.Bytes);
    TIOParamsVals params(nullptr);
    TIEBitmap b;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    ReadDCXStream(&stream, &b, params, false, progress);
    EXPECT_TRUE(abort) << c.Name;
  }
}

}  // namespace
