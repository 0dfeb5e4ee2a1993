/*
 * Provides the whole-model operations on the sculpt grid: sizes, seam copies and the selected
 * count, grid snapping, clamping, normalising, integer codes, relief heights read from HeightMap,
 * and the half kinds' row layout and rotation. Every operation changes a SculptModel in place.
 * GridSnap, ScreenCoord and the relief levels read Settings, so their results follow the current
 * preferences. NormaliseModel ends with ClampModel and FixSeamsAndCount, which leaves seam copies
 * and SelCount consistent. SetModelSize keeps TexW, TexH and both texture bitmaps in step with the
 * grid at 16 pixels per cell.
 */
#include "editor/uSculptedPeluBase.h"

#include <cmath>
#include <cstring>

#include "editor/uPeluHeightDraw.h"
#include "editor/uReg.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Numbers.h"

int32_t TexW = 0;
int32_t TexH = 0;
std::unique_ptr<TBitmap> TextureBitmap;
std::unique_ptr<TBitmap> TextureOverlayBitmap;
TFormatSettings PeluFormatSettings{'.', ','};

void InitTextureBitmaps() {
  if (!TextureBitmap) TextureBitmap = std::make_unique<TBitmap>(0, 0, pf32bit);
  if (!TextureOverlayBitmap) TextureOverlayBitmap = std::make_unique<TBitmap>(0, 0, pf32bit);
}

void FreeTextureBitmaps() {
  TextureBitmap.reset();
  TextureOverlayBitmap.reset();
}

namespace {

struct SizeEntry {
  const char* name;
  int32_t cols;
};
// Each cols value is the cell count plus one; GridSizeOfIndex derives the rows, e.g. "64x16" gives
// 65 columns and 1024/64+1 = 17 rows, and "4x256" gives 5 columns and 257 rows, the capacity.
constexpr SizeEntry kSizes[kSizeCount] = {{"32x32", 33}, {"64x16", 65}, {"128x8", 129}, {"256x4", 257},
                                          {"16x64", 17}, {"8x128", 9},  {"4x256", 5}};

// Extended-precision result narrowed to single precision, then rounded half to even.
int32_t CodeOf(long double value) { return RoundToInt(static_cast<float>(value)); }

// The upper test runs in extended precision against the exact quotient 128/127; anything above it
// becomes the double kMaxCoord.
void ClampCoord(double& v) {
  if (!(v >= -1.0))
    v = -1.0;  // NaN too
  else if (static_cast<long double>(v) > 128.0L / 127.0L)
    v = kMaxCoord;
}

}  // namespace

std::unique_ptr<SculptModel> NewSculptModel() {
  auto m = std::make_unique<SculptModel>();
  // The record holds only numbers and flags, so zero bytes give zero coordinates, counts and
  // selection.
  std::memset(static_cast<void*>(m.get()), 0, sizeof(SculptModel));
  return m;
}

const char* SizeIndexName(int32_t index) {
  if (index < 0 || index >= kSizeCount) return "";
  return kSizes[index].name;
}

void GridSizeOfIndex(int32_t index, int32_t& cols, int32_t& rows) {
  cols = (index >= 0 && index < kSizeCount) ? kSizes[index].cols : 33;
  // Index 2 gives 129 columns and 1024/128+1 = 9 rows; an index out of range gives 33 x 33.
  rows = 1024 / (cols - 1) + 1;
}

void FixSeamsAndCount(SculptModel& m) {
  const int C = m.Cols, R = m.Rows;
  // On a sphere the first and last rows collapse into two poles, so every column of those rows
  // takes column 0's point and flag.
  if (m.Stitch == kStitchSphere && C > 1) {
    for (int c = 1; c < C; ++c) {
      m.Selected[c][0] = m.Selected[0][0];
      m.Selected[c][R - 1] = m.Selected[0][R - 1];
      m.Points[c][0] = m.Points[0][0];
      m.Points[c][R - 1] = m.Points[0][R - 1];
    }
  }
  // The seam column repeats column 0 so that the wrapped surface closes; this runs after the pole
  // copy, so the seam's pole cells agree too.
  if (m.Stitch == kStitchSphere || m.Stitch == kStitchCylinder) {
    for (int r = 0; r < R; ++r) {
      m.Selected[C - 1][r] = m.Selected[0][r];
      m.Points[C - 1][r] = m.Points[0][r];
    }
  }
  int32_t count = 0;
  // Copies are counted once: a full 33 x 33 sphere selection gives 1 + 31 * 32 + 1 = 994, a
  // cylinder skips only the seam column, and a plane counts every cell.
  switch (m.Stitch) {
    case kStitchSphere:
      // Each pole once, the seam column never.
      count += m.Selected[0][0] != 0;
      for (int r = 1; r <= R - 2; ++r)
        for (int c = 0; c <= C - 2; ++c) count += m.Selected[c][r] != 0;
      count += m.Selected[0][R - 1] != 0;
      break;
    case kStitchPlane:
      for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) count += m.Selected[c][r] != 0;
      break;
    case kStitchCylinder:
      for (int r = 0; r < R; ++r)
        for (int c = 0; c <= C - 2; ++c) count += m.Selected[c][r] != 0;
      break;
    default:
      break;
  }
  m.SelCount = count;
}

