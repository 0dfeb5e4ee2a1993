// The JPEG reader against the same libjpeg's djpeg (equal bytes), ImageMagick's CMYK, exiftool's
// metadata and a profile split over APP2 chunks; scaled decoding, resolution, damaged input, the
// marker walkers and the message texts.
#include <cstring>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "TestSupport.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Progress record whose abort flag and error text point at this object's own fields. A copy's
// record would still point at the original, so each test builds one in place and passes it by
// reference.
struct Progress {
  bool aborting = false;
  std::string error;
  TIEProgressRec rec;
  Progress() {
    rec.AbortFlag = &aborting;
    rec.ErrorText = &error;
  }
};

// Reads the corpus file named by the entry's "file" field.
Bytes Fixture(const pelutest::CorpusEntry& e) { return pelutest::ReadBytes(pelutest::CorpusFile(e["file"])); }

// Looks an entry up by name in the "jpeg" corpus listing, which is loaded once into the static. On
// a miss it records a test failure and returns an empty entry, so the caller goes on with empty
// fields.
const pelutest::CorpusEntry& Entry(const std::string& name) {
  static const auto entries = pelutest::CorpusEntries("jpeg");
  for (const auto& e : entries) {
    if (e["name"] == name) return e;
  }
  static const pelutest::CorpusEntry none;
  ADD_FAILURE() << "no corpus entry " << name;
  return none;
}

// The component's load flags; returns the rows read.
int32_t Read(const Bytes& bytes, TIEBitmap& b, TIOParamsVals& params, Progress& p, int32_t maxRows = -1,
             bool paramsOnly = false) {
  // The stream reads straight from the vector's bytes, so the vector must outlive the call.
  // maxRows of -1 reads every row, and paramsOnly fills the parameters without decoding pixels.
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  return ReadJPEGStream(&stream, nullptr, &b, params.NativePixelFormat, maxRows, true, true, false, true,
                        false, paramsOnly, p.rec, params);
}

// Rows [0, rows) against the RGBA reference; the count of differing pixels.
int CompareWithReference(TIEBitmap& b, const pelutest::CorpusEntry& e, int32_t rows = -1) {
  // The reference holds 4 bytes per pixel. Only the first three are compared; the fourth is
  // ignored.
  const Bytes ref = pelutest::ReadBytes(pelutest::CorpusFile(e["ref"]));
  EXPECT_EQ(ref.size(), static_cast<size_t>(b.Width()) * b.Height() * 4);
  if (rows < 0) rows = b.Height();
  int wrong = 0;
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) {
      // Pixel (x, y) starts at byte (y × width + x) × 4. For example, (2, 1) in a 67-wide picture
      // starts at (67 + 2) × 4 = 276.
      const uint8_t* r = &ref[(static_cast<size_t>(y) * b.Width() + x) * 4];
      const TIEColorTriple c = b.GetPixelAsRGB(x, y);
      if (c.r != r[0] || c.g != r[1] || c.b != r[2]) ++wrong;
    }
  }
  b.UnmapRows();
  return wrong;
}

// Every entry that has a reference is checked. Entries marked loads "0" must abort with no rows.
// All others must load in full at scale 1 as 24-bit RGB with no warnings, match the reference
// exactly, be flagged progressive only for cj_progressive, and carry the listed dpi.
TEST(JPEGReader, EveryCorpusPictureDecodesAsDjpegDoes) {
  const auto entries = pelutest::CorpusEntries("jpeg");
  // The lower bound keeps an empty or shrunken corpus from passing the loop with nothing checked.
  ASSERT_GE(entries.size(), 12u);
  for (const auto& e : entries) {
    if (e["ref"].empty()) continue;
    SCOPED_TRACE(e["name"] + ": " + e["cmd"]);
    TIEBitmap b;
    TIOParamsVals params(nullptr);
    Progress p;
    const int32_t rows = Read(Fixture(e), b, params, p);
    if (e["loads"] == "0") {
      EXPECT_TRUE(p.aborting);
      EXPECT_EQ(rows, 0);
      continue;
    }
    ASSERT_FALSE(p.aborting) << p.error;
    EXPECT_EQ(rows, e.Int("h"));
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    ASSERT_EQ(b.Width(), e.Int("w"));
    ASSERT_EQ(b.Height(), e.Int("h"));
    EXPECT_EQ(params.Width, e.Int("w"));
    EXPECT_EQ(params.OriginalHeight, e.Int("h"));
    EXPECT_EQ(params.BitsPerSample, 8);
    EXPECT_EQ(params.JPEG_ScaleUsed, 1);
    EXPECT_EQ(params.JPEG_Progressive, e["name"] == "cj_progressive");
    EXPECT_EQ(params.JPEG_WarningTot, 0);
    EXPECT_EQ(CompareWithReference(b, e), 0);
    if (!e["dpi"].empty()) {
      EXPECT_EQ(params.DpiX(), e.Int("dpi"));
      EXPECT_EQ(params.DpiY(), e.Int("dpi"));
    }
  }
}

