// The per-image parameter set: defaults with and without an owner, clearing, copying, the
// setters that keep mirrored fields equal and the bounds of the EXIF arrays.
#include <gtest/gtest.h>

#include <cstring>

#include "iesrc/io/roradirio.h"

namespace {

// Two Exif headers that differ only in their TIFF byte order mark, and a payload that is not an
// Exif header; the ClearEXIF test tells the blocks apart by these bytes.
const uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
const uint8_t kXmp[] = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's'};
const uint8_t kExif2[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};

// A set that looks as a JPEG load leaves it.
void FillAsLoaded(TIOParamsVals& p) {
  p.Width = 640;
  p.Height = 480;
  p.SetDpiX(72);
  p.SetDpiY(96);
  p.JPEG_Quality = 93;
  // Two APP1 markers, the first an Exif block, and one APP0, so emptying the whole list in
  // ClearMetadata can be told apart from the single deletion in ClearEXIF.
  p.JPEG_MarkerList.AddMarker(0xE1, kExif, sizeof kExif);
  p.JPEG_MarkerList.AddMarker(0xE1, kXmp, sizeof kXmp);
  p.JPEG_MarkerList.AddMarker(0xE0, kXmp, sizeof kXmp);
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Camera";
  p.EXIF_Orientation = 6;
  p.EXIF_Rating = 4;
  p.EXIF_DigitalZoomRatio = 2.0;
  p.EXIF_GPSLatitude = {45, 30, 12.5};
  p.EXIF_XPTitle = u"title";
  p.EXIF_Bitmap = std::make_unique<TIEBitmap>();
  p.EXIF_MakerNote.Data().Write("note", 4);
  p.IPTC_Info.AddData(2, 5, "name", 4);
  p.GIF_Comments.Add("comment");
  p.PNG_TextKeys.Add("Author");
  p.PNG_TextValues.Add("me");
  p.PXM_Comments.Add("pxm");
  p.TIFF_DocumentName = "doc";
  p.TGA_Author = "author";
  p.XMP_Info = "<x/>";
  // Asking for these holders creates them, so HasInputICC and HasImagingAnnot report true until
  // they are cleared.
  p.GetInputICC();
  p.GetImagingAnnot();
}

// Absence is 0 or empty for most fields, but -1 for the listed integer tags and -1.0 for the zoom
// ratio; const_cast is needed because Data() is called here on a const object.
void ExpectEXIFAbsent(const TIOParamsVals& p) {
  EXPECT_FALSE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_Make, "");
  EXPECT_EQ(p.EXIF_Orientation, 0);
  EXPECT_EQ(p.EXIF_XResolution, 0);
  EXPECT_EQ(p.EXIF_GPSLatitude[0], 0);
  EXPECT_EQ(p.EXIF_XPTitle, u"");
  EXPECT_EQ(p.EXIF_Bitmap, nullptr);
  EXPECT_EQ(const_cast<TIETagsHandler&>(p.EXIF_MakerNote).Data().Size(), 0);
  for (int32_t v : {p.EXIF_Rating, p.EXIF_ExposureMode, p.EXIF_WhiteBalance,
                    p.EXIF_FocalLengthIn35mmFilm, p.EXIF_SceneCaptureType, p.EXIF_GainControl,
                    p.EXIF_Contrast, p.EXIF_Saturation, p.EXIF_Sharpness,
                    p.EXIF_SubjectDistanceRange}) {
    EXPECT_EQ(v, -1);
  }
  EXPECT_EQ(p.EXIF_DigitalZoomRatio, -1.0);
}

}  // namespace

// A set without an owner keeps resolution 0, while the one a TRoradIrIO owns defaults to 300 by
// 300.
TEST(TIOParamsVals, DefaultsWithAndWithoutOwner) {
  TIOParamsVals alone(nullptr);
  EXPECT_EQ(alone.DpiX(), 0);
  EXPECT_EQ(alone.DpiY(), 0);
  EXPECT_EQ(alone.Width, 0);
  TRoradIrIO io(nullptr);
  TIOParamsVals& owned = io.Params();
  EXPECT_EQ(owned.Owner(), &io);
  EXPECT_EQ(owned.Width, 0);
  EXPECT_EQ(owned.Height, 0);
  EXPECT_EQ(owned.DpiX(), 300);
  EXPECT_EQ(owned.DpiY(), 300);
  // A few defaults of each group, and the marks of absence.
  EXPECT_EQ(owned.BitsPerSample, 8);
  EXPECT_EQ(owned.SamplesPerPixel, 3);
  EXPECT_EQ(owned.TIFF_SubIndex, -1);
  EXPECT_EQ(owned.TIFF_Orientation, 1);
  EXPECT_EQ(owned.GIF_Version, "GIF89a");
  EXPECT_EQ(owned.JPEG_Quality, 80);
  EXPECT_EQ(owned.ICO_Sizes[0].Width, 64);
  EXPECT_EQ(owned.ICO_BitCount[0], 8);
  EXPECT_EQ(owned.ICO_BitCount[1], 0);
  EXPECT_EQ(owned.ICO_Background, (TIEColorTriple{255, 255, 255}));
  EXPECT_EQ(owned.PS_Title, "No Title");
  EXPECT_EQ(owned.RAW_Gamma, 0.6);
  EXPECT_EQ(owned.HDP_ImageQuality, 0.9);
  ExpectEXIFAbsent(owned);
  EXPECT_FALSE(owned.HasOutputICC());
}

