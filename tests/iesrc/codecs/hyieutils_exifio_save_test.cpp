// EXIF blocks written by SaveExifToBuffer: the tags through the TIFF writer and the thumbnail as
// an old-style JPEG second page, read back by our loader, exiftool (-b -ThumbnailImage decoded
// by Pillow), tiffdump, and a JPEG saved with the block, read by exiftool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ExifTools.h"
#include "iesrc/codecs/hyieutils_exifio.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

using pelutest::HaveTool;

// Flat 16 x 16 blocks, one per subsampled JPEG block, which JPEG keeps nearly exact.
std::unique_ptr<TIEBitmap> Thumbnail(int width = 32, int height = 32) {
  auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  const TIEColorTriple colours[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 60}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) b->SetPixel24(x, y, colours[(x / 16 + 2 * (y / 16)) % 4]);
  }
  return b;
}

void Tag(TIOParamsVals& p, int32_t orientation) {
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Lumix";
  p.EXIF_Model = "DMC 9";
  p.SetEXIFOrientation2(orientation);
  p.SetDpiX(300);
  p.SetDpiY(300);
  p.EXIF_ExposureTime = 0.008;
  p.EXIF_GPSVersionID = "2.2.0.0";
  p.EXIF_GPSLatitudeRef = std::string("S\0", 2);
  p.EXIF_GPSLatitude = {10, 30, 0};
}

// Away from the block edges, where the decoder blends the subsampled colours.
bool Inner(int x, int y) { return x % 16 >= 3 && x % 16 <= 12 && y % 16 >= 3 && y % 16 <= 12; }

// Largest channel difference between two bitmaps of one size, inside the blocks.
int MaxDifference(TIEBitmap& a, TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (!Inner(x, y)) continue;
      const TIEColorTriple p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  }
  return worst;
}

// Saved then loaded, the fields and the upright thumbnail come back, whatever the orientation.
TEST(ExifSave, BlockRoundTripKeepsFieldsAndThumbnail) {
  for (int32_t orientation : {1, 3, 6, 8, 5}) {
    TIOParamsVals p(nullptr);
    Tag(p, orientation);
    p.EXIF_Bitmap = Thumbnail(32, 16);
    const std::string block = SaveExifToBuffer(p, true);
    ASSERT_EQ(block.compare(0, 6, std::string("Exif\0\0", 6)), 0);
    EXPECT_EQ(block.compare(6, 4, "II*\0", 4), 0);
    TIOParamsVals back(nullptr);
    ASSERT_TRUE(LoadExifFromBuffer(block.data(), static_cast<int64_t>(block.size()), back)) << orientation;
    EXPECT_TRUE(back.EXIF_HasEXIFData);
    EXPECT_EQ(back.EXIF_Make, "Lumix");
    EXPECT_EQ(back.EXIF_Orientation, orientation);
    EXPECT_DOUBLE_EQ(back.EXIF_ExposureTime, 0.008);
    EXPECT_EQ(back.EXIF_GPSLatitudeRef, std::string("S\0", 2));
    ASSERT_TRUE(back.EXIF_Bitmap);
    ASSERT_EQ(back.EXIF_Bitmap->Width(), 32) << orientation;
    ASSERT_EQ(back.EXIF_Bitmap->Height(), 16) << orientation;
    EXPECT_LE(MaxDifference(*p.EXIF_Bitmap, *back.EXIF_Bitmap), 12) << orientation;
    // The set's own thumbnail is left as it was.
    EXPECT_EQ(p.EXIF_Bitmap->Width(), 32);
  }
  // Without a thumbnail: one page, and no header when not asked.
  TIOParamsVals p(nullptr);
  Tag(p, 1);
  const std::string bare = SaveExifToBuffer(p, false);
  EXPECT_EQ(bare.compare(0, 4, "II*\0", 4), 0);
  const std::string withHeader = std::string("Exif\0\0", 6) + bare;
  TIOParamsVals back(nullptr);
  ASSERT_TRUE(LoadExifFromBuffer(withHeader.data(), static_cast<int64_t>(withHeader.size()), back));
  EXPECT_EQ(back.EXIF_Model, "DMC 9");
  ASSERT_TRUE(back.EXIF_Bitmap);
  EXPECT_TRUE(back.EXIF_Bitmap->IsEmpty());
}

