// HD Photo over jxrlib against jxrlib's own reference tools: lossless files of JxrEncApp read by
// us in each pixel format, native and not; alpha as JxrDecApp gives it; our lossless saves
// decoded by JxrDecApp; the encoder options, resolution, progress and the refused formats.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iewic.h"
#include "SampleFiles.h"
#include "TestSupport.h"

namespace {

using pelutest::Netpbm;

// Gathers what one read produces: the bitmap, the parameters, the abort flag and each progress
// percent in the order it was reported.
struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborted = false;
  std::vector<int32_t> Events;
};

// The caller can set other fields of r.Params before the call, such as an image index, and they
// reach the reader. NativePixelFormat is always overwritten by the argument.
void Read(const std::string& bytes, TRead& r, bool native) {
  TStringStream stream(bytes);
  r.Params.NativePixelFormat = native;
  TIEProgressRec progress;
  progress.AbortFlag = &r.Aborted;
  progress.ProgressProc = [&r](TObject*, int32_t percent) { r.Events.push_back(percent); };
  ReadHDPStream(&stream, &r.Bitmap, r.Params, false, progress);
}

// Both outputs are optional; with events null, no ProgressProc is set. The stream's contents are
// returned even after an abort, and they are empty when WICAvailable is off.
std::string Save(TIEBitmap& bitmap, TIOParamsVals& params, bool* aborted = nullptr, std::vector<int32_t>* events = nullptr) {
  TStringStream stream;
  bool abort = false;
  TIEProgressRec progress;
  progress.AbortFlag = &abort;
  if (events) progress.ProgressProc = [events](TObject*, int32_t percent) { events->push_back(percent); };
  WriteHDPStream(&stream, &bitmap, params, progress);
  if (aborted) *aborted = abort;
  return stream.DataString();
}

// Fills w * h * channels samples from a linear congruential step that wraps modulo 2^32. Each
// sample uses the bits from bit 8 up, reduced into 0..maxval, so one seed always gives the same
// picture.
Netpbm Pattern(int w, int h, int channels, int maxval, uint32_t seed) {
  Netpbm p{w, h, channels, maxval, {}};
  for (int i = 0; i < w * h * channels; ++i) {
    seed = seed * 1103515245u + 12345u;
    p.Samples.push_back((seed >> 8) % (uint32_t(maxval) + 1));
  }
  return p;
}

// The output is written next to the input with ".jxr" appended. The callers compare samples
// exactly, so they rely on -q 1 giving a lossless file. A failed run is reported, but whatever
// file exists is still read.
std::string Encode(const pelutest::TempDir& dir, const std::string& input) {
  std::string log;
  const std::string command = "JxrEncApp -i '" + dir.file(input) + "' -o '" + dir.file(input + ".jxr") + "' -q 1";
  EXPECT_EQ(pelutest::RunCommand(command, &log), 0) << command << "\n" << log;
  return pelutest::FileBytes(dir.file(input + ".jxr"));
}

// Row gives a scanline as bytes; Word reads a little-endian 16-bit value from it.
const uint8_t* Row(TIEBitmap& b, int y) { return static_cast<const uint8_t*>(b.GetScanLine(y)); }
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// JxrEncApp takes the words of a 16-bit PNM in memory order, not in the file's big-endian one.
uint32_t Swapped(uint32_t v, int maxval) { return maxval > 255 ? ((v & 0xFF) << 8) | (v >> 8) : v; }

}  // namespace

