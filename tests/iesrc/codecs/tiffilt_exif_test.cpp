// EXIF, GPS and maker-note directories: files that exiftool tagged read into the parameters, and
// directories we write checked by exiftool (values and -validate), tiffdump and our own reader.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "ExifTools.h"

namespace {

using pelutest::ExifValue;
using pelutest::HaveTool;

// The text begins with a space so it can follow "exiftool" directly. A "#=" sets a numeric value
// instead of a printed one. GPSSpeedRef, GPSTrack and WhiteBalance are never set, so they stay
// absent.
const char* kExiftoolArgs =
    " -q -overwrite_original -Make=Lumix -Model='DMC 9' -Artist=Ann -Copyright='(c) Ann'"
    " -ExposureTime=1/125 -FNumber=2.8 -ExposureCompensation=-0.7 -ISO=200 -ExposureMode#=1"
    " -ExifVersion=0230 -DateTimeOriginal='2024:05:06 07:08:09' -UserComment='hello there'"
    " -XPTitle='Titre' -XPKeywords='a;b' -IFD0:Rating=4 -Orientation#=6 -SubjectDistanceRange#=2"
    " -GPSVersionID=2.2.0.0 -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=2.25 -GPSLongitudeRef=W"
    " -GPSAltitude=12345.5 -GPSAltitudeRef#=1 -GPSDestLatitudeRef=N -GPSDestLongitudeRef=E"
    " -GPSMapDatum=WGS-84 -GPSDateStamp=2024:05:06";

// The parameter selects TinyTiff's byte order: false is named II and true MM.
class TiffExif : public ::testing::TestWithParam<bool> {};

// Every value set by kExiftoolArgs must land in its field, and absent tags keep their empty or
// zero value.
TEST_P(TiffExif, ExiftoolTaggedFileReadsIntoTheFields) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is missing";
  pelutest::TScratch scratch;
  scratch.Write("page.tif", pelutest::TinyTiff(GetParam()));
  ASSERT_EQ(std::system(("exiftool" + std::string(kExiftoolArgs) + " '" + scratch.File("page.tif") + "'").c_str()), 0);
  const auto bytes = pelutest::ReadBytes(scratch.File("page.tif"));
  const auto p = pelutest::ReadTiffParams(std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(p->EXIF_HasEXIFData);
  EXPECT_EQ(p->EXIF_Make, "Lumix");
  EXPECT_EQ(p->EXIF_Model, "DMC 9");
  EXPECT_EQ(p->EXIF_Artist, "Ann");
  EXPECT_EQ(p->EXIF_Copyright, "(c) Ann");
  EXPECT_EQ(p->EXIF_Orientation, 6);
  EXPECT_EQ(p->TIFF_Orientation, 6);
  EXPECT_DOUBLE_EQ(p->EXIF_ExposureTime, 1.0 / 125);
  EXPECT_DOUBLE_EQ(p->EXIF_FNumber, 2.8);
  EXPECT_NEAR(p->EXIF_ExposureBiasValue, -0.7, 1e-9);
  EXPECT_EQ(p->EXIF_ISOSpeedRatings[0], 200);
  EXPECT_EQ(p->EXIF_ISOSpeedRatings[1], 0);
  EXPECT_EQ(p->EXIF_ExposureMode, 1);
  EXPECT_EQ(p->EXIF_WhiteBalance, 0);  // absent
  EXPECT_EQ(p->EXIF_SubjectDistanceRange, 2);
  EXPECT_EQ(p->EXIF_ExifVersion, "0230");
  EXPECT_EQ(p->EXIF_DateTimeOriginal, "2024:05:06 07:08:09");
  // The user comment's character code is the 8-byte ASCII prefix, NUL padded, kept apart from the
  // text.
  EXPECT_EQ(p->EXIF_UserCommentCode, std::string("ASCII\0\0\0", 8));
  EXPECT_EQ(p->EXIF_UserComment, "hello there");
  EXPECT_EQ(p->EXIF_XPTitle, u"Titre");
  EXPECT_EQ(p->EXIF_XPKeywords, u"a;b");
  EXPECT_EQ(p->EXIF_Rating, 4);
  EXPECT_EQ(p->EXIF_GPSVersionID, "2.2.0.0");
  // GPS references keep their terminating zero, so they compare as two-byte strings.
  EXPECT_EQ(p->EXIF_GPSLatitudeRef, std::string("N\0", 2));
  // The latitude is kept as degrees, minutes and seconds: 48 + 30/60 + 0/3600 = 48.5.
  EXPECT_DOUBLE_EQ(p->EXIF_GPSLatitude[0] + p->EXIF_GPSLatitude[1] / 60 + p->EXIF_GPSLatitude[2] / 3600, 48.5);
  EXPECT_EQ(p->EXIF_GPSLongitudeRef, std::string("W\0", 2));
  EXPECT_DOUBLE_EQ(p->EXIF_GPSLongitude[0] + p->EXIF_GPSLongitude[1] / 60 + p->EXIF_GPSLongitude[2] / 3600, 2.25);
  // exiftool wrote a numeric 1, and the field holds it as the text "1".
  EXPECT_EQ(p->EXIF_GPSAltitudeRef, "1");
  EXPECT_DOUBLE_EQ(p->EXIF_GPSAltitude, 12345.5);
  EXPECT_EQ(p->EXIF_GPSDestLatitudeRef, std::string("N\0", 2));
  EXPECT_EQ(p->EXIF_GPSDestLongitudeRef, std::string("E\0", 2));
  EXPECT_EQ(p->EXIF_GPSMapDatum, "WGS-84");
  EXPECT_EQ(p->EXIF_GPSDateStamp, "2024:05:06");
  EXPECT_EQ(p->EXIF_GPSSpeedRef, "");
}

// Tags read from an exiftool-written page and written again must show the same values to exiftool,
// in both byte orders.
TEST_P(TiffExif, ReadWriteReadKeepsWhatExiftoolSees) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is missing";
  pelutest::TScratch scratch;
  scratch.Write("in.tif", pelutest::TinyTiff(GetParam()));
  ASSERT_EQ(std::system(("exiftool" + std::string(kExiftoolArgs) + " '" + scratch.File("in.tif") + "'").c_str()), 0);
  const auto in = pelutest::ReadBytes(scratch.File("in.tif"));
  const auto p = pelutest::ReadTiffParams(std::string(in.begin(), in.end()));
  bool aborting = false;
  scratch.Write("out.tif", pelutest::TiffWithExif(*p, aborting));
  ASSERT_FALSE(aborting);
  const std::vector<std::string> tags = {
      "Make", "Model", "Artist", "Copyright", "Orientation", "ExposureTime", "FNumber", "ExposureCompensation", "ISO",
      "ExposureMode", "ExifVersion", "DateTimeOriginal", "UserComment", "XPTitle", "XPKeywords", "Rating",
      "SubjectDistanceRange", "GPSVersionID", "GPSLatitude", "GPSLatitudeRef", "GPSLongitude", "GPSLongitudeRef",
      "GPSAltitude", "GPSAltitudeRef", "GPSDestLatitudeRef", "GPSDestLongitudeRef", "GPSMapDatum", "GPSDateStamp",
      "GPSSpeedRef", "GPSTrack"};
  const auto before = pelutest::ExifValues(scratch.File("in.tif"), tags);
  auto after = pelutest::ExifValues(scratch.File("out.tif"), tags);
  // 28 of the 30 names are set by kExiftoolArgs; GPSSpeedRef and GPSTrack are absent.
  EXPECT_EQ(before.size(), 28u);
  for (const auto& tag : tags) {
    // after is non-const, so operator[] yields an empty string for a missing tag, and the two
    // absent tags must stay absent in the written file.
    EXPECT_EQ(after[tag], before.count(tag) ? before.at(tag) : std::string()) << tag;
  }
  // Absent marks read as 0 and are written as such.
  EXPECT_EQ(ExifValue(scratch.File("out.tif"), "WhiteBalance"), "0");
  // The warning substrings below catch wrong formats, counts and offsets, while plain "unknown
  // value" warnings are let through.
  const std::string warnings = pelutest::CommandOutput("exiftool -validate -warning -a '" + scratch.File("out.tif") + "' 2>&1");
  // Zeros that the mapping always writes are "unknown values" to exiftool; types and counts
  // must be right.
  for (const char* bad : {"format", "count", "Wrong", "should have", "odd offset", "Bad"}) {
    EXPECT_EQ(warnings.find(bad), std::string::npos) << warnings;
  }
  if (HaveTool("tiffdump")) {
    const std::string dump = pelutest::CommandOutput("tiffdump '" + scratch.File("out.tif") + "' 2>&1");
    // 34665 and 34853 are the EXIF and GPS directory pointers, each a single LONG.
    EXPECT_NE(dump.find("34665 (0x8769) LONG (4) 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("34853 (0x8825) LONG (4) 1"), std::string::npos) << dump;
  }
  const auto out = pelutest::ReadBytes(scratch.File("out.tif"));
  const auto again = pelutest::ReadTiffParams(std::string(out.begin(), out.end()));
  EXPECT_EQ(again->EXIF_UserComment, p->EXIF_UserComment);
  EXPECT_EQ(again->EXIF_GPSLongitudeRef, p->EXIF_GPSLongitudeRef);
  EXPECT_EQ(again->EXIF_XPKeywords, p->EXIF_XPKeywords);
  EXPECT_DOUBLE_EQ(again->EXIF_ExposureBiasValue, p->EXIF_ExposureBiasValue);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffExif, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MM" : "II"; });

// Every tool must be present, or the whole test is skipped.
TEST(TiffExifInject, TagsReachATiffcpPageWithItsPixelsUnchanged) {
  for (const char* tool : {"tiffcp", "tiffinfo", "exiftool"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
  }
  pelutest::TScratch scratch;
  scratch.Write("raw.tif", pelutest::TinyTiff(false));
  ASSERT_EQ(std::system(("tiffcp -c packbits '" + scratch.File("raw.tif") + "' '" + scratch.File("page.tif") + "'").c_str()), 0);
  TIOParamsVals p(nullptr);
  p.EXIF_Make = "Lumix";
  p.EXIF_ExposureTime = 0.008;
  p.EXIF_GPSVersionID = "2.2.0.0";
  p.EXIF_GPSLatitude = {48, 30, 0};
  p.EXIF_GPSLatitudeRef = "N";
  // With null streams, InjectEXIFTags reads page.tif and writes out.tif.
  EXPECT_TRUE(InjectEXIFTags(nullptr, nullptr, scratch.File("page.tif"), p, 0, scratch.File("out.tif")));
  const auto values = pelutest::ExifValues(scratch.File("out.tif"), {"Make", "ExposureTime", "GPSLatitude", "GPSLatitudeRef"});
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values.at("Make"), "Lumix");
  EXPECT_EQ(values.at("ExposureTime"), "0.008");
  // The latitude is given as {48, 30, 0} and exiftool prints it as decimal degrees, 48.5.
  EXPECT_EQ(values.at("GPSLatitude"), "48.5");
  EXPECT_EQ(values.at("GPSLatitudeRef"), "N");
  const auto pixels = [&](const std::string& file) {
    const std::string info = pelutest::CommandOutput("tiffinfo -d '" + scratch.File(file) + "' 2>&1");
    const size_t strip = info.find("Strip 0:");
    if (strip == std::string::npos) return std::string();
    // The dump runs from "Strip 0:" to the first blank line or line starting with '-'. If neither
    // is found, min gives npos and the rest of the output is taken.
    return info.substr(strip, std::min(info.find("\n\n", strip), info.find("\n-", strip)) - strip);
  };
  // Requires a non-empty dump, so the equality below cannot pass with both sides empty.
  EXPECT_NE(pixels("page.tif"), "");
  // libtiff reads the GPS references, which need their terminating zero.
  EXPECT_EQ(pelutest::CommandOutput("tiffinfo '" + scratch.File("out.tif") + "' 2>&1").find("incorrect count"), std::string::npos);
  EXPECT_EQ(pixels("out.tif"), pixels("page.tif"));

  // In place over a stream.
  const auto bytes = pelutest::ReadBytes(scratch.File("page.tif"));
  TStringStream stream(std::string(bytes.begin(), bytes.end()));
  // Input and output are the same stream, so the tags are added in place.
  InjectEXIFTags(&stream, &stream, {}, p, 0, {});
  const auto back = pelutest::ReadTiffParams(stream.DataString());
  EXPECT_EQ(back->EXIF_Make, "Lumix");
  // The reference given as "N" reads back with its terminating zero.
  EXPECT_EQ(back->EXIF_GPSLatitudeRef, std::string("N\0", 2));
}

// The raw numerator and denominator of one rational entry that we wrote.
struct TRawRational {
  // Both parts are zero when the tag is missing or holds fewer than 8 bytes.
  uint32_t numerator = 0, denominator = 0;
};

// The reader reads IFD0 from the offset in header bytes 4..7. A non-zero pointer then reads the
// directory at the offset that IFD0's pointer tag holds, and the tests look up EXIF or GPS tags
// through the returned reader. The results of both reads are ignored.
TIFFDirectoryReader Directory(TStringStream& stream, uint16_t pointer) {
  TIFFDirectoryReader r(&stream, true, 0);
  int32_t counter = 0;
  uint8_t header[8];
  stream.SetPosition(0);
  stream.Read(header, 8);
  r.ReadTIFFDirectory(0, r.U32(header + 4), counter);
  if (pointer) r.ReadTIFFDirectory(0, r.GetTagValue(pointer, 0), counter);
  return r;
}

// The two 32-bit parts are decoded in the file's byte order by U32.
TRawRational RawRational(TIFFDirectoryReader& r, uint16_t tag) {
  const auto bytes = r.ReadTagBytes(tag);
  TRawRational q;
  if (bytes.size() >= 8) {
    q.numerator = r.U32(bytes.data());
    q.denominator = r.U32(bytes.data() + 4);
  }
  return q;
}

// Checks how values are stored, not just that they read back: rational scaling, sparse GPS tags,
// one-element ISO, zero and negative settings, the user-comment layout and the signed exposure
// bias.
TEST(TiffExifWrite, EdgeCasesOfTheMapping) {
  TIOParamsVals p(nullptr);
  p.EXIF_HasEXIFData = true;
  p.EXIF_ExposureTime = 1.0 / 125;
  p.EXIF_GPSVersionID = "2.2.0.0";
  p.EXIF_GPSAltitude = 12345.5;
  p.EXIF_ISOSpeedRatings = {100, 0};
  p.EXIF_UserCommentCode = "ASCII";
  p.EXIF_UserCommentCode.resize(8, '\0');
  p.EXIF_UserComment = "12345";
  p.EXIF_ExposureMode = 0;
  p.EXIF_Sharpness = -1;
  p.EXIF_ExposureBiasValue = -0.7;
  bool aborting = false;
  TStringStream stream(pelutest::TiffWithExif(p, aborting));
  ASSERT_FALSE(aborting);
  TIFFDirectoryReader exif = Directory(stream, 34665);
  TIFFDirectoryReader gps = Directory(stream, 34853);
  const TRawRational exposure = RawRational(exif, 33434);
  // 1/125 is stored as 8000/1000000.
  EXPECT_EQ(exposure.numerator, 8000u);
  EXPECT_EQ(exposure.denominator, 1000000u);
  const TRawRational altitude = RawRational(gps, 6);
  // 12345.5 × 1000000 does not fit 32 bits, so the denominator drops to 100000: 1234550000/100000.
  EXPECT_EQ(altitude.numerator, 1234550000u);
  EXPECT_EQ(altitude.denominator, 100000u);
  EXPECT_EQ(gps.ReadTagBytes(0), (std::vector<uint8_t>{2, 2, 0, 0}));
  // Only what is set: an altitude gains no latitude of 0/0/0.
  EXPECT_LT(gps.FindTIFFTag(2), 0);
  EXPECT_LT(gps.FindTIFFTag(5), 0);
  const int32_t iso = exif.FindTIFFTag(34855);
  ASSERT_GE(iso, 0);
  // The zero in the second ISO slot is left out, so the count is 1.
  EXPECT_EQ(exif.Entries[iso].Count, 1u);
  EXPECT_EQ(exif.GetTagValue(34855, 0), 100);
  // Exposure mode 0 is still written, since the default −5 is not what comes back, while sharpness
  // −1 is left out.
  EXPECT_EQ(exif.GetTagValue(41986, -5), 0);
  EXPECT_LT(exif.FindTIFFTag(41994), 0);
  const int32_t comment = exif.FindTIFFTag(37510);
  ASSERT_GE(comment, 0);
  EXPECT_EQ(exif.Entries[comment].Type, 7);
  // Type 7 (UNDEFINED) with count 13: the 8-byte character code plus 5 characters of text.
  EXPECT_EQ(exif.Entries[comment].Count, 13u);
  const int32_t bias = exif.FindTIFFTag(37380);
  ASSERT_GE(bias, 0);
  // Type 10 is SRATIONAL, so the negative bias keeps its sign.
  EXPECT_EQ(exif.Entries[bias].Type, 10);
  EXPECT_NEAR(exif.GetTagRational(37380), -0.7, 1e-9);

  const auto back = pelutest::ReadTiffParams(stream.DataString());
  EXPECT_EQ(back->EXIF_UserCommentCode + back->EXIF_UserComment, p.EXIF_UserCommentCode + "12345");
  EXPECT_EQ(back->EXIF_GPSVersionID, "2.2.0.0");
  EXPECT_EQ(back->EXIF_ExposureMode, 0);
  EXPECT_EQ(back->EXIF_ISOSpeedRatings[0], 100);
}

// GPS values without a version give no GPS pointer, yet the EXIF pointer is still written.
TEST(TiffExifWrite, NoGPSDirectoryWithoutAVersion) {
  TIOParamsVals p(nullptr);
  p.EXIF_GPSLatitude = {1, 2, 3};
  bool aborting = false;
  TStringStream stream(pelutest::TiffWithExif(p, aborting));
  TIFFDirectoryReader ifd0 = Directory(stream, 0);
  EXPECT_GE(ifd0.FindTIFFTag(34665), 0);
  EXPECT_LT(ifd0.FindTIFFTag(34853), 0);
}

// Reading the cases: the denominator is 1000000 unless the numerator would overflow int32, in
// which case it drops to 100000. Values beyond range clamp to ±2147483647/1, NaN gives 0/1 and
// zero gives 0/1000000.
TEST(TiffExifWrite, RationalFromDouble) {
  struct Case {
    double x;
    int32_t numerator;
    uint32_t denominator;
  } cases[] = {
      {1.0 / 125, 8000, 1000000},
      {12345.5, 1234550000, 100000},
      {-0.7, -700000, 1000000},
      {-12345.5, -1234550000, 100000},
      {0, 0, 1000000},
      {3e9, 2147483647, 1},
      {-3e9, -2147483647, 1},
      {std::numeric_limits<double>::infinity(), 2147483647, 1},
      {std::numeric_limits<double>::quiet_NaN(), 0, 1},
      {2147483647.0, 2147483647, 1},
  };
  for (const Case& c : cases) {
    uint32_t d = 0;
    EXPECT_EQ(RationalFromDouble(c.x, d), c.numerator) << c.x;
    EXPECT_EQ(d, c.denominator) << c.x;
  }
}

TEST(TiffExifWrite, GPSVersionTexts) {
  EXPECT_EQ(FormatGPSVersion({2, 2, 0, 0}), "2.2.0.0");
  // A part that is not a number, such as "x", becomes 0.
  EXPECT_EQ(ParseGPSVersion("2.3.x.1"), (std::vector<uint8_t>{2, 3, 0, 1}));
  EXPECT_EQ(FormatGPSVersion(ParseGPSVersion("2.2.0.0")), "2.2.0.0");
}

// A maker-note block in machine order: count, entries, then their data.
std::string MakerNote(const std::vector<std::array<uint32_t, 4>>& entries, const std::string& data) {
  std::string block(2 + 12 * entries.size(), '\0');
  const uint16_t n = static_cast<uint16_t>(entries.size());
  std::memcpy(block.data(), &n, 2);
  for (size_t k = 0; k < entries.size(); ++k) {
    const uint16_t tag = static_cast<uint16_t>(entries[k][0]), type = static_cast<uint16_t>(entries[k][1]);
    std::memcpy(&block[2 + 12 * k], &tag, 2);
    std::memcpy(&block[4 + 12 * k], &type, 2);
    std::memcpy(&block[6 + 12 * k], &entries[k][2], 4);
    std::memcpy(&block[10 + 12 * k], &entries[k][3], 4);
  }
  return block + data;
}

TEST(TiffMakerNote, WrittenThenReadKeepsEntriesBelowTheLimit) {
  TIOParamsVals p(nullptr);
  // Data begins right after the count and the four entries: 2 + 48 = 50.
  const uint32_t dataAt = 2 + 12 * 4;
  const std::string note = MakerNote({{1, 3, 1, 7},                 // inline SHORT
                                      {2, 2, 10, dataAt},           // 10 bytes of text
                                      {3, 7, 2000, dataAt + 10},    // too large: left out
                                      {4, 5, 1, dataAt + 10}},      // one rational
                                     std::string("maker\0note", 10) + std::string("\x03\0\0\0\x04\0\0\0", 8));
  p.EXIF_MakerNote.Data().Write(note.data(), static_cast<int64_t>(note.size()));
  bool aborting = false;
  const std::string file = pelutest::TiffWithExif(p, aborting);
  const auto back = pelutest::ReadTiffParams(file);
  TMemoryStream& block = back->EXIF_MakerNote.Data();
  // The 2000-byte entry is dropped, so three entries remain.
  ASSERT_GE(block.Size(), 2 + 3 * 12);
  const uint8_t* b = static_cast<const uint8_t*>(block.Memory());
  uint16_t n;
  std::memcpy(&n, b, 2);
  ASSERT_EQ(n, 3);
  uint32_t value;
  // Entry 0's value field sits at 2 + 8; an inline SHORT uses its low 16 bits.
  std::memcpy(&value, b + 2 + 8, 4);
  EXPECT_EQ(value & 0xFFFF, 7u);
  std::memcpy(&value, b + 2 + 12 + 8, 4);
  // The read-back offset also counts from the block's start, and must leave room for the 10 bytes.
  ASSERT_LE(value + 10, block.Size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + value), 10), std::string("maker\0note", 10));
  uint16_t tag;
  std::memcpy(&tag, b + 2 + 24, 2);
  EXPECT_EQ(tag, 4);
  std::memcpy(&value, b + 2 + 24 + 8, 4);
  ASSERT_LE(value + 8, block.Size());
  EXPECT_EQ(b[value], 3);
  EXPECT_EQ(b[value + 4], 4);
}

// A maker note whose data lies outside the stream keeps only its inline entries; a count over the
// limit, or one the bytes cannot hold, gives an empty block.
TEST(TiffMakerNote, EntriesPointingPastTheStreamKeepOnlyInlineOnes) {
  TIOParamsVals p(nullptr);
  p.EXIF_MakerNote.Data().Write("x", 1);
  bool aborting = false;
  std::string file = pelutest::TiffWithExif(p, aborting);
  // A hand-made note: one inline entry and one whose data lies far past the end.
  const std::string note = MakerNote({{1, 3, 1, 9}, {2, 2, 100, 0x7FFFFF00}}, "");
  const uint32_t at = static_cast<uint32_t>(file.size());
  file += note;
  TStringStream stream(file);
  TIFFDirectoryReader exif = Directory(stream, 34665);
  TIFFEntry entry{37500, 7, static_cast<uint32_t>(note.size()), {}};
  // The entry's raw value holds the offset of the appended note, copied in machine order.
  std::memcpy(entry.Raw, &at, 4);
  exif.Entries.push_back(entry);
  TIETagsHandler handler;
  ReadTIFFMakerNote(exif, 37500, handler);
  ASSERT_GE(handler.Data().Size(), 2);
  uint16_t n;
  std::memcpy(&n, handler.Data().Memory(), 2);
  EXPECT_EQ(n, 1);

  // Too many entries, or fewer bytes than the count needs: nothing.
  for (uint16_t count : {uint16_t{257}, uint16_t{3}}) {
    std::memcpy(&file[at], &count, 2);
    TStringStream cut(file);
    TIFFDirectoryReader r = Directory(cut, 34665);
    r.Entries.push_back(entry);
    ReadTIFFMakerNote(r, 37500, handler);
    // The same handler still holds the one-entry block from before, so a size of 0 shows each read
    // replaces earlier content.
    EXPECT_EQ(handler.Data().Size(), 0) << count;
  }
}

}  // namespace
