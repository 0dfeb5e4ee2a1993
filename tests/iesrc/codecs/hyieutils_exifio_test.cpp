// EXIF and XMP blocks: JPEGs that cjpeg made and exiftool tagged (orientation, thumbnail, XMP)
// read through the JPEG reader's metadata step; the block finders on hand-made bytes.
#include <gtest/gtest.h>

#include <string>

#include "ExifTools.h"
#include "iesrc/codecs/hyieutils_exifio.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

using pelutest::HaveTool;

// A width x height gradient as a binary PPM.
std::string Ppm(int width, int height) {
  // The header is the magic P6, the width and height, and a largest sample value of 255; the pixel
  // bytes follow with no separator.
  std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    // Red is x * 6, green y * 12 and blue 128, so in the 40 x 20 picture the largest values are
    // 234 and 228 and the gradient never wraps.
    for (int x = 0; x < width; ++x) out += {static_cast<char>(x * 6), static_cast<char>(y * 12), static_cast<char>(128)};
  }
  return out;
}

// Holds what one read produces: the decoded bitmap, the parameters the read fills, and the flag
// the progress record raises on failure.
struct TJpeg {
  TIEBitmap bitmap;
  TIOParamsVals params{nullptr};
  bool aborting = false;
};

// Reads a JPEG file from memory; adjust sets JPEG_EnableAdjustOrientation and thumbnail sets
// JPEG_GetExifThumbnail before the read starts.
std::unique_ptr<TJpeg> ReadJpeg(const std::string& file, bool adjust, bool thumbnail) {
  auto r = std::make_unique<TJpeg>();
  r->params.JPEG_EnableAdjustOrientation = adjust;
  r->params.JPEG_GetExifThumbnail = thumbnail;
  const auto bytes = pelutest::ReadBytes(file);
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TIEProgressRec progress;
  // The progress record points at the flag inside the returned object, so a failed read shows as
  // r->aborting after the call.
  progress.AbortFlag = &r->aborting;
  ReadJPEGStream(&stream, nullptr, &r->bitmap, false, -1, true, true, false, true, false, false, progress, r->params);
  return r;
}

// Builds three files for each test: plain.jpg from a 40 x 20 gradient, thumb.jpg from an 8 x 4
// one, and tagged.jpg, a copy of plain.jpg that exiftool tags with orientation 6, a make, 300 dpi,
// GPS fields, an XMP title and thumb.jpg as its EXIF thumbnail.
class ExifJpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"cjpeg", "exiftool"}) {
      // A missing tool skips the test instead of failing it.
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    }
    scratch_.Write("big.ppm", Ppm(40, 20));
    scratch_.Write("small.ppm", Ppm(8, 4));
    ASSERT_EQ(std::system(("cjpeg '" + scratch_.File("big.ppm") + "' > '" + File("plain.jpg") + "'").c_str()), 0);
    ASSERT_EQ(std::system(("cjpeg '" + scratch_.File("small.ppm") + "' > '" + File("thumb.jpg") + "'").c_str()), 0);
    // For exiftool, -Orientation#=6 writes the number itself rather than a printed name, and
    // ThumbnailImage<= takes its value from the named file.
    ASSERT_EQ(std::system(("cp '" + File("plain.jpg") + "' '" + File("tagged.jpg") + "' && exiftool -q -overwrite_original"
                           " -Orientation#=6 -Make=Lumix -XResolution=300 -YResolution=300 -ResolutionUnit=inches"
                           " -GPSVersionID=2.2.0.0 -GPSLatitude=10 -GPSLatitudeRef=S -XMP-dc:Title=Harbour"
                           " '-ThumbnailImage<=" + File("thumb.jpg") + "' '" + File("tagged.jpg") + "'").c_str()), 0);
  }
  std::string File(const std::string& name) const { return scratch_.File(name); }
  pelutest::TScratch scratch_;
};

