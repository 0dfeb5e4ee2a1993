#include "editor/uSculptedPeluPlane.h"

#include "editor/uPeluHeightDraw.h"

namespace uSculptedPeluPlane {

void PrimApplyRelief(SculptModel& m) {
  if (m.Cols < 2 || m.Rows < 2) return;
  ApplyHeights(m, 0, m.Cols - 1, 0, m.Rows - 1);
}

void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset) {
  if (reset) ResetHeightMap(heightBitmap);
  const int C = m.Cols, R = m.Rows;
  if (C >= 2 && R >= 2) {
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < C; ++c) {
        m.Points[c][r].X = static_cast<double>(1.0L - 2.0L * c / (C - 1));
        m.Points[c][r].Z = static_cast<double>(2.0L * r / (R - 1) - 1.0L);
      }
  }
  PrimApplyRelief(m);
}

}  // namespace uSculptedPeluPlane