// SetDefaults reads Width and Height from the attached TImage's bitmap, here 12 by 7, rather than
// leaving them 0.
TEST(TIOParamsVals, SizeFromTheOwnersClassLibraryBitmap) {
  TRoradIrIO io(nullptr);
  TImage image(nullptr);
  image.Picture().Bitmap()->SetSize(12, 7);
  io.SetAttachedTImage(&image);
  io.Params().SetDefaults();
  EXPECT_EQ(io.Params().Width, 12);
  EXPECT_EQ(io.Params().Height, 7);
}

TEST(TIOParamsVals, TGADateIsTodayByTheClock) {
  const TDateTime moment = EncodeDate(2021, 7, 14) + EncodeTime(9, 15, 0, 0);
  // The clock is replaced only while the set is built, since the constructor reads it for
  // TGA_Date; only the date part is kept, so 9:15 is dropped.
  SetDateTimeClock([moment] { return moment; });
  TIOParamsVals p(nullptr);
  SetDateTimeClock(nullptr);
  EXPECT_EQ(p.TGA_Date, EncodeDate(2021, 7, 14));
}

TEST(TIOParamsVals, ClearMetadataKeepsSizeResolutionAndOptions) {
  TIOParamsVals p(nullptr);
  FillAsLoaded(p);
  // Size, resolution and options such as JPEG_Quality survive; every metadata field and holder
  // goes.
  p.ClearMetadata();
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 480);
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 96);
  EXPECT_EQ(p.JPEG_Quality, 93);
  // The first Exif block goes with the EXIF values; the other markers only with ClearMetadata.
  EXPECT_EQ(p.JPEG_MarkerList.Count(), 0);
  ExpectEXIFAbsent(p);
  EXPECT_EQ(p.IPTC_Info.Count(), 0);
  EXPECT_EQ(p.GIF_Comments.Count() + p.PNG_TextKeys.Count() + p.PNG_TextValues.Count() +
                p.PXM_Comments.Count(),
            0);
  EXPECT_EQ(p.TIFF_DocumentName + p.TGA_Author + p.XMP_Info, "");
  EXPECT_FALSE(p.HasInputICC());
  EXPECT_FALSE(p.HasImagingAnnot());
}

// Of four markers only the first APP1 whose data begins with the Exif header goes: the APP0 with
// Exif bytes, the XMP block and the second Exif block stay, leaving 3 in their order.
TEST(TIOParamsVals, ClearEXIFDeletesOnlyTheFirstExifBlock) {
  TIOParamsVals p(nullptr);
  p.JPEG_MarkerList.AddMarker(0xE0, kExif, sizeof kExif);  // not APP1: stays
  p.JPEG_MarkerList.AddMarker(0xE1, kXmp, sizeof kXmp);
  p.JPEG_MarkerList.AddMarker(0xE1, kExif, sizeof kExif);
  p.JPEG_MarkerList.AddMarker(0xE1, kExif2, sizeof kExif2);
  p.ClearEXIF();
  ASSERT_EQ(p.JPEG_MarkerList.Count(), 3);
  EXPECT_EQ(p.JPEG_MarkerList.MarkerType(0), 0xE0);
  EXPECT_EQ(std::memcmp(p.JPEG_MarkerList.MarkerData(1), kXmp, sizeof kXmp), 0);
  EXPECT_EQ(std::memcmp(p.JPEG_MarkerList.MarkerData(2), kExif2, sizeof kExif2), 0);
}