// With adjustment on, orientation 6 turns the 40 x 20 picture into 20 x 40 and resets the
// orientation to 1; the GPS reference comes back as two bytes, the letter and its zero.
TEST_F(ExifJpeg, MetadataStepFillsExifXmpAndTurnsThePicture) {
  auto r = ReadJpeg(File("tagged.jpg"), true, false);
  ASSERT_FALSE(r->aborting);
  EXPECT_TRUE(r->params.EXIF_HasEXIFData);
  EXPECT_EQ(r->params.EXIF_Make, "Lumix");
  EXPECT_EQ(r->params.EXIF_GPSLatitudeRef, std::string("S\0", 2));
  EXPECT_EQ(r->bitmap.Width(), 20);
  EXPECT_EQ(r->bitmap.Height(), 40);
  EXPECT_EQ(r->params.EXIF_Orientation, 1);
  EXPECT_EQ(r->params.DpiX(), 300);
  EXPECT_NE(r->params.XMP_Info.find("Harbour"), std::string::npos);
  ASSERT_TRUE(r->params.EXIF_Bitmap);
  // The thumbnail stands upright too.
  EXPECT_EQ(r->params.EXIF_Bitmap->Width(), 4);
  EXPECT_EQ(r->params.EXIF_Bitmap->Height(), 8);

  // With adjustment off, the picture keeps its 40 x 20 shape and the orientation stays 6.
  auto kept = ReadJpeg(File("tagged.jpg"), false, false);
  EXPECT_EQ(kept->bitmap.Width(), 40);
  EXPECT_EQ(kept->params.EXIF_Orientation, 6);
}

// Asking for the thumbnail of tagged.jpg yields the 8 x 4 thumbnail as the bitmap, checked here as
// 4 x 8; plain.jpg has none, so its whole 40 x 20 picture is read instead.
TEST_F(ExifJpeg, ThumbnailRequestGivesTheThumbnailOrThePicture) {
  auto r = ReadJpeg(File("tagged.jpg"), false, true);
  ASSERT_FALSE(r->aborting);
  EXPECT_EQ(r->bitmap.Width(), 4);
  EXPECT_EQ(r->bitmap.Height(), 8);
  auto plain = ReadJpeg(File("plain.jpg"), false, true);
  ASSERT_FALSE(plain->aborting);
  EXPECT_EQ(plain->bitmap.Width(), 40);
  EXPECT_EQ(plain->bitmap.Height(), 20);
}

TEST_F(ExifJpeg, SaveKeepsOneExifAndOneXmpMarker) {
  auto r = ReadJpeg(File("tagged.jpg"), false, false);
  ASSERT_FALSE(r->aborting);
  r->params.EXIF_Make = "Other";
  r->params.XMP_Info = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  // Run twice on purpose: a second update must replace the EXIF and XMP markers, not add another
  // pair.
  UpdateJPEGExifXmpMarkers(r->params);
  UpdateJPEGExifXmpMarkers(r->params);
  int exif = 0, xmp = 0;
  const TIEMarkerList& markers = r->params.JPEG_MarkerList;
  for (int32_t i = 0; i < markers.Count(); ++i) {
    // 0xE1 is APP1, the marker both EXIF and XMP blocks use, so each APP1 marker is tested for
    // both kinds.
    if (markers.MarkerType(i) != 0xE1) continue;
    exif += IsExifBlock(markers.MarkerData(i), markers.MarkerLength(i));
    xmp += FindXmpPacket(markers.MarkerData(i), markers.MarkerLength(i)) != nullptr;
  }
  EXPECT_EQ(exif, 1);
  EXPECT_EQ(xmp, 1);
  TStringStream out;
  TIEProgressRec progress;
  bool aborting = false;
  progress.AbortFlag = &aborting;
  WriteJPEGStream(&out, &r->bitmap, r->params, progress);
  ASSERT_FALSE(aborting);
  scratch_.Write("saved.jpg", out.DataString());
  // Make shows the change, while the GPS reference and orientation read from tagged.jpg survive
  // the save.
  const auto values = pelutest::ExifValues(File("saved.jpg"), {"Make", "GPSLatitudeRef", "Orientation"});
  EXPECT_EQ(values.count("Make") ? values.at("Make") : "", "Other");
  EXPECT_EQ(values.count("GPSLatitudeRef") ? values.at("GPSLatitudeRef") : "", "S");
  EXPECT_EQ(values.count("Orientation") ? values.at("Orientation") : "", "6");
  const std::string warnings = pelutest::CommandOutput("exiftool -validate -warning -a '" + File("saved.jpg") + "' 2>&1");
  EXPECT_EQ(warnings.find("format"), std::string::npos) << warnings;
}

TEST(ExifBlocks, LoadExifFromBufferTakesOnlyExifBlocks) {
  TIOParamsVals written(nullptr);
  written.EXIF_Make = "Lumix";
  written.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
  written.EXIF_UserComment = "hi";
  bool aborting = false;
  // The TIFF from TiffWithExif behind the six-byte Exif header with its two zeros makes a complete
  // EXIF block.
  const std::string block = std::string("Exif\0\0", 6) + pelutest::TiffWithExif(written, aborting);
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(LoadExifFromBuffer(block.data(), static_cast<int64_t>(block.size()), p));
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_Make, "Lumix");
  EXPECT_EQ(p.EXIF_UserComment, "hi");
  ASSERT_TRUE(p.EXIF_Bitmap);
  EXPECT_TRUE(p.EXIF_Bitmap->IsEmpty());  // no second page
  TIOParamsVals none(nullptr);
  // Each bad buffer fails: a bare Exif, a wrong byte after it, and a header one zero short; none
  // of them marks the set as holding EXIF data.
  for (const std::string& bad : {std::string("Exif"), std::string("ExifX\0", 6), std::string("Exif\0", 5)}) {
    EXPECT_FALSE(LoadExifFromBuffer(bad.data(), static_cast<int64_t>(bad.size()), none)) << bad;
  }
  EXPECT_FALSE(none.EXIF_HasEXIFData);
}

