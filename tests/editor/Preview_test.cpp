// The preview without OpenGL: the mesh built from the model at each level of detail, the texture
// overlay's grid, markers and labels, and the overlay's way into the mesh material's image.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "glstage/Source/GLGraphics.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kDarkGreen = 0x009900;
constexpr TColor kDarkBlue = 0x990000;

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = TPeluSettings();
    OverlayGrid = true;
  }
  void TearDown() override {
    Settings = TPeluSettings();
    OverlayGrid = true;
  }

  // A model of the size with distinct points everywhere.
  std::unique_ptr<SculptModel> Make(int32_t sizeIndex) {
    auto m = NewSculptModel();
    m->SizeIndex = sizeIndex;
    SetModelSize(*m);
    for (int c = 0; c < m->Cols; ++c)
      for (int r = 0; r < m->Rows; ++r) m->Points[c][r] = {0.01 * c - 0.3, 0.002 * r + 0.001 * c, 0.003 * r - 0.5};
    return m;
  }
  TGLFreeForm& FreeForm() {
    if (freeForm_ == nullptr)
      freeForm_ = static_cast<TGLFreeForm*>(scene_.Objects()->AddNewChild(TGLFreeForm::StaticClass()));
    return *freeForm_;
  }
  TMeshObject* OnlyMesh() {
    EXPECT_EQ(FreeForm().MeshObjects()->Count(), 1);
    return FreeForm().MeshObjects()->Items(0);
  }
  static void FillTexture(TColor colour) {
    TCanvas* canvas = TextureBitmap->Canvas();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(colour);
    canvas->FillRect(TRect{0, 0, TexW, TexH});
  }

  TComponent owner_{nullptr};
  TGLStage scene_{&owner_};
  TGLFreeForm* freeForm_ = nullptr;
};

TEST_F(PreviewTest, VertexAndTriangleCountsFollowSizeAndLevel) {
  struct Row {
    int32_t size, level, cw, rh;
  };
  // Far divides the vertices per row and column by 4: a 4x256 model keeps 2 of its 5 columns.
  const Row table[] = {{0, 1, 33, 33}, {0, 2, 17, 17}, {0, 4, 9, 9}, {3, 1, 257, 5},
                       {6, 1, 5, 257}, {6, 4, 2, 65},  {1, 2, 33, 9}};
  for (const Row& row : table) {
    SCOPED_TRACE(testing::Message() << "size " << row.size << " level " << row.level);
    auto m = Make(row.size);
    Settings.ViewLevel = row.level;
    BuildPreviewMesh(*m, &FreeForm());
    TMeshObject* mesh = OnlyMesh();
    ASSERT_NE(mesh, nullptr);
    const int32_t vertices = row.cw * row.rh, triangles = 2 * (row.cw - 1) * (row.rh - 1);
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    EXPECT_EQ(mesh->Vertices()->Count(), vertices);
    EXPECT_EQ(mesh->TexCoords()->Count(), vertices);
    EXPECT_EQ(mesh->Normals()->Count(), vertices);
    ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
    auto* group = dynamic_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Mode(), fgmTriangles);
    EXPECT_EQ(group->VertexIndices()->Count(), 3 * triangles);
    EXPECT_EQ(mesh->TriangleCount(), triangles);
  }
  // The known figures of the 32x32 model.
  auto m = Make(0);
  Settings.ViewLevel = 1;
  BuildPreviewMesh(*m, &FreeForm());
  EXPECT_EQ(OnlyMesh()->Vertices()->Count(), 1089);
  EXPECT_EQ(OnlyMesh()->TriangleCount(), 2048);
  Settings.ViewLevel = 4;
  BuildPreviewMesh(*m, &FreeForm());
  EXPECT_EQ(OnlyMesh()->Vertices()->Count(), 81);
  EXPECT_EQ(OnlyMesh()->TriangleCount(), 128);
}

