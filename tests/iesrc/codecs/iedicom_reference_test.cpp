// The DICOM reader against dcmtk's rendering of the same file, made at test time by dcm2pnm or
// dcmj2pnm: real files (16-bit MR, JPEG RGB without a colour transform, 16-bit RGB, YBR_FULL_422)
// and variants the corpus writes (big endian with words, deflated, YBR_FULL of 8 and 16 bits,
// RLE and lossless JPEG colour of 16 bits, 12-bit extended JPEG, palettes of 16-bit indexes and
// segmented tables, 1-bit, packed, high-bit and signed samples).
//
// Grey of more than 8 bits is the file's window (dcmtk's +Wi 1) or, without one, the range of
// the values (+Wm); the reader stretches a window's result to the full range as well, which the
// test does to dcmtk's picture before comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "TestSupport.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"

namespace {

struct TDecoded {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
  std::string Error;
};

std::unique_ptr<TDecoded> Decode(const std::string& file) {
  auto r = std::make_unique<TDecoded>();
  const auto bytes = pelutest::ReadBytes(file);
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TIEProgressRec progress;
  progress.AbortFlag = &r->Aborting;
  progress.ErrorText = &r->Error;
  ReadDICOMStream(&stream, r->Params, &r->Bitmap, false, progress);
  return r;
}

// A PNM picture of any depth, binary or plain.
struct TPnm {
  int Width = 0, Height = 0, Channels = 0, Maximum = 0;
  std::vector<int> Samples;
  int At(int x, int y, int c) const { return Samples[(static_cast<size_t>(y) * Width + x) * Channels + c]; }
};

bool ReadAnyPnm(const std::string& file, TPnm& p) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic >> p.Width >> p.Height >> p.Maximum;
  in.get();
  if (!in || magic.size() != 2 || magic[0] != 'P') return false;
  p.Channels = magic[1] == '3' || magic[1] == '6' ? 3 : 1;
  const size_t n = static_cast<size_t>(p.Width) * p.Height * p.Channels;
  p.Samples.resize(n);
  if (magic[1] == '2' || magic[1] == '3') {
    for (int& v : p.Samples) in >> v;
  } else {
    const int bytes = p.Maximum > 255 ? 2 : 1;
    std::vector<unsigned char> raw(n * bytes);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    for (size_t i = 0; i < n; ++i) p.Samples[i] = bytes == 2 ? (raw[2 * i] << 8) | raw[2 * i + 1] : raw[i];
  }
  return static_cast<bool>(in);
}

// dcmtk's picture of `file`: `renderer` is the tool and its options; 16-bit kinds ask for a
// 16-bit plain PNM.
bool Render(const std::string& renderer, const std::string& kind, const std::string& file, TPnm& out) {
  pelutest::TempDir dir;
  const std::string target = dir.file("out.pnm");
  const bool deep = kind == "grey16" || kind == "colour16";
  const std::string command = renderer + (deep ? " +opw" : " +op") + " '" + file + "' '" + target + "'";
  std::string output;
  if (pelutest::RunCommand(command, &output) != 0) {
    ADD_FAILURE() << command << ": " << output;
    return false;
  }
  return ReadAnyPnm(target, out);
}

// The largest difference, per channel, between our picture and dcmtk's.
int Compare(TIEBitmap& b, const std::string& kind, TPnm ref) {
  if (ref.Width != b.Width() || ref.Height != b.Height()) return 1 << 20;
  if (kind == "grey16") {
    // The reader's stretch of the windowed values to the full range.
    const auto [lo, hi] = std::minmax_element(ref.Samples.begin(), ref.Samples.end());
    const double low = *lo, span = *hi - *lo;
    if (span > 0) {
      for (int& v : ref.Samples) v = static_cast<int>(std::trunc((v - low) / span * 65535));
    }
  }
  const TIEPixelFormat want = kind == "grey16" ? ie16g : kind == "grey8" ? ie8g : kind == "bits1" ? ie1g
                              : kind == "colour16" ? ieRGB48 : ie24RGB;
  if (b.PixelFormat() != want) return 1 << 21;
  int worst = 0;
  for (int y = 0; y < b.Height(); ++y) {
    const void* row = b.GetScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      for (int c = 0; c < ref.Channels; ++c) {
        int got = 0;
        if (want == ie16g) got = static_cast<const uint16_t*>(row)[x];
        if (want == ie8g) got = static_cast<const uint8_t*>(row)[x];
        if (want == ie1g) got = (static_cast<const uint8_t*>(row)[x / 8] >> (7 - x % 8)) & 1 ? ref.Maximum : 0;
        if (want == ieRGB48) got = static_cast<const uint16_t*>(row)[3 * x + c];
        if (want == ie24RGB) got = static_cast<const uint8_t*>(row)[3 * x + 2 - c];
        worst = std::max(worst, std::abs(got - ref.At(x, y, c)));
      }
    }
  }
  return worst;
}

struct TCase {
  std::string Name, File, Kind, Renderer, RenderFile;
  int Tolerance = 0;
};

void Check(const TCase& c) {
  SCOPED_TRACE(c.Name);
  auto ours = Decode(c.File);
  ASSERT_FALSE(ours->Aborting) << ours->Error;
  TPnm ref;
  ASSERT_TRUE(Render(c.Renderer, c.Kind, c.RenderFile.empty() ? c.File : c.RenderFile, ref));
  EXPECT_LE(Compare(ours->Bitmap, c.Kind, ref), c.Tolerance) << c.Renderer;
}

