// A page whose parameters hold EXIF data, saved by the TIFF writer: the EXIF and GPS directories
// come before the strips, every field reads back, and exiftool, tiffinfo and tiffdump read it without
// errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "ShortStream.h"
#include "ExifTools.h"
#include "iesrc/codecs/tiflzw.h"

namespace {

using pelutest::HaveTool;

// Every written field with a value that survives the round trip as it stands (short reference
// texts keep their zero, as a read gives them).
void FillExif(TIOParamsVals& p) {
  // With this flag false the writer leaves the EXIF fields out, as the plain test below shows, so
  // every other assignment here depends on it.
  p.EXIF_HasEXIFData = true;
  p.EXIF_ImageDescription = "harbour at dusk";
  // ExpectSameExif compares TIFF_ImageDescription rather than the EXIF copy, and exiftool's
  // ImageDescription must match, so both hold the same text.
  p.TIFF_ImageDescription = p.EXIF_ImageDescription;
  p.EXIF_Make = "Lumix";
  p.EXIF_Model = "DMC 9";
  // Orientation is set only through the TIFF field, yet the test later expects the reader to
  // report 6 in EXIF_Orientation as well.
  p.TIFF_Orientation = 6;
  // The DPI setters are the only source of resolution here; they must read back as
  // EXIF_XResolution and EXIF_YResolution of 300 and 150, with a resolution unit of 2.
  p.SetDpiX(300);
  p.SetDpiY(150);
  p.EXIF_Software = "pelu";
  p.EXIF_DateTime = "2024:05:06 07:08:09";
  p.EXIF_Artist = "Ann";
  p.EXIF_WhitePoint = {0.3127, 0.329};
  p.EXIF_PrimaryChromaticities = {0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
  p.EXIF_YCbCrCoefficients = {0.299, 0.587, 0.114};
  p.EXIF_YCbCrPositioning = 2;
  p.EXIF_ReferenceBlackWhite = {0, 255, 128, 255, 128, 255};
  p.EXIF_Rating = 4;
  p.EXIF_Copyright = "(c) Ann";
  p.EXIF_XPTitle = u"Titre";
  p.EXIF_XPComment = u"un port";
  p.EXIF_XPAuthor = u"Ann";
  p.EXIF_XPKeywords = u"a;b";
  p.EXIF_XPSubject = u"mer";
  p.EXIF_ExposureTime = 0.008;
  p.EXIF_FNumber = 2.8;
  p.EXIF_ExposureProgram = 3;
  // The second rating is zero; the whole vector is compared exactly, so the zero must come back
  // too.
  p.EXIF_ISOSpeedRatings = {200, 0};
  p.EXIF_ExifVersion = "0230";
  p.EXIF_DateTimeOriginal = "2024:05:06 07:08:09";
  p.EXIF_DateTimeDigitized = "2024:05:06 07:08:10";
  p.EXIF_CompressedBitsPerPixel = 4;
  p.EXIF_ShutterSpeedValue = 6.97;
  p.EXIF_ApertureValue = 2.97;
  p.EXIF_BrightnessValue = -1.25;
  p.EXIF_ExposureBiasValue = -0.7;
  p.EXIF_MaxApertureValue = 2.5;
  p.EXIF_SubjectDistance = 3.5;
  p.EXIF_MeteringMode = 5;
  p.EXIF_LightSource = 1;
  p.EXIF_Flash = 16;
  p.EXIF_FocalLength = 35.5;
  p.EXIF_SubsecTime = "12";
  p.EXIF_SubsecTimeOriginal = "34";
  p.EXIF_SubsecTimeDigitized = "56";
  p.EXIF_FlashPixVersion = "0100";
  p.EXIF_ColorSpace = 1;
  p.EXIF_ExifImageWidth = 5;
  p.EXIF_ExifImageHeight = 3;
  p.EXIF_RelatedSoundFile = "SND00001.WAV";
  p.EXIF_FocalPlaneXResolution = 4000.5;
  p.EXIF_FocalPlaneYResolution = 4000.25;
  p.EXIF_FocalPlaneResolutionUnit = 3;
  p.EXIF_ExposureIndex = 200;
  p.EXIF_SensingMethod = 2;
  p.EXIF_FileSource = 3;
  p.EXIF_SceneType = 1;
  // The length argument keeps the three trailing zero bytes and gives an eight-byte code; a plain
  // literal would stop at the first zero.
  p.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
  p.EXIF_UserComment = "hello there";
  p.EXIF_ExposureMode = 1;
  p.EXIF_WhiteBalance = 1;
  p.EXIF_DigitalZoomRatio = 1.5;
  p.EXIF_FocalLengthIn35mmFilm = 50;
  p.EXIF_SceneCaptureType = 2;
  p.EXIF_GainControl = 1;
  p.EXIF_Contrast = 2;
  p.EXIF_Saturation = 1;
  p.EXIF_Sharpness = 2;
  p.EXIF_SubjectDistanceRange = 3;
  p.EXIF_ImageUniqueID = "0123456789abcdef0123456789abcdef";
  p.EXIF_GPSVersionID = "2.2.0.0";
  // Built with an explicit length of 2 so the trailing zero byte stays in the string.
  p.EXIF_GPSLatitudeRef = std::string("N\0", 2);
  p.EXIF_GPSLatitude = {48, 30, 15.5};
  p.EXIF_GPSLongitudeRef = std::string("W\0", 2);
  p.EXIF_GPSLongitude = {2, 15, 0};
  // With reference 1, exiftool is expected to print the altitude below as -12345.5, a negative
  // value.
  p.EXIF_GPSAltitudeRef = "1";
  p.EXIF_GPSAltitude = 12345.5;
  p.EXIF_GPSTimeStamp = {7, 8, 9.5};
  p.EXIF_GPSSatellites = "5 in view";
  p.EXIF_GPSStatus = std::string("A\0", 2);
  p.EXIF_GPSMeasureMode = std::string("3\0", 2);
  p.EXIF_GPSDOP = 1.5;
  p.EXIF_GPSSpeedRef = std::string("K\0", 2);
  p.EXIF_GPSSpeed = 12.25;
  p.EXIF_GPSTrackRef = std::string("T\0", 2);
  p.EXIF_GPSTrack = 90.5;
  p.EXIF_GPSImgDirectionRef = std::string("M\0", 2);
  p.EXIF_GPSImgDirection = 180.25;
  p.EXIF_GPSMapDatum = "WGS-84";
  p.EXIF_GPSDestLatitudeRef = std::string("S\0", 2);
  p.EXIF_GPSDestLatitude = {10, 20, 30};
  p.EXIF_GPSDestLongitudeRef = std::string("E\0", 2);
  p.EXIF_GPSDestLongitude = {40, 50, 1.5};
  p.EXIF_GPSDestBearingRef = std::string("T\0", 2);
  p.EXIF_GPSDestBearing = 45.5;
  p.EXIF_GPSDestDistanceRef = std::string("K\0", 2);
  p.EXIF_GPSDestDistance = 7.75;
  p.EXIF_GPSDateStamp = "2024:05:06";
}

// One comparison per field, so a failure names the field.
void ExpectSameExif(const TIOParamsVals& a, const TIOParamsVals& b) {
// Exact comparison, tagged with the field's name.
#define PELU_SAME(field) EXPECT_EQ(a.field, b.field) << #field
#define PELU_NEAR(field) EXPECT_NEAR(a.field, b.field, 1e-6) << #field
// Compares element by element within 1e-6 over the size of the written vector, and tags each
// failure with the field's name and the index.
#define PELU_NEAR_ALL(field)                                                             \
  for (size_t k = 0; k < a.field.size(); ++k) EXPECT_NEAR(a.field[k], b.field[k], 1e-6) << #field << k
  PELU_SAME(EXIF_HasEXIFData);
  PELU_SAME(TIFF_ImageDescription);
  PELU_SAME(EXIF_Make); PELU_SAME(EXIF_Model); PELU_SAME(TIFF_Orientation);
  PELU_NEAR(EXIF_XResolution); PELU_NEAR(EXIF_YResolution);
  PELU_SAME(EXIF_Software); PELU_SAME(EXIF_DateTime); PELU_SAME(EXIF_Artist);
  PELU_NEAR_ALL(EXIF_WhitePoint); PELU_NEAR_ALL(EXIF_PrimaryChromaticities);
  PELU_NEAR_ALL(EXIF_YCbCrCoefficients); PELU_SAME(EXIF_YCbCrPositioning);
  PELU_NEAR_ALL(EXIF_ReferenceBlackWhite); PELU_SAME(EXIF_Rating); PELU_SAME(EXIF_Copyright);
  PELU_SAME(EXIF_XPTitle); PELU_SAME(EXIF_XPComment); PELU_SAME(EXIF_XPAuthor);
  PELU_SAME(EXIF_XPKeywords); PELU_SAME(EXIF_XPSubject);
  PELU_NEAR(EXIF_ExposureTime); PELU_NEAR(EXIF_FNumber); PELU_SAME(EXIF_ExposureProgram);
  PELU_SAME(EXIF_ISOSpeedRatings); PELU_SAME(EXIF_ExifVersion);
  PELU_SAME(EXIF_DateTimeOriginal); PELU_SAME(EXIF_DateTimeDigitized);
  PELU_NEAR(EXIF_CompressedBitsPerPixel); PELU_NEAR(EXIF_ShutterSpeedValue); PELU_NEAR(EXIF_ApertureValue);
  PELU_NEAR(EXIF_BrightnessValue); PELU_NEAR(EXIF_ExposureBiasValue); PELU_NEAR(EXIF_MaxApertureValue);
  PELU_NEAR(EXIF_SubjectDistance); PELU_SAME(EXIF_MeteringMode); PELU_SAME(EXIF_LightSource);
  PELU_SAME(EXIF_Flash); PELU_NEAR(EXIF_FocalLength);
  PELU_SAME(EXIF_SubsecTime); PELU_SAME(EXIF_SubsecTimeOriginal); PELU_SAME(EXIF_SubsecTimeDigitized);
  PELU_SAME(EXIF_FlashPixVersion); PELU_SAME(EXIF_ColorSpace);
  PELU_SAME(EXIF_ExifImageWidth); PELU_SAME(EXIF_ExifImageHeight); PELU_SAME(EXIF_RelatedSoundFile);
  PELU_NEAR(EXIF_FocalPlaneXResolution); PELU_NEAR(EXIF_FocalPlaneYResolution);
  PELU_SAME(EXIF_FocalPlaneResolutionUnit); PELU_NEAR(EXIF_ExposureIndex); PELU_SAME(EXIF_SensingMethod);
  PELU_SAME(EXIF_FileSource); PELU_SAME(EXIF_SceneType);
  PELU_SAME(EXIF_UserCommentCode); PELU_SAME(EXIF_UserComment);
  PELU_SAME(EXIF_ExposureMode); PELU_SAME(EXIF_WhiteBalance); PELU_NEAR(EXIF_DigitalZoomRatio);
  PELU_SAME(EXIF_FocalLengthIn35mmFilm); PELU_SAME(EXIF_SceneCaptureType); PELU_SAME(EXIF_GainControl);
  PELU_SAME(EXIF_Contrast); PELU_SAME(EXIF_Saturation); PELU_SAME(EXIF_Sharpness);
  PELU_SAME(EXIF_SubjectDistanceRange); PELU_SAME(EXIF_ImageUniqueID);
  PELU_SAME(EXIF_GPSVersionID);
  PELU_SAME(EXIF_GPSLatitudeRef); PELU_NEAR_ALL(EXIF_GPSLatitude);
  PELU_SAME(EXIF_GPSLongitudeRef); PELU_NEAR_ALL(EXIF_GPSLongitude);
  PELU_SAME(EXIF_GPSAltitudeRef); PELU_NEAR(EXIF_GPSAltitude); PELU_NEAR_ALL(EXIF_GPSTimeStamp);
  PELU_SAME(EXIF_GPSSatellites); PELU_SAME(EXIF_GPSStatus); PELU_SAME(EXIF_GPSMeasureMode);
  PELU_NEAR(EXIF_GPSDOP); PELU_SAME(EXIF_GPSSpeedRef); PELU_NEAR(EXIF_GPSSpeed);
  PELU_SAME(EXIF_GPSTrackRef); PELU_NEAR(EXIF_GPSTrack);
  PELU_SAME(EXIF_GPSImgDirectionRef); PELU_NEAR(EXIF_GPSImgDirection); PELU_SAME(EXIF_GPSMapDatum);
  PELU_SAME(EXIF_GPSDestLatitudeRef); PELU_NEAR_ALL(EXIF_GPSDestLatitude);
  PELU_SAME(EXIF_GPSDestLongitudeRef); PELU_NEAR_ALL(EXIF_GPSDestLongitude);
  PELU_SAME(EXIF_GPSDestBearingRef); PELU_NEAR(EXIF_GPSDestBearing);
  PELU_SAME(EXIF_GPSDestDistanceRef); PELU_NEAR(EXIF_GPSDestDistance); PELU_SAME(EXIF_GPSDateStamp);
#undef PELU_SAME
#undef PELU_NEAR
#undef PELU_NEAR_ALL
}

// Writes one page into a fresh memory stream and returns its bytes whatever the outcome; the
// caller checks aborting afterwards.
std::string WritePage(TIOParamsVals& params, TIEBitmap* bitmap, bool& aborting) {
  TStringStream stream;
  std::string error;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  progress.ErrorText = &error;
  // The writer must return 1 on success and 0 once aborting is set; on a mismatch the error text
  // collected through progress is shown.
  EXPECT_EQ(WriteTIFFStream(&stream, false, bitmap, progress, params), aborting ? 0 : 1) << error;
  return stream.DataString();
}

// A 5 by 3 RGB page whose channels vary in different ways, so swapped rows, columns or samples
// show up in the comparison.
std::unique_ptr<TIEBitmap> Picture() {
  auto b = std::make_unique<TIEBitmap>(5, 3, ie24RGB);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Every value fits in a byte: the largest are 4*50=200, 2*90=180 and 4*2*20=160.
      b->SetPixel24(x, y, {static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 90), static_cast<uint8_t>(x * y * 20)});
    }
  }
  return b;
}

