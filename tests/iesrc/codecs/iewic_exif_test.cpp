// EXIF in HD Photo files: the parameter set's tags go into the file after the encoder, come back
// on a load and on a parameters-only read, are what exiftool sees, and leave the picture that
// jxrlib's own decoder gives unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "ExifTools.h"
#include "SampleFiles.h"
#include "TestSupport.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iewic.h"
#include "iesrc/core/hyieutils_tiff.h"

namespace {

// Gives every EXIF field that ExpectSameExif compares a value, including degrees-minutes-seconds
// GPS triples and a UTF-16 title. It also sets EXIF_HasEXIFData, which ExpectSameExif requires on
// the side that was read back.
void Describe(TIOParamsVals& p) {
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Lumix";
  p.EXIF_Model = "DMC-FZ8";
  p.EXIF_DateTime = "2024:05:06 07:08:09";
  p.EXIF_Artist = "Ada";
  p.EXIF_Copyright = "Harbour Ltd";
  p.EXIF_ExposureTime = 0.008;
  p.EXIF_FNumber = 2.8;
  p.EXIF_ISOSpeedRatings = {200, 0};
  p.EXIF_DateTimeOriginal = "2024:05:06 07:08:10";
  p.EXIF_UserComment = "quay at dusk";
  // The length of 8 is given explicitly because a plain literal would stop at its first embedded
  // zero and keep only the five letters.
  p.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
  p.EXIF_XPTitle = u"Quay";
  p.EXIF_GPSVersionID = "2.2.0.0";
  p.EXIF_GPSLatitudeRef = "N";
  // Degrees, minutes, seconds: 48 + 30/60 is the 48.5 that exiftool prints in the second test.
  p.EXIF_GPSLatitude = {48, 30, 0};
  p.EXIF_GPSLongitudeRef = "W";
  // 4 + 15/60 gives 4.25 degrees; with reference "W", exiftool prints it as -4.25.
  p.EXIF_GPSLongitude = {4, 15, 0};
  p.EXIF_GPSAltitude = 12.5;
}

// The stream starts out holding the prefix and its position is moved to the prefix's end, so the
// encoder appends after those bytes instead of overwriting them. The whole stream is returned,
// prefix included. An abort fails the test, but the bytes are still returned.
std::string Save(TIEBitmap& bitmap, TIOParamsVals& params, const std::string& prefix = {}) {
  TStringStream stream(prefix);
  stream.SetPosition(static_cast<int64_t>(prefix.size()));
  bool aborted = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborted;
  WriteHDPStream(&stream, &bitmap, params, progress);
  EXPECT_FALSE(aborted);
  return stream.DataString();
}

// With a null bitmap this does a parameters-only read instead of a full load. It returns true only
// when nothing set the abort flag.
bool Load(const std::string& bytes, int64_t at, TIEBitmap* bitmap, TIOParamsVals& params) {
  TStringStream stream(bytes);
  stream.SetPosition(at);
  bool aborted = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborted;
  if (bitmap) {
    ReadHDPStream(&stream, bitmap, params, false, progress);
  } else {
    ReadHDPParams(&stream, params, progress);
    // A parameters-only read must leave the stream at the position it started from.
    EXPECT_EQ(stream.Position(), at);
  }
  return !aborted;
}

// The EXIF fields as the TIFF path writes and reads them: the mapping both formats share.
std::unique_ptr<TIOParamsVals> ThroughTiff(const TIOParamsVals& p) {
  // The parameters read back from this TIFF are the reference that the HD Photo reads are compared
  // against.
  bool aborting = false;
  return pelutest::ReadTiffParams(pelutest::TiffWithExif(p, aborting));
}

// a is the expected set and b the one read back; EXIF_HasEXIFData is checked on b only. Doubles go
// through EXPECT_DOUBLE_EQ, so values such as 0.008 must survive their rational encoding almost
// exactly.
void ExpectSameExif(const TIOParamsVals& a, const TIOParamsVals& b, const std::string& what) {
  EXPECT_TRUE(b.EXIF_HasEXIFData) << what;
  EXPECT_EQ(a.EXIF_Make, b.EXIF_Make) << what;
  EXPECT_EQ(a.EXIF_Model, b.EXIF_Model) << what;
  EXPECT_EQ(a.EXIF_DateTime, b.EXIF_DateTime) << what;
  EXPECT_EQ(a.EXIF_Artist, b.EXIF_Artist) << what;
  EXPECT_EQ(a.EXIF_Copyright, b.EXIF_Copyright) << what;
  EXPECT_DOUBLE_EQ(a.EXIF_ExposureTime, b.EXIF_ExposureTime) << what;
  EXPECT_DOUBLE_EQ(a.EXIF_FNumber, b.EXIF_FNumber) << what;
  EXPECT_EQ(a.EXIF_ISOSpeedRatings, b.EXIF_ISOSpeedRatings) << what;
  EXPECT_EQ(a.EXIF_DateTimeOriginal, b.EXIF_DateTimeOriginal) << what;
  EXPECT_EQ(a.EXIF_UserComment, b.EXIF_UserComment) << what;
  EXPECT_EQ(a.EXIF_XPTitle, b.EXIF_XPTitle) << what;
  EXPECT_EQ(a.EXIF_GPSVersionID, b.EXIF_GPSVersionID) << what;
  EXPECT_EQ(a.EXIF_GPSLatitudeRef, b.EXIF_GPSLatitudeRef) << what;
  EXPECT_EQ(a.EXIF_GPSLatitude, b.EXIF_GPSLatitude) << what;
  EXPECT_EQ(a.EXIF_GPSLongitudeRef, b.EXIF_GPSLongitudeRef) << what;
  EXPECT_EQ(a.EXIF_GPSLongitude, b.EXIF_GPSLongitude) << what;
  EXPECT_DOUBLE_EQ(a.EXIF_GPSAltitude, b.EXIF_GPSAltitude) << what;
}

}  // namespace

