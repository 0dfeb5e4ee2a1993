// The JPEG 2000 adapter against OpenJPEG's own tools and Pillow: files opj_compress wrote, read
// by us and compared with what opj_decompress makes of them; files we wrote, decoded by
// opj_decompress and Pillow; the probes, the option text and broken input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iej2000.h"
#include "SampleFiles.h"
#include "TestSupport.h"

namespace {

using pelutest::Netpbm;

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborted = false;
  int32_t Events = 0;
};

// Wraps the bytes in a stream and starts at `at`, so a reader that looked only at offset 0 would
// fail the start-position test. Each progress callback bumps `Events`, which lets a test count one
// event per decoded row. `Aborted` is the reader's only failure signal.
void Read(const std::string& bytes, TRead& r, bool paramsOnly = false, int64_t at = 0) {
  TStringStream stream(bytes);
  stream.SetPosition(at);
  TIEProgressRec progress;
  progress.AbortFlag = &r.Aborted;
  progress.ProgressProc = [&r](TObject*, int32_t) { ++r.Events; };
  ReadJ2000Stream(&stream, &r.Bitmap, r.Params, paramsOnly, progress);
}

// Format 0 writes a JP2 file and 1 a bare code stream, as the file names in the tests show. The
// abort flag is copied out only when `aborted` is given, and the stream's bytes are returned
// either way.
std::string Write(TIEBitmap& bitmap, TIOParamsVals& params, int32_t format, bool* aborted = nullptr) {
  TStringStream stream;
  bool abort = false;
  TIEProgressRec progress;
  progress.AbortFlag = &abort;
  WriteJ2000Stream(&stream, &bitmap, params, format, progress);
  if (aborted) *aborted = abort;
  return stream.DataString();
}

// These three helpers read an ie24RGB pixel as blue, green, red from byte 0 upward. So `Red` reads
// the third byte of each triple.
uint8_t Blue(TIEBitmap& b, int x, int y) { return static_cast<const uint8_t*>(b.GetScanLine(y))[3 * x]; }
uint8_t Green(TIEBitmap& b, int x, int y) { return static_cast<const uint8_t*>(b.GetScanLine(y))[3 * x + 1]; }
uint8_t Red(TIEBitmap& b, int x, int y) { return static_cast<const uint8_t*>(b.GetScanLine(y))[3 * x + 2]; }

// Builds a deterministic pseudo-random pattern from a linear congruential sequence seeded with 7,
// mixed with `i * 37`. Every sample is taken modulo `maxval + 1`, so it lies in 0..maxval and
// reruns give the same files.
Netpbm Pattern(int w, int h, int channels, int maxval) {
  Netpbm p{w, h, channels, maxval, {}};
  uint32_t s = 7;
  for (int i = 0; i < w * h * channels; ++i) {
    s = s * 1103515245u + 12345u;
    p.Samples.push_back(((s >> 8) ^ (i * 37)) % (uint32_t(maxval) + 1));
  }
  return p;
}

// opj_compress's file of `input` with `options`, and opj_decompress's picture of it.
std::string Compress(const pelutest::TempDir& dir, const std::string& input, const std::string& out,
                     const std::string& options) {
  // Paths are single-quoted but `options` is appended raw, so it may hold several flags. A failing
  // run is only an EXPECT: the bytes of whatever file exists, possibly none, are still returned.
  const std::string command = "opj_compress -i '" + dir.file(input) + "' -o '" + dir.file(out) + "' " + options;
  std::string log;
  EXPECT_EQ(pelutest::RunCommand(command, &log), 0) << command << "\n" << log;
  return pelutest::FileBytes(dir.file(out));
}

// opj_decompress chooses its output format from the extension of `out`, so callers pass .ppm or
// .pgm names that ReadNetpbm can parse.
Netpbm Decompress(const pelutest::TempDir& dir, const std::string& file, const std::string& out) {
  const std::string command = "opj_decompress -i '" + dir.file(file) + "' -o '" + dir.file(out) + "'";
  std::string log;
  EXPECT_EQ(pelutest::RunCommand(command, &log), 0) << command << "\n" << log;
  Netpbm image;
  EXPECT_TRUE(pelutest::ReadNetpbm(dir.file(out), image)) << out;
  return image;
}

