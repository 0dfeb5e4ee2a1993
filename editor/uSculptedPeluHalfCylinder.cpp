/*
 * Half-cylinder prim kind. Generation lays a half circle on each row, then the relief sets heights
 * over the front half of the columns and copies column 0 onto the seam column. kTemplate hands
 * these and the layout functions to the shared operations.
 */
#include "editor/uSculptedPeluHalfCylinder.h"

#include "editor/uPeluHeightDraw.h"

namespace uSculptedPeluHalfCylinder {

namespace {
// Below three columns or two rows, generation would divide by zero or leave no half to edit.
bool Fits(int32_t cols, int32_t rows) { return cols >= 3 && rows >= 2; }
bool SizeFits(const SculptModel& m) { return Fits(m.Cols, m.Rows); }
}  // namespace

void PrimApplyRelief(SculptModel& m) {
  if (!SizeFits(m)) return;
  // H is the last editable column: with C = 9, H = 4, so columns 0..4 take heights and column 8
  // repeats column 0.
  const int C = m.Cols, R = m.Rows, H = (C - 1) / 2;
  ApplyHeights(m, 0, H, 0, R - 1);
  // The back columns H+1..C-2 keep the generator's half circle.
  for (int r = 0; r < R; ++r) m.Points[C - 1][r] = m.Points[0][r];
}

void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset) {
  if (reset) ResetHeightMap(heightBitmap);
  const int R = m.Rows;
  if (SizeFits(m)) {
    // Z runs evenly from -1 at row 0 to 1 at row R-1; with R = 5, row 2 gets 0.
    for (int r = 0; r < R; ++r) FillHalfRoundRow(m, r, static_cast<double>(2.0L * r / (R - 1) - 1.0L));
  }
  PrimApplyRelief(m);
}

namespace {
PrimRegion Region(int32_t cols, int32_t rows) { return {0, (cols - 1) / 2, 0, rows - 1}; }
PrimRegion TextureCells(int32_t cols, int32_t rows) { return {0, (cols - 1) / 2 - 1, 0, rows - 2}; }
PictureFrame Frame(int32_t cols, int32_t rows) { return {(cols - 1) / 2, rows - 1, (cols - 1) / 2, 0}; }
}  // namespace

const TemplateKind kTemplate = {kKindHalfCylinder, kStitchCylinder, Region, true, Fits, PrimGenerate,
                                 PrimApplyRelief, TextureCells, Frame};

}  // namespace uSculptedPeluHalfCylinder
