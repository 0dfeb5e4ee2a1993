// The texture built from the base picture, and the base picture loaded, fitted and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "TestSupport.h"
#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluKinds.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"

namespace {

int Px(double x) { return TextureCoordX(-x); }
int Pz(double z) { return TextureCoordZ(-z); }

class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings = TPeluSettings(); }
  void TearDown() override { Settings = TPeluSettings(); }

  std::unique_ptr<SculptModel> Plane(int32_t size) {
    auto m = NewSculptModel();
    m->SizeIndex = size;
    m->Stitch = kStitchPlane;
    SetModelSize(*m);
    uSculptedPeluPlane::PrimGenerate(*m, nullptr, true);
    return m;
  }

  // The 16 x 16 pixels of texture cell (c, r), as B, G, R, X bytes.
  static std::vector<uint8_t> Cell(const SculptModel& m, int c, int r) {
    std::vector<uint8_t> out;
    for (int y = 0; y < 16; ++y) {
      const uint8_t* row = TextureBitmap->ScanLine(r * 16 + y) + 4 * (m.Cols - 2 - c) * 16;
      out.insert(out.end(), row, row + 64);
    }
    return out;
  }

  TIEBitmap base_{1024, 1024, ie24RGB};
};

// On a new project every cell is its rectangle of the base picture scaled to 16 x 16, the columns
// mirrored: a picture of flat rectangles gives flat cells of their colours.
TEST_F(TextureTest, NewProjectCellsAreResampledCrops) {
  auto m = Plane(1);
  for (int c = 0; c <= m->Cols - 2; ++c)
    for (int r = 0; r <= m->Rows - 2; ++r)
      for (int y = Pz(m->Points[c][r].Z); y < Pz(m->Points[c][r + 1].Z); ++y)
        for (int x = Px(m->Points[c + 1][r].X); x < Px(m->Points[c][r].X); ++x)
          base_.SetPixel24(x, y, TIEColorTriple{100, static_cast<uint8_t>(r * 9), static_cast<uint8_t>(c * 3)});
  BuildTexture(*m, &base_, 0, m->Cols - 2, 0, m->Rows - 2);
  for (int c = 0; c <= m->Cols - 2; ++c)
    for (int r = 0; r <= m->Rows - 2; ++r) {
      const std::vector<uint8_t> cell = Cell(*m, c, r);
      for (size_t i = 0; i < cell.size(); i += 4) {
        ASSERT_EQ(cell[i], 100) << c << " " << r;
        ASSERT_EQ(cell[i + 1], r * 9) << c << " " << r;
        ASSERT_EQ(cell[i + 2], c * 3) << c << " " << r;
      }
    }
}

// Moving one point distorts its four cells and no other.
TEST_F(TextureTest, OneMovedPointDistortsExactlyFourCells) {
  auto m = Plane(0);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x)
      base_.SetPixel24(x, y, TIEColorTriple{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(y * 3)});
  BuildTexture(*m, &base_, 0, 31, 0, 31);
  std::vector<std::vector<uint8_t>> before;
  for (int c = 0; c < 32; ++c)
    for (int r = 0; r < 32; ++r) before.push_back(Cell(*m, c, r));
  m->Points[10][12].X += 3.0 / 127;
  BuildTexture(*m, &base_, 0, 31, 0, 31);
  std::vector<std::pair<int, int>> changed;
  for (int c = 0; c < 32; ++c)
    for (int r = 0; r < 32; ++r)
      if (Cell(*m, c, r) != before[c * 32 + r]) changed.push_back({c, r});
  const std::vector<std::pair<int, int>> four = {{9, 11}, {9, 12}, {10, 11}, {10, 12}};
  EXPECT_EQ(changed, four);
}

// A sample in column 0 averages without the neighbours of column 0 beside it; a point one pixel
// past the picture (X = 1 + 1/127) samples column 1023, which has no neighbours beyond.
TEST_F(TextureTest, SamplesAtTheFirstAndLastColumn) {
  auto m = Plane(0);
  base_.Fill(0xF0F0F0);
  for (int y = 0; y < 1024; ++y) {
    base_.SetPixel24(0, y, TIEColorTriple{0, 0, 0});
    base_.SetPixel24(1023, y, TIEColorTriple{0, 0, 0});
  }
  // Eight counts of black and two more above and below, three of grey 240: 720 / 13 = 55.4.
  for (int x : {0, 1024}) {
    const TPoint corners[4] = {{x, 500}, {x, 500}, {x, 500}, {x, 500}};
    ResampleQuadCell(&base_, TextureBitmap.get(), corners, 0, 0);
    for (int y = 0; y < 16; ++y)
      for (int i = 0; i < 16; ++i) ASSERT_EQ(TextureBitmap->ScanLine(y)[4 * i + 1], 55) << x;
  }
  // Row 0 likewise: no neighbours of row 0 above row 1.
  const TPoint top[4] = {{500, 1}, {500, 1}, {500, 1}, {500, 1}};
  base_.Fill(0xF0F0F0);
  for (int x = 0; x < 1024; ++x) base_.SetPixel24(x, 0, TIEColorTriple{0, 0, 0});
  ResampleQuadCell(&base_, TextureBitmap.get(), top, 0, 0);
  EXPECT_EQ(TextureBitmap->ScanLine(0)[1], 240);
}

