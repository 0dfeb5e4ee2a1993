// The texture built from the base picture, cell by cell after the control points, and the base
// picture itself: loaded from a file, fitted from a whole-texture picture, or reset to white.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPeluBase.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

namespace {

constexpr int kCell = 16;
constexpr int kBaseSide = 1024;

// Copies a 24-bit picture onto the texture with its top-left pixel at (x, y), clipped to the
// texture. The fourth byte of a texture pixel stays 0, as the canvas writes it.
void DrawOnTexture(TIEBitmap& picture, int32_t x, int32_t y) {
  TBitmap& tex = *TextureBitmap;
  const int32_t w = picture.Width(), h = picture.Height();
  const int32_t x0 = std::max(0, -x), x1 = std::min(w, tex.Width() - x);
  const int32_t y0 = std::max(0, -y), y1 = std::min(h, tex.Height() - y);
  for (int32_t j = y0; j < y1; ++j) {
    const auto* src = static_cast<const uint8_t*>(picture.GetScanLine(j));
    uint8_t* dst = tex.ScanLine(y + j);
    for (int32_t i = x0; i < x1; ++i) {
      const uint8_t* s = src + 3 * i;
      uint8_t* d = dst + 4 * (x + i);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 0;
    }
  }
}

void WhiteBase(TIEBitmap& base) {
  base.Allocate(kBaseSide, kBaseSide, ie24RGB);
  base.Fill(0xFFFFFF);
}

// Readers may give any pixel format and an alpha channel; the base picture and its work bitmaps
// are plain 24-bit RGB.
void MakeRGB(TIEBitmap& picture) {
  if (picture.HasAlphaChannel()) picture.RemoveAlphaChannel(false, 0);
  if (picture.PixelFormat() != ie24RGB) picture.ConvertToPixelFormat(ie24RGB);
}

// What the texture's cells were last built from. A cell depends only on the base picture and the
// integer corners of its quadrilateral (and whether they stand axis-aligned), so a rebuild may
// keep a cell whose corners, base picture and pixels are all as they were after its last build:
// a stroke changes heights only, and its release then redraws no cell at all.
struct CellKey {
  TPoint corners[4];
  bool aligned;
  bool operator==(const CellKey& o) const {
    return aligned == o.aligned && std::memcmp(corners, o.corners, sizeof(corners)) == 0;
  }
};

struct BuiltTexture {
  int32_t width = 0, height = 0;  // of TextureBitmap when the cells below were drawn
  std::vector<uint8_t> base;      // the base picture's rows (24-bit) they were drawn from
  std::vector<uint8_t> pixels;    // TextureBitmap's rows as the builds left them
  std::vector<CellKey> keys;      // per texture cell, row-major
  std::vector<uint8_t> known;     // 1 where keys and pixels describe a built cell
};

BuiltTexture built;

constexpr size_t kBaseRow = 3 * kBaseSide;

bool SameBase(TIEBitmap* base) {
  if (built.base.size() != kBaseRow * kBaseSide) return false;
  for (int32_t y = 0; y < kBaseSide; ++y)
    if (std::memcmp(base->GetScanLine(y), built.base.data() + y * kBaseRow, kBaseRow) != 0) return false;
  return true;
}

void KeepBase(TIEBitmap* base) {
  built.base.resize(kBaseRow * kBaseSide);
  for (int32_t y = 0; y < kBaseSide; ++y) std::memcpy(built.base.data() + y * kBaseRow, base->GetScanLine(y), kBaseRow);
}

// Starts over when the base picture or the texture's size is not the one the cells were built for.
void CheckBuilt(TIEBitmap* base) {
  const TBitmap& tex = *TextureBitmap;
  if (built.width == tex.Width() && built.height == tex.Height() && SameBase(base)) return;
  built.width = tex.Width();
  built.height = tex.Height();
  const size_t cells = static_cast<size_t>(built.width / kCell) * static_cast<size_t>(built.height / kCell);
  built.keys.assign(cells, CellKey{});
  built.known.assign(cells, 0);
  built.pixels.assign(static_cast<size_t>(built.width) * 4 * static_cast<size_t>(built.height), 0);
  KeepBase(base);
}

size_t CellIndex(int32_t tx, int32_t ty) { return static_cast<size_t>(ty / kCell) * (built.width / kCell) + tx / kCell; }

// keep: the cell's pixels of TextureBitmap into the kept rows; otherwise whether they are equal.
bool CellPixels(int32_t tx, int32_t ty, bool keep) {
  TBitmap& tex = *TextureBitmap;
  for (int32_t y = ty; y < ty + kCell; ++y) {
    uint8_t* row = tex.ScanLine(y) + 4 * tx;
    uint8_t* kept = built.pixels.data() + (static_cast<size_t>(y) * built.width + tx) * 4;
    if (keep)
      std::memcpy(kept, row, 4 * kCell);
    else if (std::memcmp(kept, row, 4 * kCell) != 0)
      return false;
  }
  return true;
}

// Loads a picture as plain 24-bit RGB. A reader that fails, or leaves no picture, raises with the
// file's name and the reason; so does an allocation that fails on the way.
void LoadRGBPicture(TIEBitmap& picture, const std::string& fileName) {
  try {
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(&picture);
    io.LoadFromFile(fileName);
    if (io.Aborting() || picture.IsEmpty()) {
      throw Exception("Cannot load the picture \"" + fileName + "\"" +
                      (io.LastError().empty() ? std::string(".") : ": " + io.LastError()));
    }
    MakeRGB(picture);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory loading the picture \"" + fileName + "\"");
  }
}