// A parameters-only read reports the colour space code and the sample count as the file stores
// them, and leaves the bitmap unallocated. All four pictures are 67 pixels wide.
TEST(JPEGReader, ColourSpacesAndSamplesAsStored) {
  const struct {
    const char* name;
    uint8_t colorSpace;
    int32_t samples;
  } cases[] = {{"cj_420", 2, 3}, {"cj_rgb", 0, 3}, {"cj_grey", 1, 1}, {"im_cmyk", 4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    TIOParamsVals params(nullptr);
    Progress p;
    Read(Fixture(Entry(c.name)), b, params, p, -1, true);
    EXPECT_FALSE(p.aborting);
    EXPECT_EQ(params.JPEG_ColorSpace, c.colorSpace);
    EXPECT_EQ(params.SamplesPerPixel, c.samples);
    EXPECT_EQ(params.Width, 67);
    EXPECT_TRUE(b.IsEmpty());  // parameters only
  }
}

// With NativePixelFormat set, a grey file loads as 8-bit grey. Its rows are compared with the
// first byte of each 4-byte reference pixel.
TEST(JPEGReader, NativeGreyAndCMYKKeepTheFilesSamples) {
  {
    const auto& e = Entry("cj_grey");
    TIEBitmap b;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = true;
    Progress p;
    Read(Fixture(e), b, params, p);
    ASSERT_FALSE(p.aborting);
    ASSERT_EQ(b.PixelFormat(), ie8g);
    const Bytes ref = pelutest::ReadBytes(pelutest::CorpusFile(e["ref"]));
    int wrong = 0;
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
      // The comparison yields a bool, which is added as 0 or 1 to count the differing pixels.
      for (int32_t x = 0; x < b.Width(); ++x) wrong += row[x] != ref[(y * b.Width() + x) * 4];
    }
    EXPECT_EQ(wrong, 0);
  }
  // ImageMagick's Adobe CMYK: natively the stored samples (Pillow's decode, inverted back); as
  // ie24RGB the plain formula red = C x K / 255 on them.
  const auto& e = Entry("im_cmyk");
  // Holds the file's stored CMYK samples, 4 bytes per pixel over 67 × 45 pixels.
  const Bytes stored = pelutest::ReadBytes(pelutest::CorpusFile(e["cmyk"]));
  ASSERT_EQ(stored.size(), 67u * 45u * 4u);
  TIEBitmap native, rgb;
  TIOParamsVals nativeParams(nullptr), rgbParams(nullptr);
  nativeParams.NativePixelFormat = true;
  Progress p1, p2;
  Read(Fixture(e), native, nativeParams, p1);
  Read(Fixture(e), rgb, rgbParams, p2);
  ASSERT_FALSE(p1.aborting || p2.aborting);
  ASSERT_EQ(native.PixelFormat(), ieCMYK);
  ASSERT_EQ(rgb.PixelFormat(), ie24RGB);
  int wrongNative = 0, wrongRGB = 0;
  for (int32_t y = 0; y < 45; ++y) {
    const auto* row = static_cast<const uint8_t*>(native.GetScanLine(y));
    // Counts differing rows, not pixels: each native scanline is compared whole with its stored
    // row.
    wrongNative += std::memcmp(row, &stored[y * 67 * 4], 67 * 4) != 0;
    for (int32_t x = 0; x < 67; ++x) {
      const uint8_t* s = &stored[(y * 67 + x) * 4];
      const TIEColorTriple c = rgb.GetPixelAsRGB(x, y);
      // Integer division truncates. For example, C = 200 and K = 128 give 200 × 128 / 255 = 25600
      // / 255, which is 100.
      wrongRGB += c.r != s[0] * s[3] / 255 || c.g != s[1] * s[3] / 255 || c.b != s[2] * s[3] / 255;
    }
  }
  EXPECT_EQ(wrongNative, 0);
  EXPECT_EQ(wrongRGB, 0);
}

