#include "editor/uReg.h"

TPeluSettings Settings;

void ClampAxisIndex(int32_t& index) {
  if (index < 0)
    index = 0;
  else if (index > 5)
    index = 5;
}

namespace {
void Bound(int32_t& v, int32_t lo, int32_t hi) {
  if (v < lo)
    v = lo;
  else if (v > hi)
    v = hi;
}

// Not at least 0 (NaN included) becomes 0, above 2 becomes 2.
void BoundThickness(double& v) {
  if (!(v >= 0.0))
    v = 0.0;
  else if (v > 2.0)
    v = 2.0;
}
}  // namespace

void ApplySettingsBounds(TPeluSettings& s) {
  // "View Level" is checked by the main window, which knows the three levels.
  Bound(s.Zoom, 1, 8);
  Bound(s.PointerSize, 1, 20);
  Bound(s.Grid, 0, 8);
  if (s.TgaSize != 64 && s.TgaSize != 128 && s.TgaSize != 256 && s.TgaSize != 512) s.TgaSize = 128;
  BoundThickness(s.ScThickness0);
  BoundThickness(s.ScThickness1);
  if (!(s.ScThickness1 >= s.ScThickness0)) s.ScThickness1 = s.ScThickness0;
  ClampAxisIndex(s.FocalLength);
  ClampAxisIndex(s.AroundTargetX);
  ClampAxisIndex(s.AroundTargetY);
}