TEST_F(PreviewTest, VerticesRunFromTheLastRowUpWithMirroredCoordinates) {
  auto m = Make(0);
  Settings.ViewLevel = 2;
  BuildPreviewMesh(*m, &FreeForm());
  TMeshObject* mesh = OnlyMesh();
  const int cw = 17, rh = 17;
  struct Probe {
    int c, r;  // mesh column and row
  };
  for (Probe p : {Probe{0, 16}, Probe{3, 5}, Probe{16, 0}, Probe{0, 0}}) {
    SCOPED_TRACE(testing::Message() << p.c << "," << p.r);
    const int k = (rh - 1 - p.r) * cw + p.c;
    const SculptPoint& q = m->Points[2 * p.c][2 * p.r];
    const TAffineVector v = mesh->Vertices()->Items(k);
    EXPECT_EQ(v[0], static_cast<float>(-q.X));
    EXPECT_EQ(v[1], static_cast<float>(q.Y));
    EXPECT_EQ(v[2], static_cast<float>(-q.Z));
    const TAffineVector t = mesh->TexCoords()->Items(k);
    EXPECT_EQ(t[0], static_cast<float>(-(2.0 * p.c) / 32));
    EXPECT_EQ(t[1], static_cast<float>(-(2.0 * p.r) / 32));
    EXPECT_EQ(t[2], 0.0f);
  }
  // The first vertex added is column 0 of the last used row.
  const TAffineVector first = mesh->TexCoords()->Items(0);
  EXPECT_EQ(first[0], 0.0f);
  EXPECT_EQ(first[1], -1.0f);
  EXPECT_EQ(mesh->Vertices()->Items(0)[0], static_cast<float>(-m->Points[0][32].X));
}

TEST_F(PreviewTest, TheFirstCellsTrianglesAndTheirFacing) {
  // A flat, evenly spread model: X across the columns, Z down the rows, Y constant.
  auto m = Make(0);
  for (int c = 0; c < m->Cols; ++c)
    for (int r = 0; r < m->Rows; ++r) m->Points[c][r] = {c / 16.0 - 1, 0.25, r / 16.0 - 1};
  BuildPreviewMesh(*m, &FreeForm());
  TMeshObject* mesh = OnlyMesh();
  auto* group = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
  const int cw = 33;
  std::vector<int32_t> first;
  for (int i = 0; i < 6; ++i) first.push_back(group->VertexIndices()->Items(i));
  EXPECT_EQ(first, (std::vector<int32_t>{0, cw, 1, 1, cw, cw + 1}));
  // a = (1, 0.25, -1), b = a + (0, 0, 1/16), a + 1 = a - (1/16, 0, 0): (b - a) x (a + 1 - a) is
  // (0, -1/256, 0), so the front of the first triangle, and the smooth normals, face -Y.
  auto at = [&](int k) { return mesh->Vertices()->Items(k); };
  EXPECT_TRUE(VectorEquals(at(0), AffineVectorMake(1, 0.25f, -1)));
  const TAffineVector n = VectorCrossProduct(VectorSubtract(at(cw), at(0)), VectorSubtract(at(1), at(0)));
  EXPECT_TRUE(VectorEquals(n, AffineVectorMake(0, -1.0f / 256, 0)));
  const TAffineVector s = mesh->Normals()->Items(cw + 5);
  EXPECT_NEAR(s[1], -1, 1e-6);
}

TEST_F(PreviewTest, ARebuildReplacesTheMeshAndItsExtents) {
  auto m = Make(0);
  BuildPreviewMesh(*m, &FreeForm());
  const TVector before = FreeForm().AxisAlignedDimensionsUnscaled();
  for (int c = 0; c < m->Cols; ++c)
    for (int r = 0; r < m->Rows; ++r) m->Points[c][r].Y *= 4;
  BuildPreviewMesh(*m, &FreeForm());
  EXPECT_EQ(FreeForm().MeshObjects()->Count(), 1);
  // The extents cached since the first build follow the new mesh: the structure changed.
  EXPECT_NEAR(FreeForm().AxisAlignedDimensionsUnscaled()[1], 4 * before[1], 1e-5);
}

TEST_F(PreviewTest, ALevelThatDividesNothingKeepsTheMesh) {
  auto m = Make(0);
  BuildPreviewMesh(*m, &FreeForm());
  TMeshObject* mesh = OnlyMesh();
  for (int level : {0, -2}) {
    Settings.ViewLevel = level;
    BuildPreviewMesh(*m, &FreeForm());
    EXPECT_EQ(OnlyMesh(), mesh);
    EXPECT_EQ(mesh->Vertices()->Count(), 1089);
  }
  BuildPreviewMesh(*m, nullptr);
}