TEST(ExifBlocks, RawThumbnailIsTheNonBlankPageAndThePositionStays) {
  TIOParamsVals written(nullptr);
  written.EXIF_Model = "Raw One";
  bool aborting = false;
  // Three bytes of padding put the TIFF at offset 3, where the stream is set, so the loader must
  // work from that position and restore it.
  const std::string file = "pad" + pelutest::TiffWithExif(written, aborting);
  TStringStream stream(file);
  stream.SetPosition(3);
  TIOParamsVals p(nullptr);
  EXPECT_TRUE(LoadRawExifThumbnail(&stream, p));
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_Model, "Raw One");
  ASSERT_TRUE(p.EXIF_Bitmap);
  EXPECT_EQ(p.EXIF_Bitmap->Width(), 2);
  EXPECT_EQ(p.EXIF_Bitmap->GetPixelAsRGB(0, 0).r, 0xFF);

  // The same page with black pixels is no thumbnail.
  std::string blank = file;
  // Locates the page's pixel bytes by its red and green pixels and zeroes twelve bytes from there,
  // which turns the page black.
  const size_t pixels = blank.find(std::string("\xFF\x00\x00\x00\xFF\x00", 6));
  ASSERT_NE(pixels, std::string::npos);
  blank.replace(pixels, 12, std::string(12, '\0'));
  TStringStream blankStream(blank);
  blankStream.SetPosition(3);
  TIOParamsVals q(nullptr);
  LoadRawExifThumbnail(&blankStream, q);
  ASSERT_TRUE(q.EXIF_Bitmap);
  EXPECT_TRUE(q.EXIF_Bitmap->IsEmpty());
}

TEST(ExifBlocks, XmpPackets) {
  TIOParamsVals p(nullptr);
  p.XMP_Info = "<x:xmpmeta>packet</x:xmpmeta>";
  const std::string block = SaveXmpToApp1(p);
  // The APP1 block is the 29-byte XMP namespace header, ending in a zero, followed by the packet.
  EXPECT_EQ(block.size(), 29 + p.XMP_Info.size());
  TIOParamsVals back(nullptr);
  ASSERT_TRUE(LoadXmpFromApp1(block.data(), static_cast<int64_t>(block.size()), back));
  EXPECT_EQ(back.XMP_Info, p.XMP_Info);
  // Under 30 bytes, another namespace, or no zero within the block: no packet.
  const std::string shortBlock = block.substr(0, 29);
  EXPECT_EQ(FindXmpPacket(shortBlock.data(), 29), nullptr);
  std::string other = block;
  // Byte 7 lies inside the namespace text, so changing it makes another namespace; byte 28 is the
  // header's closing zero.
  other[7] = 'X';
  EXPECT_EQ(FindXmpPacket(other.data(), static_cast<int64_t>(other.size())), nullptr);
  std::string noZero = block;
  noZero[28] = ' ';
  EXPECT_EQ(FindXmpPacket(noZero.data(), static_cast<int64_t>(noZero.size())), nullptr);
}

TEST(ExifBlocks, FindTiffHeader) {
  struct Case {
    std::string bytes;
    int64_t offset;
  } cases[] = {
      {std::string("MM\0*\0\0\0\x08xxxxxxxx", 16), 0},
      {std::string("junkII*\0\x08\0\0\0xxxxxxxxxx", 22), 4},
      {std::string("IIRO\x08\0\0\0xxxxxxxx", 16), 0},           // a camera RAW magic
      {std::string("II*\0\xFF\0\0\0", 8), -1},                  // first IFD past the stream
      {std::string("II*\0\x08\0", 6), -1},                      // cut short
      {std::string(131072, 'I') + std::string("II*\0\x08\0\0\0", 8), -1},  // past the window
  };
  for (const Case& c : cases) {
    TStringStream stream(c.bytes);
    stream.SetPosition(0);
    EXPECT_EQ(FindTiffHeader(&stream), c.offset) << c.bytes.substr(0, 12);
    EXPECT_EQ(stream.Position(), 0);
  }
}

}  // namespace
