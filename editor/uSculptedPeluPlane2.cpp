#include "editor/uSculptedPeluPlane2.h"

#include "editor/uPeluHeightDraw.h"

namespace uSculptedPeluPlane2 {

namespace {
// A border column and row on each side of a region of at least one cell.
bool Fits(int32_t cols, int32_t rows) { return cols >= 4 && rows >= 4; }
bool SizeFits(const SculptModel& m) { return Fits(m.Cols, m.Rows); }

void TakeXZ(SculptPoint& to, const SculptPoint& from) {
  to.X = from.X;
  to.Z = from.Z;
}
}  // namespace

void PrimApplyRelief(SculptModel& m) {
  if (!SizeFits(m)) return;
  const int C = m.Cols, R = m.Rows;
  const double B = BackLevel();
  auto& P = m.Points;
  ApplyHeights(m, 1, C - 2, 1, R - 2);
  // The border stands vertically under the region's edge, down to the back level.
  for (int r = 0; r < R; ++r) {
    TakeXZ(P[0][r], P[1][r]);
    TakeXZ(P[C - 1][r], P[C - 2][r]);
    P[0][r].Y = B;
    P[C - 1][r].Y = B;
  }
  for (int c = 0; c < C; ++c) {
    TakeXZ(P[c][0], P[c][1]);
    TakeXZ(P[c][R - 1], P[c][R - 2]);
    P[c][0].Y = B;
    P[c][R - 1].Y = B;
  }
  // Corners stand under their diagonal neighbour.
  TakeXZ(P[0][0], P[1][1]);
  TakeXZ(P[0][R - 1], P[1][R - 2]);
  TakeXZ(P[C - 1][0], P[C - 2][1]);
  TakeXZ(P[C - 1][R - 1], P[C - 2][R - 2]);
}

void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset) {
  if (reset) ResetHeightMap(heightBitmap);
  const int C = m.Cols, R = m.Rows;
  if (SizeFits(m)) {
    for (int r = 1; r <= R - 2; ++r)
      for (int c = 1; c <= C - 2; ++c) {
        m.Points[c][r].X = static_cast<double>(1.0L - 2.0L * (c - 1) / (C - 3));
        m.Points[c][r].Z = static_cast<double>(2.0L * (r - 1) / (R - 3) - 1.0L);
      }
  }
  PrimApplyRelief(m);
}

namespace {
PrimRegion Region(int32_t cols, int32_t rows) { return {1, cols - 2, 1, rows - 2}; }
PrimRegion TextureCells(int32_t cols, int32_t rows) { return {1, cols - 3, 1, rows - 3}; }
PictureFrame Frame(int32_t cols, int32_t rows) { return {cols - 3, rows - 3, 1, 1}; }
}  // namespace

const TemplateKind kTemplate = {kKindPlane2, kStitchPlane, Region, false, Fits, PrimGenerate,
                                 PrimApplyRelief, TextureCells, Frame};

}  // namespace uSculptedPeluPlane2
