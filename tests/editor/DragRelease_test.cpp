// Releasing a drag redraws only what the moved points touched: the texture cells, the overlay and
// the preview mesh it leaves are byte for byte what a rebuild from nothing gives, for every kind
// and offered size, after one point and after every point of the region was dragged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TemplateTestUtil.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"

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

// A texture cell the plain way, cell by cell from the model's corners: an axis-aligned cell is
// the image processor's Lanczos resample of its crop, any other is sampled over its quadrilateral
// through the picture's own pixel reads.
void ReferenceCell(TIEBitmap& base, const TPoint q[4], bool aligned, std::vector<uint8_t>& out) {
  out.assign(16 * 16 * 4, 0);
  if (aligned) {
    const int32_t x = std::clamp(q[3].X, 0, 1024), right = std::clamp(q[0].X, 0, 1024);
    const int32_t y = std::clamp(q[0].Y, 0, 1024), bottom = std::clamp(q[3].Y, 0, 1024);
    if (right > x && bottom > y) {
      TIEBitmap work(right - x, bottom - y, ie24RGB);
      base.CopyRectTo(&work, x, y, 0, 0, right - x, bottom - y);
      TRoradIrProc proc(nullptr);
      proc.AttachBitmap(&work);
      proc.Resample(16, 16, rfLanczos3);
      for (int32_t j = 0; j < 16; ++j)
        for (int32_t i = 0; i < 16; ++i) {
          const TIEColorTriple c = work.GetPixelAsRGB(i, j);
          uint8_t* d = &out[(j * 16 + i) * 4];
          d[0] = c.b, d[1] = c.g, d[2] = c.r;
        }
      return;
    }
  }
  auto along = [](const TPoint& a, const TPoint& b, long double t) {
    return std::pair<double, double>{static_cast<double>(a.X + t * (static_cast<long double>(b.X) - a.X)),
                                     static_cast<double>(a.Y + t * (static_cast<long double>(b.Y) - a.Y))};
  };
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const auto U = along(q[0], q[2], i / 15.0L), V = along(q[1], q[3], i / 15.0L);
      const auto G = along(q[1], q[0], j / 15.0L), E = along(q[3], q[2], j / 15.0L);
      const long double dx = static_cast<long double>(U.first) - V.first;
      const long double dz = static_cast<long double>(U.second) - V.second;
      const long double den = (static_cast<long double>(G.first) - E.first) * dz -
                              dx * (static_cast<long double>(G.second) - E.second);
      const long double k = den == 0 ? 0.0L
                                     : (dx * (static_cast<long double>(E.second) - V.second) -
                                        (static_cast<long double>(E.first) - V.first) * dz) /
                                           den;
      const int64_t x = std::clamp<int64_t>(Round((1 - k) * E.first + k * G.first), 0, 1023);
      const int64_t y = std::clamp<int64_t>(Round((1 - k) * E.second + k * G.second), 0, 1023);
      const TIEColorTriple c = base.GetPixelAsRGB(static_cast<int32_t>(x), static_cast<int32_t>(y));
      int32_t sum[3] = {8 * c.b, 8 * c.g, 8 * c.r}, count = 8;
      for (int64_t nx = x - 1; nx <= x + 1; ++nx)
        for (int64_t ny = y - 1; ny <= y + 1; ++ny) {
          if (nx == x && ny == y) continue;
          // Above and below need their row inside; the side columns their column and row.
          const bool inside = nx == x ? ny >= 1 && ny <= 1023 : nx >= 1 && nx <= 1023 && ny >= 1 && ny <= 1023;
          if (!inside) continue;
          const TIEColorTriple n = base.GetPixelAsRGB(static_cast<int32_t>(nx), static_cast<int32_t>(ny));
          sum[0] += n.b, sum[1] += n.g, sum[2] += n.r, ++count;
        }
      uint8_t* d = &out[(i * 16 + j) * 4];
      for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<uint8_t>(Round(static_cast<long double>(sum[ch]) / count));
    }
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

// Every point dragged, the texture rebuilt only where cells changed: each of the kind's cells
// is what the plain way makes of its corners, at every kind and offered size.
TEST_F(DragReleaseTest, DraggedTextureCellsAreTheirPlainResamples) {
  std::mt19937 rng(47);
  std::vector<uint8_t> want;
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
      const int32_t side = 256 * Settings.Zoom;
      PrimSelectRect(*k.kind, *m, 0, 0, side, side, false);
      // Twice, so that the second release starts from cells the first one drew.
      for (int drag = 0; drag < 2; ++drag) {
        for (int move = 0; move < 3; ++move)
          PrimMoveSelection(*k.kind, *m, static_cast<int32_t>(rng() % 41) - 20, static_cast<int32_t>(rng() % 41) - 20);
        Release(k, *m, freeForm);
      }
      const PrimRegion cells = k.kind->TextureCells(m->Cols, m->Rows);
      int wrong = 0;
      for (int32_t r = cells.r0; r <= cells.r1; ++r)
        for (int32_t c = cells.c0; c <= cells.c1; ++c) {
          const SculptPoint &P00 = m->Points[c][r], &P10 = m->Points[c + 1][r];
          const SculptPoint &P01 = m->Points[c][r + 1], &P11 = m->Points[c + 1][r + 1];
          const TPoint q[4] = {{TextureCoordX(-P00.X), TextureCoordZ(-P00.Z)},
                               {TextureCoordX(-P10.X), TextureCoordZ(-P10.Z)},
                               {TextureCoordX(-P01.X), TextureCoordZ(-P01.Z)},
                               {TextureCoordX(-P11.X), TextureCoordZ(-P11.Z)}};
          const bool aligned = P00.X == P01.X && P00.Z == P10.Z && P11.X == P10.X && P11.Z == P01.Z;
          ReferenceCell(base_, q, aligned, want);
          const int32_t tx = (m->Cols - 2 - c) * 16, ty = r * 16;
          for (int32_t j = 0; j < 16; ++j)
            wrong += std::memcmp(TextureBitmap->ScanLine(ty + j) + 4 * tx, &want[j * 64], 64) != 0;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