// Each JxrEncApp fixture, with and without NativePixelFormat, by the reader's format table.
TEST(IEWIC, ReadsJxrEncAppFilesByTheFormatTable) {
  PELU_REQUIRE_TOOL("JxrEncApp");
  ASSERT_TRUE(WICAvailable);
  pelutest::TempDir dir;
  const int w = 37, h = 21;
  // The file name picks the Netpbm kind. Channels and MaxVal shape the pattern; Native and Bits
  // are what a native read must report for it.
  struct Case {
    std::string File;
    int Channels, MaxVal;
    TIEPixelFormat Native;
    int Bits;
  } cases[] = {{"g8.pgm", 1, 255, ie8g, 8},
               {"g16.pgm", 1, 65535, ie16g, 16},
               {"rgb.ppm", 3, 255, ie24RGB, 8},
               {"rgb48.ppm", 3, 65535, ieRGB48, 16}};
  // The seed is incremented before each use, so the four cases get seeds 2 to 5 and different
  // pictures.
  uint32_t seed = 1;
  for (const Case& c : cases) {
    const Netpbm source = Pattern(w, h, c.Channels, c.MaxVal, ++seed);
    pelutest::WriteNetpbm(dir.file(c.File), source);
    const std::string bytes = Encode(dir, c.File);
    for (bool native : {false, true}) {
      TRead r;
      Read(bytes, r, native);
      ASSERT_FALSE(r.Aborted) << c.File;
      // Without NativePixelFormat every source, gray and 16-bit included, is read as ie24RGB.
      const TIEPixelFormat want = native ? c.Native : ie24RGB;
      ASSERT_EQ(r.Bitmap.PixelFormat(), want) << c.File << native;
      EXPECT_EQ(r.Params.Width, w);
      EXPECT_EQ(r.Params.OriginalHeight, h);
      // For example, g16.pgm read without native reports 8 bits and 3 samples; read native, it
      // reports 16 bits and 1 sample.
      EXPECT_EQ(r.Params.BitsPerSample, want == ie24RGB ? 8 : c.Bits) << c.File;
      EXPECT_EQ(r.Params.SamplesPerPixel, c.Channels == 1 && want != ie24RGB ? 1 : 3) << c.File;
      // Progress is reported exactly twice, at 0 and at 100.
      EXPECT_EQ(r.Events, (std::vector<int32_t>{0, 100}));
      int wrong = 0;
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = Row(r.Bitmap, y);
        for (int x = 0; x < w; ++x) {
          for (int k = 0; k < 3; ++k) {
            // For gray sources all three k take channel 0. For 16-bit sources, v is the word after
            // the byte swap that JxrEncApp applies.
            const uint32_t v = Swapped(source.At(x, y, c.Channels == 3 ? k : 0), c.MaxVal);  // red, green, blue
            // An 8-bit output keeps the high byte of a 16-bit sample: 0x1234 becomes 0x12.
            const uint32_t byte = c.MaxVal > 255 ? v >> 8 : v;
            // ie24RGB stores blue first, so red (k = 0) is byte 2 of each pixel.
            if (want == ie24RGB) wrong += row[3 * x + 2 - k] != byte;
            // ieRGB48 keeps red, green, blue order, each sample a little-endian word.
            if (want == ieRGB48) wrong += Word(row + 6 * x + 2 * k) != v;
          }
          // 8-bit gray needs no swap, so the raw sample is compared.
          if (want == ie8g) wrong += row[x] != source.At(x, y);
          if (want == ie16g) wrong += Word(row + 2 * x) != Swapped(source.At(x, y), c.MaxVal);
        }
      }
      EXPECT_EQ(wrong, 0) << c.File << " native " << native;
    }
  }
}