// The top 8 bits of a sample of the given precision.
uint8_t Top8(uint32_t v, int precision) { return static_cast<uint8_t>((v << (32 - precision)) >> 24); }

}  // namespace

TEST(IEJ2000, ProbesLookAtTheSignatureAndKeepThePosition) {
  // `jp2` is the whole 12-byte signature box and `j2k` is the SOC marker followed by the SIZ
  // marker; each probe needs its full signature.
  const std::string jp2("\0\0\0\x0CjP  \r\n\x87\n", 12), j2k("\xFF\x4F\xFF\x51", 4);
  struct Case {
    std::string Bytes;
    bool JP2, J2K;
  } cases[] = {{jp2 + "rest", true, false},     {j2k + "rest", false, true}, {jp2.substr(0, 11), false, false},
               {"\xFF\x4F\xFF\x52", false, false}, {"", false, false},          {std::string(1, '\0') + jp2, false, false}};
  for (const Case& c : cases) {
    // The "xx" prefix and position 2 check that each probe reads from the current position and
    // puts it back. That holds even for the empty case, where nothing follows the position.
    TStringStream s("xx" + c.Bytes);
    s.SetPosition(2);
    EXPECT_EQ(IsJP2Stream(&s), c.JP2) << c.Bytes.size();
    EXPECT_EQ(s.Position(), 2);
    EXPECT_EQ(IsJ2KStream(&s), c.J2K) << c.Bytes.size();
    EXPECT_EQ(s.Position(), 2);
  }
}

// `J2000_ScalableBy` picks the progression: 1 gives rlcp, 0 gives lrcp, and 2 gives no prg term at
// all. The rate is printed in its shortest form, 1 rather than 1.0.
TEST(IEJ2000, OptionTextCarriesRateAndProgression) {
  TIOParamsVals p(nullptr);
  p.J2000_Rate = 0.25;
  p.J2000_ScalableBy = 1;
  EXPECT_EQ(J2000OptionText(p), "rate=0.25 prg=rlcp");
  p.J2000_Rate = 1;
  p.J2000_ScalableBy = 0;
  EXPECT_EQ(J2000OptionText(p), "rate=1 prg=lrcp");
  p.J2000_ScalableBy = 2;
  EXPECT_EQ(J2000OptionText(p), "rate=1");
}

TEST(IEJ2000, YCbCrTablesFollowTheWeights) {
  const TIEYCbCrTables& t = YCbCrTables();
  // 1.402 x 127, 1.772 x -128, 0.714136 x 127 and 0.344136 x -128, rounded.
  EXPECT_EQ(t.CrR[255], 178);
  EXPECT_EQ(t.CbB[0], -227);
  EXPECT_EQ(t.CrG[255], -91);
  EXPECT_EQ(t.CbG[0], 44);
  // Index 128 is the neutral chroma value, so it adds nothing to the luma.
  EXPECT_EQ(t.CrR[128], 0);
}

