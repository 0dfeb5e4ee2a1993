// The PCX codec: files of netpbm, ImageMagick and Pillow decode as pcxtoppm decodes them, but
// one bit in one plane as Pillow does (black and white, whatever colours the header gives); our
// files, run-length coded or raw, decode alike in pcxtoppm (raw ones in ImageMagick, one bit in
// Pillow); the line coders' edge cases; bad headers refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GifTestFiles.h"
#include "PcxTestFiles.h"
#include "PieceStream.h"
#include "TestSupport.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pcxfilter.h"

namespace {

using pelutest::FileText;
using pelutest::Picture;
using pelutest::TPieceStream;
using pelutest::Quote;
using pelutest::RGBOf;
using pelutest::ReadBytes;
using pelutest::RunTool;

// Holds what one read fills in. A fresh TRead per read starts with Abort false and an empty
// bitmap, and the refusal test relies on that when it checks that the width is still 0.
struct TRead {
  TIOParamsVals Params{nullptr};
  TIEBitmap Bitmap;
  bool Abort = false;
};

// The whole byte string is both the stream and the size handed to the reader, so the picture may
// use every byte. Tests that need a smaller or larger size call ReadPCXStream themselves.
void Read(TRead& r, const std::string& bytes, bool preview = false) {
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r.Abort;
  ReadPCXStream(&stream, &r.Bitmap, r.Params, preview, progress, static_cast<int64_t>(bytes.size()));
}

// The 150 by 75 DPI is written so that readers of these files can check that both values come
// back. `aborted`, when given, receives the abort flag after the write.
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

// Binary P6 with maxval 255, built from the bitmap's RGB bytes, so every outside encoder starts
// from exactly the pixels the test later compares against.
void WritePPM(TIEBitmap& b, const std::string& file) {
  const std::vector<uint8_t> rgb = RGBOf(b);
  std::string ppm = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
  ppm.append(rgb.begin(), rgb.end());
  std::ofstream(file, std::ios::binary) << ppm;
}

// Decodes `file` with netpbm into the scratch directory and returns its RGB rows, setting w and h
// from the PPM header.
std::vector<uint8_t> Pcxtoppm(const pelutest::TScratch& scratch, const std::string& file, int& w, int& h) {
  const std::string command = "pcxtoppm -quiet " + Quote(file) + " > " + Quote(scratch.File("decoded.ppm"));
  EXPECT_TRUE(RunTool(command)) << command;
  return pelutest::ReadPPM(scratch.File("decoded.ppm"), w, h);
}

// Pillow's decode as RGB rows.
std::vector<uint8_t> PillowRGB(const pelutest::TScratch& scratch, const std::string& file, int& w, int& h) {
  const std::string command = std::string(PELU_TEST_PYTHON) +
                              " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert(\"RGB\"); "
                              "open(sys.argv[2], \"wb\").write(b\"P6 %d %d 255\\n\" % im.size + im.tobytes())' " +
                              Quote(file) + " " + Quote(scratch.File("pillow.ppm"));
  EXPECT_TRUE(RunTool(command)) << command;
  return pelutest::ReadPPM(scratch.File("pillow.ppm"), w, h);
}

// Byte 3 is bits per pixel per plane and byte 65 is the plane count, as Header lays them out; the
// size check keeps byte 65 in range. Such files are compared against Pillow instead of pcxtoppm.
bool OneBitOnePlane(const std::string& pcx) { return pcx.size() > 65 && pcx[3] == 1 && pcx[65] == 1; }

TEST(PCXReference, FilesOfOtherToolsDecodeAsPcxtoppm) {
  ASSERT_TRUE(pelutest::HaveTool("ppmtopcx")) << "ppmtopcx (netpbm) is missing";
  ASSERT_TRUE(pelutest::HaveTool("convert")) << "convert (ImageMagick) is missing";
  pelutest::TScratch scratch;
  struct Source {
    const char* Name;
    int Colours;
  };
  std::vector<std::string> files;
  // Colour counts of 2, 4, 16 and 200; each tool below encodes the same PPM made from that count.
  for (const Source& s : {Source{"c2", 2}, Source{"c4", 4}, Source{"c16", 16}, Source{"c200", 200}}) {
    TIEBitmap b;
    Picture(b, 37, 13, s.Colours);
    const std::string ppm = scratch.File(std::string(s.Name) + ".ppm");
    WritePPM(b, ppm);
    for (const std::string option : {"", "-packed", "-8bit", "-24bit"}) {
      // The default and -packed runs are made only for pictures of at most 16 colours, so 200
      // colours go through -8bit and -24bit alone.
      if (s.Colours > 16 && (option.empty() || option == "-packed")) continue;
      const std::string out = scratch.File(std::string(s.Name) + option + ".pcx");
      ASSERT_TRUE(RunTool("ppmtopcx -quiet " + option + " " + Quote(ppm) + " > " + Quote(out)));
      files.push_back(out);
    }
    const std::string magick = scratch.File(std::string(s.Name) + "-magick.pcx");
    ASSERT_TRUE(RunTool("convert " + Quote(ppm) + " " + Quote(magick)));
    files.push_back(magick);
    const std::string pillow = scratch.File(std::string(s.Name) + "-pillow.pcx");
    // Pillow is given a palette image quantized to 256 for up to 16 colours, and the RGB image
    // itself otherwise.
    ASSERT_TRUE(RunTool(std::string(PELU_TEST_PYTHON) + " -c 'import sys; from PIL import Image; "
                        "im = Image.open(sys.argv[1]); (im.quantize(256) if sys.argv[3] == \"p\" else im).save(sys.argv[2])' " +
                        Quote(ppm) + " " + Quote(pillow) + (s.Colours <= 16 ? " p" : " rgb")));
    files.push_back(pillow);
  }
  for (const std::string& file : files) {
    int w = 0, h = 0;
    const std::string bytes = FileText(file);
    // One bit in one plane is judged by Pillow's black and white decode; every other file is
    // judged by pcxtoppm.
    const std::vector<uint8_t> expected =
        OneBitOnePlane(bytes) ? PillowRGB(scratch, file, w, h) : Pcxtoppm(scratch, file, w, h);
    TRead r;
    Read(r, bytes);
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
  // 1-bit, 4-bit and 8-bit palette files and 24-bit RGB, each at widths 1, 5, 8, 33 and 640, so
  // lines end both inside a byte and on a byte boundary.
  for (const Case& c : {Case{1, 1, 2}, Case{4, 1, 16}, Case{8, 1, 200}, Case{8, 3, 1000}}) {
    for (int w : {1, 5, 8, 33, 640}) {
      // One bit reads black and white: as Pillow reads the run-length file, for the raw one too.
      std::vector<uint8_t> blackWhite;
      for (bool runLength : {true, false}) {
        const std::string what = std::to_string(c.Bits * c.Samples) + " bits, width " + std::to_string(w) +
                                 (runLength ? ", run-length" : ", raw");
        TIEBitmap b;
        Picture(b, w, 7, c.Colours);
        // Starts true so that the check fails unless Write reports a finished write.
        bool aborted = true;
        const std::string pcx = Write(b, c.Bits, c.Samples, runLength, &aborted);
        ASSERT_FALSE(aborted) << what;
        scratch.Write("ours.pcx", pcx);
        if (runLength) {
          int pw = 0, ph = 0;
          const std::vector<uint8_t> decoded = Pcxtoppm(scratch, scratch.File("ours.pcx"), pw, ph);
          ASSERT_EQ(pw, w) << what;
          EXPECT_EQ(decoded, RGBOf(b)) << what;
          if (c.Bits == 1) {
            blackWhite = PillowRGB(scratch, scratch.File("ours.pcx"), pw, ph);
            ASSERT_EQ(pw, w) << what;
          }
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
        // For one bit, our decode must match Pillow's decode of the run-length file; for more
        // bits, it must give back the source pixels exactly.
        EXPECT_EQ(RGBOf(r.Bitmap), c.Bits == 1 ? blackWhite : RGBOf(b)) << what;
        // The 150 by 75 DPI that Write puts in the header comes back through the reader's params.
        EXPECT_EQ(r.Params.DpiX(), 150);
        EXPECT_EQ(r.Params.DpiY(), 75);
      }
    }
  }
}

// A header of the given fields; the rest zero.
std::string Header(int bits, int planes, int w, int h, int bytesPerLine, int encoding = 1, int dpiX = 72, int dpiY = 72) {
  // 128 bytes: manufacturer 10, version 5, encoding, bits, a window from (0, 0) to (w - 1, h - 1),
  // DPI, planes at 65 and bytes per line at 66, all little-endian. The 16-entry header palette
  // holds red 16 i, green i, blue 255 - i, so entry 11 is (176, 11, 244).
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
  // One bit in one plane is black and white whatever two colours the header gives.
  EXPECT_EQ(dpi.Bitmap.PixelFormat(), ie1g);
  // 0xF0 sets pixels 0 to 3 and clears 4 to 7. Set bits read white and clear bits read black,
  // although header entries 0 and 1 are (0, 0, 255) and (16, 1, 254).
  EXPECT_EQ(dpi.Bitmap.GetPixelAsRGB(0, 0), (TIEColorTriple{255, 255, 255}));
  EXPECT_EQ(dpi.Bitmap.GetPixelAsRGB(4, 0), (TIEColorTriple{0, 0, 0}));

  // 8 bits, 640 pixels: the last run of line 0 goes on into line 1.
  std::string data;
  // 0xFF is 0xC0 with a count of 63, so ten of them cover 630 pixels. The two lines together take
  // 630 + 20 + 630 = 1280 bytes.
  for (int i = 0; i < 10; ++i) data += std::string("\xFF\x07", 2);  // 630 x 7
  data += std::string("\xD4\x09", 2);                               // 20 x 9: 10 in line 0, 10 in line 1
  for (int i = 0; i < 10; ++i) data += std::string("\xFF\x05", 2);  // 630 x 5
  // Byte 12 marks the 256-entry palette at the end; entry i is red i, green i, blue 255 - i.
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
  // Each plane has 2 bytes per line. The first bytes of planes 0 to 3 are 0x80, 0x80, 0 and 0x80,
  // so pixel 0 has bits 1, 1, 0, 1 and index 1 + 2 + 8 = 11, entry (176, 11, 244). Pixel 1 has no
  // bits set, so it takes index 0, entry (0, 0, 255).
  Read(ega, Header(1, 4, 8, 1, 2, 0) + std::string("\x80\0\x80\0\0\0\x80\0", 8));
  ASSERT_FALSE(ega.Abort);
  EXPECT_EQ(ega.Params.BitsPerSample, 4);
  EXPECT_EQ(ega.Params.SamplesPerPixel, 1);
  EXPECT_EQ(ega.Bitmap.GetPixelAsRGB(0, 0), (TIEColorTriple{static_cast<uint8_t>(255 - 11), 11, 11 * 16}));
  EXPECT_EQ(ega.Bitmap.GetPixelAsRGB(1, 0), (TIEColorTriple{255, 0, 0}));

  // 2 bits packed and 1 bit in two planes (netpbm's four colours).
  TRead packed;
  // 0x1B is 00 01 10 11, so pixel 3 takes index 3, entry (48, 3, 252).
  Read(packed, Header(2, 1, 4, 1, 2, 0) + std::string("\x1B\0", 2));
  ASSERT_FALSE(packed.Abort);
  EXPECT_EQ(packed.Bitmap.GetPixelAsRGB(3, 0), (TIEColorTriple{252, 3, 48}));
  TRead twoPlanes;
  // Plane 0's byte 0x40 sets only pixel 1, and plane 1's 0xC0 sets pixels 0 and 1. Plane 1 weighs
  // 2, so pixel 0 is index 2, (32, 2, 253), and pixel 1 is index 3.
  Read(twoPlanes, Header(1, 2, 2, 1, 2, 0) + std::string("\x40\0\xC0\0", 4));
  ASSERT_FALSE(twoPlanes.Abort);
  EXPECT_EQ(twoPlanes.Bitmap.GetPixelAsRGB(0, 0), (TIEColorTriple{253, 2, 32}));
  EXPECT_EQ(twoPlanes.Bitmap.GetPixelAsRGB(1, 0), (TIEColorTriple{252, 3, 48}));
}

TEST(PCXWriter, LineCodesAndLayouts) {
  std::vector<uint8_t> out;
  const uint8_t v200[1] = {200};
  EncodePCXLine(v200, 1, out);
  // A single byte of 200 is at least 0xC0, so it needs the count byte 0xC1 before it.
  EXPECT_EQ(out, (std::vector<uint8_t>{0xC1, 200, 0}));
  out.clear();
  std::vector<uint8_t> hundred(100, 7);
  // A run holds at most 63, so 100 sevens become a run of 63 (0xFF) and a run of 37.
  EncodePCXLine(hundred.data(), 100, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 7, 0xC0 | 37, 7}));

  // 4 bits, 5 pixels: 3 packed bytes, 4 bytes per line, a zero byte after the run-length code.
  TIEBitmap five;
  Picture(five, 5, 1, 16);
  const std::string pcx4 = Write(five, 4, 1, true);
  // Byte 66 is the low byte of bytes per line.
  EXPECT_EQ(static_cast<uint8_t>(pcx4[66]), 4);
  EXPECT_EQ(pcx4.back(), '\0');
  // 24 bits, 3 pixels: 4 bytes per line, three planes.
  TIEBitmap three;
  Picture(three, 3, 1, 3);
  const std::string pcx24 = Write(three, 8, 3, false);
  EXPECT_EQ(static_cast<uint8_t>(pcx24[65]), 3);
  EXPECT_EQ(static_cast<uint8_t>(pcx24[66]), 4);
  // The header, then three raw planes of 4 bytes each for the single line, with no palette after
  // them: 128 + 12.
  EXPECT_EQ(pcx24.size(), 128u + 12);
  // A 1-bit bitmap gets black, white.
  TIEBitmap bits(9, 1, ie1g);
  const std::string pcx1 = Write(bits, 1, 1, true);
  // The header palette starts at byte 16: entry 0 is black and entry 1 is white.
  EXPECT_EQ(pcx1.substr(16, 6), std::string("\0\0\0\xFF\xFF\xFF", 6));
  // 8 bits: byte 12 and the palette end the file.
  const std::string pcx8 = Write(five, 8, 1, true);
  // The byte 769 from the end is the marker before the 768 palette bytes.
  EXPECT_EQ(pcx8[pcx8.size() - 769], '\x0C');
}

TEST(PCXReader, BadHeadersAreRefused) {
  const std::string body(64, '\0');
  std::string manufacturer = Header(8, 3, 4, 4, 4);
  // Header writes 10 in byte 0; 9 must be refused.
  manufacturer[0] = 9;
  std::string window = Header(8, 3, 4, 4, 4);
  // The window's x max drops to 0 while x min becomes 5.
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
    // A refused header leaves the bitmap unallocated.
    EXPECT_EQ(r.Bitmap.Width(), 0) << c.Name;
  }
}