// A picture of the given size from our writer (its content does not matter here).
Bytes Written(int32_t w, int32_t h, int32_t quality = 50) {
  TIEBitmap b;
  b.Allocate(w, h, ie24RGB);
  // Every byte of row y is (y × 7) & 255, which gives grey stripes. Row 40, for instance, is 280 &
  // 255 = 24.
  for (int32_t y = 0; y < h; ++y) std::memset(b.GetScanLine(y), (y * 7) & 255, static_cast<size_t>(w) * 3);
  TIOParamsVals params(nullptr);
  params.JPEG_Quality = quality;
  Progress p;
  TStringStream out;
  // The JPEG_Quality set above is the only setting changed before the write.
  WriteJPEGStream(&out, &b, params, p.rec);
  EXPECT_FALSE(p.aborting);
  return Bytes(out.DataString().begin(), out.DataString().end());
}

// Scale 1 to 4 divide the size by 1, 2, 4 and 8, and scale 5 falls back to 1. Scale 0 with no size
// asked also gives 1. Otherwise scale 0 picks the largest divisor whose result still covers both
// asked dimensions: 100×75 gets 8 exactly, while 101×75 is 1 pixel too wide for 8 and gets 4
// (200×150). 900×10 is wider than the picture, so it gets 1. OriginalWidth always stays 800.
TEST(JPEGReader, ScaledDecoding) {
  const Bytes small = Written(800, 600);
  const struct {
    uint8_t scale;
    int32_t wantW, wantH;  // the size asked for before the load (automatic scale)
    int32_t w, h, used;
  } cases[] = {{1, 0, 0, 800, 600, 1}, {2, 0, 0, 400, 300, 2}, {3, 0, 0, 200, 150, 4},
               {4, 0, 0, 100, 75, 8},  {5, 0, 0, 800, 600, 1}, {0, 0, 0, 800, 600, 1},
               {0, 100, 75, 100, 75, 8}, {0, 101, 75, 200, 150, 4}, {0, 900, 10, 800, 600, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.wantW) + "x" + std::to_string(c.wantH));
    TIEBitmap b;
    TIOParamsVals params(nullptr);
    params.JPEG_Scale = c.scale;
    params.Width = c.wantW;
    params.Height = c.wantH;
    Progress p;
    Read(small, b, params, p);
    ASSERT_FALSE(p.aborting);
    EXPECT_EQ(b.Width(), c.w);
    EXPECT_EQ(b.Height(), c.h);
    EXPECT_EQ(params.JPEG_ScaleUsed, c.used);
    EXPECT_EQ(params.OriginalWidth, 800);
  }
  // 4000 div 8 = 500 is wide enough, 3000 div 8 = 375 is not tall enough.
  TIEBitmap b;
  TIOParamsVals params(nullptr);
  params.JPEG_Scale = 0;
  params.Width = 500;
  params.Height = 400;
  Progress p;
  // The 4000×3000 picture is written at quality 20. The automatic scale must then fall back from 8
  // to 4 because of the height alone.
  Read(Written(4000, 3000, 20), b, params, p);
  EXPECT_EQ(b.Width(), 1000);
  EXPECT_EQ(b.Height(), 750);
  EXPECT_EQ(params.JPEG_ScaleUsed, 4);
}

// The markers of a JPEG file up to its first SOS, walked here: type and bytes.
std::vector<std::pair<int, Bytes>> FileMarkers(const Bytes& jpeg) {
  std::vector<std::pair<int, Bytes>> markers;
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
    const size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
    if ((jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) || jpeg[at + 1] == 0xFE) {
      markers.emplace_back(jpeg[at + 1], Bytes(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length));
    }
    at += 2 + length;
  }
  return markers;
}