// Files of opj_compress in several shapes; each loads as opj_decompress decodes it.
TEST(IEJ2000, ReadsWhatOpjCompressWrites) {
  PELU_REQUIRE_TOOL("opj_compress");
  pelutest::TempDir dir;
  // 45 x 33 is not a multiple of 16, so the tiled case ends each row and column of tiles with a
  // partial tile.
  pelutest::WriteNetpbm(dir.file("rgb.ppm"), Pattern(45, 33, 3, 255));
  pelutest::WriteNetpbm(dir.file("g12.pgm"), Pattern(40, 17, 1, 4095));
  struct Case {
    std::string Input, Out, Options, Ref;
    int Precision;
  } cases[] = {
      {"rgb.ppm", "rgb.j2k", "-n 3", "rgb_ref.ppm", 8},
      {"rgb.ppm", "rgb.jp2", "-n 3", "rgb_jp2.ppm", 8},
      {"rgb.ppm", "tiles.j2k", "-t 16,16 -n 3 -p RLCP", "tiles.ppm", 8},
      {"rgb.ppm", "lrcp.jp2", "-n 2 -p LRCP -r 20,10,1", "lrcp.ppm", 8},
      {"g12.pgm", "g12.j2k", "-n 3", "g12_ref.pgm", 12},
  };
  for (const Case& c : cases) {
    const std::string bytes = Compress(dir, c.Input, c.Out, c.Options);
    const Netpbm ref = Decompress(dir, c.Out, c.Ref);
    TRead r;
    Read(bytes, r);
    ASSERT_FALSE(r.Aborted) << c.Out;
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB) << c.Out;
    ASSERT_EQ(r.Bitmap.Width(), ref.Width);
    ASSERT_EQ(r.Bitmap.Height(), ref.Height);
    EXPECT_EQ(r.Params.BitsPerSample, c.Precision) << c.Out;
    EXPECT_EQ(r.Params.SamplesPerPixel, ref.Channels) << c.Out;
    EXPECT_EQ(r.Params.ImageCount(), 1);
    // The reader reports progress exactly once per output row, so `Events` must equal the
    // reference height.
    EXPECT_EQ(r.Events, ref.Height) << "one progress event a row";
    int wrong = 0;
    for (int y = 0; y < ref.Height; ++y) {
      for (int x = 0; x < ref.Width; ++x) {
        // For a grey reference `last` is 0, so all three bitmap channels are compared with the
        // single grey sample.
        const int last = ref.Channels - 1;
        // A 12-bit sample is reduced to its top 8 bits: 4095 gives 255, and 2048 gives 128.
        wrong += Red(r.Bitmap, x, y) != Top8(ref.At(x, y, 0), c.Precision);
        wrong += Green(r.Bitmap, x, y) != Top8(ref.At(x, y, std::min(1, last)), c.Precision);
        wrong += Blue(r.Bitmap, x, y) != Top8(ref.At(x, y, last), c.Precision);
      }
    }
    EXPECT_EQ(wrong, 0) << c.Out;
  }
}