// Parameterised by the writer's compression code.
class TiffWriterExif : public ::testing::TestWithParam<uint8_t> {};

TEST_P(TiffWriterExif, EveryFieldReadsBackAndOtherToolsAgree) {
  TIOParamsVals params(nullptr);
  FillExif(params);
  params.TIFF_Compression = GetParam();
  // The LZW compressor is passed in through the parameters, so code 5 has one to use.
  params.TIFF_LZWCompress = TIFFLZWCompress;
  auto picture = Picture();
  bool aborting = false;
  const std::string bytes = WritePage(params, picture.get(), aborting);
  ASSERT_FALSE(aborting);

  // Our reader: the fields and the pixels.
  TIOParamsVals back(nullptr);
  // The reader also needs the decompressor passed in before it can read code 5 pages.
  back.TIFF_LZWDecompress = TIFFLZWDecompress;
  TStringStream in(bytes);
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  bool readAbort = false;
  TIEProgressRec progress;
  progress.AbortFlag = &readAbort;
  int32_t pages = 0;
  // Reads the written bytes back with the library's own reader, into bitmap for the pixels and
  // back for the fields.
  ReadTIFFStream(&bitmap, &in, pages, false, false, true, mask, false, progress, back);
  ASSERT_FALSE(readAbort);
  ExpectSameExif(params, back);
  // These two are checked on their own: orientation was set only as TIFF_Orientation and the unit
  // was never set, yet they must read back as 6 and 2.
  EXPECT_EQ(back.EXIF_Orientation, 6);
  EXPECT_EQ(back.EXIF_ResolutionUnit, 2);
  ASSERT_EQ(bitmap.Width(), 5);
  ASSERT_EQ(bitmap.Height(), 3);
  // The lossless codes give the pixels back exactly.
  for (int y = 0; y < 3 && GetParam() != 6; ++y) {
    for (int x = 0; x < 5; ++x) {
      const TIEColorTriple a = picture->GetPixelAsRGB(x, y), b = bitmap.GetPixelAsRGB(x, y);
      EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
    }
  }

  // Skipping only at this point keeps the round-trip checks above in force on machines without
  // exiftool.
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is missing";
  pelutest::TScratch scratch;
  const std::string file = scratch.File("page.tif");
  scratch.Write("page.tif", bytes);
  // Asks exiftool for these tags only; a tag it does not report is shown as "(absent)" below.
  const auto values = pelutest::ExifValues(
      file, {"ImageDescription", "Make", "Orientation", "XResolution", "YResolution", "ResolutionUnit", "ExposureTime",
             "FNumber", "ExposureCompensation", "ISO", "ExifVersion", "UserComment", "XPTitle", "Rating",
             "GPSVersionID", "GPSLatitude", "GPSLatitudeRef", "GPSLongitude", "GPSLongitudeRef", "GPSAltitude",
             "GPSAltitudeRef", "GPSTimeStamp", "GPSDateStamp", "ImageWidth", "BitsPerSample"});
  // Expected texts as exiftool prints them: latitude 48 30 15.5 becomes 48 + 30/60 + 15.5/3600 =
  // 48.50430555..., and longitude W 2 15 0 becomes -2.25.
  const std::map<std::string, std::string> expected = {
      {"ImageDescription", "harbour at dusk"}, {"Make", "Lumix"}, {"Orientation", "6"}, {"XResolution", "300"},
      {"YResolution", "150"}, {"ResolutionUnit", "2"}, {"ExposureTime", "0.008"}, {"FNumber", "2.8"},
      {"ExposureCompensation", "-0.7"}, {"ISO", "200"}, {"ExifVersion", "0230"}, {"UserComment", "hello there"},
      {"XPTitle", "Titre"}, {"Rating", "4"}, {"GPSVersionID", "2 2 0 0"}, {"GPSLatitude", "48.5043055555556"},
      {"GPSLatitudeRef", "N"}, {"GPSLongitude", "-2.25"}, {"GPSLongitudeRef", "W"}, {"GPSAltitude", "-12345.5"},
      {"GPSAltitudeRef", "1"}, {"GPSTimeStamp", "07:08:09.5"}, {"GPSDateStamp", "2024:05:06"}, {"ImageWidth", "5"},
      {"BitsPerSample", "8 8 8"}};
  for (const auto& [tag, value] : expected) {
    // Checking count first turns a missing tag into a readable failure instead of an exception
    // from at.
    EXPECT_EQ(values.count(tag) ? values.at(tag) : "(absent)", value) << tag;
  }
  // stderr is merged into the output, so warnings printed on either stream are searched.
  const std::string warnings = pelutest::CommandOutput("exiftool -validate -warning -a '" + file + "' 2>&1");
  // Zeros and tags that the mapping always writes draw "unknown value" and "not allowed" notes;
  // types, counts and offsets must be right.
  for (const char* bad : {"format", "count", "Wrong", "should have", "odd offset", "Bad", "Error"}) {
    EXPECT_EQ(warnings.find(bad), std::string::npos) << warnings;
  }

  // tiffinfo and tiffdump are optional: their checks run only when the tool is installed, and the
  // test is not skipped without them.
  if (HaveTool("tiffinfo")) {
    const std::string info = pelutest::CommandOutput("tiffinfo -D '" + file + "' 2>&1");
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    // The pointers to the EXIF and GPS directories must appear in the main directory.
    EXPECT_NE(info.find("EXIFIFDOffset"), std::string::npos) << info;
    EXPECT_NE(info.find("GPSIFDOffset"), std::string::npos) << info;
    EXPECT_NE(info.find("ImageDescription: harbour at dusk"), std::string::npos) << info;
    // tiffinfo's wording for orientation 6.
    EXPECT_NE(info.find("Orientation: row 0 rhs, col 0 top"), std::string::npos) << info;
  }
  if (HaveTool("tiffdump")) {
    const std::string dump = pelutest::CommandOutput("tiffdump '" + file + "' 2>&1");
    // The EXIF and GPS pointer entries, tags 34665 and 34853, must each be a single LONG.
    EXPECT_NE(dump.find("34665 (0x8769) LONG (4) 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("34853 (0x8825) LONG (4) 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Orientation (274) SHORT (3) 1<6>"), std::string::npos) << dump;
  }
}

// Compression codes 0, 5, 8 and 6; the name generator yields test names such as code5.
INSTANTIATE_TEST_SUITE_P(Compressions, TiffWriterExif, ::testing::Values(0, 5, 8, 6),
                         [](const auto& info) { return "code" + std::to_string(info.param); });

// Without EXIF data the page keeps the plain description entries, resolution from the DPI.
TEST(TiffWriterExifPlain, NoExifDataWritesThePlainEntries) {
  TIOParamsVals params(nullptr);
  params.TIFF_ImageDescription = "plain";
  params.SetDpiX(72);
  params.SetDpiY(96);
  // Set without EXIF_HasEXIFData, so it must not be written and reads back empty.
  params.EXIF_Make = "ignored";
  auto picture = Picture();
  bool aborting = false;
  const std::string bytes = WritePage(params, picture.get(), aborting);
  ASSERT_FALSE(aborting);
  const auto back = pelutest::ReadTiffParams(bytes);
  EXPECT_EQ(back->TIFF_ImageDescription, "plain");
  EXPECT_EQ(back->DpiX(), 72);
  EXPECT_EQ(back->DpiY(), 96);
  // Nothing EXIF-related may come back from a page written without EXIF data.
  EXPECT_FALSE(back->EXIF_HasEXIFData);
  EXPECT_EQ(back->EXIF_Make, "");
}

using pelutest::TShortStream;

// A short write inside the EXIF directories stops the page.
TEST(TiffWriterExifPlain, ShortWriteInTheExifDirectoriesAborts) {
  TIOParamsVals params(nullptr);
  FillExif(params);
  auto picture = Picture();
  // Each limit must give a result of 0 and a set abort flag.
  for (int64_t limit : {8, 40, 300}) {
    TShortStream stream(limit);
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    EXPECT_EQ(WriteTIFFStream(&stream, false, picture.get(), progress, params), 0) << limit;
    EXPECT_TRUE(aborting) << limit;
  }
}

}  // namespace