TEST_F(PreviewTest, GridLinesAreMirroredAndColouredByIndex) {
  auto m = Make(0);
  FillTexture(clWhite);
  RefreshTextureOverlay(*m);
  TBitmap& o = *TextureOverlayBitmap;
  ASSERT_EQ(o.Width(), 512);
  // Between rows 0 and 1 (y = 8): column i's two-pixel line covers x - 1 and x, x = (32 - i) * 16.
  struct Line {
    int column;
    TColor colour;
  };
  for (Line l : {Line{0, kRed}, Line{1, kDarkBlue}, Line{2, kDarkGreen}, Line{4, kRed}, Line{31, kDarkBlue},
                 Line{32, kRed}}) {
    SCOPED_TRACE(l.column);
    const int x = (32 - l.column) * 16;
    if (x - 1 >= 0) EXPECT_EQ(o.Canvas()->Pixels(x - 1, 8), l.colour);
    if (x < 512) EXPECT_EQ(o.Canvas()->Pixels(x, 8), l.colour);
  }
  // Rows are not mirrored: row 1 at y = 16, row 4 at y = 64, between two columns (x = 504).
  EXPECT_EQ(o.Canvas()->Pixels(504, 15), kDarkBlue);
  EXPECT_EQ(o.Canvas()->Pixels(504, 16), kDarkBlue);
  EXPECT_EQ(o.Canvas()->Pixels(504, 64), kRed);
  EXPECT_EQ(o.Canvas()->Pixels(504, 40), clWhite);
  // Without the grid the overlay is the texture.
  OverlayGrid = false;
  FillTexture(0x123456);
  RefreshTextureOverlay(*m);
  EXPECT_EQ(o.Canvas()->Pixels(511, 8), 0x123456);
  EXPECT_EQ(o.Canvas()->Pixels(0, 0), 0x123456);
}

TEST_F(PreviewTest, ASelectedCornerPointGetsARedDiscClippedByTheEdge) {
  auto m = Make(0);
  FillTexture(clWhite);
  RefreshTextureOverlay(*m);
  // (508, 3) lies off every grid line and label, inside the disc around (512, 0).
  EXPECT_EQ(TextureOverlayBitmap->Canvas()->Pixels(508, 3), clWhite);
  m->Selected[0][0] = 1;
  RefreshTextureOverlay(*m);
  TCanvas* o = TextureOverlayBitmap->Canvas();
  EXPECT_EQ(o->Pixels(508, 3), kRed);
  EXPECT_EQ(o->Pixels(509, 2), kRed);
  // The disc's box is 507..516 by -5..4: x = 506 and y = 5 stay outside it.
  EXPECT_EQ(o->Pixels(506, 3), clWhite);
  EXPECT_EQ(o->Pixels(508, 5), clWhite);
}

TEST_F(PreviewTest, LabelsCountBlocksOfTwoCells) {
  EXPECT_EQ(LabelChar(0, 33), '0');
  EXPECT_EQ(LabelChar(1, 33), '0');
  EXPECT_EQ(LabelChar(2, 33), '1');
  EXPECT_EQ(LabelChar(20, 33), 'A');
  EXPECT_EQ(LabelChar(31, 33), 'F');
  EXPECT_EQ(LabelChar(32, 257), '0');
  EXPECT_EQ(LabelChar(254, 257), 'F');

  auto m = Make(0);
  FillTexture(clWhite);
  RefreshTextureOverlay(*m);
  // Every pixel of the digits written where the labels belong, in the canvas's own text, is
  // black on the overlay: "0" at (4, 4) and (16, 4), "1" and "0" in the block to the right.
  TBitmap reference(TexW, TexH, pf32bit);
  TCanvas* r = reference.Canvas();
  r->Brush()->SetColor(clWhite);
  r->FillRect(TRect{0, 0, TexW, TexH});
  r->Brush()->SetStyle(bsClear);
  r->Font()->SetSize(16);
  r->TextOut(4, 4, "0");
  r->TextOut(16, 4, "0");
  r->TextOut(36, 4, "1");
  r->TextOut(48, 4, "0");
  int ink = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      if (r->Pixels(x, y) != clWhite) {
        ++ink;
        EXPECT_EQ(TextureOverlayBitmap->Canvas()->Pixels(x, y), r->Pixels(x, y)) << x << "," << y;
      }
  EXPECT_GT(ink, 20);
  // The clear brush leaves the texture between the strokes: the inside of the first "0".
  EXPECT_EQ(TextureOverlayBitmap->Canvas()->Pixels(4, 4), clWhite);
}