// Planar raw input lets opj_compress write subsampled chroma, one-bit grey and signed samples.
TEST(IEJ2000, ReadsSubsampledSignedAndOneBitCodeStreams) {
  PELU_REQUIRE_TOOL("opj_compress");
  pelutest::TempDir dir;
  const int w = 20, h = 14;
  // 4:2:0: a full Y plane, then Cb and Cr at half size each way.
  std::string raw;
  std::vector<uint8_t> Y, Cb, Cr;
  // Luma stays within 16..235, Cb within 60..199 and Cr within 51..200. All three lie inside the
  // tables' index range.
  for (int i = 0; i < w * h; ++i) Y.push_back(static_cast<uint8_t>(16 + (i * 29) % 220));
  for (int i = 0; i < (w / 2) * (h / 2); ++i) {
    Cb.push_back(static_cast<uint8_t>(60 + (i * 13) % 140));
    Cr.push_back(static_cast<uint8_t>(200 - (i * 17) % 150));
  }
  raw.append(Y.begin(), Y.end());
  raw.append(Cb.begin(), Cb.end());
  raw.append(Cr.begin(), Cr.end());
  std::ofstream(dir.file("yuv.raw"), std::ios::binary) << raw;
  TRead r;
  // The raw format string gives 20 x 14 pixels, 3 unsigned 8-bit components, and Cb and Cr
  // subsampled 2 x 2. `-mct 0` stores the components untransformed, so the expected pixels below
  // come from converting YCbCr with YCbCrTables.
  Read(Compress(dir, "yuv.raw", "yuv.j2k", "-F 20,14,3,8,u@1x1:2x2:2x2 -n 2 -mct 0"), r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.Width(), w);
  const TIEYCbCrTables& t = YCbCrTables();
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Each chroma sample covers its 2 x 2 pixels.
      const int l = Y[y * w + x], cb = Cb[(y / 2) * (w / 2) + x / 2], cr = Cr[(y / 2) * (w / 2) + x / 2];
      // Luma plus a chroma offset can leave 0..255, for example high luma with high Cr, so the
      // expected value is clamped as the reader must clamp it.
      wrong += Red(r.Bitmap, x, y) != std::clamp(l + t.CrR[cr], 0, 255);
      wrong += Green(r.Bitmap, x, y) != std::clamp(l + t.CbG[cb] + t.CrG[cr], 0, 255);
      wrong += Blue(r.Bitmap, x, y) != std::clamp(l + t.CbB[cb], 0, 255);
    }
  }
  EXPECT_EQ(wrong, 0);
  // opj_decompress's own conversion of the same file rounds its own way: close, not equal.
  const Netpbm ref = Decompress(dir, "yuv.j2k", "yuv.ppm");
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      worst = std::max({worst, std::abs(Red(r.Bitmap, x, y) - int(ref.At(x, y, 0))),
                        std::abs(Green(r.Bitmap, x, y) - int(ref.At(x, y, 1))),
                        std::abs(Blue(r.Bitmap, x, y) - int(ref.At(x, y, 2)))});
    }
  }
  // The two conversions may differ by up to 2 levels per channel.
  EXPECT_LE(worst, 2);

  // One-bit grey: ie1g, a set bit for each 1.
  std::string bits;
  // Every third pixel is 1 and the rest are 0, written one byte per sample as opj_compress's 1-bit
  // raw input.
  for (int i = 0; i < w * h; ++i) bits.push_back(static_cast<char>((i % 3 == 0) ? 1 : 0));
  std::ofstream(dir.file("bits.raw"), std::ios::binary) << bits;
  TRead b;
  Read(Compress(dir, "bits.raw", "bits.j2k", "-F 20,14,1,1,u -n 2"), b);
  ASSERT_FALSE(b.Aborted);
  ASSERT_EQ(b.Bitmap.PixelFormat(), ie1g);
  EXPECT_EQ(b.Params.BitsPerSample, 1);
  EXPECT_EQ(b.Params.SamplesPerPixel, 1);
  // Each set bit in the ie1g bitmap must match exactly the samples that were 1.
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(b.Bitmap.GetPixelBit(i % w, i / w), bits[i] == 1) << i;

  // Signed 16-bit samples (big-endian raw): shifted to unsigned before their top byte is taken.
  std::string words;
  std::vector<int> values;
  for (int i = 0; i < w * h; ++i) {
    // `(i * 2711) % 65536` spans 0..65535, so after the shift v covers the whole signed range
    // -32768..32767.
    const int v = ((i * 2711) % 65536) - 32768;
    values.push_back(v);
    // High byte first, because the raw input is big-endian.
    words.push_back(static_cast<char>((v >> 8) & 0xFF));
    words.push_back(static_cast<char>(v & 0xFF));
  }
  std::ofstream(dir.file("s16.raw"), std::ios::binary) << words;
  TRead s;
  Read(Compress(dir, "s16.raw", "s16.j2k", "-F 20,14,1,16,s -n 2"), s);
  ASSERT_FALSE(s.Aborted);
  EXPECT_EQ(s.Params.BitsPerSample, 16);
  // The reader adds 32768 and keeps the top byte: -32768 becomes 0 and 32767 becomes 255. The grey
  // result appears in every channel, so `Red` is enough to check it.
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(Red(s.Bitmap, i % w, i / w), (values[i] + 32768) >> 8) << i;
}

TEST(IEJ2000, JP2WithAlphaReadsItsColourComponents) {
  PELU_REQUIRE_TOOL("opj_compress");
  pelutest::TempDir dir;
  const std::string script = "from PIL import Image\nim=Image.new('RGBA',(23,19))\n"
                             "im.putdata([((x*11)%256,(y*13)%256,(x*y)%256,(x*5+y)%256) for y in range(19) for x in range(23)])\n"
                             "im.save('" + dir.file("rgba.png") + "')\n";
  std::ofstream(dir.file("make.py")) << script;
  // The interpreter path is quoted as a single shell word.
  ASSERT_EQ(pelutest::RunCommand(std::string("'") + PELU_TEST_PYTHON + "' '" + dir.file("make.py") + "'"), 0);
  TRead r;
  Read(Compress(dir, "rgba.png", "rgba.jp2", "-n 2"), r);
  ASSERT_FALSE(r.Aborted);
  // The opacity component is not counted among the samples per pixel. The colour channels must
  // still come out exactly as Pillow wrote them.
  EXPECT_EQ(r.Params.SamplesPerPixel, 3);
  for (int y = 0; y < 19; ++y) {
    for (int x = 0; x < 23; ++x) {
      ASSERT_EQ(Red(r.Bitmap, x, y), (x * 11) % 256);
      ASSERT_EQ(Green(r.Bitmap, x, y), (y * 13) % 256);
      ASSERT_EQ(Blue(r.Bitmap, x, y), (x * y) % 256);
    }
  }
}