// HD Photo with alpha as JxrDecApp decodes it: its TIFF, read through Pillow, against our
// colours and alpha channel, native and not: the real file of the report (32-bit BGRA), and
// JxrEncApp's 8- and 16-bit RGBA.
TEST(IEWIC, AlphaAsJxrDecAppGivesIt) {
  PELU_REQUIRE_TOOL("JxrEncApp");
  PELU_REQUIRE_TOOL("JxrDecApp");
  pelutest::TempDir dir;
  // The quoted interpreter path plus a trailing space, used as the prefix of both script commands.
  const std::string python = std::string("'") + PELU_TEST_PYTHON + "' ";
  // The script writes an 8-bit RGBA TIFF through Pillow and a 16-bit one by hand. In the hand-made
  // file, bytes 8 to 15 hold the four 16s that the BitsPerSample entry (count 4) points to. The
  // directory starts at 16, and the strip follows its 2-byte count, 11 entries of 12 bytes and a
  // 4-byte next pointer: 154.
  std::ofstream(dir.file("make.py")) << "from PIL import Image\nim=Image.new('RGBA',(23,19))\n"
                                        "im.putdata([((x*11)%256,(y*13)%256,(x*y)%256,(x*5+y)%256) for y in range(19) for x in range(23)])\n"
                                        "im.save('" + dir.file("rgba8.tif") + "')\n"
                                        // 16-bit RGBA, which Pillow does not write: a plain TIFF by hand.
                                        "import struct\nw,h=21,18\n"
                                        "data=b''.join(struct.pack('<4H',(x*3001+y)%65536,(y*2999)%65536,(x*y*77)%65536,(x*4099+y*131)%65536) for y in range(h) for x in range(w))\n"
                                        "tags=[(256,4,1,w),(257,4,1,h),(258,3,4,8),(259,3,1,1),(262,3,1,2),(273,4,1,16+2+11*12+4),"
                                        "(277,3,1,4),(278,4,1,h),(279,4,1,len(data)),(284,3,1,1),(338,3,1,2)]\n"
                                        "f=open('" + dir.file("rgba16.tif") + "','wb')\nf.write(b'II*\\0'+struct.pack('<I',16)+struct.pack('<4H',16,16,16,16)+struct.pack('<H',len(tags)))\n"
                                        "for t,k,n,v in tags: f.write(struct.pack('<HHIHH',t,k,n,v,0) if k==3 and n==1 else struct.pack('<HHII',t,k,n,v))\n"
                                        "f.write(struct.pack('<I',0)+data)\n";
  ASSERT_EQ(pelutest::RunCommand(python + "'" + dir.file("make.py") + "'"), 0);
  // Prints Pillow's mode, a space, then the picture converted to RGBA as hex, eight digits per
  // pixel.
  std::ofstream(dir.file("rgba.py")) << "from PIL import Image\nimport sys\nim=Image.open(sys.argv[1])\n"
                                        "sys.stdout.write(im.mode+' '+im.convert('RGBA').tobytes().hex())\n";
  struct Case {
    std::string Name, Bytes;
  };
  std::vector<Case> cases = {{"rgba8", Encode(dir, "rgba8.tif")}, {"rgba16", Encode(dir, "rgba16.tif")}};
  // The real sample is optional: an empty path means the fixture is not present, and that case is
  // left out.
  const std::string real = pelutest::FixtureFile("real-files/jxr/sample-with-alpha.wdp");
  if (!real.empty()) cases.push_back({"sample-with-alpha.wdp", pelutest::FileBytes(real)});
  for (const Case& c : cases) {
    const std::string file = dir.file(c.Name + ".hdp");
    std::ofstream(file, std::ios::binary) << c.Bytes;
    std::string log, out;
    ASSERT_EQ(pelutest::RunCommand("JxrDecApp -i '" + file + "' -o '" + file + ".tif'", &log), 0) << log;
    ASSERT_EQ(pelutest::RunCommand(python + "'" + dir.file("rgba.py") + "' '" + file + ".tif'", &out), 0) << out;
    const std::string hex = out.substr(out.find(' ') + 1);
    for (bool native : {false, true}) {
      TRead r;
      Read(c.Bytes, r, native);
      ASSERT_FALSE(r.Aborted) << c.Name;
      // These files come back as ie24RGB plus a separate alpha bitmap, native or not, the 16-bit
      // one included.
      ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB) << c.Name;
      ASSERT_TRUE(r.Bitmap.HasAlphaChannel()) << c.Name;
      TIEBitmap* alpha = r.Bitmap.GetAlphaChannel();
      EXPECT_FALSE(alpha->Full()) << c.Name;
      const int w = r.Bitmap.Width(), h = r.Bitmap.Height();
      // Eight hex digits per pixel, so for example 23 * 19 * 8 = 3496 digits for rgba8.
      ASSERT_EQ(hex.size(), size_t(w) * h * 8) << c.Name << " " << out.substr(0, out.find(' '));
      int wrong = 0, translucent = 0;
      std::string first;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Sample k of pixel (x, y) is the two hex digits at (y * w + x) * 8 + 2k.
          const auto want = [&](int k) { return std::stoi(hex.substr((size_t(y) * w + x) * 8 + 2 * k, 2), nullptr, 16); };
          // Puts the blue-first ie24RGB bytes back in red, green, blue order and adds the pixel's
          // value from the alpha bitmap.
          const int got[4] = {Row(r.Bitmap, y)[3 * x + 2], Row(r.Bitmap, y)[3 * x + 1], Row(r.Bitmap, y)[3 * x], Row(*alpha, y)[x]};
          for (int k = 0; k < 4; ++k) {
            // Every mismatch is counted, but only the first is described.
            if (got[k] != want(k) && wrong++ == 0) {
              first = std::to_string(x) + "," + std::to_string(y) + " sample " + std::to_string(k) + ": " +
                      std::to_string(got[k]) + " for " + std::to_string(want(k));
            }
          }
          translucent += got[3] != 255;
        }
      }
      EXPECT_EQ(wrong, 0) << c.Name << " native " << native << ", first at " << first << " (" << out.substr(0, out.find(' ')) << ")";
      EXPECT_GT(translucent, 0) << c.Name;
      // The real sample must have exactly 8000 pixels whose alpha is below 255.
      if (c.Name == "sample-with-alpha.wdp") EXPECT_EQ(translucent, 8000);
    }
  }
}