void CopyReference(SculptModel& m) {
  for (int c = 0; c < m.Cols; ++c)
    for (int r = 0; r < m.Rows; ++r) m.RefPoints[c][r] = m.Points[c][r];
}

void GridSnap(SculptModel& m) {
  // With "Grid" 2 the step is 2/127, so 0.5 becomes 31.75 steps, rounds to 32 and gives 64/127.
  const double g = static_cast<double>(static_cast<long double>(Settings.Grid) / 127.0L);
  auto snap = [g](double& v) {
    const int32_t steps = RoundToInt(static_cast<float>(static_cast<long double>(v) / g));
    v = static_cast<double>(static_cast<long double>(g) * steps);
  };
  for (int r = 0; r < m.Rows; ++r)
    for (int c = 0; c < m.Cols; ++c) {
      if (m.Selected[c][r] == 0) continue;
      SculptPoint& p = m.Points[c][r];
      snap(p.X);
      snap(p.Y);
      snap(p.Z);
    }
}

void ClampModel(SculptModel& m) {
  for (int c = 0; c < m.Cols; ++c)
    for (int r = 0; r < m.Rows; ++r) {
      SculptPoint& p = m.Points[c][r];
      ClampCoord(p.X);
      ClampCoord(p.Y);
      ClampCoord(p.Z);
    }
}

void ClearSelection(SculptModel& m) {
  m.SelCount = 0;
  for (int c = 0; c < m.Cols; ++c)
    for (int r = 0; r < m.Rows; ++r) m.Selected[c][r] = 0;
}

void NormaliseModel(SculptModel& m) {
  SculptPoint mx = m.Points[0][0];
  SculptPoint mn = m.Points[0][0];
  // A plain else is enough because lo never exceeds hi, as both start from the same point.
  auto widen = [](double v, double& hi, double& lo) {
    if (v > hi)
      hi = v;
    else if (v < lo)
      lo = v;
  };
  for (int r = 0; r < m.Rows; ++r)
    for (int c = 0; c < m.Cols; ++c) {
      const SculptPoint& p = m.Points[c][r];
      widen(p.X, mx.X, mn.X);
      widen(p.Y, mx.Y, mn.Y);
      widen(p.Z, mx.Z, mn.Z);
    }
  // min = max gives 0/0 here; ClampModel then turns that NaN into -1.
  auto stretch = [](double& v, double hi, double lo) {
    const long double x = static_cast<long double>(v);
    // The minimum maps to -1 and the maximum to 255/127 - 1 = 128/127, the full coordinate range.
    v = static_cast<double>((x - lo) * (255.0L / 127.0L) / (static_cast<long double>(hi) - lo) - 1.0L);
  };
  for (int c = 0; c < m.Cols; ++c)
    for (int r = 0; r < m.Rows; ++r) {
      SculptPoint& p = m.Points[c][r];
      stretch(p.X, mx.X, mn.X);
      stretch(p.Y, mx.Y, mn.Y);
      stretch(p.Z, mx.Z, mn.Z);
    }
  ClampModel(m);
  FixSeamsAndCount(m);
}

// v = 1 gives 1, v = -1 gives 255, and kMaxCoord gives 0; the texture codes use four units per
// step, so x = 1 gives 4.
int32_t TemplateCode(double v) { return CodeOf(128.0L - 127.0L * v); }
int32_t TextureCoordX(double x) { return CodeOf((128.0L - 127.0L * x) * 4.0L); }
int32_t TextureCoordZ(double z) { return CodeOf((127.0L - 127.0L * z) * 4.0L); }
// v = -1 at "Zoom" 2 gives 0.5 * 2 = 1.
int32_t ScreenCoord(double v) { return CodeOf((127.0L * v + 127.5L) * Settings.Zoom); }

