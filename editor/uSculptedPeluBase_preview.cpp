// The preview: the mesh built from the model at the chosen level of detail, and the texture's road
// from the overlay picture (grid, selected points, block labels) into the mesh's material.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPrimN.h"
#include "glstage/Source/Base/MeshUtils.h"
#include "glstage/Source/GLGraphics.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "platform/graphics/Graphics.h"

bool OverlayGrid = true;

namespace {

// Pixels per cell of the texture in each direction.
constexpr int32_t kCellPixels = 16;

void AddTriangle(TFGVertexIndexList* group, int32_t a, int32_t b, int32_t c) {
  group->Add(a);
  group->Add(b);
  group->Add(c);
}

}  // namespace

void BuildPreviewMesh(const SculptModel& m, TGLBaseMesh* freeForm) {
  try {
    const int32_t level = Settings.ViewLevel;
    // A level that divides nothing leaves the mesh as it was, as a failing first step would.
    if (freeForm == nullptr || level < 1 || m.Cols < 2 || m.Rows < 2) return;
    const int32_t cw = (m.Cols - 1) / level + 1;
    const int32_t rh = (m.Rows - 1) / level + 1;
    freeForm->MeshObjects()->Clear();
    TMeshObject* mesh = TMeshObject::CreateOwned(freeForm->MeshObjects());
    mesh->SetMode(momFaceGroups);
    // From the last used row up, so that the upload's row flip puts vertex row r on overlay row
    // r * 16; the negative texture coordinates rely on the texture's repeat wrap.
    for (int32_t r = rh - 1; r >= 0; --r)
      for (int32_t c = 0; c < cw; ++c) {
        const SculptPoint& p = m.Points[c * level][r * level];
        mesh->Vertices()->Add(AffineVectorMake(static_cast<float>(-p.X), static_cast<float>(p.Y),
                                               static_cast<float>(-p.Z)));
        const long double s = -static_cast<long double>(c * level) / (m.Cols - 1);
        const long double t = -static_cast<long double>(r * level) / (m.Rows - 1);
        mesh->TexCoords()->Add(AffineVectorMake(static_cast<float>(s), static_cast<float>(t), 0));
      }
    auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
    group->SetMode(fgmTriangles);
    for (int32_t i = 0; i <= rh - 2; ++i)
      for (int32_t j = 0; j <= cw - 2; ++j) {
        const int32_t a = cw * i + j;
        const int32_t b = a + cw;
        AddTriangle(group, a, b, a + 1);
        AddTriangle(group, a + 1, b, b + 1);
      }
    std::unique_ptr<TAffineVectorList> normals = BuildSmoothNormals(mesh->Vertices(), group->VertexIndices());
    mesh->SetNormals(normals.get());
    freeForm->StructureChanged();
  } catch (...) {
    // The preview shows whatever the mesh list holds; the model is untouched.
  }
}

char LabelChar(int32_t i, int32_t n) {
  (void)n;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return kDigits[(static_cast<uint32_t>(i) >> 1) & 15];
}

void DrawTextureLabels(TBitmap* bitmap, int32_t cols, int32_t rows) {
  const int32_t hc = (cols - 1) / 2;
  const int32_t hr = (rows - 1) / 2;
  if (bitmap == nullptr || hc < 1 || hr < 1) return;
  const int32_t bw = TexW / hc;
  const int32_t bh = TexH / hr;
  TCanvas* canvas = bitmap->Canvas();
  canvas->Brush()->SetStyle(bsClear);
  canvas->Font()->SetSize(bw / 2);
  for (int32_t d = 0; d < hc; ++d)
    for (int32_t g = 0; g < hr; ++g) {
      canvas->TextOut(d * bw + 4, g * bh + 4, std::string(1, LabelChar(2 * d, cols)));
      canvas->TextOut(d * bw + bw / 2, g * bh + 4, std::string(1, LabelChar(2 * g, rows)));
    }
}

