#include "editor/uSculptedPeluHalfSphere.h"

#include "editor/uPeluHeightDraw.h"

namespace uSculptedPeluHalfSphere {

namespace {
// Two cap rows on each end around at least one region row.
bool Fits(int32_t cols, int32_t rows) { return cols >= 3 && rows >= 5; }
bool SizeFits(const SculptModel& m) { return Fits(m.Cols, m.Rows); }

// Z of region row r; with a single region row (five rows in all) that row lies at Z = 0.
double RowZ(int r, int R) {
  if (R == 5) return 0.0;
  return static_cast<double>(2.0L * (r - 2) / (R - 5) - 1.0L);
}

SculptPoint Mid(const SculptPoint& a, const SculptPoint& b) {
  return {static_cast<double>((static_cast<long double>(a.X) + b.X) / 2),
          static_cast<double>((static_cast<long double>(a.Y) + b.Y) / 2),
          static_cast<double>((static_cast<long double>(a.Z) + b.Z) / 2)};
}

// Mean of row r over columns 0..C-2 (the seam column left out).
SculptPoint RowMean(const SculptModel& m, int r) {
  long double x = 0, y = 0, z = 0;
  const int n = m.Cols - 1;
  for (int c = 0; c < n; ++c) {
    x += m.Points[c][r].X;
    y += m.Points[c][r].Y;
    z += m.Points[c][r].Z;
  }
  return {static_cast<double>(x / n), static_cast<double>(y / n), static_cast<double>(z / n)};
}
}  // namespace

void PrimApplyRelief(SculptModel& m) {
  if (!SizeFits(m)) return;
  const int C = m.Cols, R = m.Rows, H = (C - 1) / 2;
  auto& P = m.Points;
  ApplyHeights(m, 0, H, 2, R - 3);
  for (int r = 2; r <= R - 3; ++r) P[C - 1][r] = P[0][r];
  // Poles at the centre of the first and last ring, cap rows half way to them.
  const SculptPoint a0 = RowMean(m, 2), a1 = RowMean(m, R - 3);
  for (int c = 0; c < C; ++c) {
    P[c][0] = a0;
    P[c][R - 1] = a1;
    P[c][1] = Mid(a0, P[c][2]);
    P[c][R - 2] = Mid(a1, P[c][R - 3]);
  }
}

void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset) {
  if (reset) ResetHeightMap(heightBitmap);
  const int R = m.Rows;
  if (SizeFits(m)) {
    for (int r = 2; r <= R - 3; ++r) FillHalfRoundRow(m, r, RowZ(r, R));
  }
  PrimApplyRelief(m);
}

namespace {
PrimRegion Region(int32_t cols, int32_t rows) { return {0, (cols - 1) / 2, 2, rows - 3}; }
PrimRegion TextureCells(int32_t cols, int32_t rows) { return {0, (cols - 1) / 2 - 1, 2, rows - 4}; }
PictureFrame Frame(int32_t cols, int32_t rows) { return {(cols - 1) / 2, rows - 5, (cols - 1) / 2, 2}; }
}  // namespace

const TemplateKind kTemplate = {kKindHalfSphere, kStitchSphere, Region, true, Fits, PrimGenerate,
                                 PrimApplyRelief, TextureCells, Frame};

}  // namespace uSculptedPeluHalfSphere
