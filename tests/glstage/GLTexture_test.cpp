// Texture images and texture settings without OpenGL: the image files, the registries, change
// notes and the multi-texture list's bookkeeping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "glstage/Source/Base/GLUtils.h"
#include "glstage/Source/GLTexture.h"
#include "platform/graphics/Graphics.h"

namespace {

// An owner that counts the change notes of what it owns.
class CountingOwner : public TGLUpdateAbleObject, public ITextureChangeTarget {
 public:
  // Tests texture images and texture settings without an OpenGL context: the size files of blank
  // and float images, links to picture files, cube map files, the registries of image and graphic
  // classes, the change notes a texture sends its owner, and the bookkeeping of the multi-texture
  // list. CountingOwner stands in for a texture's owner and counts the two kinds of note
  // separately, so tests reset or read changes and mapChanges around the call they examine. Files
  // live in a temporary folder; one test hands a cube map file to Python with PIL to check its
  // bytes independently.
  CountingOwner() : TGLUpdateAbleObject(nullptr) {}
  void NotifyChange(TObject*) override { ++changes; }
  void TextureMapChanged(TObject*) override { ++mapChanges; }
  int changes = 0;
  int mapChanges = 0;
};

std::string Bytes(const std::string& file) { return ReadTextFile(file); }

std::unique_ptr<TBitmap> Filled(int width, int height, TColor color) {
  auto b = std::make_unique<TBitmap>(width, height, pf24bit);
  b->Canvas()->Brush()->SetColor(color);
  b->Canvas()->FillRect(TRect{0, 0, width, height});
  return b;
}

// An executable /usr/bin/python3 is used directly; otherwise the name is left to the shell's PATH
// search.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

TEST(GLTextureImages, SizeFilesOfBlankAndFloatImages) {
  pelutest::TempDir dir;
  TGLBlankImage blank(nullptr);
  blank.SetWidth(64);
  blank.SetHeight(32);
  blank.SaveToFile(dir.file("blank.txt"));
  // The size file is a section header and two key lines, with CRLF line ends and no newline at the
  // end.
  EXPECT_EQ(Bytes(dir.file("blank.txt")), "[BlankImage]\r\nWidth=64\r\nHeight=32");
  TGLFloatDataImage floatData(nullptr);
  floatData.SetWidth(8);
  floatData.SaveToFile(dir.file("float.txt"));
  // Only the width was set, so the float image keeps its height of 256.
  EXPECT_EQ(Bytes(dir.file("float.txt")), "[FloatDataImage]\r\nWidth=8\r\nHeight=256");

  // Loading sets the sizes without a change note to the texture.
  CountingOwner owner;
  TGLTexture texture(&owner);
  // Changing the image class sends a note of its own, which is why the count is reset after it.
  texture.SetImageClassName("TGLBlankImage");
  owner.changes = 0;
  texture.Image()->LoadFromFile(dir.file("blank.txt"));
  EXPECT_EQ(texture.Image()->GetWidth(), 64);
  EXPECT_EQ(texture.Image()->GetHeight(), 32);
  EXPECT_EQ(owner.changes, 0);
}

TEST(GLTextureImages, BadSizeFiles) {
  pelutest::TempDir dir;
  // Width 0, height -5 and INT_MIN are each clamped up to 1; a width that is not a number, or a
  // missing Height line, raises and leaves the default 256 x 256.
  struct Case {
    const char* text;
    int width, height;  // -1: EConvertError, sizes unchanged
  } cases[] = {
      {"[BlankImage]\r\nWidth=0\r\nHeight=-5", 1, 1},
      {"[BlankImage]\r\nWidth=-2147483648\r\nHeight=7", 1, 7},
      {"[BlankImage]\r\nWidth=abc\r\nHeight=7", -1, -1},
      {"[BlankImage]\r\nWidth=12", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteTextFile(dir.file("size.txt"), c.text);
    // Fresh images for every case, so the 256 x 256 expected after a failure is the default and
    // not the previous case's size.
    TGLBlankImage blank(nullptr);
    TGLFloatDataImage floatData(nullptr);
    for (TGLTextureImage* image : std::initializer_list<TGLTextureImage*>{&blank, &floatData}) {
      if (c.width < 0) {
        EXPECT_THROW(image->LoadFromFile(dir.file("size.txt")), EConvertError);
        EXPECT_EQ(image->GetWidth(), 256);
        EXPECT_EQ(image->GetHeight(), 256);
      } else {
        image->LoadFromFile(dir.file("size.txt"));
        EXPECT_EQ(image->GetWidth(), c.width);
        EXPECT_EQ(image->GetHeight(), c.height);
        // An accepted size must also yield a bitmap, so a clamped 1 x 1 result is usable.
        EXPECT_FALSE(image->GetBitmap32(GL_TEXTURE_2D)->IsEmpty());
      }
    }
  }
  // Sizes past what a bitmap can hold fail when the bitmap is made, and leave no cache behind.
  WriteTextFile(dir.file("huge.txt"), "[BlankImage]\r\nWidth=100000\r\nHeight=100000");
  TGLBlankImage huge(nullptr);
  // Loading only records 100000 x 100000; the allocation happens in GetBitmap32.
  huge.LoadFromFile(dir.file("huge.txt"));
  EXPECT_THROW(huge.GetBitmap32(GL_TEXTURE_2D), EOutOfMemory);
  // The second call throws too: the failed bitmap was not kept, so the allocation is tried again.
  EXPECT_THROW(huge.GetBitmap32(GL_TEXTURE_2D), EOutOfMemory);

  // A missing file raises EAssertionFailed with its path in the message; FAIL catches a load that
  // returns normally.
  try {
    huge.LoadFromFile(dir.file("missing.txt"));
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Could not open file: " + dir.file("missing.txt"));
  }
}

TEST(GLTextureImages, SizeSettersClampAndNotify) {
  CountingOwner owner;
  TGLTexture texture(&owner);
  texture.SetImageClassName("TGLBlankImage");
  auto* blank = static_cast<TGLBlankImage*>(texture.Image());
  owner.changes = 0;
  // Clamped to 1 with one note; setting the same value 1 again sends none.
  blank->SetWidth(0);
  EXPECT_EQ(blank->Width(), 1);
  EXPECT_EQ(owner.changes, 1);
  blank->SetWidth(1);
  EXPECT_EQ(owner.changes, 1);
  TGLFloatDataImage floatData(nullptr);
  // A float image without data gives a blank bitmap with no pixel memory.
  EXPECT_TRUE(floatData.GetBitmap32(GL_TEXTURE_2D)->Blank());
  EXPECT_EQ(floatData.GetBitmap32(GL_TEXTURE_2D)->Data(), nullptr);
}

TEST(GLTextureImages, ImageClassesByExactName) {
  EXPECT_EQ(FindGLTextureImageClass("TGLBlankImage"), &TGLBlankImage::StaticClass());
  // The lookup is case sensitive.
  EXPECT_EQ(FindGLTextureImageClass("tglblankimage"), nullptr);
  for (const char* name : {"TGLPersistentImage", "TGLPicFileImage", "TGLCubeMapImage", "TGLFloatDataImage"})
    EXPECT_NE(FindGLTextureImageClass(name), nullptr) << name;
  TGLTexture texture(nullptr);
  try {
    // An unknown name raises and leaves the default TGLPersistentImage in place, which counts as
    // not stored.
    texture.SetImageClassName("TGLNoSuchImage");
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Make sure you include the unit for TGLNoSuchImage in your uses clause");
  }
  EXPECT_EQ(texture.ImageClassName(), "TGLPersistentImage");
  EXPECT_FALSE(texture.ImageClassNameStored());
}

// A bitmap subclass with its own class name, so the test can tell whether its registration was
// used.
class TTestBitmap : public TBitmap {
  PELU_CLASS(TTestBitmap, TBitmap)
};

TEST(GLTextureImages, GraphicsFromFilesByExtension) {
  pelutest::TempDir dir;
  Filled(3, 2, clRed)->SaveToFile(dir.file("red.BMP"));
  Filled(3, 2, clRed)->SaveToFile(dir.file("red.xyz"));
  Filled(3, 2, clRed)->SaveToFile(dir.file("red.qqq"));
  // Extensions match regardless of case: .BMP loads as a TBitmap.
  std::unique_ptr<TGraphic> g = CreateGraphicFromFile(dir.file("red.BMP"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ClassName(), "TBitmap");
  EXPECT_EQ(g->Width(), 3);
  EXPECT_EQ(static_cast<TBitmap*>(g.get())->Canvas()->Pixels(1, 1), clRed);
  // A registration of our own wins over the picture formats, whatever the case of the name.
  RegisterGraphicClassFileExtension(".XYZ", TTestBitmap::StaticClass());
  g = CreateGraphicFromFile(dir.file("red.xyz"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ClassName(), "TTestBitmap");
  // An extension with no registration and a missing file each give nullptr rather than an
  // exception.
  EXPECT_EQ(CreateGraphicFromFile(dir.file("red.qqq")), nullptr);
  EXPECT_EQ(CreateGraphicFromFile(dir.file("none.bmp")), nullptr);
  // A damaged file raises and leaves nothing behind.
  WriteTextFile(dir.file("bad.bmp"), "BM123");
  EXPECT_THROW(CreateGraphicFromFile(dir.file("bad.bmp")), Exception);
}

TEST(GLTextureImages, PictureImageKeepsItsBitmapUntilReleased) {
  TGLPersistentImage image(nullptr);
  image.Picture()->SetGraphic(Filled(4, 2, clLime).get());
  TGLBitmap32* first = image.GetBitmap32(GL_TEXTURE_2D);
  // The bitmap is kept: the same pointer comes back until ReleaseBitmap32.
  EXPECT_EQ(image.GetBitmap32(GL_TEXTURE_2D), first);
  // Byte 1 of the first pixel is green, 255 for lime.
  EXPECT_EQ(first->ScanLine(0)[1], 255);
  first->ScanLine(0)[1] = 7;
  image.ReleaseBitmap32();
  // The edit to the kept bitmap is gone, since after the release the bitmap is rebuilt from the
  // picture.
  EXPECT_EQ(image.GetBitmap32(GL_TEXTURE_2D)->ScanLine(0)[1], 255);
  // A picture change invalidates: the texture hears of it.
  CountingOwner owner;
  TGLTexture texture(&owner);
  owner.changes = 0;
  // One note for the assignment; the texture takes the picture's width of 4 but stays disabled.
  texture.Assign(image.Picture());
  EXPECT_EQ(owner.changes, 1);
  EXPECT_EQ(texture.Image()->GetWidth(), 4);
  EXPECT_TRUE(texture.Disabled());
}

TEST(GLTextureImages, PicFileLinks) {
  pelutest::TempDir dir;
  const std::string path = "/pictures/some/texture_001.bmp";
  // A file is taken as a link when its contents can be a file name: 30 bytes of path can, while
  // 300 bytes with a NUL or 512 bytes cannot, and then the file itself is the picture.
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
    bool link;
  } cases[] = {
      {"30-byte link", path, true},
      {"300 bytes with a NUL", std::string(150, 'a') + '\0' + std::string(149, 'b'), false},
      {"512 bytes", std::string(512, 'c'), false},
      {"missing", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(std::string(c.name) + ".lnk");
    // The missing case writes no file, so its load finds nothing.
    if (!c.bytes.empty()) WriteTextFile(file, c.bytes);
    TGLPicFileImage image(nullptr);
    image.LoadFromFile(file);
    if (!c.link)
      EXPECT_EQ(image.PictureFileName(), file);
    else
      EXPECT_EQ(image.PictureFileName(), c.bytes);
  }
  // A saved link names the picture; loaded back it names the same file.
  TGLPicFileImage image(nullptr);
  image.SetPictureFileName(dir.file("pic.bmp"));
  image.SaveToFile(dir.file("link.txt"));
  // The link file holds the path alone, with nothing before or after it.
  EXPECT_EQ(Bytes(dir.file("link.txt")), dir.file("pic.bmp"));
}

TEST(GLTextureImages, PicFileLoadsLazilyWarnsOnceAndReloadsAfterARename) {
  pelutest::TempDir dir;
  Filled(4, 2, clRed)->SaveToFile(dir.file("red.bmp"));
  Filled(8, 4, clBlue)->SaveToFile(dir.file("blue.bmp"));
  TGLPicFileImage image(nullptr);
  image.SetPictureFileName(dir.file("missing.bmp"));
  // Only the first request for the missing picture raises.
  EXPECT_THROW(image.GetBitmap32(GL_TEXTURE_2D), EAssertionFailed);
  EXPECT_TRUE(image.GetBitmap32(GL_TEXTURE_2D)->IsEmpty());  // warned once
  image.SetPictureFileName(dir.file("red.bmp"));
  // Setting a name loads nothing: the width stays 0 until a bitmap is asked for.
  EXPECT_EQ(image.GetWidth(), 0);
  TGLBitmap32* b = image.GetBitmap32(GL_TEXTURE_2D);
  EXPECT_EQ(b->Width(), 4);
  // Byte 0 of the first pixel is red, 255 for the red picture.
  EXPECT_EQ(b->ScanLine(0)[0], 255);
  EXPECT_EQ(image.GetWidth(), 4);
  EXPECT_EQ(image.Picture()->Graphic(), nullptr);  // only the RGBA bitmap is kept
  image.ReleaseBitmap32();
  // Another file name loads that file, not the emptied picture.
  image.SetPictureFileName(dir.file("blue.bmp"));
  b = image.GetBitmap32(GL_TEXTURE_2D);
  EXPECT_EQ(b->Width(), 8);
  EXPECT_EQ(b->ScanLine(0)[2], 255);
}

TEST(GLTextureImages, CubeMapFileHoldsSixBitmapsAnotherLibraryReads) {
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  const TColor colors[6] = {clRed, clLime, clBlue, clYellow, clFuchsia, clAqua};
  TGLCubeMapImage cube(nullptr);
  for (int i = 0; i < 6; ++i) cube.Picture(i)->SetGraphic(Filled(4, 4, colors[i]).get());
  cube.SaveToFile(dir.file("cube.cm"));
  // The script prints the first two bytes as hex, then walks the rest block by block: it reads
  // each block's length as a little-endian 32-bit value two bytes into the block and lets PIL
  // decode that many bytes.
  std::ofstream(dir.file("read.py")) << "import io, struct\n"
                                        "from PIL import Image\n"
                                        "data = open(r'" << dir.file("cube.cm") << "', 'rb').read()\n"
                                        "print(data[:2].hex())\n"
                                        "pos = 2\n"
                                        "while pos < len(data):\n"
                                        "    size = struct.unpack_from('<I', data, pos + 2)[0]\n"
                                        "    im = Image.open(io.BytesIO(data[pos:pos + size])).convert('RGB')\n"
                                        "    print(im.size, im.getpixel((1, 1)))\n"
                                        "    pos += size\n";
  std::string out;
  // The output lands in out, which is shown when the command fails.
  ASSERT_EQ(pelutest::RunCommand(Python() + " " + dir.file("read.py"), &out), 0) << out;
  // The header bytes 00 01, then six 4 x 4 faces in the order they were set.
  EXPECT_EQ(out,
            "0001\n(4, 4) (255, 0, 0)\n(4, 4) (0, 255, 0)\n(4, 4) (0, 0, 255)\n(4, 4) (255, 255, 0)\n"
            "(4, 4) (255, 0, 255)\n(4, 4) (0, 255, 255)\n");

  // Read back, each face answers its own target.
  TGLCubeMapImage loaded(nullptr);
  loaded.LoadFromFile(dir.file("cube.cm"));
  EXPECT_EQ(loaded.GetWidth(), 4);
  // Face 3, yellow, answers GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, the fourth target in OpenGL's face
  // order; GL_TEXTURE_2D gives face 0, red.
  const uint8_t* ny = loaded.GetBitmap32(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y)->ScanLine(0);
  EXPECT_EQ((std::vector<int>{ny[0], ny[1], ny[2]}), (std::vector<int>{255, 255, 0}));
  const uint8_t* px = loaded.GetBitmap32(GL_TEXTURE_2D)->ScanLine(0);
  EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{255, 0, 0}));
}

TEST(GLTextureImages, BadCubeMapFiles) {
  pelutest::TempDir dir;
  TGLCubeMapImage cube(nullptr);
  for (int i = 0; i < 6; ++i) cube.Picture(i)->SetGraphic(Filled(2, 2, clRed).get());
  cube.SaveToFile(dir.file("cube.cm"));
  std::string bytes = Bytes(dir.file("cube.cm"));

  TGLCubeMapImage target(nullptr);
  // The target's faces are 3 x 3 blue, so a partial load would show up as a changed width.
  for (int i = 0; i < 6; ++i) target.Picture(i)->SetGraphic(Filled(3, 3, clBlue).get());
  std::string wrongVersion = bytes;
  // Byte 1 holds the version, 01 in a good file.
  wrongVersion[1] = 0x02;
  WriteTextFile(dir.file("version.cm"), wrongVersion);
  // An unsupported version raises EAssertionFailed.
  EXPECT_THROW(target.LoadFromFile(dir.file("version.cm")), EAssertionFailed);
  // The last picture damaged: nothing taken, although five read well.
  std::string damaged = bytes.substr(0, bytes.size() - 3);
  WriteTextFile(dir.file("damaged.cm"), damaged);
  EXPECT_THROW(target.LoadFromFile(dir.file("damaged.cm")), Exception);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(target.Picture(i)->Width(), 3) << i;
}

TEST(GLTextureSettings, OwnersHearOfSwitchesAndOfTheReturnToMeshCoordinates) {
  CountingOwner owner;
  TGLTexture texture(&owner);
  // Enabling sends a map change, not a plain change note.
  texture.SetDisabled(false);
  EXPECT_EQ(owner.mapChanges, 1);
  EXPECT_EQ(owner.changes, 0);
  // Leaving user mapping is a plain change; returning to tmmUser is a map change.
  texture.SetMappingMode(tmmSphere);
  EXPECT_EQ(owner.changes, 1);
  texture.SetMappingMode(tmmUser);
  EXPECT_EQ(owner.mapChanges, 2);
  EXPECT_EQ(owner.changes, 1);
  // The planes start as (1, 0, 0, 0), T too.
  EXPECT_TRUE(texture.MappingTCoordinates()->Equals(TVector{1, 0, 0, 0}));
  // Assigning none disables and brings the default image back.
  texture.SetImageClassName("TGLBlankImage");
  // Assigning nullptr also undoes the image class set above.
  texture.Assign(nullptr);
  EXPECT_TRUE(texture.Disabled());
  EXPECT_EQ(texture.ImageClassName(), "TGLPersistentImage");
}

TEST(GLTextureExList, ItemsTakeTheirUnitFromTheCollectionAndTellTheMaterial) {
  CountingOwner material;
  TGLTextureEx list(&material);
  TGLTextureExItem* first = list.Add();
  TGLTextureExItem* second = list.Add();
  // Each new item takes the next unit, starting at 0.
  EXPECT_EQ(first->TextureIndex(), 0);
  EXPECT_EQ(second->TextureIndex(), 1);
  EXPECT_EQ(second->DisplayName(), "Tex [1]");
  // A negative unit is clamped to 0.
  second->SetTextureIndex(-3);
  EXPECT_EQ(second->TextureIndex(), 0);
  material.changes = 0;
  second->Texture()->SetTextureMode(tmModulate);
  // At least one note reaches the material from the texture inside the item.
  EXPECT_GE(material.changes, 1);
  second->Texture()->SetDisabled(false);
  EXPECT_EQ(material.mapChanges, 1);
  // Unit 0 counts as enabled through second, which now sits on unit 0 and is enabled; no enabled
  // item is on unit 1.
  EXPECT_TRUE(list.IsTextureEnabled(0));
  EXPECT_FALSE(list.IsTextureEnabled(1));
  EXPECT_TRUE(second->TextureMatrixIsIdentity());
  // A scale of 2 in x and y makes the matrix non-identity, with 2 at [0][0] and z left at 1.
  second->TextureScale()->SetPoint(2, 2, 1);
  EXPECT_FALSE(second->TextureMatrixIsIdentity());
  EXPECT_EQ(second->TextureMatrix()[0][0], 2);
  EXPECT_EQ(second->TextureMatrix()[2][2], 1);
}

}  // namespace