// Our lossless saves: opj_decompress and Pillow give back the very samples.
TEST(IEJ2000, LosslessSavesDecodeExactlyElsewhere) {
  PELU_REQUIRE_TOOL("opj_decompress");
  pelutest::TempDir dir;
  TIEBitmap picture;
  pelutest::FillPattern(picture, 41, 27, ie24RGB);
  // Default parameters are used for both the JP2 (0) and the bare code stream (1). The exact
  // comparisons below require them to be lossless.
  for (int32_t format : {0, 1}) {
    TIOParamsVals p(nullptr);
    const std::string name = format == 0 ? "ours.jp2" : "ours.j2k";
    std::ofstream(dir.file(name), std::ios::binary) << Write(picture, p, format);
    const Netpbm ref = Decompress(dir, name, name + ".ppm");
    ASSERT_EQ(ref.Width, 41);
    int wrong = 0;
    for (int y = 0; y < 27; ++y) {
      for (int x = 0; x < 41; ++x) {
        // Netpbm samples are ordered red, green, blue, while the bitmap is stored blue, green,
        // red.
        wrong += ref.At(x, y, 0) != Red(picture, x, y) || ref.At(x, y, 1) != Green(picture, x, y) ||
                 ref.At(x, y, 2) != Blue(picture, x, y);
      }
    }
    EXPECT_EQ(wrong, 0) << name;
    TRead back;
    Read(pelutest::FileBytes(dir.file(name)), back);
    for (int y = 0; y < 27; ++y) {
      ASSERT_EQ(std::memcmp(back.Bitmap.GetScanLine(y), picture.GetScanLine(y), 41 * 3), 0) << name << y;
    }
  }
  // Pillow decodes our JP2 as RGB and prints its bytes as one hex string, which is compared with a
  // hex string built from the picture.
  const std::string check = std::string("'") + PELU_TEST_PYTHON + "' -c \"from PIL import Image\nim=Image.open('" +
                            dir.file("ours.jp2") + "').convert('RGB')\nimport sys\nsys.stdout.write(im.tobytes().hex())\"";
  std::string hex;
  ASSERT_EQ(pelutest::RunCommand(check, &hex), 0) << hex;
  std::string expected;
  // Lowercase digits match the output of Python's `hex()`.
  static const char* digits = "0123456789abcdef";
  for (int y = 0; y < 27; ++y) {
    for (int x = 0; x < 41; ++x) {
      for (uint8_t v : {Red(picture, x, y), Green(picture, x, y), Blue(picture, x, y)}) {
        expected += digits[v >> 4];
        expected += digits[v & 15];
      }
    }
  }
  EXPECT_EQ(hex, expected);
}