// Set, save, load: the fields come back as the TIFF path gives them, on a load and on a
// parameters-only read, at the start of a stream and after other bytes, and the picture's own
// parameters are the HD Photo ones, not those of the directory the EXIF tags sit in.
TEST(IEWICExif, ExifSurvivesSaveAndLoad) {
  // With WICAvailable off, HD Photo saves and loads abort (see ProgressAndMissingComponent in the
  // other test file), so nothing here would run.
  ASSERT_TRUE(WICAvailable);
  const int w = 35, h = 20;
  TIEBitmap picture;
  pelutest::FillPattern(picture, w, h, ie24RGB, 5);
  TIOParamsVals p(nullptr);
  p.HDP_Lossless = true;
  // X and Y differ, so a swap or a single shared value shows up in the DpiX and DpiY checks.
  p.SetDpiX(150);
  p.SetDpiY(300);
  Describe(p);
  // The asserts below pin a few TIFF-path values to what was set. Without them, a TIFF path that
  // dropped a field could not be caught, because both sides would be compared against the same
  // loss.
  const auto expected = ThroughTiff(p);
  ASSERT_EQ(expected->EXIF_Make, "Lumix");
  ASSERT_DOUBLE_EQ(expected->EXIF_ExposureTime, 0.008);
  ASSERT_EQ(expected->EXIF_GPSLatitude, (std::array<double, 3>{48, 30, 0}));

  // One pass with the file at offset 0 and one after 100 filler bytes. Any offset taken from the
  // start of the stream instead of the start of the HD Photo data would break the second pass.
  for (const std::string prefix : {std::string(), std::string(100, 'x')}) {
    const std::string bytes = Save(picture, p, prefix);
    ASSERT_EQ(bytes.substr(0, prefix.size()), prefix);
    // The prefix must come back unchanged. The HD Photo data must begin with the little-endian
    // header whose magic, 0x01BC, a later test reads through Magic().
    ASSERT_EQ(bytes.substr(prefix.size(), 4), std::string("II\xBC\x01", 4));
    const int64_t at = static_cast<int64_t>(prefix.size());
    for (bool full : {true, false}) {
      const std::string what = std::string(full ? "load" : "parameters") + " at " + std::to_string(at);
      TIEBitmap back;
      TIOParamsVals q(nullptr);
      q.NativePixelFormat = true;
      ASSERT_TRUE(Load(bytes, at, full ? &back : nullptr, q)) << what;
      ExpectSameExif(*expected, q, what);
      EXPECT_EQ(q.Width, w) << what;
      EXPECT_EQ(q.Height, h) << what;
      EXPECT_EQ(q.OriginalWidth, w) << what;
      EXPECT_EQ(q.BitsPerSample, 8) << what;
      EXPECT_EQ(q.SamplesPerPixel, 3) << what;
      EXPECT_EQ(q.DpiX(), 150) << what;
      EXPECT_EQ(q.DpiY(), 300) << what;
      if (!full) continue;
      ASSERT_EQ(back.PixelFormat(), ie24RGB);
      for (int y = 0; y < h; ++y) {
        // The save is lossless, so each row matches byte for byte over w * 3 = 105 bytes, leaving
        // out any row padding.
        ASSERT_EQ(std::memcmp(back.GetScanLine(y), picture.GetScanLine(y), size_t(w) * 3), 0) << what << " row " << y;
      }
    }
  }
}