// The picture as the line decoder gives it over the whole of the first `size` bytes at once:
// rows of red, green, blue.
std::vector<uint8_t> WholeDataRGB(const std::string& pcx, int64_t size) {
  // Reads the header fields as Header writes them: width and height are the window maximums plus
  // one.
  const int w = (static_cast<uint8_t>(pcx[8]) | static_cast<uint8_t>(pcx[9]) << 8) + 1;
  const int h = (static_cast<uint8_t>(pcx[10]) | static_cast<uint8_t>(pcx[11]) << 8) + 1;
  const int planes = pcx[65];
  const int perLine = static_cast<uint8_t>(pcx[66]) | static_cast<uint8_t>(pcx[67]) << 8;
  // The data runs from byte 128 to `size`, or to the end of the file when size claims more.
  const std::string data = pcx.substr(128, static_cast<size_t>(std::min<int64_t>(size, pcx.size()) - 128));
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  uint8_t palette[768] = {};
  // The palette is the 768 bytes ending at `size`, and entries that fall outside the data stay
  // zero. For a size of 2000 it starts at file byte 1232, which is data index 1104.
  for (int64_t k = 0; k < 768; ++k) {
    const int64_t at = size - 768 - 128 + k;
    if (at >= 0 && at < static_cast<int64_t>(data.size())) palette[k] = d[at];
  }
  std::vector<uint8_t> lines(static_cast<size_t>(perLine * planes)), rgb;
  // The run state carries a run left over at the end of one line into the next DecodePCXLine call.
  TPCXRunState state;
  int64_t pos = 0;
  for (int y = 0; y < h; ++y) {
    for (int p = 0; p < planes; ++p) {
      // Each plane of a line is decoded in turn from the shared position; byte 2 equal to 1
      // selects run-length decoding.
      DecodePCXLine(d, static_cast<int64_t>(data.size()), pos, lines.data() + p * perLine, perLine, pcx[2] == 1, state);
    }
    for (int x = 0; x < w; ++x) {
      // Three planes give red, green and blue per pixel; otherwise the first plane holds palette
      // indices.
      if (planes == 3) {
        rgb.insert(rgb.end(), {lines[x], lines[perLine + x], lines[2 * perLine + x]});
      } else {
        rgb.insert(rgb.end(), palette + lines[x] * 3, palette + lines[x] * 3 + 3);
      }
    }
  }
  return rgb;
}

