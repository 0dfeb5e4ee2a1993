// The DICOM reader: files that pydicom wrote and dcmtk converted (explicit, implicit and big
// endian, no preamble, private tags, an icon sequence, 8/12/16 bits, signed, MONOCHROME1, RGB
// planar 0 and 1, palette colour, lossless JPEG with every predictor, baseline JPEG frames, RLE)
// read against the samples the tools were given or decompress to; tags against dcmdump;
// undecoded syntaxes, truncations and hostile headers refused. Claims and deflated data sets are
// in iedicom_claims_test.cpp, dcmtk's renderings in iedicom_reference_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "DicomTestFiles.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"

namespace {

using namespace dicomtest;

std::string FileText(const std::string& name) {
  const auto bytes = pelutest::ReadBytes(pelutest::CorpusFile(name));
  return std::string(bytes.begin(), bytes.end());
}

// What a grey file must read as, computed from its stored samples: rescale, window, stretch
// (windowed files) or the shift (uncompressed 8-bit), then the MONOCHROME1 inversion.
std::vector<int64_t> ExpectedGrey(const pelutest::CorpusEntry& e, const std::vector<uint8_t>& samples) {
  const bool sixteen = e.Int("alloc") == 16;
  const double top = sixteen ? 65535 : 255;
  const size_t n = samples.size() / (sixteen ? 2 : 1);
  std::vector<double> g(n);
  for (size_t i = 0; i < n; ++i) {
    double s = sixteen ? samples[2 * i] | (samples[2 * i + 1] << 8) : samples[i];
    if (e.Int("signed")) s = sixteen ? static_cast<int16_t>(s) : static_cast<int8_t>(s);
    g[i] = s;
  }
  std::vector<int64_t> out(n);
  if (e.Int("window") == 0) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int64_t>(g[i]) << (8 - e.Int("stored"));
  } else {
    const double slope = e["slope"].empty() ? 1 : std::stod(e["slope"]);
    const double icpt = e["icpt"].empty() ? 0 : std::stod(e["icpt"]);
    const bool window = !e["wc"].empty();
    const double c = window ? std::stod(e["wc"]) : 0, w = window ? std::stod(e["ww"]) : 0;
    const double lo = std::trunc(c - 0.5 - (w - 1) / 2), hi = std::trunc(c - 0.5 + (w - 1) / 2);
    double offset = 0;
    for (double& v : g) {
      v = v * slope + icpt;
      if (window) v = v <= lo ? 0 : v < hi ? ((v - (c - 0.5)) / (w - 1) + 0.5) * top : top;
      offset = std::max(offset, -v);
    }
    int64_t smallest = INT64_MAX, largest = INT64_MIN;
    for (size_t i = 0; i < n; ++i) {
      out[i] = static_cast<int64_t>(std::trunc(g[i] + offset));
      smallest = std::min(smallest, out[i]);
      largest = std::max(largest, out[i]);
    }
    for (int64_t& v : out) {
      v = largest > smallest ? static_cast<int64_t>(std::trunc(double(v - smallest) / double(largest - smallest) * top)) : v;
    }
  }
  if (e.Int("mono1")) {
    for (int64_t& v : out) v = static_cast<int64_t>(top) - v;
  }
  return out;
}

TEST(DicomCorpus, EveryFileReadsAsTheSamplesTheToolsGaveOrDecompress) {
  const auto entries = pelutest::CorpusEntries("dicom", "dicom.txt");
  ASSERT_GE(entries.size(), 30u) << "the corpus needs pydicom and dcmtk";
  for (const auto& e : entries) {
    // Those dcmtk renders at test time are compared in iedicom_reference_test.cpp.
    if (!e["dcmtk"].empty()) continue;
    SCOPED_TRACE(e["name"] + ": " + e["cmd"]);
    auto r = Read(FileText(e["file"]), e.Int("index"));
    if (e["loads"] == "0") {
      EXPECT_TRUE(r->Aborting);
      EXPECT_GT(r->Params.DICOM_Tags.Count(), 5) << "elements read before the failure stay";
      continue;
    }
    ASSERT_FALSE(r->Aborting);
    ASSERT_EQ(r->Bitmap.Width(), e.Int("w"));
    ASSERT_EQ(r->Bitmap.Height(), e.Int("h"));
    EXPECT_EQ(r->Params.Width, e.Int("w"));
    EXPECT_EQ(r->Params.SamplesPerPixel, e.Int("spp"));
    // Lossy frames: our libjpeg and dcmtk's may round a sample apart, which the stretch widens.
    const int64_t tolerance = e.Int("lossy") ? 4 : 0;
    int wrong = 0;
    if (!e["ref"].empty()) {
      const auto ref = pelutest::ReadBytes(pelutest::CorpusFile(e["ref"]));
      ASSERT_EQ(r->Bitmap.PixelFormat(), ie24RGB);
      for (int y = 0; y < e.Int("h"); ++y) {
        for (int x = 0; x < e.Int("w"); ++x) {
          const TIEColorTriple c = r->Bitmap.GetPixelAsRGB(x, y);
          const uint8_t* w = ref.data() + (static_cast<size_t>(y) * e.Int("w") + x) * 4;
          if ((c.r != w[0] || c.g != w[1] || c.b != w[2]) && wrong++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b)
                          << " want " << int(w[0]) << " " << int(w[1]) << " " << int(w[2]);
          }
        }
      }
      continue;
    }
    const auto expected = ExpectedGrey(e, pelutest::ReadBytes(pelutest::CorpusFile(e["samples"])));
    const bool sixteen = e.Int("alloc") == 16;
    ASSERT_EQ(r->Bitmap.PixelFormat(), sixteen ? ie16g : ie8g);
    for (int y = 0; y < e.Int("h"); ++y) {
      const void* row = r->Bitmap.GetScanLine(y);
      for (int x = 0; x < e.Int("w"); ++x) {
        const int64_t got = sixteen ? static_cast<const uint16_t*>(row)[x] : static_cast<const uint8_t*>(row)[x];
        const int64_t want = expected[static_cast<size_t>(y) * e.Int("w") + x];
        if (std::llabs(got - want) > tolerance && wrong++ < 3) {
          ADD_FAILURE() << "sample " << x << "," << y << ": " << got << " want " << want;
        }
      }
    }
  }
}