// Our lossless saves in every writable format: JxrDecApp gives the same samples (CMYK as the
// inverse of the ieCMYK bytes), and a native reload gives the same rows.
TEST(IEWIC, LosslessSavesDecodeWithJxrDecApp) {
  PELU_REQUIRE_TOOL("JxrDecApp");
  pelutest::TempDir dir;
  const int w = 35, h = 40;  // more than two 16-row bands, the last one short
  for (TIEPixelFormat format : {ie1g, ie8g, ie16g, ie24RGB, ieCMYK, ieRGB48}) {
    TIEBitmap picture;
    // The seed depends on the format, so each format gets its own pattern.
    pelutest::FillPattern(picture, w, h, format, 9 + format);
    TIOParamsVals p(nullptr);
    p.HDP_Lossless = true;
    // aborted starts true, so Save must actually clear it.
    bool aborted = true;
    const std::string bytes = Save(picture, p, &aborted);
    ASSERT_FALSE(aborted) << format;
    TRead back;
    Read(bytes, back, true);
    ASSERT_FALSE(back.Aborted) << format;
    ASSERT_EQ(back.Bitmap.PixelFormat(), format);
    // Bytes compared per row: a 1-bit row of 35 pixels uses (35 + 7) / 8 = 5 bytes, and other
    // formats use w times the bytes per pixel, such as 105 for ie24RGB.
    const size_t used = format == ie1g ? (w + 7) / 8 : size_t(w) * (picture.GetBitCount() / 8);
    for (int y = 0; y < h; ++y) {
      if (format == ie1g) {
        // 1-bit rows are compared pixel by pixel, so the unused bits of each row's last byte are
        // not compared.
        for (int x = 0; x < w; ++x) ASSERT_EQ(back.Bitmap.GetPixelBit(x, y), picture.GetPixelBit(x, y)) << x << "," << y;
      } else {
        ASSERT_EQ(std::memcmp(Row(back.Bitmap, y), Row(picture, y), used), 0) << "format " << format << " row " << y;
      }
    }
    // Outside: JxrDecApp's TIFF, read through Pillow as raw bytes in file order.
    const std::string name = "ours" + std::to_string(format);
    std::ofstream(dir.file(name + ".jxr"), std::ios::binary) << bytes;
    std::string log;
    ASSERT_EQ(pelutest::RunCommand("JxrDecApp -i '" + dir.file(name + ".jxr") + "' -o '" + dir.file(name + ".tif") + "'", &log), 0) << log;
    std::string hex;
    ASSERT_EQ(pelutest::RunCommand(std::string("'") + PELU_TEST_PYTHON + "' -c \"from PIL import Image\nimport sys\nim=Image.open('" +
                                       dir.file(name + ".tif") + "')\nsys.stdout.write(im.mode+' '+im.tobytes().hex())\"", &hex), 0) << hex;
    const std::string mode = hex.substr(0, hex.find(' '));
    hex = hex.substr(hex.find(' ') + 1);
    std::string expected;
    // Appends one byte as two lowercase hex digits, the form Python's hex() prints.
    const auto put = [&expected](uint32_t v) {
      static const char* digits = "0123456789abcdef";
      expected += digits[(v >> 4) & 15];
      expected += digits[v & 15];
    };
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = Row(picture, y);
      if (format == ie1g) {
        for (int i = 0; i < (w + 7) / 8; ++i) {
          uint8_t bits = row[i];
          // Clears the padding bits of the row's last byte: with w = 35, byte 4 holds 35 % 8 = 3
          // real pixels, and the mask 0xFF << 5 keeps only those.
          if (i == (w - 1) / 8 && w % 8) bits &= static_cast<uint8_t>(0xFF << (8 - w % 8));
          put(mode == "1" ? bits : 0);
        }
        continue;
      }
      for (int x = 0; x < w; ++x) {
        switch (format) {
          case ie8g: put(row[x]); break;
          case ie16g: put(row[2 * x]), put(row[2 * x + 1]); break;  // Pillow's I;16 is little-endian
          case ie24RGB: put(row[3 * x + 2]), put(row[3 * x + 1]), put(row[3 * x]); break;
          // JxrDecApp's samples are expected to be 255 minus each ieCMYK byte.
          case ieCMYK: for (int k = 0; k < 4; ++k) put(255 - row[4 * x + k]); break;
          default: break;
        }
      }
    }
    if (format == ieRGB48) continue;  // Pillow opens 48-bit TIFFs only as 8-bit RGB
    EXPECT_EQ(hex, expected) << "format " << format << " mode " << mode;
  }
}