void SetModelSize(SculptModel& m) {
  GridSizeOfIndex(m.SizeIndex, m.Cols, m.Rows);
  // Sixteen texture pixels per cell: 33 columns give 512 pixels.
  TexW = (m.Cols - 1) * 16;
  TexH = (m.Rows - 1) * 16;
  InitTextureBitmaps();
  // Both start white, so no part of the texture shows memory left from another size.
  for (TBitmap* b : {TextureBitmap.get(), TextureOverlayBitmap.get()}) {
    b->SetSize(TexW, TexH);
    b->Canvas()->Brush()->SetColor(clWhite);
    b->Canvas()->Brush()->SetStyle(bsSolid);
    b->Canvas()->FillRect(TRect{0, 0, TexW, TexH});
  }
}

double BackLevel() { return -Settings.ScThickness1 / 2; }

double RimLevel() {
  const long double t0 = Settings.ScThickness0, t1 = Settings.ScThickness1;
  return static_cast<double>(t0 - t1 / 2);
}

// Byte 0 lies on the rim level and byte 255 at T1/2; with the defaults 0.1 and 0.2 that is 0 to
// 0.1, above a back level of -0.1.
double ReliefHeight(uint8_t h) {
  const long double t0 = Settings.ScThickness0, t1 = Settings.ScThickness1;
  return static_cast<double>((t0 - t1 / 2) + (t1 - t0) * (h / 255.0L));
}

uint8_t HeightUnder(const SculptPoint& p) {
  // ClampModel keeps both indexes in 0..255; the clamp here keeps a stray NaN or an unclamped
  // coordinate from reading outside the map.
  auto index = [](double v) {
    // v = -1 gives index 0, v = 1 gives 254 and kMaxCoord gives 255.
    const int64_t i = Round(static_cast<long double>(v) * 127 + 127);
    return static_cast<int>(i < 0 ? 0 : (i > 255 ? 255 : i));
  };
  return HeightMap[index(p.X) * kHeightMapSide + index(p.Z)];
}

void ApplyHeights(SculptModel& m, int c0, int c1, int r0, int r1) {
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) m.Points[c][r].Y = ReliefHeight(HeightUnder(m.Points[c][r]));
}

void FillHalfRoundRow(SculptModel& m, int r, double z) {
  const int C = m.Cols, H = (C - 1) / 2;
  // With 33 columns H is 16 and X runs from 1 down to 1 - 64/32 = -1; Y of these columns is left
  // as it was.
  for (int c = 0; c <= H; ++c) {
    m.Points[c][r].X = static_cast<double>(1.0L - 4.0L * c / (C - 1));
    m.Points[c][r].Z = z;
  }
  for (int c = H + 1; c <= C - 2; ++c) {
    // The back columns take angles strictly between pi and 2 pi, so their Y from the sine lies
    // below zero.
    const long double a = (2.0L * c * kPiExt) / (C - 1);
    m.Points[c][r] = {static_cast<double>(std::cos(a)), static_cast<double>(std::sin(a)), z};
  }
  m.Points[C - 1][r] = m.Points[0][r];
}

void RotateObject(SculptModel& m) {
  const int C = m.Cols, R = m.Rows, H = (C - 1) / 2;
  SculptPoint row[kSculptCapacity];
  for (int r = 0; r < R; ++r) {
    // The row is copied first because the swap below overwrites columns it still has to read.
    for (int c = 0; c < C; ++c) row[c] = m.Points[c][r];
    for (int d = 0; d < H; ++d) {
      m.Points[d][r] = row[H + d];
      m.Points[H + d][r] = row[d];
    }
    // Column d trades places with column H + d, then the seam column is rebuilt from the new
    // column 0, and negating X and Y turns every point half a turn.
    m.Points[C - 1][r] = m.Points[0][r];
    for (int c = 0; c < C; ++c) {
      m.Points[c][r].X = -m.Points[c][r].X;
      m.Points[c][r].Y = -m.Points[c][r].Y;
    }
  }
}

void ClearSelectionFlags(SculptModel& m) { ClearSelection(m); }