// exiftool reads the tags of our file; JxrDecApp decodes it to what it decodes from the same
// save without EXIF.
TEST(IEWICExif, ExiftoolReadsItAndJxrDecAppDecodesTheSamePicture) {
  PELU_REQUIRE_TOOL("exiftool");
  PELU_REQUIRE_TOOL("JxrDecApp");
  pelutest::TempDir dir;
  TIEBitmap picture;
  pelutest::FillPattern(picture, 40, 33, ie24RGB, 8);
  TIOParamsVals plain(nullptr);
  plain.HDP_Lossless = true;
  TIOParamsVals described(nullptr);
  described.HDP_Lossless = true;
  Describe(described);
  // The same picture is saved twice, with and without the EXIF set. The files must differ, or the
  // tags were never written.
  const std::string without = Save(picture, plain);
  const std::string with = Save(picture, described);
  ASSERT_NE(with, without);
  std::ofstream(dir.file("without.jxr"), std::ios::binary) << without;
  std::ofstream(dir.file("with.jxr"), std::ios::binary) << with;

  // exiftool is asked for these tag names only. The result maps each name to its printed value, so
  // a missing tag shows up as a map difference.
  const auto values = pelutest::ExifValues(
      dir.file("with.jxr"), {"Make", "Model", "Artist", "ExposureTime", "FNumber", "ISO", "DateTimeOriginal",
                             "XPTitle", "GPSLatitude", "GPSLatitudeRef", "GPSLongitude", "GPSLongitudeRef", "GPSAltitude"});
  // The printed forms follow from Describe: ISO is the first of {200, 0}, and the latitude and
  // longitude are the triples converted to decimal degrees, the western one negative.
  const std::map<std::string, std::string> expected = {
      {"Make", "Lumix"},         {"Model", "DMC-FZ8"},   {"Artist", "Ada"},
      {"ExposureTime", "0.008"}, {"FNumber", "2.8"},     {"ISO", "200"},
      {"DateTimeOriginal", "2024:05:06 07:08:10"},       {"XPTitle", "Quay"},
      {"GPSLatitude", "48.5"},   {"GPSLatitudeRef", "N"}, {"GPSLongitude", "-4.25"},
      {"GPSLongitudeRef", "W"},  {"GPSAltitude", "12.5"}};
  EXPECT_EQ(values, expected);
  // stderr is folded into the captured output so that the -validate warnings are included. Each
  // word below is searched as a substring of that text.
  const std::string warnings = pelutest::CommandOutput("exiftool -validate -warning -a '" + dir.file("with.jxr") + "' 2>&1");
  for (const char* bad : {"format", "count", "Wrong", "should have", "Bad", "corrupt"}) {
    EXPECT_EQ(warnings.find(bad), std::string::npos) << warnings;
  }

  // Both files must decode with exit status 0; on failure the tool's log is printed.
  for (const char* name : {"without", "with"}) {
    std::string log;
    ASSERT_EQ(pelutest::RunCommand("JxrDecApp -i '" + dir.file(std::string(name) + ".jxr") + "' -o '" +
                                       dir.file(std::string(name) + ".bmp") + "'", &log), 0) << name << "\n" << log;
  }
  const std::string a = pelutest::FileBytes(dir.file("without.bmp")), b = pelutest::FileBytes(dir.file("with.bmp"));
  // The first BMP must be larger than the 40 * 33 * 3 = 3960 bytes of pixel data. This keeps two
  // empty or truncated outputs from passing as equal.
  EXPECT_GT(a.size(), 40u * 33 * 3);
  EXPECT_TRUE(a == b) << "JxrDecApp decodes the file with EXIF differently";
}

// A refused format raises before anything is written: nothing is injected either.
TEST(IEWICExif, RefusedSaveInjectsNothing) {
  TIEBitmap picture;
  // ie8p is one of the formats the writer refuses (RefusedFormatsRaiseAndWriteNothing lists it).
  picture.Allocate(4, 4, ie8p);
  TIOParamsVals p(nullptr);
  Describe(p);
  // The stream holds "kept" with its position at the end. Both must be unchanged after the throw,
  // so no header or EXIF bytes were appended.
  TStringStream stream("kept");
  stream.SetPosition(4);
  bool aborted = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborted;
  EXPECT_THROW(WriteHDPStream(&stream, &picture, p, progress), EAssertionFailed);
  EXPECT_EQ(stream.DataString(), "kept");
  EXPECT_EQ(stream.Position(), 4);
}