TEST(IEWIC, OptionsAreWrittenInOrder) {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 8, 8, ie24RGB);
  // Writes one frame at the given quality and lists the writer's property bag in order, each
  // option as Name=Value:VarType.
  const auto names = [&](double quality) {
    TStringStream stream;
    TIEWICWriter writer;
    EXPECT_TRUE(writer.Open(&stream, 29));
    TIOParamsVals p(nullptr);
    p.HDP_ImageQuality = quality;
    writer.WriteFrame(&picture, &p);
    std::string list;
    for (const TIEWICOption& o : writer.PropertyBag()) list += o.Name + "=" + std::to_string(o.Value) + ":" + std::to_string(o.VarType) + " ";
    return list;
  };
  // The VarType numbers are the variant codes for a 4-byte float (4), a boolean (11), an unsigned
  // byte (17) and an unsigned 16-bit integer (18). An in-range quality is written first.
  EXPECT_EQ(names(0.5), "ImageQuality=0.500000:4 Lossless=0.000000:11 HorizontalTileSlices=0.000000:18 "
                        "VerticalTileSlices=0.000000:18 FrequencyOrder=1.000000:11 TiffCompressionMethod=1.000000:17 ");
  // A negative quality leaves out ImageQuality; the other options keep their order.
  EXPECT_EQ(names(-0.5), "Lossless=0.000000:11 HorizontalTileSlices=0.000000:18 VerticalTileSlices=0.000000:18 "
                         "FrequencyOrder=1.000000:11 TiffCompressionMethod=1.000000:17 ");
  TIEWICWriter other;
  TStringStream s;
  // Any format code other than the 29 used here for HD Photo is refused.
  EXPECT_FALSE(other.Open(&s, 8)) << "HD Photo only";
}

TEST(IEWIC, ResolutionIsTruncated) {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 9, 5, ie8g);
  TStringStream stream;
  {
    TIEWICWriter writer;
    ASSERT_TRUE(writer.Open(&stream, 29));
    // Fractional resolutions come back truncated, not rounded: 72.9 as 72 and 150.2 as 150.
    writer.DpiX = 72.9;
    writer.DpiY = 150.2;
    // The writer's scope ends before the stream is read, so everything the writer does up to its
    // destruction is in the data. No parameters are passed, so the resolution comes from the
    // writer's own fields.
    writer.WriteFrame(&picture, nullptr);
  }
  TRead r;
  Read(stream.DataString(), r, true);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.DpiX(), 72);
  EXPECT_EQ(r.Params.DpiY(), 150);
  TIEProgressRec progress;
  TIOParamsVals header(nullptr);
  TStringStream again(stream.DataString());
  ReadHDPParams(&again, header, progress);
  EXPECT_EQ(header.DpiX(), 72);
  EXPECT_EQ(header.Width, 9);
  EXPECT_EQ(header.BitsPerSample, 8);
  // The picture is ie8g, but a parameters-only read without NativePixelFormat reports the ie24RGB
  // layout.
  EXPECT_EQ(header.SamplesPerPixel, 3) << "ie24RGB without NativePixelFormat";
}