TEST(TIOParamsVals, MirroredSetters) {
  TIOParamsVals p(nullptr);
  p.SetImageIndex(3);
  for (int32_t v : {p.ImageIndex(), p.TIFF_ImageIndex, p.DCX_ImageIndex, p.GIF_ImageIndex,
                    p.ICO_ImageIndex, p.CUR_ImageIndex}) {
    EXPECT_EQ(v, 3);
  }
  p.SetImageCount(9);
  for (int32_t v : {p.ImageCount(), p.TIFF_ImageCount, p.GIF_ImageCount, p.AVI_FrameCount}) {
    EXPECT_EQ(v, 9);
  }
  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.GetThumbnail() && p.JPEG_GetExifThumbnail);
  p.SetEXIFOrientation(6);
  // Both orientation fields are packed into one number, tens for TIFF and units for EXIF, so 66
  // means the setter wrote both.
  EXPECT_EQ(p.TIFF_Orientation * 10 + p.EXIF_Orientation, 66);
  p.SetEXIFOrientation2(8);
  EXPECT_EQ(p.TIFF_Orientation * 10 + p.EXIF_Orientation, 88);
  // The integer DPI truncates (72.9 gives 72) and clamps at INT32_MAX for 1e12, while the EXIF
  // resolution keeps the exact double.
  p.SetDpiXFloat(72.9);
  p.SetDpiYFloat(1e12);
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.EXIF_XResolution, 72.9);
  EXPECT_EQ(p.DpiY(), INT32_MAX);
  EXPECT_EQ(p.EXIF_YResolution, 1e12);
}

TEST(TIOParamsVals, EXIFArraysIgnoreIndexesOutside) {
  TIOParamsVals p(nullptr);
  // Each case ties a setter and a getter of one fixed-size EXIF array to its length, so one loop
  // covers all five arrays.
  struct Case {
    const char* name;
    std::function<void(int32_t, double)> set;
    std::function<double(int32_t)> get;
    int32_t size;
  };
  const Case cases[] = {
      {"ISOSpeedRatings", [&](int32_t i, double v) { p.SetEXIFISOSpeedRatings(i, static_cast<int32_t>(v)); },
       [&](int32_t i) { return static_cast<double>(p.GetEXIFISOSpeedRatings(i)); }, 2},
      {"WhitePoint", [&](int32_t i, double v) { p.SetEXIFWhitePoint(i, v); },
       [&](int32_t i) { return p.GetEXIFWhitePoint(i); }, 2},
      {"PrimaryChromaticities", [&](int32_t i, double v) { p.SetEXIFPrimaryChromaticities(i, v); },
       [&](int32_t i) { return p.GetEXIFPrimaryChromaticities(i); }, 6},
      {"YCbCrCoefficients", [&](int32_t i, double v) { p.SetEXIFYCbCrCoefficients(i, v); },
       [&](int32_t i) { return p.GetEXIFYCbCrCoefficients(i); }, 3},
      {"ReferenceBlackWhite", [&](int32_t i, double v) { p.SetEXIFReferenceBlackWhite(i, v); },
       [&](int32_t i) { return p.GetEXIFReferenceBlackWhite(i); }, 6},
  };
  for (const Case& c : cases) {
    // Every valid slot gets 10+i, for example 10 and 11 for the two ISO ratings.
    for (int32_t i = 0; i < c.size; ++i) c.set(i, 10 + i);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes at -1, at the length and at INT32_MAX must be ignored, and reads outside must give 0
    // while the valid slots keep 10+i.
    c.set(-1, 99);
    c.set(c.size, 99);
    c.set(INT32_MAX, 99);
    for (int32_t i = 0; i < c.size; ++i) EXPECT_EQ(c.get(i), 10 + i);
    EXPECT_EQ(c.get(-1), 0);
    EXPECT_EQ(c.get(c.size), 0);
  }
  // A neighbouring field is still 0 after all the out-of-range writes.
  EXPECT_EQ(p.EXIF_YCbCrPositioning, 0);
}

TEST(TIOParamsVals, SetDefaultsAndAssignLeaveTheJPEGWarningsAlone) {
  TIOParamsVals p(nullptr), other(nullptr);
  p.JPEG_WarningTot = 5;
  p.JPEG_WarningCode = 77;
  FillAsLoaded(p);
  // SetDefaults resets JPEG_Quality to 80 and drops EXIF and the holders, but keeps the JPEG
  // warning counters 5 and 77.
  p.SetDefaults();
  EXPECT_EQ(p.JPEG_WarningTot, 5);
  EXPECT_EQ(p.JPEG_WarningCode, 77);
  EXPECT_EQ(p.JPEG_Quality, 80);
  ExpectEXIFAbsent(p);
  EXPECT_FALSE(p.HasInputICC() || p.HasImagingAnnot());
  other.JPEG_WarningTot = 1;
  other.JPEG_WarningCode = 2;
  // Assign leaves the target's own warning counters, 1 and 2, instead of copying 5 and 77.
  other.Assign(&p);
  EXPECT_EQ(other.JPEG_WarningTot, 1);
  EXPECT_EQ(other.JPEG_WarningCode, 2);
}