TEST(DicomReference, RealFilesReadAsDcmtkRendersThem) {
  PELU_REQUIRE_FIXTURES();
  PELU_REQUIRE_TOOL("dcm2pnm");
  PELU_REQUIRE_TOOL("dcmj2pnm");
  const TCase cases[] = {
      // 16-bit signed MR with a window.
      {"MR_small", "MR_small.dcm", "grey16", "dcm2pnm +Wi 1", "", 1},
      // Baseline JPEG whose components are stored as RGB.
      {"SC_jpeg_no_color_transform", "SC_jpeg_no_color_transform.dcm", "colour", "dcmj2pnm", "", 1},
      {"SC_rgb_16bit", "SC_rgb_16bit.dcm", "colour16", "dcm2pnm", "", 1},
      {"SC_ybr_full_422_uncompressed", "SC_ybr_full_422_uncompressed.dcm", "colour", "dcm2pnm", "", 1},
  };
  for (TCase c : cases) {
    c.File = pelutest::FixtureFile("real-files/dcm/" + c.File);
    Check(c);
  }
}

TEST(DicomReference, GeneratedVariantsReadAsDcmtkRendersThem) {
  PELU_REQUIRE_TOOL("dcm2pnm");
  PELU_REQUIRE_TOOL("dcmj2pnm");
  int files = 0;
  for (const auto& e : pelutest::CorpusEntries("dicom", "dicom.txt")) {
    if (e["dcmtk"].empty()) continue;
    ++files;
    TCase c{e["name"], pelutest::CorpusFile(e["file"]), e["kind"], e["dcmtk"], "", e.Int("tol")};
    if (!e["render"].empty()) c.RenderFile = pelutest::CorpusFile(e["render"]);
    Check(c);
  }
  EXPECT_GE(files, 25) << "the corpus needs pydicom and dcmtk";
}

// The 12-bit sequential DCT decoder against dcmtk's decompression of the same frame: the inverse
// DCTs may round a sample apart.
TEST(DicomReference, TwelveBitJPEGDecodesAsDcmtkDecompresses) {
  int files = 0;
  for (const char* name : {"dcm_ee_ct", "dcm_ee_ct_q50"}) {
    SCOPED_TRACE(name);
    pelutest::CorpusEntries("dicom", "dicom.txt");
    const auto jpeg = pelutest::ReadBytes(pelutest::CorpusFile(std::string(name) + ".jpg"));
    const auto samples = pelutest::ReadBytes(pelutest::CorpusFile(std::string(name) + ".samples"));
    if (jpeg.empty()) continue;
    ++files;
    TDICOMLosslessImage image;
    std::string why;
    ASSERT_TRUE(DecodeSequentialJPEG(jpeg.data(), static_cast<int64_t>(jpeg.size()), 1 << 20, image, why)) << why;
    ASSERT_EQ(image.Precision, 12);
    ASSERT_EQ(image.Samples.size() * 2, samples.size());
    int worst = 0;
    for (size_t i = 0; i < image.Samples.size(); ++i) {
      worst = std::max(worst, std::abs(image.Samples[i] - (samples[2 * i] | (samples[2 * i + 1] << 8))));
    }
    EXPECT_LE(worst, 1);
  }
  EXPECT_EQ(files, 2) << "the corpus needs dcmcjpeg";
}

// The sequential DCT decoder on 8-bit streams libjpeg writes: restart intervals by rows and by
// blocks, interleaved components sampled alike (1x1 and 2x1), against djpeg's decoding (the
// same integer inverse DCT as dcmtk's; ours may round a sample apart).
TEST(DicomReference, SequentialDecoderReadsAsDjpeg) {
  PELU_REQUIRE_TOOL("cjpeg");
  PELU_REQUIRE_TOOL("djpeg");
  pelutest::TempDir dir;
  const int w = 37, h = 23;
  for (const bool colour : {false, true}) {
    std::ofstream source(dir.file(colour ? "in.ppm" : "in.pgm"), std::ios::binary);
    source << (colour ? "P6" : "P5") << "\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < (colour ? 3 : 1); ++c) source.put(static_cast<char>((x * 7 + y * 11 + c * 60 + (x * y) % 13) & 0xFF));
      }
    }
  }
  const char* const options[] = {"-restart 1 in.pgm", "-restart 3B in.pgm", "-rgb -sample 1x1,1x1,1x1 -restart 2 in.ppm",
                                 "-rgb -sample 2x1,2x1,2x1 -restart 5B in.ppm", "-optimize in.pgm"};
  for (const char* option : options) {
    SCOPED_TRACE(option);
    const std::string jpeg = dir.file("out.jpg"), ref = dir.file("ref.pnm");
    std::string output;
    ASSERT_EQ(pelutest::RunCommand("cd '" + dir.path().string() + "' && cjpeg -dct int -quality 85 " + option + " > out.jpg", &output), 0) << output;
    ASSERT_EQ(pelutest::RunCommand("djpeg -dct int -pnm '" + jpeg + "' > '" + ref + "'", &output), 0) << output;
    const auto bytes = pelutest::ReadBytes(jpeg);
    TDICOMLosslessImage image;
    std::string why;
    ASSERT_TRUE(DecodeSequentialJPEG(bytes.data(), static_cast<int64_t>(bytes.size()), 1 << 20, image, why)) << why;
    TPnm want;
    ASSERT_TRUE(ReadAnyPnm(ref, want));
    ASSERT_EQ(image.Width, want.Width);
    ASSERT_EQ(image.Components, want.Channels);
    int worst = 0;
    for (size_t i = 0; i < want.Samples.size(); ++i) worst = std::max(worst, std::abs(image.Samples[i] - want.Samples[i]));
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
