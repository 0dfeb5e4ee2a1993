#pragma once
// The "plane with border" prim kind: its layout and its relief.
#include "editor/uSculptedPeluBase.h"

class TBitmap;

namespace uSculptedPeluPlane2 {

// Sets Y of every editable point from the height map and rewrites the points outside the region.
void PrimApplyRelief(SculptModel& m);
// Lays the kind's points out evenly (after resetting the height map when asked), then the relief.
void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset);

}  // namespace uSculptedPeluPlane2