// The reader's marker list must equal the file's APPn and comment segments, minus the leading JFIF
// one, in file order with identical payloads. IPTC datasets are joined as "record:dataset=value"
// with "|" between them and compared with the entry's "iptc" text.
TEST(JPEGReader, ExiftoolMetadataKeptInFileOrderWithIPTC) {
  const auto& e = Entry("meta_exif");
  if (e["file"].empty()) GTEST_SKIP() << "exiftool not installed";
  const Bytes file = Fixture(e);
  TIEBitmap b;
  TIOParamsVals params(nullptr);
  Progress p;
  Read(file, b, params, p);
  ASSERT_FALSE(p.aborting);
  auto expected = FileMarkers(file);
  ASSERT_GE(expected.size(), 4u);
  ASSERT_EQ(expected[0].first, 0xE0);  // the JFIF header, which the list leaves out
  expected.erase(expected.begin());
  ASSERT_EQ(params.JPEG_MarkerList.Count(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < params.JPEG_MarkerList.Count(); ++i) {
    EXPECT_EQ(params.JPEG_MarkerList.MarkerType(i), expected[i].first);
    const uint8_t* data = params.JPEG_MarkerList.MarkerData(i);
    EXPECT_EQ(Bytes(data, data + params.JPEG_MarkerList.MarkerLength(i)), expected[i].second);
  }
  std::string iptc;
  for (int32_t i = 0; i < params.IPTC_Info.Count(); ++i) {
    if (params.IPTC_Info.DatasetNumber(i) == 0) continue;  // the record version exiftool adds
    const uint8_t* d = params.IPTC_Info.DataAddress(i);
    iptc += (iptc.empty() ? "" : "|") + std::to_string(params.IPTC_Info.RecordNumber(i)) + ":" +
            std::to_string(params.IPTC_Info.DatasetNumber(i)) + "=" +
            std::string(d, d + params.IPTC_Info.DataSize(i));
  }
  EXPECT_EQ(iptc, e["iptc"]);
}

// ReadICCFromJPEG must rebuild the profile from its APP2 chunks, byte for byte as the "icc" file
// holds it, and leave the stream position at 0.
TEST(JPEGReader, ProfileInChunksOutOfOrderJoinsAndSwapsColoursWithICC) {
  const auto& e = Entry("hand_icc_swapped");
  if (e["file"].empty()) GTEST_SKIP() << "colord-data not installed";
  const Bytes profile = pelutest::ReadBytes(e["icc"]);
  {
    TIOParamsVals params(nullptr);
    TIEMemStream stream(Fixture(e).data(), 0);
    const Bytes file = Fixture(e);
    TIEMemStream s(file.data(), static_cast<int64_t>(file.size()));
    ReadICCFromJPEG(&s, params);
    EXPECT_EQ(s.Position(), 0);
    ASSERT_TRUE(params.HasInputICC());
    const TIEICC* icc = params.GetInputICC();
    EXPECT_EQ(Bytes(icc->Raw(), icc->Raw() + icc->RawLength()), profile);
  }
  // Without colour management the profile changes nothing.
  TIEBitmap plain;
  TIOParamsVals plainParams(nullptr);
  Progress p1;
  Read(Fixture(e), plain, plainParams, p1);
  EXPECT_EQ(CompareWithReference(plain, e), 0);
  // Without colour management, the profile's APP2 chunk stays in the marker list, first in order.
  EXPECT_EQ(plainParams.JPEG_MarkerList.IndexOf(0xE2), 0);

  // EnableICC is a global switch. It is reset right after the read and before any assertion, so a
  // failure cannot leave it on for later tests.
  EnableICC = true;
  TIEBitmap b;
  TIOParamsVals params(nullptr);
  Progress p2;
  Read(Fixture(e), b, params, p2);
  EnableICC = false;
  ASSERT_FALSE(p2.aborting);
  int far = 0;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixelAsRGB(x, y), o = plain.GetPixelAsRGB(x, y);
      // The profile swaps red and green, so each managed red is held against the plain green and
      // the reverse, within 3 levels.
      far += std::abs(c.r - o.g) > 3 || std::abs(c.g - o.r) > 3 || std::abs(c.b - o.b) > 3;
    }
  }
  EXPECT_EQ(far, 0);
  // The applied profile's chunks are dropped, so a save does not apply it twice.
  EXPECT_EQ(params.JPEG_MarkerList.IndexOf(0xE2), -1);
}