int32_t FrameRound(int32_t cells, int32_t pixels, int32_t total) {
  return static_cast<int32_t>(Round(static_cast<long double>(cells) * pixels / total));
}

}  // namespace

namespace {

// The base picture's rows, read directly when they stay put (a picture in memory, plain 24-bit,
// of the base's size), else pixel by pixel.
class BaseRows {
 public:
  explicit BaseRows(TIEBitmap* base) : base_(base) {
    if (base->Location() != ieMemory || base->PixelFormat() != ie24RGB || base->Width() != kBaseSide ||
        base->Height() != kBaseSide)
      return;
    rows_.resize(kBaseSide);
    for (int32_t y = 0; y < kBaseSide; ++y) rows_[y] = static_cast<const uint8_t*>(base->GetScanLine(y));
  }
  bool Direct() const { return !rows_.empty(); }
  const uint8_t* Row(int32_t y) const { return rows_[y]; }
  TIEColorTriple At(int32_t x, int32_t y) const {
    if (rows_.empty()) return base_->GetPixelAsRGB(x, y);
    const uint8_t* p = rows_[y] + 3 * x;
    return TIEColorTriple{p[0], p[1], p[2]};
  }

 private:
  TIEBitmap* base_;
  std::vector<const uint8_t*> rows_;
};

void QuadCell(const BaseRows& base, TBitmap* texture, const TPoint corners[4], int32_t left, int32_t top) {
  const TPoint &A = corners[0], &B = corners[1], &K = corners[2], &D = corners[3];
  struct P2 {
    double x, z;
  };
  auto along = [](const TPoint& from, const TPoint& to, long double t) {
    return P2{static_cast<double>(from.X + t * (static_cast<long double>(to.X) - from.X)),
              static_cast<double>(from.Y + t * (static_cast<long double>(to.Y) - from.Y))};
  };
  // The points along the two column edges depend on the column alone.
  P2 G[kCell], E[kCell];
  for (int j = 0; j < kCell; ++j) {
    const long double s = j / 15.0L;
    G[j] = along(B, A, s);
    E[j] = along(D, K, s);
  }
  for (int i = 0; i < kCell; ++i) {
    const long double t = i / 15.0L;
    const P2 U = along(A, K, t), V = along(B, D, t);
    const long double dx = static_cast<long double>(U.x) - V.x, dz = static_cast<long double>(U.z) - V.z;
    uint8_t* row = texture->ScanLine(top + i);
    for (int j = 0; j < kCell; ++j) {
      const P2 &g = G[j], &e = E[j];
      const long double den = (static_cast<long double>(g.x) - e.x) * dz - dx * (static_cast<long double>(g.z) - e.z);
      const long double q =
          den == 0 ? 0.0L : (dx * (static_cast<long double>(e.z) - V.z) - (static_cast<long double>(e.x) - V.x) * dz) / den;
      // Points may lie up to one pixel past the picture (X = 1 + 1/127 gives 1024).
      const int64_t x = std::clamp<int64_t>(Round((1 - q) * e.x + q * g.x), 0, kBaseSide - 1);
      const int64_t y = std::clamp<int64_t>(Round((1 - q) * e.z + q * g.z), 0, kBaseSide - 1);
      const TIEColorTriple c = base.At(static_cast<int32_t>(x), static_cast<int32_t>(y));
      int32_t sum[3] = {8 * c.r, 8 * c.g, 8 * c.b};
      int32_t count = 8;
      auto add = [&](int64_t nx, int64_t ny, bool sameColumn = false) {
        if (!sameColumn && (nx < 1 || nx > kBaseSide - 1 || ny < 1 || ny > kBaseSide - 1)) return;
        const TIEColorTriple n = base.At(static_cast<int32_t>(nx), static_cast<int32_t>(ny));
        sum[0] += n.r;
        sum[1] += n.g;
        sum[2] += n.b;
        ++count;
      };
      // Above and below count by their row alone, the side columns by column and row.
      if (y - 1 >= 1) add(x, y - 1, true);
      if (y + 1 <= kBaseSide - 1) add(x, y + 1, true);
      for (int64_t nx : {x - 1, x + 1})
        for (int64_t ny : {y - 1, y, y + 1}) add(nx, ny);
      uint8_t* d = row + 4 * (left + j);
      d[0] = static_cast<uint8_t>(Round(static_cast<long double>(sum[2]) / count));
      d[1] = static_cast<uint8_t>(Round(static_cast<long double>(sum[1]) / count));
      d[2] = static_cast<uint8_t>(Round(static_cast<long double>(sum[0]) / count));
      d[3] = 0;
    }
  }
}

}  // namespace