// The block as a TIFF file: tiffdump sees the old-style JPEG page, exiftool extracts a thumbnail
// that Pillow decodes to our pixels.
TEST(ExifSave, ThumbnailIsAnOldStyleJpegPageThatOtherToolsDecode) {
  for (const char* tool : {"exiftool", "tiffdump"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
  }
  TIOParamsVals p(nullptr);
  Tag(p, 1);
  p.EXIF_Bitmap = Thumbnail();
  pelutest::TScratch scratch;
  scratch.Write("exif.tif", SaveExifToBuffer(p, false));
  const std::string dump = pelutest::CommandOutput("tiffdump '" + scratch.File("exif.tif") + "' 2>&1");
  EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<6>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("JPEGInterchangeFormat (513)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("34665 (0x8769) LONG (4) 1"), std::string::npos) << dump;

  const std::string thumb = scratch.File("thumb.jpg"), rgb = scratch.File("thumb.rgb");
  ASSERT_EQ(std::system(("exiftool -b -ThumbnailImage '" + scratch.File("exif.tif") + "' > '" + thumb + "'").c_str()), 0);
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; import sys; im = Image.open('" + thumb +
                         "'); assert im.size == (32, 32), im.size; sys.stdout.buffer.write(im.convert('RGB').tobytes())\" > '" +
                         rgb + "'").c_str()),
            0);
  const auto pixels = pelutest::ReadBytes(rgb);
  ASSERT_EQ(pixels.size(), 32u * 32 * 3);
  int worst = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (!Inner(x, y)) continue;
      const TIEColorTriple c = p.EXIF_Bitmap->GetPixelAsRGB(x, y);
      const uint8_t* q = &pixels[(y * 32 + x) * 3];
      worst = std::max({worst, std::abs(c.r - q[0]), std::abs(c.g - q[1]), std::abs(c.b - q[2])});
    }
  }
  EXPECT_LE(worst, 12);
  const auto values = pelutest::ExifValues(scratch.File("exif.tif"), {"Make", "GPSLatitudeRef", "ExposureTime"});
  EXPECT_EQ(values.count("Make") ? values.at("Make") : "", "Lumix");
  EXPECT_EQ(values.count("GPSLatitudeRef") ? values.at("GPSLatitudeRef") : "", "S");
  EXPECT_EQ(values.count("ExposureTime") ? values.at("ExposureTime") : "", "0.008");
}

// A JPEG saved with the block: exiftool reads the tags and the thumbnail, with no warning.
TEST(ExifSave, JpegSavedWithTheBlock) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is missing";
  TIEBitmap picture(40, 24, ie24RGB);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) picture.SetPixel24(x, y, {static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 10), 128});
  }
  TIOParamsVals p(nullptr);
  Tag(p, 6);
  p.EXIF_Bitmap = Thumbnail();
  UpdateJPEGExifXmpMarkers(p);
  TStringStream out;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteJPEGStream(&out, &picture, p, progress);
  ASSERT_FALSE(aborting);
  pelutest::TScratch scratch;
  const std::string file = scratch.File("saved.jpg");
  scratch.Write("saved.jpg", out.DataString());
  const auto values = pelutest::ExifValues(
      file, {"Make", "Model", "Orientation", "IFD0:XResolution", "GPSLatitude", "GPSLatitudeRef", "ThumbnailLength"});
  EXPECT_EQ(values.count("Make") ? values.at("Make") : "", "Lumix");
  EXPECT_EQ(values.count("Model") ? values.at("Model") : "", "DMC 9");
  EXPECT_EQ(values.count("Orientation") ? values.at("Orientation") : "", "6");
  EXPECT_EQ(values.count("XResolution") ? values.at("XResolution") : "", "300");
  EXPECT_EQ(values.count("GPSLatitude") ? values.at("GPSLatitude") : "", "-10.5");
  EXPECT_EQ(values.count("GPSLatitudeRef") ? values.at("GPSLatitudeRef") : "", "S");
  EXPECT_GT(std::atoi(values.count("ThumbnailLength") ? values.at("ThumbnailLength").c_str() : "0"), 100);
  // Fields the mapping writes as 0 and the thumbnail's strip entries draw notes; types, counts
  // and offsets must be right.
  const std::string warnings = pelutest::CommandOutput("exiftool -validate -warning -a '" + file + "' 2>&1");
  for (const char* bad : {"format", "count", "Wrong", "should have", "odd offset", "Bad", "Error"}) {
    EXPECT_EQ(warnings.find(bad), std::string::npos) << warnings;
  }
}

}  // namespace