TEST_F(TextureTest, PlaneResetHasADarkRimPlaneWithBorderNone) {
  auto m = Plane(0);
  PrimResetTexture(uSculptedPeluPlane::kTemplate, *m, &base_);
  ASSERT_EQ(base_.Width(), 1024);
  ASSERT_EQ(base_.Height(), 1024);
  for (auto [x, y] : {std::pair{0, 512}, {1023, 512}, {512, 0}, {512, 1023}})
    EXPECT_LT(base_.GetPixelAsRGB(x, y).g, 160) << x << " " << y;
  EXPECT_EQ(base_.GetPixelAsRGB(512, 512).g, 255);

  PrimResetTexture(uSculptedPeluPlane2::kTemplate, *m, &base_);
  int darkest = 255;
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) darkest = std::min<int>(darkest, base_.GetPixelAsRGB(x, y).r);
  EXPECT_EQ(darkest, 255);
}

// A pure blue picture of any size fills the base picture, the frame's cells of the texture and
// the whole height map (255 everywhere, grey 255 in the height bitmap).
TEST_F(TextureTest, PureBlueBaseGivesHeights255) {
  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  const std::string file = dir.file("blue.png");
  ASSERT_EQ(pelutest::RunCommand("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (300, 170), (0, 0, 255)).save('" +
                                 file + "')\""),
            0);
  auto m = Plane(0);
  TBitmap heights(256, 256, pf24bit);
  ASSERT_EQ(PrimLoadBase(uSculptedPeluPlane::kTemplate, *m, file, &heights, &base_), 0);
  ASSERT_EQ(base_.Width(), 1024);
  ASSERT_EQ(base_.Height(), 1024);
  EXPECT_EQ(base_.PixelFormat(), ie24RGB);
  EXPECT_TRUE((base_.GetPixelAsRGB(1023, 1023) == TIEColorTriple{255, 0, 0}));
  EXPECT_TRUE(std::all_of(HeightMap, HeightMap + 65536, [](uint8_t h) { return h == 255; }));
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256 * 3; ++x) ASSERT_EQ(heights.ScanLine(y)[x], 255);
  for (int y = 0; y < TextureBitmap->Height(); ++y)
    for (int x = 0; x < TextureBitmap->Width(); ++x) {
      const uint8_t* p = TextureBitmap->ScanLine(y) + 4 * x;
      ASSERT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 0) << x << " " << y;
    }
}

// A base or texture picture that cannot be read, or whose header claims more pixels than the
// library takes, raises with the file's name and the reason and changes nothing: base picture,
// texture, height map and height bitmap stay as they were.
TEST_F(TextureTest, AFailedPictureLoadChangesNothingAndSaysWhy) {
  pelutest::TempDir dir;
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // An RLE8 file of a few bytes whose header claims 40000 x 40000 pixels.
  std::string bmp = le32(40) + le32(40000) + le32(40000) + std::string("\1\0\x08\0", 4) + le32(1) + le32(4) +
                    std::string(16, '\0');
  bmp += std::string(1024, '\0') + std::string("\0\1", 2);
  bmp = "BM" + le32(static_cast<uint32_t>(14 + bmp.size())) + le32(0) + le32(14 + 40 + 1024) + bmp;
  struct Case {
    const char* name;
    std::string bytes, reason;
  } cases[] = {{"short.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIH", 14), "png"},
               {"words.bmp", "not a picture", "bmp"},
               {"huge.bmp", bmp, "bmp header claims 40000 x 40000 pixels"}};
  auto m = Plane(0);
  TBitmap heights(256, 256, pf24bit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(c.name);
    std::ofstream(file, std::ios::binary) << c.bytes;
    base_.Fill(0x123456);
    for (int i = 0; i < 65536; ++i) HeightMap[i] = static_cast<uint8_t>(i * 7);
    for (int y = 0; y < 256; ++y) std::memset(heights.ScanLine(y), 77, 256 * 3);
    for (int y = 0; y < TextureBitmap->Height(); ++y) std::memset(TextureBitmap->ScanLine(y), 99, TextureBitmap->Width() * 4);
    for (int texture = 0; texture < 2; ++texture) {
      try {
        if (texture) {
          PrimLoadTexture(uSculptedPeluPlane::kTemplate, *m, file, &base_);
        } else {
          PrimLoadBase(uSculptedPeluPlane::kTemplate, *m, file, &heights, &base_);
        }
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
      }
      ASSERT_EQ(base_.Width(), 1024);
      EXPECT_TRUE((base_.GetPixelAsRGB(511, 700) == TIEColorTriple{0x12, 0x34, 0x56}));
      for (int i = 0; i < 65536; ++i) ASSERT_EQ(HeightMap[i], static_cast<uint8_t>(i * 7)) << i;
      for (int y = 0; y < 256; ++y) ASSERT_EQ(heights.ScanLine(y)[3 * y], 77);
      for (int y = 0; y < TextureBitmap->Height(); y += 7) ASSERT_EQ(TextureBitmap->ScanLine(y)[4 * (y % TextureBitmap->Width())], 99);
    }
  }
}