TEST(IEJ2000, GreyAndOneBitSaves) {
  PELU_REQUIRE_TOOL("opj_decompress");
  pelutest::TempDir dir;
  TIEBitmap picture;
  pelutest::FillPattern(picture, 30, 20, ie24RGB, 3);
  TIOParamsVals p(nullptr);
  // Colour space 0 saves one grey component. Its value is (21 R + 71 G + 8 B) / 100, truncated: R
  // = 100, G = 50, B = 200 gives 7250 / 100 = 72.
  p.J2000_ColorSpace = 0;
  std::ofstream(dir.file("grey.j2k"), std::ios::binary) << Write(picture, p, 1);
  Netpbm grey = Decompress(dir, "grey.j2k", "grey.pgm");
  ASSERT_EQ(grey.Channels, 1);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      const int v = (Red(picture, x, y) * 21 + Green(picture, x, y) * 71 + Blue(picture, x, y) * 8) / 100;
      ASSERT_EQ(grey.At(x, y), uint32_t(v)) << x << "," << y;
    }
  }

  TIEBitmap bits;
  pelutest::FillPattern(bits, 29, 11, ie1g, 5);
  TIOParamsVals q(nullptr);
  // A colour save is asked of a one-bit picture. The writer writes back colour space 0 and 1 bit
  // per sample into the parameters, as the next checks expect.
  q.J2000_ColorSpace = 1;
  std::ofstream(dir.file("bits.jp2"), std::ios::binary) << Write(bits, q, 0);
  EXPECT_EQ(q.J2000_ColorSpace, 0);
  EXPECT_EQ(q.BitsPerSample, 1);
  const Netpbm one = Decompress(dir, "bits.jp2", "bits.pgm");
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 29; ++x) ASSERT_EQ(one.At(x, y), bits.GetPixelBit(x, y) ? 1u : 0u) << x << "," << y;
  }
  TRead back;
  Read(pelutest::FileBytes(dir.file("bits.jp2")), back);
  ASSERT_EQ(back.Bitmap.PixelFormat(), ie1g);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 29; ++x) ASSERT_EQ(back.Bitmap.GetPixelBit(x, y), bits.GetPixelBit(x, y));
  }
}

TEST(IEJ2000, DumpShowsProgressionAndOpacity) {
  PELU_REQUIRE_TOOL("opj_dump");
  pelutest::TempDir dir;
  TIEBitmap picture;
  pelutest::FillPattern(picture, 33, 21, ie24RGB);
  // Opacity is 255 everywhere except pixel (4, 3), which is set to 7. That single pixel shows both
  // that opacity is written and that it is not shifted.
  picture.GetAlphaChannel()->Fill(255);
  static_cast<uint8_t*>(picture.GetAlphaChannel()->GetScanLine(3))[4] = 7;
  picture.GetAlphaChannel()->SyncFull();
  TIOParamsVals p(nullptr);
  p.J2000_ScalableBy = 1;
  std::ofstream(dir.file("alpha.jp2"), std::ios::binary) << Write(picture, p, 0);
  std::string dump;
  ASSERT_EQ(pelutest::RunCommand("opj_dump -i '" + dir.file("alpha.jp2") + "'", &dump), 0) << dump;
  // Four components in the dump means the opacity was saved as a fourth component beside the
  // colour.
  EXPECT_NE(dump.find("numcomps=4"), std::string::npos) << dump;
  EXPECT_NE(dump.find("prg=0x1"), std::string::npos) << dump;  // OpenJPEG's number of RLCP
  PELU_REQUIRE_TOOL("opj_decompress");
  const std::string png = dir.file("alpha.png");
  ASSERT_EQ(pelutest::RunCommand("opj_decompress -i '" + dir.file("alpha.jp2") + "' -o '" + png + "'"), 0);
  std::string mode;
  pelutest::RunCommand(std::string("'") + PELU_TEST_PYTHON + "' -c \"from PIL import Image\nim=Image.open('" + png +
                           "')\nprint(im.mode, im.getpixel((4,3))[3], im.getpixel((5,3))[3])\"",
                       &mode);
  // Pillow reports the decoded PNG as RGBA, with 7 at (4, 3) and 255 at its neighbour (5, 3).
  EXPECT_EQ(mode, "RGBA 7 255\n");
}

// Rate 0.25 keeps about a quarter of the bytes and stays close to the picture.
TEST(IEJ2000, LossyRateShrinksWithinTolerance) {
  TIEBitmap picture;
  picture.Allocate(64, 64, ie24RGB);
  for (int y = 0; y < 64; ++y) {
    auto* row = static_cast<uint8_t*>(picture.GetScanLine(y));
    // Blue rises with x, green with y and red with x + y. Each is a smooth ramp that compresses
    // well.
    for (int x = 0; x < 64; ++x) row[3 * x] = uint8_t(x * 4), row[3 * x + 1] = uint8_t(y * 4), row[3 * x + 2] = uint8_t(x + y);
  }
  TIOParamsVals p(nullptr);
  p.J2000_Rate = 0.25;
  const std::string bytes = Write(picture, p, 1);
  // A quarter of 64 * 64 * 3 is 3072 bytes, plus 200 bytes of allowance for the headers.
  EXPECT_LT(bytes.size(), 64u * 64 * 3 / 4 + 200);
  TRead r;
  Read(bytes, r);
  ASSERT_FALSE(r.Aborted);
  double total = 0;
  for (int y = 0; y < 64; ++y) {
    for (int i = 0; i < 64 * 3; ++i) {
      // Sums the absolute difference of every byte, giving the mean error over all channels below.
      total += std::abs(static_cast<const uint8_t*>(r.Bitmap.GetScanLine(y))[i] - static_cast<const uint8_t*>(picture.GetScanLine(y))[i]);
    }
  }
  // A smooth picture at a quarter of its size: well under one level on average.
  EXPECT_LT(total / (64 * 64 * 3), 1.0);
}

