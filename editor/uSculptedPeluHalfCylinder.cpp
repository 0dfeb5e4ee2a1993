#include "editor/uSculptedPeluHalfCylinder.h"

#include <cmath>

#include "editor/uPeluHeightDraw.h"

namespace uSculptedPeluHalfCylinder {

namespace {
bool SizeFits(const SculptModel& m) { return m.Cols >= 3 && m.Rows >= 2; }
}  // namespace

void PrimApplyRelief(SculptModel& m) {
  if (!SizeFits(m)) return;
  const int C = m.Cols, R = m.Rows, H = (C - 1) / 2;
  ApplyHeights(m, 0, H, 0, R - 1);
  // The back columns H+1..C-2 keep the generator's half circle.
  for (int r = 0; r < R; ++r) m.Points[C - 1][r] = m.Points[0][r];
}

void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset) {
  if (reset) ResetHeightMap(heightBitmap);
  const int C = m.Cols, R = m.Rows, H = (C - 1) / 2;
  if (SizeFits(m)) {
    for (int r = 0; r < R; ++r) {
      const double z = static_cast<double>(2.0L * r / (R - 1) - 1.0L);
      for (int c = 0; c <= H; ++c) {
        m.Points[c][r].X = static_cast<double>(1.0L - 4.0L * c / (C - 1));
        m.Points[c][r].Z = z;
      }
      for (int c = H + 1; c <= C - 2; ++c) {
        const long double a = (2.0L * c * kPiExt) / (C - 1);
        m.Points[c][r] = {static_cast<double>(std::cos(a)), static_cast<double>(std::sin(a)), z};
      }
      m.Points[C - 1][r] = m.Points[0][r];
    }
  }
  PrimApplyRelief(m);
}

}  // namespace uSculptedPeluHalfCylinder