TEST(JPEGReader, IgnoredChunksAndLengthsPastTheEnd) {
  // APP2 chunks: numbered 0, beyond the count, repeated; a length past the end of the data.
  auto chunk = [](int sequence, int count, const std::string& data) {
    // The length byte is 16 + data size: 2 length bytes, the 12-byte tag with its terminating
    // zero, and the sequence and count bytes. The high length byte is always 0 here.
    Bytes c = {0xFF, 0xE2, 0, static_cast<uint8_t>(16 + data.size())};
    const char* tag = "ICC_PROFILE";
    c.insert(c.end(), tag, tag + 12);
    c.push_back(static_cast<uint8_t>(sequence));
    c.push_back(static_cast<uint8_t>(count));
    c.insert(c.end(), data.begin(), data.end());
    return c;
  };
  Bytes jpeg = {0xFF, 0xD8};
  // Only sequence 1 ("AA") and the first sequence 2 ("BB") should count. Sequence 0, sequence 3
  // beyond the count of 2, and the repeated sequence 2 ("zz") are ignored, so the profile starts
  // "AABB".
  for (const Bytes& c : {chunk(2, 2, "BB"), chunk(0, 2, "xx"), chunk(3, 2, "yy"), chunk(2, 2, "zz"),
                         chunk(1, 2, "AA")}) {
    jpeg.insert(jpeg.end(), c.begin(), c.end());
  }
  // A frame header whose length of 17 runs past the end of the data; the reader must still return
  // the profile gathered before it.
  const Bytes tail = {0xFF, 0xC0, 0x00, 0x11};
  jpeg.insert(jpeg.end(), tail.begin(), tail.end());
  TIOParamsVals params(nullptr);
  TIEMemStream s(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  ReadICCFromJPEG(&s, params);
  ASSERT_TRUE(params.HasInputICC());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(params.GetInputICC()->Raw()), 4), "AABB");

  // The APP2 length 0xFFF0 is far beyond the 9 bytes present, so no profile results.
  Bytes cut = {0xFF, 0xD8, 0xFF, 0xE2, 0xFF, 0xF0, 'I', 'C', 'C'};
  TIOParamsVals none(nullptr);
  TIEMemStream c(cut.data(), static_cast<int64_t>(cut.size()));
  ReadICCFromJPEG(&c, none);
  EXPECT_FALSE(none.HasInputICC());
}

TEST(JPEGReader, TruncatedFileKeepsItsRowsAndCountsWarnings) {
  const auto& e = Entry("cj_444");
  const Bytes file = Fixture(e);
  // Keeps the first 60 % of the file's bytes, which cuts the scan data partway through.
  const Bytes half(file.begin(), file.begin() + static_cast<long>(file.size() * 6 / 10));
  TIEBitmap b;
  TIOParamsVals params(nullptr);
  Progress p;
  Read(half, b, params, p);
  EXPECT_FALSE(p.aborting);
  EXPECT_GE(params.JPEG_WarningTot, 1);
  EXPECT_NE(params.JPEG_WarningCode, 0);
  EXPECT_EQ(b.Height(), 45);
  // The bitmap keeps the full height of 45 rows, though only the rows decoded before the cut are
  // checked.
  EXPECT_EQ(CompareWithReference(b, e, 16), 0);  // two MCU rows were whole
}