TEST(IEJ2000, ParamsOnlyAndStartPosition) {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 19, 9, ie24RGB);
  TIOParamsVals p(nullptr);
  const std::string jp2 = Write(picture, p, 0);
  TRead header;
  header.Params.FreeColorMap();
  Read(jp2, header, true);
  EXPECT_FALSE(header.Aborted);
  EXPECT_EQ(header.Params.Width, 19);
  EXPECT_EQ(header.Params.OriginalHeight, 9);
  // With no resolution in the file, the default horizontal DPI is reported.
  EXPECT_EQ(header.Params.DpiX(), DefaultDpiX);
  EXPECT_EQ(header.Bitmap.Width(), 0) << "no pixels with parameters only";
  TRead at100;
  // One hundred filler bytes come before the JP2, and the read starts at offset 100. The decode
  // must match the picture row for row.
  Read(std::string(100, 'x') + jp2, at100, false, 100);
  ASSERT_FALSE(at100.Aborted);
  for (int y = 0; y < 9; ++y) ASSERT_EQ(std::memcmp(at100.Bitmap.GetScanLine(y), picture.GetScanLine(y), 19 * 3), 0);
}

// Broken input aborts without raising and leaves the bitmap alone when nothing decodes.
TEST(IEJ2000, BadInputAborts) {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 40, 40, ie24RGB);
  TIOParamsVals p(nullptr);
  const std::string j2k = Write(picture, p, 1);
  const std::string jp2 = Write(picture, p, 0);
  std::string badBox = jp2;
  // Byte 12 is the high byte of the length of the box that follows the 12-byte signature box. 0x7F
  // there makes the length about 2 GB, far past the data.
  badBox[12] = '\x7F';  // the file-type box claims 2 GB
  std::string badPrecision = j2k;
  // SIZ: marker, length, capabilities, 8 sizes of 4 bytes, component count, then Ssiz of each.
  badPrecision[4 + 2 + 2 + 32 + 2] = '\x3F';  // 64 bits
  // The cases are: empty input; text; a code stream cut at 20 bytes, inside SIZ; a JP2 cut at 40
  // bytes; the oversized box; the bad precision; and SOC and SIZ markers followed by 60 bytes of
  // 0xFF.
  const std::string cases[] = {"", "garbage", j2k.substr(0, 20), jp2.substr(0, 40), badBox, badPrecision,
                               std::string("\xFF\x4F\xFF\x51", 4) + std::string(60, '\xFF')};
  for (const std::string& bytes : cases) {
    TRead r;
    // A 3 x 3 bitmap is set up first, so a width other than 3 afterwards shows that the reader
    // replaced it even though the read failed.
    r.Bitmap.Allocate(3, 3, ie8g);
    Read(bytes, r);
    EXPECT_TRUE(r.Aborted) << bytes.size();
    EXPECT_EQ(r.Bitmap.Width(), 3) << bytes.size();
  }
  // A stream cut in its data keeps the rows it decoded, with the abort flag set.
  TRead cut;
  // Two thirds of the stream keeps the headers and part of the coded data. The reader sets the
  // bitmap to the full 40-pixel width and still reports an abort.
  Read(j2k.substr(0, j2k.size() * 2 / 3), cut);
  EXPECT_TRUE(cut.Aborted);
  EXPECT_EQ(cut.Bitmap.Width(), 40);
}