void ResampleQuadCell(TIEBitmap* base, TBitmap* texture, const TPoint corners[4], int32_t left, int32_t top) {
  QuadCell(BaseRows(base), texture, corners, left, top);
}

namespace {

// Copies the crop from the base picture's rows, or through the picture where they are not at hand.
void CopyCrop(TIEBitmap* base, const BaseRows& rows, TIEBitmap& work, int32_t x, int32_t y) {
  if (!rows.Direct()) {
    base->CopyRectTo(&work, x, y, 0, 0, work.Width(), work.Height());
    return;
  }
  const size_t bytes = 3 * static_cast<size_t>(work.Width());
  for (int32_t j = 0; j < work.Height(); ++j)
    std::memcpy(work.GetScanLine(j), rows.Row(y + j) + 3 * static_cast<size_t>(x), bytes);
}

// One cell from its key: an axis-aligned cell is a resampled crop of the base picture, any other
// is sampled over its quadrilateral.
void DrawCell(TIEBitmap* base, const BaseRows& rows, TIEBitmap& work, TIEBitmap& cell, const CellKey& key, int32_t tx,
              int32_t ty) {
  if (key.aligned) {
    // The crop stays inside the picture; a cell left without width or height is sampled.
    const TPoint &Q00 = key.corners[0], &Q11 = key.corners[3];
    const int32_t x = std::clamp(Q11.X, 0, kBaseSide), right = std::clamp(Q00.X, 0, kBaseSide);
    const int32_t y = std::clamp(Q00.Y, 0, kBaseSide), bottom = std::clamp(Q11.Y, 0, kBaseSide);
    if (right > x && bottom > y) {
      work.Allocate(right - x, bottom - y, ie24RGB);
      CopyCrop(base, rows, work, x, y);
      // What the image processor's Resample to 16 x 16 gives, into a cell kept for every call.
      ResampleBitmap(&work, &cell, rfLanczos3, nullptr);
      DrawOnTexture(cell, tx, ty);
      return;
    }
  }
  QuadCell(rows, TextureBitmap.get(), key.corners, tx, ty);
}

}  // namespace

void BuildTexture(const SculptModel& m, TIEBitmap* base, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
  if (!TextureBitmap || TextureBitmap->Width() < (m.Cols - 1) * kCell || TextureBitmap->Height() < (m.Rows - 1) * kCell)
    return;
  const bool cached = base->Width() == kBaseSide && base->Height() == kBaseSide && base->PixelFormat() == ie24RGB &&
                      TextureBitmap->PixelFormat() == pf32bit;
  if (cached) CheckBuilt(base);
  TIEBitmap work, cell(kCell, kCell, ie24RGB);
  const BaseRows rows(base);
  auto px = [](double x) { return TextureCoordX(-x); };
  auto pz = [](double z) { return TextureCoordZ(-z); };
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      const SculptPoint &P00 = m.Points[c][r], &P10 = m.Points[c + 1][r];
      const SculptPoint &P01 = m.Points[c][r + 1], &P11 = m.Points[c + 1][r + 1];
      const int32_t tx = (m.Cols - 2 - c) * kCell, ty = r * kCell;
      const bool aligned = P00.X == P01.X && P00.Z == P10.Z && P11.X == P10.X && P11.Z == P01.Z;
      const CellKey key{{{px(P00.X), pz(P00.Z)}, {px(P10.X), pz(P10.Z)}, {px(P01.X), pz(P01.Z)}, {px(P11.X), pz(P11.Z)}},
                        aligned};
      const bool inside = cached && tx >= 0 && ty >= 0 && tx + kCell <= built.width && ty + kCell <= built.height;
      if (inside) {
        const size_t i = CellIndex(tx, ty);
        if (built.known[i] && built.keys[i] == key && CellPixels(tx, ty, false)) continue;
        built.keys[i] = key;
        built.known[i] = 1;
      }
      DrawCell(base, rows, work, cell, key, tx, ty);
      if (inside) CellPixels(tx, ty, true);
    }
}