namespace {

void GridLines(const SculptModel& m, TCanvas* canvas) {
  TPen* pen = canvas->Pen();
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  pen->SetWidth(2);
  // Columns are mirrored: column c lies at x = (Cols - 1 - c) * 16.
  for (int32_t i = 0; i < m.Cols; ++i) {
    const int32_t x = (m.Cols - 1 - i) * kCellPixels;
    pen->SetColor(IndexColour(i));
    canvas->MoveTo(x, 0);
    canvas->LineTo(x, TexH - 1);
  }
  for (int32_t j = 0; j < m.Rows; ++j) {
    const int32_t y = j * kCellPixels;
    pen->SetColor(IndexColour(j));
    canvas->MoveTo(0, y);
    canvas->LineTo(TexW - 1, y);
  }
}

void SelectedMarkers(const SculptModel& m, TCanvas* canvas) {
  TPen* pen = canvas->Pen();
  pen->SetWidth(1);
  canvas->Brush()->SetStyle(bsSolid);
  for (int32_t i = 0; i < m.Cols; ++i)
    for (int32_t j = 0; j < m.Rows; ++j) {
      if (m.Selected[i][j] == 0) continue;
      const int32_t x = (m.Cols - 1 - i) * kCellPixels;
      const int32_t y = j * kCellPixels;
      pen->SetColor(SelectedMarkerColour);
      canvas->Brush()->SetColor(SelectedMarkerColour);
      canvas->Ellipse(x - 5, y - 5, x + 5, y + 5);
    }
}

// The grid lines and the block labels depend on the grid's size alone and cover what lies under
// them whatever it is (a copying pen, unsmoothed glyphs): each is drawn once per size and font
// and then stamped onto the overlay, which takes a few hundred text renderings off every refresh.
// The drawing is made over two different backgrounds; a pixel that ends differently on the two
// depends on what lies under it, and then the stamp is not used.
struct OverlayStamp {
  bool built = false;
  bool usable = false;
  int32_t cols = 0, rows = 0, width = 0, height = 0, texW = 0, texH = 0;
  TFont font;
  std::vector<uint32_t> at;     // pixel y * width + x
  std::vector<uint32_t> value;  // the pixel as the drawing leaves it

  bool SameFont(const TFont& f) const {
    return font.Name() == f.Name() && font.Height() == f.Height() && font.Color() == f.Color() &&
           font.Style() == f.Style() && font.Escapement() == f.Escapement() && font.Quality() == f.Quality();
  }
};

OverlayStamp gridStamp, labelStamp;

uint32_t* OverlayRow(int32_t y) { return reinterpret_cast<uint32_t*>(TextureOverlayBitmap->ScanLine(y)); }

void FillOverlay(uint32_t v) {
  for (int32_t y = 0; y < TextureOverlayBitmap->Height(); ++y)
    std::fill_n(OverlayRow(y), TextureOverlayBitmap->Width(), v);
}

std::vector<uint32_t> OverlayPixels() {
  const int32_t w = TextureOverlayBitmap->Width();
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * TextureOverlayBitmap->Height());
  for (int32_t y = 0; y < TextureOverlayBitmap->Height(); ++y)
    std::copy_n(OverlayRow(y), w, pixels.data() + static_cast<size_t>(y) * w);
  return pixels;
}

// Keeps the stamp of draw() for the model's size and the overlay's font; the overlay's pixels are
// left undefined.
template <typename Draw>
void BuildStamp(OverlayStamp& stamp, const SculptModel& m, Draw&& draw) {
  TBitmap& overlay = *TextureOverlayBitmap;
  stamp = OverlayStamp();
  stamp.built = true;
  stamp.cols = m.Cols;
  stamp.rows = m.Rows;
  stamp.width = overlay.Width();
  stamp.height = overlay.Height();
  stamp.texW = TexW;
  stamp.texH = TexH;
  stamp.font = *overlay.Canvas()->Font();
  if (overlay.PixelFormat() != pf32bit) return;
  constexpr uint32_t kUnder0 = 0x00000000u, kUnder1 = 0xFFFFFFFFu;
  FillOverlay(kUnder0);
  draw();
  const std::vector<uint32_t> over0 = OverlayPixels();
  FillOverlay(kUnder1);
  draw();
  const std::vector<uint32_t> over1 = OverlayPixels();
  for (size_t i = 0; i < over0.size(); ++i) {
    if (over0[i] == kUnder0 && over1[i] == kUnder1) continue;
    if (over0[i] != over1[i]) {
      stamp.at.clear();
      stamp.value.clear();
      return;
    }
    stamp.at.push_back(static_cast<uint32_t>(i));
    stamp.value.push_back(over0[i]);
  }
  stamp.usable = true;
}

bool StampFits(const OverlayStamp& stamp, const SculptModel& m) {
  TBitmap& overlay = *TextureOverlayBitmap;
  return stamp.built && stamp.cols == m.Cols && stamp.rows == m.Rows && stamp.width == overlay.Width() &&
         stamp.height == overlay.Height() && stamp.texW == TexW && stamp.texH == TexH &&
         stamp.SameFont(*overlay.Canvas()->Font());
}