// Short texts get their terminating zero in an HD Photo file, which jxrlib insists on; a TIFF
// keeps the short inline form.
TEST(IEWICExif, ShortTextsAreTerminatedOnlyInHDPhoto) {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 8, 8, ie24RGB, 3);
  TIOParamsVals p(nullptr);
  p.EXIF_Artist = "Ada";
  // Three and four characters: with its zero, "Ada" still fits a four-byte inline TIFF value and
  // the four-character text does not. That covers both storage forms of a terminated text.
  p.EXIF_Make = "Leic";
  TStringStream tiff(pelutest::TinyTiff(false));
  // Injects the same tags into a tiny TIFF, read from and written to one stream, for comparison
  // with the HD Photo save.
  InjectEXIFTags(&tiff, &tiff, {}, p, 0, {});
  TStringStream hdp(Save(picture, p));
  for (TStringStream* stream : {&tiff, &hdp}) {
    const bool hdPhoto = stream == &hdp;
    stream->SetPosition(0);
    // One TIFF handler parses both streams, and Magic() tells them apart.
    const auto handler = TIETIFFHandler::CreateFromStream(stream);
    ASSERT_EQ(handler->PageCount(), 1);
    EXPECT_EQ(handler->Magic(), hdPhoto ? 0x01BC : 42);
    // 315 and 271 are the TIFF tag codes for Artist and Make.
    for (const auto& [code, text] : {std::pair<uint16_t, std::string>{315, "Ada"}, {271, "Leic"}}) {
      const int32_t index = handler->FindTag(0, code);
      ASSERT_GE(index, 0) << code;
      const TIETIFFTag& tag = *handler->Page(0)[index];
      // The count includes the zero in HD Photo only: 4 and 5 there, against 3 and 4 in the TIFF.
      ASSERT_EQ(handler->Count(tag), text.size() + (hdPhoto ? 1 : 0)) << code;
      // Reads the last value byte: the zero in HD Photo, the last letter in the TIFF.
      const uint8_t* last = handler->GetValuePointer(tag, handler->Count(tag) - 1);
      EXPECT_EQ(*last, hdPhoto ? 0 : static_cast<uint8_t>(text.back())) << code;
    }
  }
  TIEBitmap back;
  TIOParamsVals q(nullptr);
  // Loading the terminated texts gives the strings back without their zero.
  ASSERT_TRUE(Load(hdp.DataString(), 0, &back, q));
  EXPECT_EQ(q.EXIF_Artist, "Ada");
  EXPECT_EQ(q.EXIF_Make, "Leic");
}

// A text entry that does not end in a zero (Artist "Ada" counted as 3) is refused before jxrlib,
// which would otherwise stop the whole program on it.
TEST(IEWICExif, AnUnterminatedTextEntryIsRefusedNotFatal) {
  TIEBitmap picture;
  pelutest::FillPattern(picture, 8, 8, ie24RGB, 3);
  TIOParamsVals p(nullptr);
  p.EXIF_HasEXIFData = true;
  p.EXIF_Artist = "Ada";
  std::string bytes = Save(picture, p);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  // The first directory's offset sits at byte 4 of the header, and its entry count is the 16-bit
  // value at that offset.
  const size_t ifd = u32(4);
  const size_t entries = static_cast<uint8_t>(bytes[ifd]) | static_cast<uint8_t>(bytes[ifd + 1]) << 8;
  bool patched = false;
  for (size_t i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    // Matches tag 315 by its two little-endian bytes, low byte first.
    if (static_cast<uint8_t>(bytes[e]) == (315 & 0xFF) && static_cast<uint8_t>(bytes[e + 1]) == (315 >> 8)) {
      // The saved count must be 4, the three letters plus their zero. Writing 3 into the count's
      // low byte drops the zero from the entry while the value bytes stay where they are.
      ASSERT_EQ(u32(e + 4), 4u);
      bytes[e + 4] = 3;
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  // The full load and the parameters-only read must each report failure and return normally.
  for (bool full : {true, false}) {
    TIEBitmap back;
    TIOParamsVals q(nullptr);
    EXPECT_FALSE(Load(bytes, 0, full ? &back : nullptr, q)) << full;
  }
}