TEST(IEWIC, LossyQualityStaysClose) {
  TIEBitmap picture;
  picture.Allocate(48, 48, ie24RGB);
  for (int y = 0; y < 48; ++y) {
    auto* row = static_cast<uint8_t*>(picture.GetScanLine(y));
    // Smooth horizontal, vertical and diagonal gradients, the kind of picture a lossy encode keeps
    // close.
    for (int x = 0; x < 48; ++x) row[3 * x] = uint8_t(x * 5), row[3 * x + 1] = uint8_t(y * 5), row[3 * x + 2] = uint8_t(x + y);
  }
  TIOParamsVals p(nullptr);
  // Default parameters save lossily, which must give a smaller file than the lossless save.
  const std::string lossy = Save(picture, p);
  p.HDP_Lossless = true;
  const std::string lossless = Save(picture, p);
  EXPECT_LT(lossy.size(), lossless.size());
  TRead r;
  Read(lossy, r, false);
  ASSERT_FALSE(r.Aborted);
  double total = 0;
  for (int y = 0; y < 48; ++y) {
    // Sums the absolute difference of every byte over all 48 rows; the check below divides by the
    // 6912 samples.
    for (int i = 0; i < 48 * 3; ++i) total += std::abs(Row(r.Bitmap, y)[i] - Row(picture, y)[i]);
  }
  // Quality 0.9 on a smooth picture: a few levels on average at most.
  EXPECT_LT(total / (48 * 48 * 3), 3.0);
}

TEST(IEWIC, RefusedFormatsRaiseAndWriteNothing) {
  // Each of these formats must throw before any byte is written.
  for (TIEPixelFormat format : {ie8p, ie32f, ieCIELab, ie32RGB}) {
    TIEBitmap picture;
    picture.Allocate(4, 4, format);
    TStringStream stream("kept");
    stream.SetPosition(4);
    std::vector<int32_t> events;
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    progress.ProgressProc = [&events](TObject*, int32_t percent) { events.push_back(percent); };
    TIOParamsVals p(nullptr);
    EXPECT_THROW(WriteHDPStream(&stream, &picture, p, progress), EAssertionFailed) << format;
    EXPECT_EQ(stream.DataString(), "kept");
    EXPECT_EQ(stream.Position(), 4);
    // Progress still reports 0 and 100 although nothing is written.
    EXPECT_EQ(events, (std::vector<int32_t>{0, 100}));
  }
}

TEST(IEWIC, ProgressAndMissingComponent) {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 6, 6, ie24RGB);
  TIOParamsVals p(nullptr);
  std::vector<int32_t> events;
  // aborted starts true, so the first save must clear it.
  bool aborted = true;
  const std::string bytes = Save(picture, p, &aborted, &events);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(events, (std::vector<int32_t>{0, 100}));

  // With WICAvailable off, a save writes nothing, reports no progress and sets the abort flag, and
  // a read aborts and leaves the 2x2 bitmap as it was. The flag is turned back on before the
  // checks.
  WICAvailable = false;
  events.clear();
  const std::string none = Save(picture, p, &aborted, &events);
  TRead r;
  r.Bitmap.Allocate(2, 2, ie8g);
  Read(bytes, r, false);
  WICAvailable = true;
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(r.Aborted);
  EXPECT_EQ(r.Bitmap.Width(), 2);
}

TEST(IEWIC, BadInputAndFrameIndexAbort) {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 20, 20, ie24RGB);
  TIOParamsVals p(nullptr);
  p.HDP_Lossless = true;
  const std::string good = Save(picture, p);
  TRead past;
  // The file holds a single frame, so image index 1 must abort.
  past.Params.SetImageIndex(1);
  Read(good, past, false);
  EXPECT_TRUE(past.Aborted);
  std::string badOffset = good;
  badOffset[4] = '\x7F';  // the first directory far past the end
  // An empty stream, a bare header, bytes that are not HD Photo, a first directory far past the
  // end, and a file cut at 30 bytes. Each must abort and leave the bitmap and Width as they were.
  for (const std::string& bytes : {std::string(), std::string("II\xBC\x01", 4), std::string("garbage here"), badOffset,
                                   good.substr(0, 30)}) {
    TRead r;
    r.Bitmap.Allocate(3, 3, ie8g);
    r.Params.Width = 77;
    Read(bytes, r, false);
    EXPECT_TRUE(r.Aborted) << bytes.size();
    EXPECT_EQ(r.Bitmap.Width(), 3) << bytes.size();
    EXPECT_EQ(r.Params.Width, 77) << bytes.size();
  }
}