void ApplyStamp(const OverlayStamp& stamp) {
  const int32_t w = TextureOverlayBitmap->Width();
  for (size_t k = 0; k < stamp.at.size(); ++k)
    OverlayRow(static_cast<int32_t>(stamp.at[k] / w))[stamp.at[k] % w] = stamp.value[k];
}

// What DrawOverlayGrid draws, with the stamps where they hold. The canvas's pen and brush end as
// the drawing leaves them.
void StampedOverlayGrid(const SculptModel& m) {
  TBitmap& overlay = *TextureOverlayBitmap;
  TCanvas* canvas = overlay.Canvas();
  const int32_t hc = (m.Cols - 1) / 2, hr = (m.Rows - 1) / 2;
  const bool labels = hc >= 1 && hr >= 1;
  if (labels) canvas->Font()->SetSize(TexW / hc / 2);
  if (!StampFits(gridStamp, m) || !StampFits(labelStamp, m)) {
    // Built over the overlay itself, so that its own canvas state draws them.
    std::vector<uint32_t> kept;
    if (overlay.PixelFormat() == pf32bit) kept = OverlayPixels();
    BuildStamp(gridStamp, m, [&] { GridLines(m, canvas); });
    BuildStamp(labelStamp, m, [&] {
      if (labels) DrawTextureLabels(&overlay, m.Cols, m.Rows);
    });
    const int32_t w = overlay.Width();
    if (!kept.empty())
      for (int32_t y = 0; y < overlay.Height(); ++y)
        std::copy_n(kept.data() + static_cast<size_t>(y) * w, w, OverlayRow(y));
  }
  if (!gridStamp.usable || !labelStamp.usable) {
    DrawOverlayGrid(m);
    return;
  }
  ApplyStamp(gridStamp);
  TPen* pen = canvas->Pen();
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  pen->SetWidth(2);
  if (m.Rows > 0)
    pen->SetColor(IndexColour(m.Rows - 1));
  else if (m.Cols > 0)
    pen->SetColor(IndexColour(m.Cols - 1));
  SelectedMarkers(m, canvas);
  ApplyStamp(labelStamp);
  if (labels) canvas->Brush()->SetStyle(bsClear);
  overlay.PixelsChanged();
}

}  // namespace

void DrawOverlayGrid(const SculptModel& m) {
  TCanvas* canvas = TextureOverlayBitmap->Canvas();
  GridLines(m, canvas);
  SelectedMarkers(m, canvas);
  DrawTextureLabels(TextureOverlayBitmap.get(), m.Cols, m.Rows);
}

void RefreshTextureOverlay(const SculptModel& m) {
  InitTextureBitmaps();
  TextureOverlayBitmap->Canvas()->Draw(0, 0, TextureBitmap.get());
  if (OverlayGrid) StampedOverlayGrid(m);
}

void ForgetOverlayStamps() {
  gridStamp = OverlayStamp();
  labelStamp = OverlayStamp();
}

void FillUploadBitmap(TGLBitmap32& bitmap) {
  InitTextureBitmaps();
  TBitmap& overlay = *TextureOverlayBitmap;
  // The overlay is a 32-bit picture; read it as one whatever a caller made of it.
  if (overlay.PixelFormat() != pf32bit) overlay.SetPixelFormat(pf32bit);
  bitmap.SetWidth(TexW);
  bitmap.SetHeight(TexH);
  if (bitmap.Data() == nullptr) return;
  std::fill_n(bitmap.Data(), bitmap.DataSize(), uint8_t{0});
  const int32_t w = std::min<int32_t>(std::min(TexW, bitmap.Width()), overlay.Width());
  const int32_t h = std::min<int32_t>(TexH, overlay.Height());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = overlay.ScanLine(y);
    uint8_t* dst = bitmap.ScanLine(TexH - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      dst[4 * x + 0] = src[4 * x + 2];
      dst[4 * x + 1] = src[4 * x + 1];
      dst[4 * x + 2] = src[4 * x + 0];
      dst[4 * x + 3] = 255;
    }
  }
}

void UploadTexture(TGLBaseMesh* freeForm) {
  if (freeForm == nullptr) return;
  TGLBitmap32 upload;
  FillUploadBitmap(upload);
  TGLTextureImage* image = freeForm->Material()->GetTexture()->Image();
  image->GetBitmap32(0)->Assign(&upload);
  // Only marks the texture: the next frame's material application uploads it.
  image->NotifyChange(image);
}