// The Half Sphere at 256x4 has a frame without height: the base picture stays 1024 x 1024 white
// and a loaded picture paints no cell.
TEST_F(TextureTest, HalfSphereAt256x4KeepsAWhiteBase) {
  auto m = NewSculptModel();
  m->SizeIndex = 3;
  m->Stitch = kStitchSphere;
  SetModelSize(*m);
  PrimResetTexture(uSculptedPeluHalfSphere::kTemplate, *m, &base_);
  ASSERT_EQ(base_.Width(), 1024);
  ASSERT_EQ(base_.Height(), 1024);
  EXPECT_TRUE((base_.GetPixelAsRGB(1023, 1023) == TIEColorTriple{255, 255, 255}));
  PrimMakeTexture(uSculptedPeluHalfSphere::kTemplate, *m, &base_);

  PELU_REQUIRE_TOOL("python3");
  pelutest::TempDir dir;
  const std::string file = dir.file("red.png");
  ASSERT_EQ(pelutest::RunCommand("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (64, 64), (255, 0, 0)).save('" +
                                 file + "')\""),
            0);
  ASSERT_EQ(PrimLoadBase(uSculptedPeluHalfSphere::kTemplate, *m, file, nullptr, &base_), 0);
  PrimLoadTexture(uSculptedPeluHalfSphere::kTemplate, *m, file, &base_);
  ASSERT_EQ(base_.Height(), 1024);
  for (int y = 0; y < TextureBitmap->Height(); ++y)
    for (int x = 0; x < TextureBitmap->Width(); ++x) ASSERT_EQ(TextureBitmap->ScanLine(y)[4 * x + 1], 255) << x << " " << y;
}

TEST_F(TextureTest, SetModelSizeLeavesBothTexturesWhite) {
  auto m = NewSculptModel();
  for (int32_t size : {0, 3, 6, 1}) {
    m->SizeIndex = size;
    SetModelSize(*m);
    for (TBitmap* b : {TextureBitmap.get(), TextureOverlayBitmap.get()})
      for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) ASSERT_EQ(b->Canvas()->Pixels(x, y), clWhite) << size;
    TextureBitmap->Canvas()->Brush()->SetColor(clBlack);
    TextureBitmap->Canvas()->FillRect(TRect{0, 0, 64, 64});
  }
}

// A rebuild keeps the cells that would come out the same: after any mix of moved points, changed
// base pixels and pixels painted over the texture, it equals a rebuild of every cell.
TEST_F(TextureTest, KeptCellsEqualAFullRebuild) {
  auto m = Plane(1);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x)
      base_.SetPixel24(x, y, TIEColorTriple{static_cast<uint8_t>(x * 5 + y), static_cast<uint8_t>(x ^ (y * 3)), 40});
  auto whole = [&] {
    std::vector<uint8_t> out;
    for (int y = 0; y < TexH; ++y) out.insert(out.end(), TextureBitmap->ScanLine(y), TextureBitmap->ScanLine(y) + 4 * TexW);
    return out;
  };
  BuildTexture(*m, &base_, 0, m->Cols - 2, 0, m->Rows - 2);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    if (round == 0) m->Points[7][5].Z += 2.0 / 127;  // four cells change
    if (round == 1) base_.SetPixel24(500, 500, TIEColorTriple{1, 2, 3});  // the base picture changed
    if (round == 2) TextureBitmap->ScanLine(40)[4 * 300] ^= 0xFF;  // the texture was painted over
    if (round == 3) m->Points[2][2].Y += 0.5;  // heights change no cell
    BuildTexture(*m, &base_, 0, m->Cols - 2, 0, m->Rows - 2);
    const std::vector<uint8_t> kept = whole();
    ForgetBuiltTexture();
    BuildTexture(*m, &base_, 0, m->Cols - 2, 0, m->Rows - 2);
    ASSERT_EQ(kept, whole());
  }
  // A texture of another size starts over.
  m->SizeIndex = 0;
  SetModelSize(*m);
  uSculptedPeluPlane::PrimGenerate(*m, nullptr, true);
  BuildTexture(*m, &base_, 0, 31, 0, 31);
  const std::vector<uint8_t> kept = whole();
  ForgetBuiltTexture();
  BuildTexture(*m, &base_, 0, 31, 0, 31);
  EXPECT_EQ(kept, whole());
}

}  // namespace