std::vector<uint8_t> PixelBytes(TBitmap& b) {
  const size_t row = static_cast<size_t>(b.Width()) * 4;
  std::vector<uint8_t> bytes(row * b.Height());
  for (int y = 0; y < b.Height(); ++y) std::memcpy(bytes.data() + y * row, b.ScanLine(y), row);
  return bytes;
}

// The refresh stamps the grid lines and labels it drew once for the size: what it leaves is what
// drawing them gives, over any texture, with any selection, through size and font changes.
TEST_F(PreviewTest, RefreshGivesTheDrawnOverlay) {
  std::mt19937 rng(11);
  auto expectDrawn = [&](const SculptModel& m) {
    RefreshTextureOverlay(m);
    const std::vector<uint8_t> refreshed = PixelBytes(*TextureOverlayBitmap);
    TextureOverlayBitmap->Canvas()->Draw(0, 0, TextureBitmap.get());
    DrawOverlayGrid(m);
    EXPECT_TRUE(refreshed == PixelBytes(*TextureOverlayBitmap));
  };
  for (int32_t size : {0, 3, 6, 1, 0, 2, 4, 5}) {
    SCOPED_TRACE(size);
    auto m = Make(size);
    for (int y = 0; y < TexH; ++y) {
      uint8_t* row = TextureBitmap->ScanLine(y);
      for (int x = 0; x < 4 * TexW; ++x) row[x] = static_cast<uint8_t>(rng());
    }
    for (int pass = 0; pass < 3; ++pass) {
      for (int c = 0; c < m->Cols; ++c)
        for (int r = 0; r < m->Rows; ++r) m->Selected[c][r] = rng() % 5 == 0;
      expectDrawn(*m);
    }
  }
  // Another font draws the labels anew; smoothed glyphs depend on the pixels under them and are
  // drawn every time.
  TFont* font = TextureOverlayBitmap->Canvas()->Font();
  const TFont kept = *font;
  auto m = Make(0);
  font->SetName("DejaVu Sans Mono");
  expectDrawn(*m);
  font->SetQuality(4);
  expectDrawn(*m);
  expectDrawn(*m);
  font->Assign(kept);
  expectDrawn(*m);
}

TEST_F(PreviewTest, UploadBitmapIsTheOverlayFlippedAsRgba) {
  auto m = Make(1);  // 64x16: 1024 x 256 pixels
  OverlayGrid = false;
  FillTexture(clWhite);
  TCanvas* t = TextureBitmap->Canvas();
  t->SetPixels(0, TexH - 1, 0x112233);
  t->SetPixels(5, 0, 0x445566);
  RefreshTextureOverlay(*m);
  // Whatever the overlay's fourth byte holds, the upload is opaque.
  TextureOverlayBitmap->ScanLine(TexH - 1)[3] = 0;
  TGLBitmap32 upload;
  FillUploadBitmap(upload);
  ASSERT_EQ(upload.Width(), 1024);
  ASSERT_EQ(upload.Height(), 256);
  const uint8_t* row0 = upload.ScanLine(0);
  EXPECT_EQ(std::vector<uint8_t>(row0, row0 + 8), (std::vector<uint8_t>{0x33, 0x22, 0x11, 255, 255, 255, 255, 255}));
  const uint8_t* last = upload.ScanLine(255) + 5 * 4;
  EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{0x66, 0x55, 0x44, 255}));
}

TEST_F(PreviewTest, UploadHandsTheOverlayToTheMaterialsImage) {
  auto m = Make(0);
  OverlayGrid = false;
  FillTexture(0x0080FF);
  RefreshTextureOverlay(*m);
  UploadTexture(&FreeForm());
  TGLTextureImage* image = FreeForm().Material()->GetTexture()->Image();
  TGLBitmap32* held = image->GetBitmap32(0);
  ASSERT_EQ(held->Width(), 512);
  ASSERT_EQ(held->Height(), 512);
  const uint8_t* p = held->ScanLine(100) + 4 * 200;
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0xFF, 0x80, 0x00, 255}));
  UploadTexture(nullptr);
}

}  // namespace
