/*
 * Flat prim kind. Every point is editable, generation spreads the points evenly and the relief
 * sets their heights over the whole grid.
 */
#include "editor/uSculptedPeluPlane.h"

#include "editor/uPeluHeightDraw.h"

namespace uSculptedPeluPlane {

namespace {
// Two points per side at least; generation divides by C-1 and R-1.
bool Fits(int32_t cols, int32_t rows) { return cols >= 2 && rows >= 2; }
}  // namespace

void PrimApplyRelief(SculptModel& m) {
  if (!Fits(m.Cols, m.Rows)) return;
  ApplyHeights(m, 0, m.Cols - 1, 0, m.Rows - 1);
}

void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset) {
  if (reset) ResetHeightMap(heightBitmap);
  const int C = m.Cols, R = m.Rows;
  if (Fits(C, R)) {
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < C; ++c) {
        // X falls from 1 at column 0 to -1 at the last column; with C = 3 the values are 1, 0 and
        // -1.
        m.Points[c][r].X = static_cast<double>(1.0L - 2.0L * c / (C - 1));
        m.Points[c][r].Z = static_cast<double>(2.0L * r / (R - 1) - 1.0L);
      }
  }
  PrimApplyRelief(m);
}

namespace {
PrimRegion Region(int32_t cols, int32_t rows) { return {0, cols - 1, 0, rows - 1}; }
PrimRegion TextureCells(int32_t cols, int32_t rows) { return {0, cols - 2, 0, rows - 2}; }
PictureFrame Frame(int32_t cols, int32_t rows) { return {cols - 1, rows - 1, 0, 0}; }
}  // namespace

const TemplateKind kTemplate = {kKindPlane, kStitchPlane, Region, false, Fits, PrimGenerate,
                                 PrimApplyRelief, TextureCells, Frame};

}  // namespace uSculptedPeluPlane
