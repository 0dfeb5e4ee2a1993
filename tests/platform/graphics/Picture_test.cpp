// TPicture: one graphic of a registered class, copies of graphics, change reports, files by extension.
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "platform/graphics/Picture.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Returns null when the picture holds no graphic or one that is not a TBitmap, which is why tests
// assert it before dereferencing.
TBitmap* AsBitmap(const TPicture& p) { return dynamic_cast<TBitmap*>(p.Graphic()); }

}  // namespace

// The bmp registration comes first, ahead of any format registered later, such as the dib added
// below.
TEST(Picture, BitmapsAreTheFirstRegisteredFormat) {
  const auto& formats = TPicture::RegisteredFileFormats();
  ASSERT_FALSE(formats.empty());
  EXPECT_EQ(formats[0].Extension, "bmp");
  EXPECT_EQ(formats[0].Description, "Bitmaps");
  EXPECT_EQ(formats[0].GraphicClass, &TBitmap::StaticClass());
}

TEST(Picture, GraphicsAreCopiedAndTheirChangesReachThePicture) {
  TPicture picture;
  int changes = 0;
  // Counts every change report and checks that the sender is the picture itself, not its graphic.
  picture.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &picture);
    ++changes;
  };
  EXPECT_EQ(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Width(), 0);

  TBitmap source(4, 3, pf24bit);
  source.Canvas()->SetPixels(1, 1, clRed);
  // Setting a graphic stores a copy of it. One change is reported, and the stored graphic differs
  // from the source's address.
  picture.SetGraphic(&source);
  EXPECT_EQ(changes, 1);
  ASSERT_NE(AsBitmap(picture), nullptr);
  EXPECT_NE(picture.Graphic(), &source);
  EXPECT_EQ(picture.Width(), 4);
  EXPECT_EQ(picture.Height(), 3);
  EXPECT_EQ(AsBitmap(picture)->PixelColor(1, 1), clRed);

  source.Canvas()->SetPixels(1, 1, clBlue);  // the copy is the picture's own
  EXPECT_EQ(AsBitmap(picture)->PixelColor(1, 1), clRed);
  EXPECT_EQ(changes, 1);

  picture.Bitmap()->Canvas()->SetPixels(0, 0, clLime);  // drawing on the graphic reports a change
  EXPECT_EQ(changes, 2);
  // Resizing the graphic reports a change, as drawing on it does.
  picture.Bitmap()->SetSize(6, 6);
  EXPECT_EQ(changes, 3);

  picture.SetGraphic(nullptr);
  EXPECT_EQ(picture.Graphic(), nullptr);
  EXPECT_EQ(changes, 4);
  TBitmap* made = picture.Bitmap();  // an empty bitmap on demand
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->Empty());
  EXPECT_EQ(changes, 5);
  // A second call returns the same bitmap and reports no further change.
  EXPECT_EQ(picture.Bitmap(), made);
  EXPECT_EQ(changes, 5);
}

// Assign takes a graphic, another picture (copying its graphic), the picture itself with no loss,
// and nullptr, which clears it. An unrelated TPersistent throws EConvertError and leaves the
// graphic in place.
TEST(Picture, AssignTakesPicturesGraphicsAndNone) {
  TPicture a, b;
  TBitmap bmp(2, 5, pf8bit);
  a.Assign(&bmp);
  EXPECT_EQ(a.Width(), 2);
  EXPECT_EQ(AsBitmap(a)->PixelFormat(), pf8bit);
  b.Assign(&a);
  EXPECT_EQ(b.Height(), 5);
  EXPECT_NE(b.Graphic(), a.Graphic());
  b.Assign(&b);
  EXPECT_EQ(b.Height(), 5);
  b.Assign(nullptr);
  EXPECT_EQ(b.Graphic(), nullptr);
  TPersistent other;
  EXPECT_THROW(a.Assign(&other), EConvertError);
  EXPECT_EQ(a.Width(), 2);
}

TEST(Picture, FilesLoadByTheirExtension) {
  pelutest::TempDir dir;
  TBitmap source(3, 2, pf24bit);
  source.Canvas()->SetPixels(2, 1, RGB(10, 20, 30));
  const std::string upper = dir.file("PIC.BMP");
  source.SaveToFile(upper);

  TPicture picture;
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  picture.LoadFromFile(upper);  // the extension's case does not matter
  EXPECT_EQ(changes, 1);
  ASSERT_NE(AsBitmap(picture), nullptr);
  EXPECT_EQ(AsBitmap(picture)->PixelColor(2, 1), RGB(10, 20, 30));

  // Failures leave the picture as it was.
  std::ofstream(dir.file("bad.bmp")) << "BM this is not a bitmap";
  EXPECT_THROW(picture.LoadFromFile(dir.file("bad.bmp")), EInvalidGraphic);
  // A missing file throws EFOpenError, not EInvalidGraphic.
  EXPECT_THROW(picture.LoadFromFile(dir.file("missing.bmp")), EFOpenError);
  try {
    picture.LoadFromFile(dir.file("x.Xyz"));
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& e) {
    // The message shows the extension lowercased, with its dot, as ".xyz" from "x.Xyz".
    EXPECT_EQ(e.Message(), "Unknown picture file extension (.xyz)");
  }
  // None of the three failures reported a change or replaced the loaded bitmap.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(AsBitmap(picture)->PixelColor(2, 1), RGB(10, 20, 30));

  // Saved in the graphic's own format.
  picture.SaveToFile(dir.file("copy.bmp"));
  TBitmap back;
  back.LoadFromFile(dir.file("copy.bmp"));
  EXPECT_EQ(back.PixelColor(2, 1), RGB(10, 20, 30));

  // Another extension for the same class.
  source.SaveToFile(dir.file("pic.dib"));
  // Registration drops the leading dot, lowercases the extension and appends it to the list.
  // Nothing here removes it afterwards.
  TPicture::RegisterFileFormat(".Dib", "Device independent bitmaps", TBitmap::StaticClass());
  EXPECT_EQ(TPicture::RegisteredFileFormats().back().Extension, "dib");
  TPicture dib;
  dib.LoadFromFile(dir.file("pic.dib"));
  EXPECT_EQ(dib.Width(), 3);
}