TEST(DicomCorpus, TagsAgreeWithDcmdump) {
  int files = 0;
  for (const auto& e : pelutest::CorpusEntries("dicom", "dicom.txt")) {
    if (e["tags"].empty()) continue;
    ++files;
    SCOPED_TRACE(e["name"]);
    auto r = Read(FileText(e["file"]), 0, true);
    ASSERT_FALSE(r->Aborting);
    const TIEDICOMTags& tags = r->Params.DICOM_Tags;
    std::ifstream in(pelutest::CorpusFile(e["tags"]));
    std::string line;
    int at = 0;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string tag, vr, text;
      int32_t length = 0;
      fields >> tag >> vr >> length;
      std::getline(fields, text);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      const auto group = static_cast<uint16_t>(std::stoul(tag.substr(0, 4), nullptr, 16));
      const auto element = static_cast<uint16_t>(std::stoul(tag.substr(5, 4), nullptr, 16));
      // dcmdump's top-level elements come in file order; ours may hold nested ones between.
      while (at < tags.Count() && (tags.Tag(at).Group != group || tags.Tag(at).Element != element)) ++at;
      ASSERT_LT(at, tags.Count()) << tag << " missing";
      const TIEDICOMTag& t = tags.Tag(at);
      // Private elements of an implicit file name no representation: ours are "xs" there.
      if (!(group & 1) || std::string(t.VR, 2) != "xs") EXPECT_EQ(std::string(t.VR, 2), vr) << tag;
      EXPECT_EQ(t.DataLength, length) << tag;
      if (!text.empty() && t.Data) {
        std::string value(reinterpret_cast<const char*>(t.Data.get()));
        while (!value.empty() && value.back() == ' ') value.pop_back();
        EXPECT_EQ(value, text) << tag;
      }
    }
  }
  EXPECT_GE(files, 3);
}

TEST(DicomCorpus, TruncatedPrefixesAbortWithoutReadingPastThem) {
  for (const auto& e : pelutest::CorpusEntries("dicom", "dicom.txt")) {
    if (e["loads"] == "0") continue;
    SCOPED_TRACE(e["name"]);
    const std::string bytes = FileText(e["file"]);
    for (int eighth = 1; eighth < 8; ++eighth) {
      // Heap copies of exactly the prefix, so a read past it is caught by the sanitizers.
      const std::string prefix = bytes.substr(0, bytes.size() * eighth / 8);
      auto r = Read(prefix);
      // libjpeg fills a cut-short frame with grey and warns; every other decoder must fail.
      if (!e.Int("lossy")) EXPECT_TRUE(r->Aborting) << eighth << "/8";
      if (!r->Aborting) EXPECT_EQ(r->Bitmap.Width(), e.Int("w"));
    }
  }
}

TEST(DicomReader, ProbeAndParameters) {
  const std::string file = FileText("dcm_ct.dcm");
  TStringStream stream(file);
  stream.SetPosition(3);
  EXPECT_FALSE(IsDICOMStream(&stream));
  EXPECT_EQ(stream.Position(), 3);
  stream.SetPosition(0);
  EXPECT_TRUE(IsDICOMStream(&stream));
  EXPECT_EQ(stream.Position(), 0);

  auto r = Read(file, 0, true);
  EXPECT_FALSE(r->Aborting);
  EXPECT_EQ(r->Bitmap.Width(), 0) << "parameters only";
  EXPECT_EQ(r->Params.BitsPerSample, 12);
  EXPECT_EQ(r->Params.SamplesPerPixel, 1);
  EXPECT_EQ(r->Params.OriginalWidth, 37);
  EXPECT_EQ(r->Params.OriginalHeight, 23);
  EXPECT_EQ(r->Params.ImageCount(), 1);
}