// Run-length data of every kind: literals, runs of 0 to 63 (runs passing a line's end), values
// of 192 and more in runs of one.
std::string MixedRuns(size_t bytes, uint32_t seed) {
  // Takes one linear congruential step per item. A third of the items are one literal byte below
  // 0xC0; the rest are a count byte with a count of 0 to 63 and any value byte, so the result can
  // be one byte longer than asked.
  std::string s;
  while (s.size() < bytes) {
    seed = seed * 1664525 + 1013904223;
    const uint32_t r = seed >> 8;
    if (r % 3 == 0) {
      s += static_cast<char>(r % 0xC0);
    } else {
      s += static_cast<char>(0xC0 | ((r >> 4) % 64));
      s += static_cast<char>(r >> 12);
    }
  }
  return s;
}

TEST(PCXReader, DataInPiecesDecodesAsWhole) {
  // One literal, then pairs only: the buffer's windows end between count bytes and their values.
  std::string pairs(1, '\x05');
  // 30000 pairs of count 1 with the value i times 7, which wraps past 255 and so also reaches
  // values of 192 and more.
  for (int i = 0; i < 30000; ++i) pairs += std::string{'\xC1', static_cast<char>(i * 7)};
  std::string palette = "\x0C";
  for (int i = 0; i < 768; ++i) palette += static_cast<char>(i * 5);
  const std::string mixed = MixedRuns(60000, 99);
  std::string raw;
  // Three planes of 401 bytes for 50 lines, then 999 bytes more after the picture.
  for (int i = 0; i < 3 * 401 * 50 + 999; ++i) raw += static_cast<char>(i * 13 + i / 401);
  struct Case {
    const char* Name;
    std::string Bytes;
    int64_t Size;  // what the caller gives the picture; -1: the whole stream
  };
  // Widths 333 and 401 with 334 and 402 bytes per line leave one padding byte per plane line.
  const std::string rgbPairs = Header(8, 3, 333, 30, 334) + pairs;
  const std::string rgbMixed = Header(8, 3, 401, 60, 402) + mixed;
  const std::string indexed = Header(8, 1, 999, 40, 1000) + mixed + palette;
  const Case cases[] = {
      {"24 bits, pairs", rgbPairs, -1},
      {"24 bits, mixed runs", rgbMixed, -1},
      {"24 bits, raw", Header(8, 3, 401, 50, 401, 0) + raw, -1},
      {"8 bits, mixed runs", indexed, -1},
      {"cut inside a pair", rgbPairs.substr(0, 128 + 2 * 9000), -1},
      {"cut after a count byte", rgbPairs.substr(0, 128 + 2 * 9000 + 1), -1},
      {"size claims more than the stream", rgbMixed, static_cast<int64_t>(rgbMixed.size()) + 5000},
      {"size ends before the stream", rgbMixed + mixed, static_cast<int64_t>(rgbMixed.size()) - 20001},
      {"8 bits, size ends before the stream", indexed + std::string(3000, '\xC3'), static_cast<int64_t>(indexed.size())},
  };
  for (const Case& c : cases) {
    const int64_t size = c.Size < 0 ? static_cast<int64_t>(c.Bytes.size()) : c.Size;
    const std::vector<uint8_t> expected = WholeDataRGB(c.Bytes, size);
    // 0 reads the plain memory stream; the others hand out the same bytes through TPieceStream
    // with that piece size, from 2^30 down to 3.
    for (int64_t piece : {int64_t{0}, int64_t{1} << 30, int64_t{4093}, int64_t{3}}) {
      const std::string what = std::string(c.Name) + ", pieces of " + std::to_string(piece);
      TRead r;
      TIEProgressRec progress;
      progress.AbortFlag = &r.Abort;
      TStringStream memory(c.Bytes);
      TPieceStream pieces(c.Bytes, piece);
      TStream* stream = piece == 0 ? static_cast<TStream*>(&memory) : &pieces;
      ReadPCXStream(stream, &r.Bitmap, r.Params, false, progress, size);
      ASSERT_FALSE(r.Abort) << what;
      EXPECT_EQ(RGBOf(r.Bitmap), expected) << what;
      // The stream goes on after the picture's bytes.
      EXPECT_EQ(stream->Position(), std::min<int64_t>(size, c.Bytes.size())) << what;
    }
  }
}

}  // namespace