void ForgetBuiltTexture() { built = BuiltTexture(); }

int32_t LoadBasePicture(const SculptModel&, const std::string& fileName, TBitmap* heightBitmap, TIEBitmap* base,
                        int32_t w, int32_t h, int32_t x0, int32_t y0) {
  // Everything is made aside first: a load or resampling that fails leaves the base picture,
  // the texture and the height map as they were.
  TIEBitmap picture, region, newBase;
  LoadRGBPicture(picture, fileName);
  try {
    TRoradIrProc proc(nullptr);
    proc.AttachBitmap(&picture);
    proc.ResampleTo(&newBase, kBaseSide, kBaseSide, rfLanczos3);
    MakeRGB(newBase);
    // A frame without cells (Half Sphere at 256x4) paints nothing: a size of 0 would mean "keep".
    const bool paint = w > 0 && h > 0;
    if (paint) proc.ResampleTo(&region, w * kCell, h * kCell, rfLanczos3);
    proc.Resample(kHeightMapSide, kHeightMapSide, rfNearest);
    if (newBase.Width() != kBaseSide || newBase.Height() != kBaseSide || picture.Width() != kHeightMapSide ||
        picture.Height() != kHeightMapSide || (paint && region.IsEmpty()))
      throw Exception("Cannot resample the picture \"" + fileName + "\".");
    newBase.MoveDataTo(base);
    if (paint) DrawOnTexture(region, x0 * kCell, y0 * kCell);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory resampling the picture \"" + fileName + "\"");
  }
  for (int32_t y = 0; y < kHeightMapSide; ++y) {
    const auto* row = static_cast<const uint8_t*>(picture.GetScanLine(y));
    uint8_t* out = heightBitmap ? heightBitmap->ScanLine(y) : nullptr;
    for (int32_t x = 0; x < kHeightMapSide; ++x) {
      const uint8_t blue = row[3 * x];
      HeightMap[x * kHeightMapSide + y] = blue;
      if (out) std::memset(out + 3 * x, blue, 3);
    }
  }
  return 0;
}

void MapPictureToRegion(const SculptModel& m, TIEBitmap* picture, TIEBitmap* base, int32_t w, int32_t h, int32_t x0,
                        int32_t y0) {
  const int32_t W = picture->Width(), H = picture->Height();
  const int32_t bw = FrameRound(w, W, m.Cols - 1), bh = FrameRound(h, H, m.Rows - 1);
  const int32_t sx = FrameRound(x0, W, m.Cols - 1), sy = FrameRound(y0, H, m.Rows - 1);
  // An empty frame would leave an empty base picture that later reads run past.
  if (bw <= 0 || bh <= 0) {
    WhiteBase(*base);
    return;
  }
  base->Allocate(bw, bh, ie24RGB);
  picture->CopyRectTo(base, sx, sy, 0, 0, bw, bh);
  TRoradIrProc proc(nullptr);
  proc.AttachBitmap(base);
  proc.Resample(kBaseSide, kBaseSide, rfLanczos3);
}

void ClearRegionPicture(const SculptModel& m, TIEBitmap* base, int32_t w, int32_t h, int32_t x0, int32_t y0) {
  TIEBitmap work((m.Cols - 1) * kCell, (m.Rows - 1) * kCell, ie24RGB);
  TCanvas* canvas = work.GetCanvas();
  canvas->Brush()->SetColor(clWhite);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Rectangle(0, 0, work.Width(), work.Height());
  MapPictureToRegion(m, &work, base, w, h, x0, y0);
}

void LoadPictureToRegion(const SculptModel& m, const std::string& fileName, TIEBitmap* base, int32_t w, int32_t h,
                         int32_t x0, int32_t y0) {
  TIEBitmap picture, newBase;
  LoadRGBPicture(picture, fileName);
  try {
    MapPictureToRegion(m, &picture, &newBase, w, h, x0, y0);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory resampling the picture \"" + fileName + "\"");
  }
  newBase.MoveDataTo(base);
}