// The CT window: centre 40, width 400 puts -160 HU and below at 0 and 240 HU and above at the top.
TEST(DicomReader, WindowOfAComputedTomogram) {
  TIEBitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(4, 1, ie16g));
  auto* row = static_cast<uint16_t*>(bitmap.GetScanLine(0));
  const uint16_t stored[4] = {0, 864, 1264, 4000};  // -1024, -160, 240, 2976 HU
  std::memcpy(row, stored, sizeof stored);
  TDICOMContext c;
  c.RescaleIntercept = -1024;
  c.WindowCentre = 40;
  c.WindowWidth = 400;
  c.Photometric = "MONOCHROME2";
  ApplyDICOMWindow16(c, &bitmap);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 0);
  EXPECT_EQ(row[2], 65535);
  EXPECT_EQ(row[3], 65535);

  // A uniform picture has nothing to stretch and no division by zero.
  ASSERT_TRUE(bitmap.Allocate(3, 1, ie8g));
  std::memset(bitmap.GetScanLine(0), 7, 3);
  TDICOMContext plain;
  ApplyDICOMWindow8(plain, &bitmap);
  EXPECT_EQ(static_cast<uint8_t*>(bitmap.GetScanLine(0))[2], 7);
}

TEST(DicomReader, NumbersRunLengthsAndDictionary) {
  EXPECT_DOUBLE_EQ(DICOMStrToFloat("40\\50", -1), 40);
  EXPECT_DOUBLE_EQ(DICOMStrToFloat(" 2,5", -1), 2.5);
  EXPECT_DOUBLE_EQ(DICOMStrToFloat("abc", -1), -1);
  EXPECT_EQ(DICOMDictionaryVR(0x0028, 0x0010), "US");
  EXPECT_EQ(DICOMDictionaryVR(0x7FE0, 0x0010), "OB");
  EXPECT_EQ(DICOMDictionaryVR(0x0029, 0x1010), "xs");
  EXPECT_EQ(DICOMDictionaryVR(0xFFFE, 0xE0DD), "!!");

  struct Case {
    std::vector<uint8_t> in;
    int64_t count, decoded;
  };
  const Case cases[] = {
      {{2, 'a', 'b', 'c', 0xFE, 'x'}, 6, 6},  // literal of 3, run of 3
      {{0x80, 0xFF, 'z'}, 2, 2},               // -128 skipped
      {{0xFD, 'x'}, 2, -1},                    // a run past the output
      {{4, 'a', 'b'}, 5, -1},                  // a literal past the input
      {{0xFF, 'q', 0x00}, 2, 2},               // padding after the count is left alone
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(static_cast<size_t>(c.count));
    EXPECT_EQ(DecodeDICOMRLESegment(c.in.data(), static_cast<int64_t>(c.in.size()), out.data(), c.count), c.decoded);
  }
}

// Hostile headers, each cut from a file of our own.
TEST(DicomReader, HostileHeadersAbort) {
  const std::string cases[] = {
      Header(4, 4, 8) + Element(0x7FE0, 0x10, "OB", std::string(4, 'x'), 16),          // pixels cut short
      Header(4, 4, 8) + Element(0x0009, 0x10, "OB", "", 0x7FFFFFF0),                  // a length past the file
      Header(60000, 60000, 16) + Element(0x7FE0, 0x10, "OW", std::string(64, 'x')),   // huge claim
      Header(0, 4, 8) + Element(0x7FE0, 0x10, "OB", ""),                              // no rows
      Header(4, 4, 32) + Element(0x7FE0, 0x10, "OB", std::string(64, 'x')),           // 32 bits
      Header(4, 4, 8, 2) + Element(0x7FE0, 0x10, "OB", std::string(32, 'x')),         // two samples
      Header(4, 4, 8) + Element(0x7FE0, 0x10, "OB", U16(0xFFFE) + U16(0xE000) + "\x10\x00\x00\x00", 0xFFFFFFFF),
      Header(4, 4, 8),                                                                // no pixel data
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto r = Read(cases[i]);
    EXPECT_TRUE(r->Aborting) << i;
    EXPECT_EQ(r->Bitmap.Width(), 0) << i;
  }

  // A thousand nested undefined-length sequences are walked flat: depth costs no stack.
  std::string deep = Header(1, 1, 8);
  for (int i = 0; i < 1000; ++i) deep += Element(0x0009, 0x1000, "SQ", "", 0xFFFFFFFF) + U16(0xFFFE) + U16(0xE000) + std::string(4, '\xFF');
  deep += Element(0x7FE0, 0x10, "OB", "\x05\x00");
  auto r = Read(deep);
  EXPECT_TRUE(r->Aborting) << "pixel data nested in sequences do not describe the image";
}

}  // namespace