TEST(TIOParamsVals, AssignCopiesValuesAndHolders) {
  auto source = std::make_unique<TIOParamsVals>(nullptr);
  FillAsLoaded(*source);
  source->SetImageIndex(2);
  source->TIFF_ImageIndex = 5;  // a reader may set one page index alone
  source->SetImageCount(4);
  source->SetDpiXFloat(72.5);
  source->ColorMapCount = 256;
  source->ColorMap = std::make_unique<TIEColorTriple[]>(256);
  for (int i = 0; i < 256; ++i) source->ColorMap[i] = {uint8_t(i), uint8_t(255 - i), 7};
  source->EXIF_Bitmap->Allocate(3, 2, ie24RGB);
  const uint8_t profile[] = {1, 2, 3, 4, 5, 6, 7, 8};
  source->GetInputICC()->LoadFromBuffer(profile, sizeof profile);

  TIOParamsVals copy(nullptr);
  copy.GetDefaultICC();  // absent in the source: freed
  // Assign must copy deeply: the source is destroyed right after, so the colour map, EXIF bitmap
  // and ICC bytes read below must belong to the copy.
  copy.Assign(source.get());
  source.reset();

  EXPECT_EQ(copy.Width, 640);
  // 72.5 truncates to DpiX 72 while EXIF_XResolution keeps 72.5; DpiY 96 comes from FillAsLoaded.
  EXPECT_EQ(copy.DpiX(), 72);
  EXPECT_EQ(copy.EXIF_XResolution, 72.5);
  EXPECT_EQ(copy.DpiY(), 96);
  // The mirrored indexes follow SetImageIndex (2), but TIFF_ImageIndex keeps the 5 set afterwards,
  // so the copy keeps that field apart from the others.
  EXPECT_EQ(copy.ImageIndex(), 2);
  EXPECT_EQ(copy.TIFF_ImageIndex, 5);
  EXPECT_EQ(copy.GIF_ImageIndex, 2);
  EXPECT_EQ(copy.ImageCount(), 4);
  EXPECT_EQ(copy.JPEG_Quality, 93);
  EXPECT_EQ(copy.EXIF_Make, "Camera");
  EXPECT_EQ(copy.EXIF_Rating, 4);
  EXPECT_EQ(copy.EXIF_XPTitle, u"title");
  EXPECT_EQ(copy.JPEG_MarkerList.Count(), 3);
  EXPECT_EQ(copy.IPTC_Info.Count(), 1);
  EXPECT_EQ(copy.GIF_Comments[0], "comment");
  EXPECT_EQ(copy.PNG_TextValues[0], "me");
  EXPECT_EQ(copy.EXIF_MakerNote.Data().Size(), 4);
  ASSERT_EQ(copy.ColorMapCount, 256);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(copy.ColorMap[i], (TIEColorTriple{uint8_t(i), uint8_t(255 - i), 7}));
  }
  ASSERT_NE(copy.EXIF_Bitmap, nullptr);
  EXPECT_EQ(copy.EXIF_Bitmap->Width(), 3);
  ASSERT_TRUE(copy.HasInputICC());
  ASSERT_EQ(copy.GetInputICC()->RawLength(), 8);
  EXPECT_EQ(std::memcmp(copy.GetInputICC()->Raw(), profile, 8), 0);
  // The copy's default ICC, absent in the source, is freed; the imaging annotation, never created
  // in the source, stays absent.
  EXPECT_FALSE(copy.HasDefaultICC());
  EXPECT_FALSE(copy.HasImagingAnnot());
}

TEST(TIOParamsVals, HoldersCreatedOnFirstUse) {
  TIOParamsVals p(nullptr);
  // Holders are built on first request and the same object is returned afterwards; the
  // annotation's Parent is the set itself.
  EXPECT_EQ(p.GetImagingAnnot()->Parent(), &p);
  EXPECT_EQ(p.GetImagingAnnot(), p.GetImagingAnnot());
  TIEICC* output = p.GetOutputICC();
  EXPECT_EQ(output, p.GetOutputICC());
  // The output profile is valid only when the colour management library loads; the input profile
  // stays invalid until data is loaded into it.
  if (LoadColorManagementLibrary()) EXPECT_TRUE(output->IsValid());
  EXPECT_FALSE(p.GetInputICC()->IsValid());
}
