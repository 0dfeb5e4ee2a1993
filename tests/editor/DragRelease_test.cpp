// Releasing a drag redraws only what the moved points touched: the texture cells, the overlay and
// the preview mesh it leaves are byte for byte what a rebuild from nothing gives, for every kind
// and offered size, after one point and after every point of the region was dragged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TemplateTestUtil.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "iesrc/core/hyieutils_bitmap.h"

namespace {

using namespace tmpltest;

std::vector<uint8_t> PixelBytes(TBitmap& b) {
  const size_t row = static_cast<size_t>(b.Width()) * 4;
  std::vector<uint8_t> bytes(row * b.Height());
  for (int y = 0; y < b.Height(); ++y) std::memcpy(bytes.data() + y * row, b.ScanLine(y), row);
  return bytes;
}

// The list's items as bytes: equal lists are equal bit for bit, a NaN included.
std::vector<uint8_t> Bytes(const TAffineVectorList* list) {
  const auto* first = reinterpret_cast<const uint8_t*>(list->List());
  return std::vector<uint8_t>(first, first + sizeof(TAffineVector) * static_cast<size_t>(list->Count()));
}

class DragReleaseTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    OverlayGrid = true;
    for (int32_t y = 0; y < 1024; ++y) {
      auto* row = static_cast<uint8_t*>(base_.GetScanLine(y));
      for (int32_t x = 0; x < 3 * 1024; ++x)
        row[x] = static_cast<uint8_t>(127.5 + 120 * std::sin(x / 3 * 0.013 + y * 0.021 + x % 3));
    }
  }
  void TearDown() override {
    ForgetBuiltTexture();
    ForgetOverlayStamps();
    TemplateTest::TearDown();
  }

  TGLFreeForm* NewFreeForm() {
    return static_cast<TGLFreeForm*>(scene_.Objects()->AddNewChild(TGLFreeForm::StaticClass()));
  }

  // The main window's mouse-up after a drag, with automatic texture update.
  void Release(const KindCase& k, SculptModel& m, TGLFreeForm* freeForm) {
    CopyReference(m);
    BuildPreviewMesh(m, freeForm);
    PrimMakeTexture(*k.kind, m, &base_);
    RefreshTextureOverlay(m);
    RefreshTextureOverlay(m);
  }

  // What the release left equals the relief, texture, overlay and mesh made from nothing.
  void ExpectAsRebuilt(const KindCase& k, const SculptModel& m, TGLFreeForm* freeForm) {
    auto relieved = NewSculptModel();
    std::memcpy(static_cast<void*>(relieved.get()), &m, sizeof(SculptModel));
    k.kind->Relief(*relieved);
    FixSeamsAndCount(*relieved);
    int moved = 0;
    for (int c = 0; c < m.Cols; ++c)
      for (int r = 0; r < m.Rows; ++r)
        moved += std::memcmp(&m.Points[c][r], &relieved->Points[c][r], sizeof(SculptPoint)) != 0;
    EXPECT_EQ(moved, 0);

    const std::vector<uint8_t> texture = PixelBytes(*TextureBitmap), overlay = PixelBytes(*TextureOverlayBitmap);
    ForgetBuiltTexture();
    ForgetOverlayStamps();
    PrimMakeTexture(*k.kind, m, &base_);
    EXPECT_TRUE(texture == PixelBytes(*TextureBitmap));
    TextureOverlayBitmap->Canvas()->Draw(0, 0, TextureBitmap.get());
    DrawOverlayGrid(m);
    EXPECT_TRUE(overlay == PixelBytes(*TextureOverlayBitmap));

    TGLFreeForm* fresh = NewFreeForm();
    BuildPreviewMesh(m, fresh);
    ASSERT_EQ(freeForm->MeshObjects()->Count(), 1);
    ASSERT_EQ(fresh->MeshObjects()->Count(), 1);
    TMeshObject* a = freeForm->MeshObjects()->Items(0);
    TMeshObject* b = fresh->MeshObjects()->Items(0);
    EXPECT_TRUE(Bytes(a->Vertices()) == Bytes(b->Vertices()));
    EXPECT_TRUE(Bytes(a->Normals()) == Bytes(b->Normals()));
    EXPECT_TRUE(Bytes(a->TexCoords()) == Bytes(b->TexCoords()));
    ASSERT_EQ(a->FaceGroups()->Count(), 1);
    ASSERT_EQ(b->FaceGroups()->Count(), 1);
    auto* ga = static_cast<TFGVertexIndexList*>(a->FaceGroups()->Items(0));
    auto* gb = static_cast<TFGVertexIndexList*>(b->FaceGroups()->Items(0));
    ASSERT_EQ(ga->VertexIndices()->Count(), gb->VertexIndices()->Count());
    EXPECT_EQ(std::memcmp(ga->VertexIndices()->List(), gb->VertexIndices()->List(),
                          sizeof(int32_t) * static_cast<size_t>(ga->VertexIndices()->Count())),
              0);
  }

  TIEBitmap base_{1024, 1024, ie24RGB};
  TComponent owner_{nullptr};
  TGLStage scene_{&owner_};
};

TEST_F(DragReleaseTest, ReleaseLeavesWhatARebuildGives) {
  std::mt19937 rng(31);
  for (const KindCase& k : Kinds()) {
    for (int32_t size : k.sizes) {
      SCOPED_TRACE(std::string(k.name) + " size " + std::to_string(size));
      ForgetBuiltTexture();
      ForgetOverlayStamps();
      auto m = Fresh(k, size);
      for (uint8_t& h : HeightMap) h = static_cast<uint8_t>(rng());
      k.kind->Relief(*m);
      TGLFreeForm* freeForm = NewFreeForm();
      Release(k, *m, freeForm);
      const PrimRegion g = k.kind->Region(m->Cols, m->Rows);
      const int32_t side = 256 * Settings.Zoom;
      // One point (on the grid at every other size), then every point of the region.
      for (int drag = 0; drag < 2; ++drag) {
        SCOPED_TRACE(drag);
        Settings.Grid = drag == 0 && size % 2 == 1 ? 4 : 0;
        if (drag == 1) {
          PrimSelectRect(*k.kind, *m, 0, 0, side, side, false);
        } else {
          // First and last rows and columns as likely as any other.
          auto pick = [&](int lo, int hi) {
            return rng() % 2 ? (rng() % 2 ? lo : hi) : lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1));
          };
          const int c = pick(g.c0, g.c1), r = pick(g.r0, g.r1);
          ASSERT_TRUE(
              PrimMouseDown(*k.kind, *m, ScreenCoord(m->Points[c][r].X), ScreenCoord(m->Points[c][r].Z), false));
        }
        for (int move = 0; move < 3; ++move)
          PrimMoveSelection(*k.kind, *m, static_cast<int32_t>(rng() % 41) - 20, static_cast<int32_t>(rng() % 41) - 20);
        Release(k, *m, freeForm);
        ExpectAsRebuilt(k, *m, freeForm);
      }
    }
  }
}

}  // namespace