TEST(JPEGReader, FailuresSetTheAbortFlag) {
  const Bytes file = Fixture(Entry("cj_420"));
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The start is found, libjpeg refuses the frame: a height of 0.
  Bytes noHeight = file;
  // Finds the first FF C0 frame header. After the marker come 2 length bytes and 1 precision byte,
  // so at + 5 and at + 6 hold the height, which is zeroed.
  for (size_t at = 2; at + 8 < noHeight.size(); ++at) {
    if (noHeight[at] == 0xFF && noHeight[at + 1] == 0xC0) {
      noHeight[at + 5] = noHeight[at + 6] = 0;
      break;
    }
  }
  const Case cases[] = {{"empty", {}},
                        {"start marker only", {0xFF, 0xD8, 0xFF}},
                        {"no start within 150 bytes", Fixture(Entry("hand_junk150"))},
                        {"frame of height 0", noHeight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEBitmap b;
    TIOParamsVals params(nullptr);
    Progress p;
    Read(c.bytes, b, params, p);
    EXPECT_TRUE(p.aborting);
    EXPECT_FALSE(p.error.empty());
  }
}

TEST(JPEGReader, EarlyStopsKeepRowsAndRelease) {
  const auto& e = Entry("cj_420");
  // Fewer rows than the picture: not finished (libjpeg would call that an error), not aborted.
  TIEBitmap b;
  TIOParamsVals params(nullptr);
  Progress p;
  // Reading with maxRows 10 returns exactly 10 rows, decoded as the reference has them.
  EXPECT_EQ(Read(Fixture(e), b, params, p, 10), 10);
  EXPECT_FALSE(p.aborting);
  EXPECT_EQ(CompareWithReference(b, e, 10), 0);
  // The owner stops at 50 %.
  TIEBitmap c;
  TIOParamsVals cParams(nullptr);
  Progress q;
  // The callback raises the abort flag once progress reaches 50 %. The rows decoded before the
  // stop must still match the reference.
  q.rec.ProgressProc = [&q](TObject*, int32_t percent) {
    if (percent >= 50) q.aborting = true;
  };
  const int32_t rows = Read(Fixture(e), c, cParams, q);
  EXPECT_TRUE(q.aborting);
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 45);
  EXPECT_EQ(CompareWithReference(c, e, rows), 0);
}

TEST(JPEGMarkers, StartProbeAndDataLength) {
  const Bytes file = Fixture(Entry("cj_420"));
  // FindJPEGStart returns the offset of the start marker after up to 149 junk bytes, and -1 at
  // 150. Either way it restores the stream position.
  for (int junk : {0, 1, 149, 150}) {
    Bytes data(static_cast<size_t>(junk), 0x11);
    data.insert(data.end(), file.begin(), file.end());
    TIEMemStream s(data.data(), static_cast<int64_t>(data.size()));
    s.SetPosition(0);
    EXPECT_EQ(FindJPEGStart(&s), junk < 150 ? junk : -1) << junk;
    EXPECT_EQ(s.Position(), 0);
  }
  // Data length up to the EOI, with trailing bytes; a fill byte before the EOI still ends it.
  Bytes filled(file.begin(), file.end() - 2);
  const Bytes end = {0xFF, 0xFF, 0xD9, 1, 2, 3, 0xFF, 0xD9};
  filled.insert(filled.end(), end.begin(), end.end());
  for (const auto& [data, length] : {std::pair{file, file.size()}, std::pair{filled, file.size() + 1}}) {
    Bytes prefixed = {7, 7, 7};
    prefixed.insert(prefixed.end(), data.begin(), data.end());
    TIEMemStream s(prefixed.data(), static_cast<int64_t>(prefixed.size()));
    // The length is measured from the current position, 3 here, past the prefix, and that position
    // is restored afterwards.
    s.SetPosition(3);
    EXPECT_EQ(GetJPEGDataLength(&s), static_cast<int64_t>(length));
    EXPECT_EQ(s.Position(), 3);
  }
  // A segment length beyond the data ends the walk at the end.
  const Bytes cut = {0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF, 1, 2};
  TIEMemStream s(cut.data(), static_cast<int64_t>(cut.size()));
  EXPECT_EQ(GetJPEGDataLength(&s), 8);
}

TEST(JPEGMessages, LibraryTableWithConversionsAsQuestionMarks) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {{JMSG_NOMESSAGE, "Bogus message code ?"},
               {JERR_NO_SOI, "Not a JPEG file: starts with 0x? 0x?"},
               {JERR_IMAGE_TOO_BIG, "Maximum supported image dimension is ? pixels"},
               {JERR_TOO_LITTLE_DATA, "Application transferred too few scanlines"},
               {JTRC_RST, "RST?"},
               {JWRN_JPEG_EOF, "Premature end of JPEG file"},
               {JMSG_VERSION, ""},
               {JMSG_COPYRIGHT, ""},
               {-1, "Corrupted"},
               {JMSG_LASTMSGCODE + 5, "Corrupted"}};
  for (const auto& c : cases) EXPECT_EQ(JPEGMessageText(c.code), c.text) << c.code;
}

}  // namespace
